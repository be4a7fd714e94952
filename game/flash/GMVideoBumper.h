#pragma once
// Game mode 18 "VIDEOBUMPER": plays one full-screen video (a logo at start-up), then goes on to the
// configured mode, optionally sending a movie to a label on the way out. Its managers are the video
// manager and a Flash screen.

#include <cstdint>
#include <memory>

#include "flash/Flash.h"
#include "flash/MngVideo.h"
#include "frame/GameMode.h"
#include "qvRender/qvRenderBatch.h"

constexpr int32_t kVideoFileNameSize = kVideoPathSize;  // a path of at most 259 characters
constexpr int32_t kBumperNameSize = 32;                 // a movie or label name of at most 31 characters
constexpr int32_t kConfigHideReason = 1;                // the bumper's reason in "CONFIGPC"'s hide mask
constexpr int32_t kBumperLabelDisableReason = 0;
constexpr int32_t kBumperQuadVertices = 10;  // the picture's batch: room for one full-screen quad
constexpr int32_t kBumperQuadIndices = 20;
constexpr float kBumperQuadDepth = -1.0f;

// The bumper's settings, written before the mode is requested.
struct VideoRequest {
    char fileName[kVideoFileNameSize] = {};
    bool pending = false;       // set by SetVideoRequest, cleared when the mode takes the request
    int32_t modeAfterVideo = 0;
    bool skippable = false;     // a key press may end the video
    bool pendingLabel = false;  // labelMovie goes to labelName when the bumper ends
    char labelMovie[kBumperNameSize] = {};
    char labelName[kBumperNameSize] = {};
    bool labelPlay = false;
};

VideoRequest& GetVideoRequest();
// Zero-fills the name, copies at most 259 characters of the file, marks the request pending.
void SetVideoRequest(const char* fileName, int32_t modeAfterVideo);
void SetBumperVideo(const char* fileName);
void SetBumperLabel(const char* movie, const char* label, bool play);

// The two flags other modes read: clear while a bumper plays.
struct BumperFlags {
    bool flags[2] = {true, true};
};
BumperFlags& GetBumperFlags();

class GMVideoBumper : public GameMode {
public:
    GMVideoBumper();
    ~GMVideoBumper() override;
    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;

    // True when a key or a pad button went down this frame; the frame's menu actions by default.
    static bool (*anyKeyWentDown)();

    MngVideo video;
    Flash screen;
    bool videosEnabled = false;

    // The full-screen quad the video's picture is drawn on, made once the 2-D list exists.
    qvRenderBatch quad;
    std::unique_ptr<uint64_t[]> quadMemory;
    bool quadReady = false;

private:
    void SendLabel();
    bool MakeQuad();
    void QueueQuad();
};
