/*
 * Plays one video on a full-screen quad and then hands over to the mode named in a shared request.
 * Callers fill that request before the mode starts; Enter takes it and starts the video, and
 * Update queues the quad each frame until the video ends or is skipped. On the way out a pending
 * label is sent to its movie, and Leave restores what Enter hid and cleared.
 */
#include "flash/GMVideoBumper.h"

#include <cstdio>
#include <cstring>

#include "flash/FlashRenderHost.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSConfigSettings.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

bool MenuKeyWentDown() {
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    for (const FlashMenuKey& key : input.keys) {
        if (key.wentDown) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Update asks this for a skippable video; when it is null, no key can end the video.
bool (*GMVideoBumper::anyKeyWentDown)() = MenuKeyWentDown;

VideoRequest& GetVideoRequest() {
    static VideoRequest request;
    return request;
}

BumperFlags& GetBumperFlags() {
    static BumperFlags flags;
    return flags;
}

void SetBumperVideo(const char* fileName) {
    VideoRequest& request = GetVideoRequest();
    // The fill also ends the name: strncpy writes at most size - 1 characters and adds no
    // terminator to a longer path. A null file leaves the name empty.
    memset(request.fileName, 0, sizeof(request.fileName));
    if (fileName) {
        strncpy(request.fileName, fileName, sizeof(request.fileName) - 1);
    }
}

void SetVideoRequest(const char* fileName, int32_t modeAfterVideo) {
    SetBumperVideo(fileName);
    VideoRequest& request = GetVideoRequest();
    request.pending = true;
    request.modeAfterVideo = modeAfterVideo;
}

void SetBumperLabel(const char* movie, const char* label, bool play) {
    VideoRequest& request = GetVideoRequest();
    snprintf(request.labelMovie, sizeof request.labelMovie, "%s", movie ? movie : "");
    snprintf(request.labelName, sizeof request.labelName, "%s", label ? label : "");
    request.labelPlay = play;
    request.pendingLabel = true;
}

GMVideoBumper::GMVideoBumper() {
    AddManagerLast(&video);
    AddManagerLast(&screen);
}

// The batch is destroyed before the memory it was built in: quadMemory is a member and is freed
// after this body.
GMVideoBumper::~GMVideoBumper() {
    if (quadReady) {
        quad.Destroy();
    }
}

namespace {

constexpr qvRenderVertexFormat kBumperQuadFormat{{0, 1, 0, 1, 0, 0}, 1};  // a colour and a texture set
// The 2-D list spans the screen as 0..1 on both axes, as the movies' contexts do.
constexpr float kBumperScreenWidth = 1.0f;
constexpr float kBumperScreenHeight = 1.0f;

}  // namespace

// quadReady is set only on success, so a failed attempt is repeated the next time a frame queues
// the quad.
bool GMVideoBumper::MakeQuad() {
    if (quadReady) {
        return true;
    }
    const uint32_t size =
        qvRenderBatch::GetMemorySize(1, kBumperQuadVertices, kBumperQuadIndices, &kBumperQuadFormat, true);
    // Whole 8-byte words, rounded up: a size of 100 gives 12 + 1 words, 104 bytes.
    quadMemory.reset(new uint64_t[size / sizeof(uint64_t) + 1]());
    if (!quad.Create(quadMemory.get(), size, 1, kBumperQuadVertices, kBumperQuadIndices, false, &kBumperQuadFormat,
                     "VideoBumper", true)) {
        quadMemory.reset();
        return false;
    }
    // Corners (0, 0), (width, 0), (0, height), (width, height) as one strip.
    const float corners[4][2] = {
        {0.0f, 0.0f}, {kBumperScreenWidth, 0.0f}, {0.0f, kBumperScreenHeight}, {kBumperScreenWidth, kBumperScreenHeight}};
    if (quad.Begin(kGfxTriangleStrip, 4)) {
        for (const auto& c : corners) {
            quad.AddVertex(c[0], c[1], kBumperQuadDepth);
        }
        quad.End();
    }
    quadReady = true;
    return true;
}

void GMVideoBumper::QueueQuad() {
    qvRenderScene* list = FlashGet2DScene();
    if (!list || !MakeQuad()) {
        return;
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    list->enabled = 1;
    list->AddBatch(&quad, true);
}

void GMVideoBumper::Enter() {
    VideoRequest& request = GetVideoRequest();
    request.pending = false;
    GServiceFlash& flash = GetFlashService();
    // Without settings the videos count as switched off, and the first Update goes straight on to
    // the next mode.
    videosEnabled = flash.configSettings && flash.configSettings->playLogoVideos;
    if (videosEnabled) {
        video.Start(request.fileName);
    }
    GetBumperFlags() = BumperFlags{{false, false}};
    if (request.pendingLabel) {
        flash.SetMovieStateByName(request.labelMovie, kFlashMaskDisable, kBumperLabelDisableReason, false);
    }
    flash.SetMovieStateByName("CONFIGPC", kFlashMaskHide, kConfigHideReason, false);  // hidden behind the video
}

void GMVideoBumper::SendLabel() {
    VideoRequest& request = GetVideoRequest();
    if (!request.pendingLabel) {
        return;
    }
    // Cleared before the lookup, so the label is sent or dropped once even if Update runs again
    // before the mode ends.
    request.pendingLabel = false;
    if (qvFlashHandle player = GetFlashService().GetPlayerByName(request.labelMovie)) {
        qvFlashGotoLabel(player, request.labelName, "/", request.labelPlay);
    } else {
        QV_LOG_WARN(g_gameLibrary, "GMVideoBumper: movie \"%s\" is not loaded: label \"%s\" dropped",
                    request.labelMovie, request.labelName);
    }
}

// The mode stays while the video runs, unless it is skippable and a key went down. Queueing comes
// before that test, so the closing frame has its quad as well.
void GMVideoBumper::Update(float dt, float t) {
    QueueQuad();
    if (videosEnabled && !video.IsFinished()) {
        const VideoRequest& request = GetVideoRequest();
        if (!request.skippable || !anyKeyWentDown || !anyKeyWentDown()) {
            return;
        }
    }
    SendLabel();
    RequestQuit();
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(GetVideoRequest().modeAfterVideo);
    }
}

void GMVideoBumper::Leave() {
    // Default-built flags are both true, which undoes Enter's clear; the call below lifts the hide
    // with the same mask and reason.
    GetBumperFlags() = BumperFlags();
    GetFlashService().SetMovieStateByName("CONFIGPC", kFlashMaskHide, kConfigHideReason, true);
}
