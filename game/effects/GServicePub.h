#pragma once
// "Service : Pub": advertising on the billboards of the world. It connects the advertising manager,
// its panel set and the advertising kit's client to the service lifecycle; with the "nopub" switch it
// makes no call into any of them. Advertising is optional: a kit that fails to start is logged and
// the service then runs as under "nopub".

#include <cstdint>
#include <memory>

#include "ads/Ads.h"
#include "effects/PubManager.h"
#include "frame/GService.h"

class qvRenderCamera;

constexpr int32_t kPubWorkAreaSize = 64;

class GServicePub : public GService {
public:
    GServicePub();
    ~GServicePub() override;
    const char* GetName() override { return "Service : Pub"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    // Stops the kit client; nothing while advertising is off.
    void StopKit();
    // Restarts the manager with the panel set; nothing while advertising is off.
    void RestartManager();
    // Off under the "nopub" switch, or after the kit refused to start.
    bool IsOff() const;

    // Tests put recording fakes in place of the manager, the panel set and the kit client.
    void Replace(std::unique_ptr<PubManager> newManager, std::unique_ptr<PubPanelSet> newPanels,
                 std::unique_ptr<AdsClient> newKit);

    std::unique_ptr<PubManager> manager;
    std::unique_ptr<PubPanelSet> panels;
    int32_t indexes[2] = {-1, -1};
    uint8_t workArea[kPubWorkAreaSize] = {};
    std::unique_ptr<AdsClient> kit;
    bool kitFailed = false;  // the kit answered a failure code at Init

    int32_t bandwidth = 0;              // "PUB_BANDWIDTH"
    int32_t maxVisibility = 0;          // "PUB_VISIBILITY_MAX": distance beyond which no billboard shows
    float maxVisibilitySquared = 0.0f;  // its square, for distance tests

    // The game's "nopub" switch and current camera; none: advertising on, no camera.
    bool (*noAdvertising)() = nullptr;
    const qvRenderCamera* (*currentCamera)() = nullptr;
};

GServicePub& GetPubService();
