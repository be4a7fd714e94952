#pragma once
// The video manager of the full-screen video modes: starts a video file on the movie library and tells
// when it has ended. The movie library opens no movie yet, so a started video is over at once.

#include <cstdint>

#include "frame/MngBase.h"

constexpr int32_t kVideoPathSize = 260;

class MngVideo : public MngBase {
public:
    const char* GetName() override { return "MngVideo"; }
    void Start(const char* fileName);
    bool IsFinished() const;

    char file[kVideoPathSize] = {};
    bool started = false;
};
