#pragma once
// Game mode 18 "VIDEOBUMPER": plays the requested full-screen video, then names the mode that follows.
// Placeholder: there is no video playback yet, so the mode ends at once and names its next mode.

#include <cstdint>

#include "frame/GameMode.h"

constexpr int32_t kVideoFileNameSize = 260;  // a path of at most 259 characters

// The video mode's request: which file to play and which mode follows it.
struct VideoRequest {
    char fileName[kVideoFileNameSize] = {};
    bool pending = false;
    int32_t modeAfterVideo = 0;
};

VideoRequest& GetVideoRequest();
// Zero-fills the name, copies at most 259 characters of the file, marks the request pending.
void SetVideoRequest(const char* fileName, int32_t modeAfterVideo);

class GMVideoBumper : public GameMode {
public:
    void Enter() override;  // takes the pending request, names the next mode and quits
};
