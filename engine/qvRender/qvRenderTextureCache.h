#pragma once
// The recycling cache of device textures: a managed texture, once released, parks here with its
// creation description, and the next creation of an equal description takes it back instead of asking
// the device for a new one. Cube and volume textures are made here too, without recycling. Parked
// textures live until the device goes (ReleaseParkedTextures). Any thread may use the cache: sector
// content makes its textures on the worker while the frame makes and releases its own.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvSys/qvSysMutex.h"

class qvRenderTextureCache {
public:
    static constexpr int32_t kNodes = 2048;  // recorded textures; past it textures are made and released plainly

    enum NodeState : int32_t {
        kSpare = 2,
        kInUse = 3,
        kParked = 4,
    };

    struct Node {
        GfxTextureDesc desc;
        GfxTexture texture;
        int32_t state = kSpare;
        Node* next = nullptr;
    };

    qvRenderTextureCache();

    // The creation description of a "BMAP" chunk: size, levels, usage and pool from its flags, device format
    // from its engine format.
    static GfxTextureDesc Describe(const uint8_t* chunk);

    // A plain texture for the chunk (a parked one of an equal description when managed); stored in the
    // chunk, whose uploaded mark is cleared. Null (logged) when the device refuses.
    GfxTexture CreateTexture2D(uint8_t* chunk);
    // Parks the chunk's texture when it is recorded in use, releases it otherwise; clears the field.
    void ReleaseTexture2D(uint8_t* chunk);
    GfxTexture CreateCubeTexture(uint8_t* chunk);
    GfxTexture CreateVolumeTexture(uint8_t* chunk);

    // Releases every parked texture and returns its node to the spare list.
    void ReleaseParkedTextures();
    void ReturnParkedNodes();
    void UnlinkParked(Node* node);  // nothing when the node is not parked

    int32_t Count(NodeState state) const;
    void Reset();  // every node spare; for a device that went without ReleaseParkedTextures

private:
    static Node* Unlink(Node** list, Node* node);
    GfxTexture Make(uint8_t* chunk, const GfxTextureDesc& desc);

    mutable qvSysMutex lock{"TextureCache"};  // the lists and nodes; recursive
    Node nodes[kNodes];
    Node* spare = nullptr;
    Node* inUse = nullptr;
    Node* parked = nullptr;
};

qvRenderTextureCache& qvRenderGetTextureCache();
