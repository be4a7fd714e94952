/*
 * Loads the character bank and hands out entries of two fixed pools by linear search. Init must
 * come first: until then both counts are zero and the acquire methods return null. An entry is
 * taken by marking it, with inUse for an instance and references for an animation record, and can
 * be handed out again once that mark is cleared. Term releases both pools before it unloads the
 * bank.
 */
#include "world/GServicePedestrian.h"

#include <cstdio>
#include <new>
#include <strings.h>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int kFolderSize = 512;

}  // namespace

GServicePedestrian& GetPedestrianService() {
    static GServicePedestrian service;
    return service;
}

bool GServicePedestrian::Init(GApplication* app) {
    GService::Init(app);
    char folder[kFolderSize];
    snprintf(folder, sizeof folder, "%s%s/", GetFileService().GetDataRoot(), kPedestrianFolderName);
    // A missing bank is not fatal: Init goes on, builds the pools and returns true.
    if (!bank.LoadBank(folder, kPedestrianBankName, false, false, true)) {
        QV_LOG_WARN(g_gameLibrary, "GServicePedestrian::Init: no bank %s%s.bnk, pedestrians stay invisible", folder,
                    kPedestrianBankName);
    }
    instances = new (std::nothrow) PedestrianInstance[kPedestrianInstances];
    // If the allocation fails the count stays 0, so every loop over the pool does nothing and an
    // acquire returns null.
    instanceCount = instances ? kPedestrianInstances : 0;
    animRecords = new (std::nothrow) PedestrianAnimRecord[kPedestrianAnimRecords];
    animRecordCount = animRecords ? kPedestrianAnimRecords : 0;
    // The records are built for the largest bone count in the bank, so the bank has to be loaded
    // before them.
    const int32_t maxBones = bank.IsInstalled() ? bank.GetMaxBoneCount() : 0;
    for (int32_t i = 0; i < animRecordCount; ++i) {
        animRecords[i].Construct(maxBones);
    }
    return true;
}

void GServicePedestrian::Term() {
    for (int32_t i = 0; i < animRecordCount; ++i) {
        animRecords[i].Release();
    }
    delete[] animRecords;
    animRecords = nullptr;
    animRecordCount = 0;
    for (int32_t i = 0; i < instanceCount; ++i) {
        instances[i].Release();
    }
    delete[] instances;
    instances = nullptr;
    instanceCount = 0;
    if (bank.IsInstalled()) {
        bank.Unload();
    }
    GService::Term();
}

// Returns null when all instances are taken, so the caller must test the result.
PedestrianInstance* GServicePedestrian::AcquireInstance(int32_t tag) {
    for (int32_t i = 0; i < instanceCount; ++i) {
        if (!instances[i].inUse) {
            instances[i].inUse = 1;
            instances[i].tag = tag;
            return &instances[i];
        }
    }
    return nullptr;
}

PedestrianAnimRecord* GServicePedestrian::AcquireAnimRecord(int32_t tag) {
    for (int32_t i = 0; i < animRecordCount; ++i) {
        if (animRecords[i].references <= 0) {
            animRecords[i].references = 1;
            animRecords[i].tag = tag;
            return &animRecords[i];
        }
    }
    return nullptr;
}

int32_t GServicePedestrian::CountInstancesInUse() const {
    int32_t count = 0;
    for (int32_t i = 0; i < instanceCount; ++i) {
        count += instances[i].inUse ? 1 : 0;
    }
    return count;
}

void GServicePedestrian::SetKindOfFirst(int32_t set, uint32_t group) {
    if (scenaric) {
        scenaric->SetKindOfFirst(set, group);
    }
}

int32_t GServicePedestrian::SetOfObjectName(const char* name) {
    if (!name) {
        return -1;
    }
    // The longer prefix must be tested first: "Pietonne01" also begins with "Pieton" and would
    // otherwise give 0.
    if (strncasecmp(name, "Pietonne", 8) == 0) {
        return 1;
    }
    if (strncasecmp(name, "Pieton", 6) == 0) {
        return 0;
    }
    return -1;
}
