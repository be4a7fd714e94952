#pragma once
// The parts of an avatar model. Each part copies the model (".2DM") and object-bank (".3DD") images of
// its item's resource out of an avatar bank into a buffer of its own, loads the model from the copy, and
// installs the object bank when the model's install gate lets it. The common parts (body, low-detail
// body) load from the common bodies bank; the clothing parts obtain their item's bank through a bank
// request and walk their own state machine, so that the previous look stays installed until the new
// one is loaded. A clothing part holds the geometry banks (and texture images) its item refers to in
// small slot tables with use counts: references to what a common bank installed, or copies of a plain
// bank's entries into the part's copy buffers.

#include <cstdint>

#include "avatar/AvatarBankRequest.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderResource.h"

class AvatarBankSet;
class AvatarBnk;
class AvatarClothingItem;
struct AvatarBodyEntry;
class CAvatarLodPart;
class qvRenderInstanceNode;
class qvRenderInstanceSet;
class qvRenderScene;

constexpr uint32_t kAvatarPartModelBytes = 10240;  // the ".2DM" copy, at the buffer's start
// The ".3DD" copy, after it: its objects carry their skinned meshes (a body's rings and arms) inline.
constexpr uint32_t kAvatarPartObjectBytes = 8192;
constexpr uint32_t kAvatarPartBufferSize = kAvatarPartModelBytes + kAvatarPartObjectBytes;
constexpr int32_t kAvatarPartSlots = 7;
constexpr int32_t kAvatarPartReferences = 16;
constexpr uint32_t kAvatarGeometryCopyBytes = 0x15800;      // top, bottom and shoes
constexpr uint32_t kAvatarTextureCopyBytes = 0x1EC00;       // top and bottom
constexpr uint32_t kAvatarShoesTextureCopyBytes = 0x12400;  // shoes
constexpr uint32_t kAvatarInstanceDrawn = 0x30;  // instance flags of a part's drawn instances

enum AvatarPartState : int32_t {
    kAvatarPartNone = 0,
    kAvatarPartRequested = 1,
    kAvatarPartLoading = 2,
    kAvatarPartLoaded = 3,
    kAvatarPartInstalled = 4,
};

class CAvatarPart {
public:
    CAvatarPart() = default;
    virtual ~CAvatarPart() = default;
    CAvatarPart(const CAvatarPart&) = delete;
    CAvatarPart& operator=(const CAvatarPart&) = delete;

    virtual void Init(AvatarBankSet* bankSet, CAvatarLodPart* target);
    virtual void Term();
    // Copies the resource's ".2DM" and ".3DD" images and loads the model; a no-item name loads nothing.
    virtual bool Load(const char* resource, AvatarBnk* bank);
    virtual void Unload();
    virtual void InstallData();
    virtual void UninstallData();
    virtual void Install();
    virtual void Uninstall();

    // The impostor instance follows `visible` (hair and helmet have no target and never show there).
    void SetVisible(bool value);
    // Each frame's drawing: the main instance, while the part is visible, into the scene's frame list.
    // False when nothing was put there.
    bool Register(qvRenderScene* scene);
    // The main instance's placement: its root takes the matrix (it has no parent), its descendants
    // follow through their own local matrices.
    void SetTransform(const qvMathMatrix& matrix);
    // The object bank in the model's instance set, and out of it.
    void AddToInstanceSet();
    void RemoveFromInstanceSet();
    bool HasModel() const { return model.Installed(); }
    // The gender of the part's current item (kAvatarNoGender without one): the impostor instance takes
    // the low-detail pose of that gender.
    virtual int32_t ItemGender() const;
    bool HasObjects() const { return objects.Installed(); }

    const char* resourceName = nullptr;  // of the current item
    qvRenderMaterialBank model;
    qvRenderObjectBank objects;
    alignas(16) uint8_t buffer[kAvatarPartBufferSize] = {};
    uint32_t modelSize = 0;
    uint32_t objectSize = 0;
    CAvatarLodPart* impostorTarget = nullptr;
    uint8_t visible = 1;
    uint8_t attached = 0;  // the impostor instance is in the impostor scenes
    uint8_t installed = 0;
    uint8_t inInstanceSet = 0;
    AvatarBankSet* banks = nullptr;
    qvRenderInstanceSet* instanceSet = nullptr;   // the model's
    qvRenderInstanceNode* mainInstance = nullptr;      // drawn in the world
    qvRenderInstanceNode* impostorInstance = nullptr;  // drawn into the impostor pictures

protected:
    void AttachImpostor();
    void DetachImpostor();
    void FreeInstances();
};

// The body and the low-detail body: loaded from the common bodies bank, at once.
class CAvatarCommonPart : public CAvatarPart {
public:
    bool Load(const char* resource, AvatarBnk* bank) override;
    virtual void SetItem(const AvatarBodyEntry* entry);
    // One step from any state down to none.
    void Release();
    // The pool's update: a requested part moves to loading; a loading part loads.
    void Update();
    int32_t ItemGender() const override;

    const qvRenderMaterialBank* material = nullptr;
    int32_t state = kAvatarPartNone;
    const AvatarBodyEntry* item = nullptr;
    const AvatarBodyEntry* pending = nullptr;

private:
    void LoadPending();
};

class CAvatarBodyPart : public CAvatarCommonPart {
public:
    bool Load(const char* resource, AvatarBnk* bank) override;
    void Unload() override;

    const uint8_t* skeleton = nullptr;  // the ".XSB" entry of the body
    uint32_t skeletonSize = 0;
};

constexpr uint32_t kAvatarImpostorWidth = 128;
constexpr uint32_t kAvatarImpostorHeight = 256;

// One impostor picture: an in-memory texture of one level drawn into through its render target.
struct AvatarImpostorTexture {
    qvRenderTexture texture;
    uint8_t* image = nullptr;
    class qvRenderTarget* target = nullptr;

    // False (nothing kept) when the texture or its target cannot be made.
    bool Create(const char* name);
    void Destroy();
};

class CAvatarLodPart : public CAvatarCommonPart {
public:
    ~CAvatarLodPart() override { DestroyImpostors(); }
    // The front ("AVT_FRT") and back ("AVT_BCK") impostor textures of 128 x 256 and their render
    // targets, named "AVATAR_FRONT%02d" after the model's slot. False when either cannot be made (the
    // model then draws no impostor).
    bool CreateImpostors(int32_t slot);
    void DestroyImpostors();
    // Each draw step: while the counter is above 0 the slot's impostor scenes are on and it goes down.
    void DrawImpostor();
    void RequestRefresh() { refresh = 2; }

    int32_t refresh = 0;
    // The renderer's front and back impostor scenes of the model's slot: the parts' impostor instances
    // are in both while attached. Null while the renderer has none for the slot.
    qvRenderScene* impostorScenes[2] = {};
    uint8_t impostorScenesOn = 0;
    AvatarImpostorTexture front;
    AvatarImpostorTexture back;
    char targetName[16] = {};
};

class CAvatarClothingPart : public CAvatarPart {
public:
    struct GeometrySlot {
        uint64_t key = 0;
        qvRenderGeometryBank* shared = nullptr;  // installed by a common bank
        qvRenderGeometryBank own;                // loaded from the copy buffer
        int32_t uses = 0;
    };

    ~CAvatarClothingPart() override;
    // Init plus the copy buffers (0 for none: the part can only refer to textured banks).
    void InitWithCopyBuffers(AvatarBankSet* bankSet, CAvatarLodPart* target, uint32_t geometryBytes,
                             uint32_t textureBytes);
    void Term() override;
    bool Load(const char* resource, AvatarBnk* bank) override;
    void Unload() override;
    // The same item in the same colour changes nothing; otherwise the bank is asked for and, without
    // the install job, the part steps at once.
    void SetItem(const AvatarClothingItem* newItem, uint8_t colour, bool asJob, bool async);
    // One step of the state machine (every frame).
    void Update();
    // Down to none in one call.
    void Release();
    int32_t ItemGender() const override;

    const AvatarClothingItem* item = nullptr;
    AvatarBankRequest request;
    int32_t state = kAvatarPartNone;
    GeometrySlot geometrySlots[kAvatarPartSlots];
    int32_t geometryReferences[kAvatarPartReferences] = {};
    int32_t geometryReferenceCount = 0;
    uint8_t colour = 0;
    uint8_t variantCount = 0;
    int32_t appliedVariant = -1;  // the material variant put on the meshes, -1 for the model's own
    uint8_t* geometryCopy = nullptr;
    uint32_t geometryCopyCapacity = 0;
    uint32_t geometryCopyUsed = 0;
    uint8_t* textureCopy = nullptr;
    uint32_t textureCopyCapacity = 0;

private:
    void LoadStep();
    bool ReferenceGeometry(uint64_t key, AvatarBnk* bank);
    void ReleaseReferences();
};
