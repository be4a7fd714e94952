#pragma once
// The scenaric service's avatar bank: the templates of "Scenarics\Avatars\avatarsdriver.bnk" and the
// nine live figures made from them, each in a slot with its own heap, a key and a reference count.
// Acquiring shares a live figure (the player's figure exists at most once; a keyed figure of the same
// kind is shared) or makes one from the template of the kind's type. Each frame the figures are updated
// on a schedule that animates the driver figures nearest the camera most often, then drawn into the
// scene of the layer each answers. Main thread only.

#include <cstdint>

#include "qvMemMaster/qvMemHeap.h"
#include "scenaric/SCBank.h"

class AvatarConfiguration;
class SCAvatarBase;

constexpr int32_t kSCAvatarBankSlots = 9;
constexpr uint64_t kSCAvatarNoKey = ~0ull;  // the empty key: both halves all ones
constexpr uint32_t kSCAvatarSchedulePeriods[kSCAvatarBankSlots] = {1, 2, 2, 3, 6, 6, 6, 6, 1};
constexpr uint32_t kSCAvatarSchedulePhases[kSCAvatarBankSlots] = {0, 0, 1, 2, 0, 1, 3, 4, 0};
constexpr float kSCAvatarRankFree = 3.0e38f;  // a free slot ranks before the figures that are not drivers

// The type code a bank kind makes: 1 and the other drivers AVPL, 5 AVSG, 7 AVHI, 8 AVCO, 9 AVTR.
uint32_t SCAvatarTypeOfKind(int32_t kind);

class SCAvatarBank : public SCBank {
public:
    struct Slot {
        SCAvatarBase* instance = nullptr;
        uint64_t key = kSCAvatarNoKey;
        int32_t count = 0;
        qvMemHeap heap;
    };

    SCAvatarBank() = default;
    ~SCAvatarBank();

    // The templates, through the scenaric service's bank loader.
    void Load();
    // A live figure of the kind: the player's figure (kind 1) shared whatever its key (the key replaced),
    // a figure of the kind with the same key shared, else a new one made in the first free slot. Null
    // when every slot is held, the bank has no template of the kind's type or the creation failed (the
    // slot then stays free).
    SCAvatarBase* Acquire(int32_t kind, const SCBank* bank, uint64_t key);
    // Acquire, then dressed in the car set: kind 1 in the player's configuration, others in the avatar
    // service's default (or `configuration` when given).
    SCAvatarBase* AcquirePlaced(int32_t kind, uint64_t key, const AvatarConfiguration* configuration = nullptr);
    // One reference fewer; the last one destroys the figure and frees its slot. A figure the bank does
    // not hold is ignored.
    void Release(SCAvatarBase* instance);
    void AddReference(SCAvatarBase* instance);
    int32_t GetReferenceCount(const SCAvatarBase* instance) const;
    SCAvatarBase* GetSlotInstance(int32_t index) const;
    const Slot& GetSlot(int32_t index) const { return slots[index]; }
    SCAvatarBase* FindPlayerAvatar() const;
    bool HasPlayerAvatar() const { return FindPlayerAvatar() != nullptr; }
    // The player's figure acquired and hidden once.
    SCAvatarBase* AcquirePlayerHidden();
    void ReleasePlayer();
    // The player's figure released, then every slot until it is free.
    void ReleaseAll();
    // Every figure that is not the player's destroyed, whatever its count.
    void DestroyAllButPlayer();
    // The figures no one holds any more (a count of 0 with an instance) destroyed.
    void ReleaseUnused();
    // Every live figure's model installed.
    bool AllLoaded() const;
    // The schedule, then every live figure's update.
    void Update(float dt, float t);
    // Every live figure into the scene of the layer it answers (the scenaric render hooks).
    void Draw();
    // The configuration applied whole to a model loaded but not installed; otherwise only the clothes
    // set, unless it is the model's current one.
    static void Dress(SCAvatarBase* instance, const AvatarConfiguration& configuration, int32_t set);
    // The model's clothing parts released and the figure destroyed; false for none.
    bool DestroyInstance(SCAvatarBase* instance);

    void SetUpdateAll(bool on) { updateAll = on ? 1 : 0; }
    bool GetUpdateAll() const { return updateAll != 0; }
    void SetSecondFlag(bool on) { secondFlag = on ? 1 : 0; }
    bool GetSecondFlag() const { return secondFlag != 0; }
    uint32_t GetFrameCounter() const { return frameCounter; }

private:
    void FreeSlot(Slot& slot);
    void Schedule();

    Slot slots[kSCAvatarBankSlots];
    uint32_t frameCounter = 0;
    uint8_t updateAll = 0;
    uint8_t secondFlag = 0;
};
