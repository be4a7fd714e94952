// "Service : Pub": the advertising manager and the kit client under the service lifecycle.

#include "effects/GServicePub.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "sys/SysInfo.h"

namespace {

constexpr const char* kPubCacheFolder = "Ads";  // in the per-user folder

// The kit's cache: "Ads" in the per-user folder; empty when there is none.
void CacheFolder(char* out, size_t size) {
    char user[kSysPathSize];
    out[0] = '\0';
    if (SysGetUserFolder(user, sizeof user)) {
        const int n = snprintf(out, size, "%s/%s", user, kPubCacheFolder);
        // snprintf answers the length it wanted to write, so a value of size or more means the
        // path was cut. An empty path is handed on rather than a cut one that names another
        // folder.
        if (n < 0 || static_cast<size_t>(n) >= size) {
            out[0] = '\0';
        }
    }
}

}  // namespace

GServicePub::GServicePub()
    : manager(std::make_unique<PubManager>()),
      panels(std::make_unique<PubPanelSet>()),
      kit(AdsCreateClient(kAdsBackendLocalCache)) {}

GServicePub::~GServicePub() {
    // Runs whether or not Term or Init ran before it, so PubManager::Term has to accept a repeated
    // call and one without InitParts.
    if (manager) {
        manager->Term();
    }
}

bool GServicePub::IsOff() const { return kitFailed || (noAdvertising && noAdvertising()); }

bool GServicePub::Init(GApplication*) {
    // Cleared before the IsOff test, so that a new Init tries the kit again after an earlier
    // failure.
    kitFailed = false;
    if (IsOff()) {
        return true;
    }
    manager->InitParts();
    panels->Load();
    manager->Bind(*panels);
    char folder[kSysPathSize];
    CacheFolder(folder, sizeof folder);
    // A missing client takes the same path as a refused start, with kAdsErrorNoFolder as its code.
    const int32_t code = kit ? kit->Start(folder) : kAdsErrorNoFolder;
    if (code != kAdsOk) {
        QV_LOG_ERR(g_gameLibrary, "Service : Pub: the advertising kit did not start (code %d): advertising is off",
                   code);
        // From here IsOff answers true, which turns Update, Term, StopKit and RestartManager into
        // no-ops. Init still answers true, because the game runs without advertising.
        kitFailed = true;
        return true;
    }
    manager->Start(*panels);
    return true;
}

void GServicePub::Update(float dt, float) {
    if (IsOff()) {
        return;
    }
    panels->Update(*manager);
    manager->Update(dt);
    manager->SetCamera(currentCamera ? currentCamera() : nullptr);
}

void GServicePub::Term() {
    if (IsOff()) {
        return;
    }
    // The kit stops while the manager is still up.
    StopKit();
    manager->Term();
}

void GServicePub::StopKit() {
    if (!IsOff() && kit) {
        kit->Stop();
    }
}

void GServicePub::RestartManager() {
    if (!IsOff()) {
        manager->Restart(*panels);
    }
}

void GServicePub::Replace(std::unique_ptr<PubManager> newManager, std::unique_ptr<PubPanelSet> newPanels,
                          std::unique_ptr<AdsClient> newKit) {
    manager = std::move(newManager);
    panels = std::move(newPanels);
    kit = std::move(newKit);
    // The flag described the replaced kit; left set, it would keep the new one off.
    kitFailed = false;
}

GServicePub& GetPubService() {
    // Built on the first call, which also creates the manager, the panel set and the kit client.
    static GServicePub service;
    return service;
}
