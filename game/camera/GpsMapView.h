#pragma once
// What the map asks of the GPS camera: focus on the player car, the map kind, the view and the map
// drawing callback. Until the map camera is built the last request is recorded.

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
