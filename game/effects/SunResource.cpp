#include "effects/SunResource.h"

#include <cstdio>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr size_t kSunPathSize = 512;
}

bool CSunResource::Load() {
    Unload();
    char file[kSunPathSize];
    snprintf(file, sizeof file, "%s%s", GetFileService().GetDataRoot(), kSunBankPath);
    if (!bank.Load(file)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: no sun bank \"%s\": the sun has no pictures", file);
        return true;
    }
    return bank.IsOpen() && Fill();
}

bool CSunResource::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    bank.data = image;
    bank.size = size;
    bank.notOwned = 1;
    return bank.Open() == QV_BANK_OK && Fill();
}

bool CSunResource::Fill() { return textures.Load(bank, kSunBankKind, kSunTextureType, resources); }

void CSunResource::Unload() {
    textures.Unload(resources);
    bank.Unload();
}
