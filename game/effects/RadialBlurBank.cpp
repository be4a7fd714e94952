/*
 * Opens the mask bank from a file or from the caller's memory and puts its textures on the device.
 * Both loads drop the previous bank first and end in Install, which attaches the textures and
 * checks their number. Find answers only after Install has succeeded.
 */
#include "effects/RadialBlurBank.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvSys/qvSysLog.h"

namespace {

// The masks are on the device from the start, not made at their first bind.
void UploadNow(qvRenderTexture& texture) {
    // Without a bitmap or an initialised renderer there is nothing to upload to, and the load
    // carries on.
    if (!texture.bitmap || !qvRenderGetLibrary().initialised) {
        return;
    }
    if (qvRenderBitmap::DeviceTexture(texture.bitmap).id == 0 && !qvRenderBitmap::Create(texture.bitmap)) {
        QV_LOG_ERR(g_gameLibrary, "GSPostFX: a radial blur mask cannot be made on the device");
        return;
    }
    qvRenderBitmap::Upload(texture.bitmap, true);
}

}  // namespace

bool CRadialBlurBank::Load(const char* dataRoot) {
    Unload();
    found = false;
    char path[512];
    std::snprintf(path, sizeof path, "%sFX/radialblur.bnk", dataRoot ? dataRoot : "");
    if (!bank.Load(path) || !bank.IsOpen()) {
        QV_LOG_ERR(g_gameLibrary, "GSPostFX: the radial blur bank \"%s\" did not load", path);
        // Unload leaves found and entryCount alone, so a caller can still tell a bank that did not
        // open from one with a wrong count.
        Unload();
        return false;
    }
    found = true;
    return Install();
}

bool CRadialBlurBank::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    bank.data = image;
    bank.size = size;
    // Marks the image as the caller's, so it has to stay valid until Unload.
    bank.notOwned = 1;
    const int code = bank.Open();
    found = code == QV_BANK_OK;
    if (code != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "GSPostFX: the radial blur bank image is refused (%d)", code);
        Unload();
        return false;
    }
    return Install();
}

// Entries past the two slots are counted but never attached: the count alone fails the load.
bool CRadialBlurBank::Install() {
    entryCount = 0;
    uint32_t size = 0;
    for (const uint8_t* d = bank.FindFirst(kRadialBlurBankKind, kRadialBlurTextureType, &size); d != nullptr;
         d = bank.FindNext(kRadialBlurBankKind, kRadialBlurTextureType, &size)) {
        if (entryCount < kRadialBlurTextures) {
            qvRenderTexture& t = textures[entryCount];
            if (qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), size)) {
                attached[entryCount] = true;
                UploadNow(t);
            } else {
                // An entry that fails to load is reset but still counted. Two entries with one
                // failure therefore pass the check below, and Find returns null for the missing
                // mask.
                t = qvRenderTexture{};
            }
        }
        ++entryCount;
    }
    if (entryCount != kRadialBlurTextures) {
        QV_LOG_ERR(g_gameLibrary, "GSPostFX: the radial blur bank holds %u textures, not %d (kRadialBlurTextures)",
                   entryCount, kRadialBlurTextures);
        Unload();
        return false;
    }
    loaded = true;
    return true;
}

void CRadialBlurBank::Unload() {
    // The textures were loaded from the bank's data, so they are unloaded before the bank.
    for (int32_t i = 0; i < kRadialBlurTextures; ++i) {
        if (attached[i]) {
            textures[i].Unload();
            attached[i] = false;
        }
        textures[i] = qvRenderTexture{};
    }
    bank.Unload();
    loaded = false;
}

qvRenderTexture* CRadialBlurBank::Find(int32_t which) {
    if (!loaded || (which != 0 && which != 1)) {
        return nullptr;
    }
    // Masks are matched by name hash, so their order in the bank does not matter.
    const hashcode key = qvRenderHashName(which == 0 ? kRadialBlurMaskName : kRadialBlurCockpitMaskName);
    for (int32_t i = 0; i < kRadialBlurTextures; ++i) {
        if (attached[i] && textures[i].bitmap && qvRenderBitmap::Key(textures[i].bitmap) == key) {
            return &textures[i];
        }
    }
    return nullptr;
}
