#pragma once
// The lobby's spot picture set: the bank "FrontEnd/AllRes/SpotsScr.bnk" (the high-resolution folder's when
// the render settings ask for it) read whole, its first picture model and every picture texture given to
// the movies, each texture found by its name. The lobby shows its "undf" when a spot's own picture cannot
// be asked for.
// Main thread only.

#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "qvRender/qvRender.h"

constexpr const char* kLobbySpotPicturesFormat = "%sFrontEnd/AllRes/SpotsScr.bnk";
constexpr const char* kLobbySpotPictureDefault = "undf";
constexpr int32_t kLobbySpotPictureKind = 1;
constexpr int32_t kLobbySpotPictureModelType = 2;
constexpr int32_t kLobbySpotPictureTextureType = 3;
constexpr int32_t kLobbySpotPictureNameSize = 32;

class LobbySpotPictures {
public:
    LobbySpotPictures() = default;
    ~LobbySpotPictures() { Release(); }
    LobbySpotPictures(const LobbySpotPictures&) = delete;
    LobbySpotPictures& operator=(const LobbySpotPictures&) = delete;

    // Reads the bank (once); false (logged, nothing kept) when it is missing, damaged or holds no model.
    bool Load();
    // The movies' texture of that name ("<name>" or "<name>.2DB"); 0 when the set has none.
    uint32_t Find(const char* name) const;
    void Release();
    bool IsLoaded() const { return loaded; }
    int32_t GetTextureCount() const { return textureCount; }

private:
    GSBankFile bank;
    std::unique_ptr<qvRenderMaterialBank> model;
    std::unique_ptr<qvRenderTexture[]> textures;
    std::unique_ptr<uint32_t[]> handles;
    std::unique_ptr<char[][kLobbySpotPictureNameSize]> names;
    int32_t textureCount = 0;
    bool loaded = false;
};
