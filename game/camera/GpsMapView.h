#pragma once
// The last map opening: the map kind, the view and whether the map drawing callback was given; the
// map camera itself is reached through OpenMapCamera.

#include <cstdint>

struct GpsMapRequest {
    int32_t count = 0;
    int32_t kind = 0;
    int32_t view = 0;
    bool hasDrawCallback = false;
};

inline GpsMapRequest& GetGpsMapRequest() {
    static GpsMapRequest request;
    return request;
}
