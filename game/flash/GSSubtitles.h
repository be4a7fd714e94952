#pragma once
// "Service : Subtitles": registry of the objects that show subtitles in the "GENERAL" movie.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSSubtitles : public GService {
public:
    const char* GetName() override { return "Service : Subtitles"; }
};

inline GSSubtitles& GetSubtitlesService() {
    static GSSubtitles service;
    return service;
}
