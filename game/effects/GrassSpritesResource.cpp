/*
 * Reads both grass sheets into memory first and only then makes textures of them, so a missing
 * file leaves nothing registered in the resource set. For each sheet, separate flags record
 * whether its bytes are ours to free and whether it was registered, which lets Unload undo a load
 * that stopped at any point.
 */
#include "effects/GrassSpritesResource.h"

#include <cstdio>

#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr size_t kGrassPathSize = 512;
}

bool CGrassSpritesResource::Load() {
    Unload();
    uint32_t sizes[kGrassSheets] = {};
    for (int32_t i = 0; i < kGrassSheets; ++i) {
        char path[kGrassPathSize];
        snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kGrassSheetPaths[i]);
        const int32_t from = GetBootDatas().LoadFileBootFirst(path, &data[i], &sizes[i], false);
        if (from == BOOT_DATA_NONE || !data[i]) {
            QV_LOG_ERR(g_gameLibrary, "MngResources: no grass sheet \"%s\": no tall grass", path);
            Unload();
            return true;
        }
        owned[i] = from == BOOT_DATA_FROM_FILES;
    }
    for (int32_t i = 0; i < kGrassSheets; ++i) {
        // A sheet that fails here is not marked as added; its bytes stay until Unload, which frees
        // them if they are owned.
        if (!qvRenderResource::Load2DB(sheets[i], data[i], sizes[i])) {
            sheets[i] = qvRenderTexture{};
            return false;
        }
        resources.AddTexture(&sheets[i]);
        added[i] = true;
    }
    return true;
}

void CGrassSpritesResource::Unload() {
    for (int32_t i = kGrassSheets - 1; i >= 0; --i) {
        if (added[i]) {
            // Taken out of the set before the texture is unloaded, so the set does not list a dead
            // one; the bytes are freed last.
            resources.RemoveTexture(&sheets[i]);
            sheets[i].Unload();
            added[i] = false;
        }
        sheets[i] = qvRenderTexture{};
        if (owned[i]) {
            qvMemFree(data[i]);
        }
        data[i] = nullptr;
        owned[i] = false;
    }
}
