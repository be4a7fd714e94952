#pragma once
// CAvatarModel: one avatar: the body with its skeleton, the low-detail body, nine clothing parts and a
// seat-belt part, with the clothing ids and colours of both clothes sets. Every part loads in the
// background; the install gate swaps the new look in within one frame, once every busy part has loaded.
// CAvatarModelPool holds the nine models the avatar service dresses.
//
// CAvatarOwner is the figure a model dresses (the scenaric avatar): it builds the configuration of its
// current look and takes the body, the skin and the face parameters.

#include <cstdint>

#include "avatar/AvatarConfiguration.h"
#include "avatar/CAvatarPart.h"
#include "qvRender/qvRenderResourceSet.h"

class AvatarBankSet;
class AvatarClothingItem;
class AvatarSeatBeltItem;
struct AvatarBodyEntry;
struct AvatarEyeEntry;
struct AvatarSkinEntry;
struct AvatarStyleEntry;
class CAvatarModel;
class GServiceAvatar;

constexpr int32_t kAvatarModelCount = 9;
constexpr int32_t kAvatarNoSet = 3;  // no clothes set shown
constexpr int32_t kAvatarBoneChannels = 10;
constexpr uint32_t kAvatarSkeletonEntryHeader = 32;  // an ".XSB" entry's bytes before its skeleton

class CAvatarOwner {
public:
    virtual ~CAvatarOwner() = default;
    virtual CAvatarModel* GetAvatarModel() = 0;
    // The configuration of what the figure wears now.
    virtual void BuildConfiguration(AvatarConfiguration& out) = 0;
    // The figure's own body resource: null until a body was installed on it.
    virtual const void* GetBodyResource() const = 0;
    virtual void InstallBody(const void* bodyResource) = 0;
    virtual void SetSkin(const AvatarSkinEntry* skin) = 0;
    virtual void SetFaceParameter(int32_t index, uint8_t value) = 0;
    virtual void SetFaceChanged() = 0;
};

class CAvatarModel {
public:
    CAvatarModel() = default;
    ~CAvatarModel() { Destroy(); }
    CAvatarModel(const CAvatarModel&) = delete;
    CAvatarModel& operator=(const CAvatarModel&) = delete;

    // Links the parts to the model and the banks; the copy buffers and the bone buffer (sized for the
    // larger of the two body skeletons of the body bank) are allocated.
    void Create(AvatarBankSet* bankSet, int32_t slotIndex);
    void Destroy();

    // Records the ids (hair, pilosity, eyebrows, glasses and helmet in both sets) and, when the set is
    // shown and the item suits the body's gender, puts the item on its part. An item whose part is not
    // one of the nine is refused (false): only its ids are recorded.
    bool SetClothingItem(int32_t part, int32_t set, const AvatarClothingItem* item, uint8_t colour, bool asJob,
                         bool async);
    void CopyClothingIds(const AvatarConfiguration& configuration);
    void SetBody(const AvatarBodyEntry* entry);
    bool SetLod(const AvatarBodyEntry* entry);
    bool SetSeatBelt(const AvatarSeatBeltItem* item, bool asJob, bool async);
    void SetSkin(const AvatarSkinEntry* entry) { skin = entry; }
    void SetEye(const AvatarEyeEntry* entry) { eye = entry; }
    void SetDisplayMode(bool useSceneCubeMap, const void* cubeMap) {
        displayUsesScene = useSceneCubeMap ? 1 : 0;
        displayCubeMap = cubeMap;
    }

    // Dresses the owner in the configuration's clothes set: nothing when it already wears that look in
    // that set; otherwise the look is released and the style, body, skin, eyes, low-detail body, the
    // clothes, the face parameters (at most 15) and the bike-clothes flag applied. A row missing from
    // its table leaves that aspect released.
    void ApplyConfiguration(GServiceAvatar& service, CAvatarOwner& owner, const AvatarConfiguration& configuration,
                            int32_t set, bool partFlag);
    // Each part from the catalogue row of its id, else from the default configuration of the body's
    // gender in the common table (in its default colour), else released.
    void ApplyClothesSet(GServiceAvatar& service, CAvatarOwner& owner, const AvatarConfiguration& configuration,
                         int32_t set, bool partFlag);

    // The install gate; true when a new look was installed by this call.
    bool Update();
    // The smallest non-zero state of the low-detail body, the body and the nine clothing parts (0 when
    // every one is at 0).
    int32_t GetLoadLevel() const;
    // Every part shown in the impostor again, the model visible, no set shown.
    void ShowAll();
    void SetPartVisible(int32_t part, bool show);
    // Each frame's drawing into the scene, while the model is visible and avatars are drawn at all:
    // far, the low-detail body (the impostor) with the hair and the helmet over it; near, once every
    // part is installed, the nine parts, the body and the seat belt. The count of parts put there.
    int32_t RegisterFar(qvRenderScene* scene);
    int32_t RegisterNear(qvRenderScene* scene);
    // Every installed part installed again (its instances made anew), the look and the display mode kept.
    void Reinstall();
    // Every part's main instance placed at the matrix.
    void SetTransform(const qvMathMatrix& matrix);
    static bool drawAvatars;  // the global avatar drawing switch
    // False when every part is installed or empty and no bank request is under way: the pool's update
    // would change nothing.
    bool IsBusy() const;
    // Releases the nine clothing parts, then the low-detail body, then the body.
    void ReleaseLook();

    uint16_t GetClothingId(int32_t set, int32_t part) const { return clothingIds[set][part]; }
    uint8_t GetColourId(int32_t set, int32_t part) const { return colourIds[set][part]; }
    int32_t GetBodyGender() const;

    CAvatarBodyPart body;
    CAvatarLodPart lod;
    CAvatarClothingPart parts[kAvatarPartCount];
    CAvatarClothingPart seatBelt;
    const AvatarSkinEntry* skin = nullptr;
    const AvatarEyeEntry* eye = nullptr;
    const AvatarStyleEntry* style = nullptr;
    uint8_t displayUsesScene = 0;
    const void* displayCubeMap = nullptr;
    uint16_t clothingIds[kAvatarClotheSetCount][kAvatarPartCount] = {};
    uint8_t colourIds[kAvatarClotheSetCount][kAvatarPartCount] = {};
    uint8_t specialOutfit = 0;
    uint8_t bikeClothes = 0;
    int32_t currentSet = kAvatarNoSet;
    uint8_t visible = 1;
    uint8_t installToggle = 0;
    uint8_t inUse = 0;  // a scenaric figure holds the model
    const uint8_t* skeleton = nullptr;  // the body's ".XSB" entry
    uint32_t skeletonSize = 0;
    uint8_t* boneBuffer = nullptr;
    uint32_t boneBufferSize = 0;
    int32_t slot = -1;
    AvatarBankSet* banks = nullptr;
    qvRenderInstanceSet instanceSet;  // the parts' object banks and the instances made of them

private:
    bool InstallLoadedParts();
    void ApplyBottomCover();
};

class CAvatarModelPool {
public:
    void Create(AvatarBankSet* bankSet);
    void Destroy();
    // The four passes over the nine models' parts, then each model's install gate and seat belt.
    void Update();
    // The draw step: each model's impostor refresh.
    void Draw();
    // 0 asks every model's impostor to be drawn again on the next two frames.
    void OnEvent(int32_t event);

    CAvatarModel models[kAvatarModelCount];

private:
    enum class Pass { kNotPending, kImmediate, kJobAsync, kJobSync };
    static bool Selects(Pass pass, const CAvatarClothingPart& part);
    void UpdatePass(Pass pass);

    bool busy[kAvatarModelCount] = {};
};

// The bytes of a model's bone buffer for a skeleton of that many bones.
uint32_t AvatarBoneBufferSize(int32_t bones);
