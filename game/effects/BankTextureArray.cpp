/*
 * Opens resource banks, from the data folder or from a caller's memory, and turns their entries
 * into registered textures. The array's count covers successful loads only, which lets Unload
 * clean up after a load that stopped halfway.
 */
#include "effects/BankTextureArray.h"

#include <cstdio>

#include "data/GSBankFile.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr size_t kResourceBankPathSize = 512;
}  // namespace

ResourceBankState LoadResourceBank(GSBankFile& bank, const char* path, const char* what, const char* without) {
    char file[kResourceBankPathSize];
    snprintf(file, sizeof file, "%s%s", GetFileService().GetDataRoot(), path);
    if (!bank.Load(file)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: no %s \"%s\": %s", what, file, without);
        return ResourceBankState::kMissing;
    }
    return bank.IsOpen() ? ResourceBankState::kOpen : ResourceBankState::kFailed;
}

bool AdoptResourceBank(GSBankFile& bank, uint8_t* image, uint32_t size) {
    bank.data = image;
    bank.size = size;
    // Set before opening, so the holder already treats the image as the caller's even if Open
    // fails.
    bank.notOwned = 1;
    return bank.Open() == QV_BANK_OK;
}

bool CBankTextureArray::Load(GSBankFile& bank, int32_t kind, int32_t type, qvRenderResourceSet& set) {
    uint32_t size = 0;
    // New textures follow those already counted: with capacity 4 and count 3, one more entry is
    // taken.
    for (const uint8_t* d = bank.FindFirst(kind, type, &size); d && count < capacity;
         d = bank.FindNext(kind, type, &size)) {
        qvRenderTexture& texture = textures[count];
        if (!qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(d), size)) {
            texture = qvRenderTexture{};
            return false;
        }
        // The set is given the element's address, so Unload removes it before the slot is reset.
        set.AddTexture(&texture);
        ++count;
    }
    return true;
}

void CBankTextureArray::Unload(qvRenderResourceSet& set) {
    for (int32_t i = count - 1; i >= 0; --i) {
        set.RemoveTexture(&textures[i]);
        textures[i].Unload();
        textures[i] = qvRenderTexture{};
    }
    count = 0;
}
