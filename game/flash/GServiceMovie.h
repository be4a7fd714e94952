#pragma once
// "Service : Movie": full-screen video playback through the video layer.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceMovie : public GService {
public:
    const char* GetName() override { return "Service : Movie"; }
};

inline GServiceMovie& GetMovieService() {
    static GServiceMovie service;
    return service;
}
