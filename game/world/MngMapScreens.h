#pragma once
// The picture of the place a map or spots screen describes (a spot, a mission, an extra challenge):
// one small bank at a time, read into a fixed buffer in the background, its image and textures
// installed on the worker, the requester called back once it is ready.

#include <atomic>
#include <cstdint>

#include "data/GSBankFile.h"
#include "frame/GJob.h"
#include "qvRender/qvRender.h"

struct GSFileRequest;
struct GSFileStatus;

constexpr uint32_t kMapScreenBufferSize = 65536;
constexpr int32_t kMapScreenTextures = 16;  // textures one screen's bank holds at most
constexpr int32_t kMapScreenKeySize = 64;
constexpr int32_t kMapScreenImageKind = 1;
constexpr int32_t kMapScreenImageType = 2;
constexpr int32_t kMapScreenTextureType = 3;

enum MapScreenState : int32_t { kMapScreenNone = 0, kMapScreenLoading = 1, kMapScreenInstalled = 2 };
enum MapScreenCategory : int32_t { kMapScreenExtraChallenges = 0, kMapScreenIGE = 1, kMapScreenSpots = 2 };

class MngMapScreens : public GSBankFile, public GJob {
public:
    using Callback = void (*)(MngMapScreens* holder, void* user);

    MngMapScreens() = default;
    ~MngMapScreens() override;

    bool Init();  // false when the heap refuses the buffer
    void Term();
    // Queues the screen's bank; false (back to state 0) when the read cannot be queued.
    bool LoadAsync(const char* name, int32_t category, Callback callback, void* user);
    void OnOpen() override;
    void Execute() override { Install(); }
    void Install();  // worker thread
    const uint8_t* GetImage();  // the image's first entry once installed, else null
    void Unload();
    static void OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);
    static const char* CategoryFolder(int32_t category);  // null outside 0 to 2

    std::atomic<int32_t> state{kMapScreenNone};
    char key[kMapScreenKeySize + 1] = {};
    uint8_t* buffer = nullptr;
    qvRenderMaterialBank image;
    uint8_t imageLoaded = 0;
    qvRenderResourceSet resources;
    qvRenderTexture textures[kMapScreenTextures];
    int32_t textureCount = 0;
    Callback callback = nullptr;
    void* user = nullptr;

private:
    void MarkImageEntry();
};
