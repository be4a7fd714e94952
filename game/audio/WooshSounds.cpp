/*
 * Acquires and releases the sample and the spatial pipeline of the pass-by sounds. Init looks in
 * the boot data first and then on disk, and ownsSample records which of the two supplied the
 * block, so that Term knows whether to free it.
 */
#include "audio/WooshSounds.h"

#include <cstdio>

#include "audio/GSAudio.h"
#include "audio/GSVehicleSound.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

bool WooshSounds::Init(const WooshTuning& given) {
    // Starting from the released state lets Init be called again without losing an owned sample or
    // a held pipeline.
    Term();
    if (!GetVehicleSoundService().wooshEnabled) {
        return false;
    }
    enabled = true;
    tuning = given;
    char path[kFileRequestPathSize];
    snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kWooshSampleName);
    const uint8_t* boot = g_bootDatas != nullptr ? g_bootDatas->GetFile(path, &sampleSize) : nullptr;
    if (boot != nullptr) {
        sample = const_cast<uint8_t*>(boot);  // the boot data's: read only, never freed here
    } else if (GetFileService().LoadFile(path, &sample, &sampleSize)) {
        ownsSample = true;
    } else {
        sample = nullptr;
        sampleSize = 0;
        QV_LOG_WARN(g_gameLibrary, "WooshSounds::Init: no \"%s\"", path);
    }
    pipeline = GetAudioService().GetSpatialPipeline(kWooshClientName);
    return true;
}

void WooshSounds::Term() {
    if (pipeline != nullptr) {
        GetAudioService().ReleasePipeline(pipeline);
        pipeline = nullptr;
    }
    // Only a block from LoadFile may reach qvMemFree; a boot data pointer is just forgotten.
    if (ownsSample) {
        qvMemFree(sample);
    }
    sample = nullptr;
    sampleSize = 0;
    ownsSample = false;
    enabled = false;
    tuning = WooshTuning{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}
