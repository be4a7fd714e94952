/*
 * Loads a bank of spot pictures, registers its model and textures with the Flash layer, and finds
 * a texture handle by picture name. Load walks the bank twice, first to find the model and count
 * the textures, then to attach each texture and tie it to the model's material. Textures, handles
 * and names are parallel arrays, valid up to textureCount. Release undoes all of it and also
 * serves as the cleanup of a failed Load.
 */
#include "modes/LobbySpotPictures.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "data/GSFile.h"
#include "flash/FlashLoader.h"
#include "flash/FlashTextures.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kPathSize = 260;

bool IsTexture(const qvBankEntry& e) {
    return e.kind == kLobbySpotPictureKind && e.type == kLobbySpotPictureTextureType;
}

}  // namespace

bool LobbySpotPictures::Load() {
    if (loaded) {
        return true;
    }
    char path[kPathSize];
    snprintf(path, sizeof path, kLobbySpotPicturesFormat, GetFileService().GetDataRoot());
    if (!bank.Load(path) || (!bank.IsOpen() && bank.Open() != QV_BANK_OK)) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby::LoadSpotPictures: no spot pictures \"%s\"", path);
        Release();
        return false;
    }
    int32_t count = 0;
    qvBankEntry e;
    for (bank.bank.GetFirstEntry(e); e.GetIndex() != -1; bank.bank.GetNextEntry(e)) {
        // The first model that loads is kept. A refused one is reset, so a later model entry of
        // the bank still gets its chance.
        if (e.kind == kLobbySpotPictureKind && e.type == kLobbySpotPictureModelType && !model) {
            model = std::make_unique<qvRenderMaterialBank>();
            if (!qvRenderResource::Load2DM(*model, const_cast<uint8_t*>(e.GetData()), e.GetSize())) {
                QV_LOG_ERR(g_gameLibrary, "GMLobby::LoadSpotPictures: the model \"%s\" is refused", e.GetName());
                model.reset();
            } else {
                // The list is given a raw pointer, so the model must be detached from Flash before
                // it is freed, as Release does.
                FlashResourceList().AddModel(model.get());
            }
        } else if (IsTexture(e)) {
            ++count;
        }
    }
    if (!model) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby::LoadSpotPictures: \"%s\" holds no picture model", path);
        Release();
        return false;
    }
    // The arrays are sized for every texture entry counted, refused ones included; a count of 0 is
    // allowed and leaves Find with nothing to search.
    textures.reset(new qvRenderTexture[static_cast<size_t>(count)]);
    handles.reset(new uint32_t[static_cast<size_t>(count)]());
    names.reset(new char[static_cast<size_t>(count)][kLobbySpotPictureNameSize]());
    textureCount = 0;
    for (bank.bank.GetFirstEntry(e); e.GetIndex() != -1 && textureCount < count; bank.bank.GetNextEntry(e)) {
        if (!IsTexture(e)) {
            continue;
        }
        // A refused texture does not advance textureCount, so the next one reuses its slot and the
        // arrays stay dense: ten entries with one refused end as slots 0 to 8.
        if (!FlashAttachTexture(textures[textureCount], e, handles[textureCount])) {
            QV_LOG_ERR(g_gameLibrary, "GMLobby::LoadSpotPictures: the texture \"%s\" is refused", e.GetName());
            continue;
        }
        // The picture is drawn through the model's material of the same name.
        const hashcode key = qvRenderHashName(e.GetName());
        if (uint8_t* material = qvRenderModel::Find(*model, key).body) {
            FlashSetTextureMaterial(handles[textureCount], material);
        }
        if (uint8_t* data = model->FindEntryByName(e.GetName())) {
            FlashMarkResourceEntry(data);
        }
        // Names are cut to 31 characters, and Find compares against the cut form.
        snprintf(names[textureCount], kLobbySpotPictureNameSize, "%s", e.GetName());
        ++textureCount;
    }
    loaded = true;
    return true;
}

uint32_t LobbySpotPictures::Find(const char* name) const {
    if (!loaded || !name) {
        return 0;
    }
    const size_t length = strlen(name);
    for (int32_t i = 0; i < textureCount; ++i) {
        const char* entry = names[i];
        // The character after the match must end the name or start an extension: "undf" finds
        // "UNDF.2DB" but not "undf2". Reading it stays in bounds, since the entry matched at least
        // that many characters.
        if (strncasecmp(entry, name, length) == 0 && (entry[length] == '\0' || entry[length] == '.')) {
            return handles[i];
        }
    }
    return 0;
}

void LobbySpotPictures::Release() {
    // Textures are detached while their objects and handles still exist, then the model, and the
    // bank they were built from goes last. The test of textures covers a Load that failed before
    // the arrays were made.
    for (int32_t i = 0; textures && i < textureCount; ++i) {
        FlashDetachTexture(textures[i], handles[i]);
    }
    textures.reset();
    handles.reset();
    names.reset();
    textureCount = 0;
    if (model) {
        FlashDetachResource(*model);
        model.reset();
    }
    bank.Unload();
    loaded = false;
}
