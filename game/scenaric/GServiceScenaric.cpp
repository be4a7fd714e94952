#include "scenaric/GServiceScenaric.h"

#include <cstdio>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SectorActors.h"

GServiceScenaric& GetScenaricService() {
    static GServiceScenaric service;
    return service;
}

namespace {
GScenaricTutorialStatePublisher g_tutorialStatePublisher = nullptr;
GScenaricWorldFrameHook g_worldFrameHook = nullptr;
int32_t ReadTutorialState() { return GetScenaricService().tutorialState; }
}  // namespace

void GServiceScenaric::SetWorldFrameHook(GScenaricWorldFrameHook hook) { g_worldFrameHook = hook; }

void GServiceScenaric::Update(float dt, float) {
    if (g_worldFrameHook != nullptr) {
        g_worldFrameHook(dt);
    }
}

void GServiceScenaric::SetTutorialStatePublisher(GScenaricTutorialStatePublisher publisher) {
    g_tutorialStatePublisher = publisher;
}

bool GServiceScenaric::Init(GApplication* app) {
    if (g_tutorialStatePublisher) {
        g_tutorialStatePublisher(&ReadTutorialState);
    }
    InstallBank("Scenarics\\Packs", "pack_spots", spotsBank, spotsImage);
    return GService::Init(app);
}

bool GServiceScenaric::InstallBank(const char* folder, const char* name, SCBank& bank, uint8_t*& image) {
    UnloadBank(bank, image);
    char path[kFileRequestPathSize];
    snprintf(path, sizeof path, "%s%s\\%s.bnk", GetFileService().GetDataRoot(), folder, name);
    uint32_t size = 0;
    if (!GetFileService().LoadFile(path, &image, &size, nullptr, "Scenaric") || image == nullptr) {
        QV_LOG_WARN(g_gameLibrary, "GServiceScenaric: no bank \"%s\"", path);
        return true;
    }
    if (!bank.LoadFromMemory(image, size, 0, nullptr)) {
        QV_LOG_ERR(g_gameLibrary, "GServiceScenaric: the bank \"%s\" does not load", path);
        qvMemFree(image);
        image = nullptr;
        return true;
    }
    GetSCBankList().Add(&bank);
    return true;
}

void GServiceScenaric::UnloadBank(SCBank& bank, uint8_t*& image) {
    SectorActors::DestroyInstancesOf(bank);
    GetSCBankList().Remove(&bank);
    bank.Unload();
    if (image != nullptr) {
        qvMemFree(image);
        image = nullptr;
    }
}

void GServiceScenaric::Term() {
    if (g_tutorialStatePublisher) {
        g_tutorialStatePublisher(nullptr);
    }
    UnloadBank(spotsBank, spotsImage);
    UnloadBank(missionPackBankB, missionPackImageB);
    UnloadBank(missionPackBankA, missionPackImageA);
    missionPacksLoaded = false;
    for (int32_t i = 0; i < kPassengerMissionKinds; ++i) {
        missionsMade[i] = 0;
        missionsDone[i] = 0;
    }
    GService::Term();
}

void GServiceScenaric::LoadMissionPacks() {
    if (missionPacksLoaded) {
        return;
    }
    missionPacksLoaded = true;
    InstallBank("Scenarics\\Missions\\packs", "worldactors", missionPackBankA, missionPackImageA);
    InstallBank("Scenarics\\Packs", "worldlifeset", missionPackBankB, missionPackImageB);
}

void GServiceScenaric::CopyNamedPositions(GScenaricPositionTable& target) const {
    target.count = 0;
    for (const GScenaricNamedPosition& named : namedPositions) {
        if (named.name[0] == '\0' || target.count >= kScenaricPositionTableSize) {
            continue;
        }
        GScenaricNamedPosition& entry = target.entries[target.count++];
        entry.position = named.position;
        snprintf(entry.name, sizeof entry.name, "%s", named.name);
    }
}

GScenaricBankSlot* GServiceScenaric::FindFreeBankSlot() {
    for (GScenaricBankSlot& slot : bankSlots) {
        if (slot.kind == kScenaricBankSlotFree || slot.kind == kScenaricBankSlotReplaceable) {
            return &slot;
        }
    }
    return nullptr;
}

void GServiceScenaric::ResetPendingScenario() {
    pendingScenario = {};
    pendingScenario.pending = true;
}

int32_t SumPassengerMissions(const int32_t (&tally)[kPassengerMissionKinds], int32_t kind) {
    if (kind == kPassengerMissionAllKinds) {
        int32_t sum = 0;
        for (int32_t count : tally) {
            sum += count;
        }
        return sum;
    }
    const int32_t slot = kind - kPassengerMissionFirstKind;
    return slot >= 0 && slot < kPassengerMissionKinds ? tally[slot] : 0;
}
