#pragma once
// What every detail group of the streamed world's small life shares (particle spots, road patches,
// papers, birds): its name, type code, enabled byte, memory counters and the bank its textures and
// materials come from. The details service above the world keeps the groups; the groups below it find
// one another through the service's finder.

#include <cstdint>

#include "data/GSBankFile.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRender.h"

constexpr int32_t kDetailMaxTextures = 8;
// Entries of a group's bank: its textures and its material image ("models").
constexpr int32_t kDetailBankKind = 0;
constexpr int32_t kDetailTextureType = 3;
constexpr int32_t kDetailModelType = 2;

// What every detail group shares: its name, type code, enabled byte and memory counters.
class DetailGroup {
public:
    DetailGroup(const char* groupName, uint32_t code) : name(groupName), typeCode(code) {}
    virtual ~DetailGroup() = default;

    // Loaded with the service, updated and drawn every frame while enabled, submitted to the scene.
    virtual bool LoadGroup() { return true; }
    virtual void UnloadGroup() {}
    virtual void Frame(float dt) {}
    virtual void Submit() {}

    // A point around the camera at a random distance between the minimum and the maximum: ahead of the
    // camera from the medium distance on, else to its sides; with a horizontal flight direction.
    static void RandomSpawnPoint(const qvMathMatrix& camera, float minimum, float maximum, float medium,
                                 qvMathVec& position, qvMathVec& direction);

    const char* name;
    uint32_t typeCode;
    bool enabled = true;
    uint32_t memoryBytes = 0;  // its bank's image and what the group made of its own
    // Loaded resource images: textures ".2DB", models ".2DM", geometry ".3DG" and object banks ".3DD".
    int32_t textureImages = 0;
    int32_t modelImages = 0;
    int32_t geometryImages = 0;
    int32_t objectImages = 0;

protected:
    // The group's bank "<data folder>Details/<bank>": loaded and installed; false (logged) when it is
    // missing or holds no material image. Textures beyond kDetailMaxTextures are skipped (logged).
    bool LoadBank(const char* bankName);
    // The same over an image the caller keeps (not freed by UnloadBank).
    bool LoadBankImage(uint8_t* image, uint32_t size);
    // Removes and unloads the textures and the material image, and frees the image when it was loaded.
    void UnloadBank();
    // A material of the bank by the hashcode of its name; invalid when absent.
    qvRenderModel FindModel(const char* modelName) const;

    GSBankFile bank;
    qvRenderTexture textures[kDetailMaxTextures];
    qvRenderMaterialBank models;
    qvRenderResourceSet resources;

private:
    bool InstallBank();
    bool registered = false;  // with the running render library
    uint32_t bankBytes = 0;   // of memoryBytes
};

using DetailGroupFinder = DetailGroup* (*)(uint32_t typeCode);
// The details service installs its look-up of a group by type code.
void SetDetailGroupFinder(DetailGroupFinder finder);
// The first group of that code the service keeps; null when none, or without a service.
DetailGroup* FindDetailGroup(uint32_t typeCode);
