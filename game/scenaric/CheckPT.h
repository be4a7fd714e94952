#pragma once
// 'CHPT', "CheckPT": a challenge's checkpoint, a drawn actor with a gate (an instance of a volume that
// cars cross) and, from bank version 24, two side posts standing on either side of the road. Its
// 24-byte record in the bank image: the gate template's key, the group key (for gate templates the
// checkpoint kind: 1 start, 2 finish, 3 checkpoint, 4 radar), the index, a word not read here and the
// taken word (for gate templates the width class: 0 narrow, 1 wide).

#include <cstdint>

#include "scenaric/Actor.h"

class SCBank;

// What a checkpoint asks of the challenge it runs in (the challenge code lies above; the game installs
// these). An entry left null answers "no".
struct CheckPTChallengeHooks {
    // The context is a challenge whose mechanics exist and are not finished: its kind.
    bool (*running)(void* context, int32_t& kind) = nullptr;
    // The player's car: its previous and current positions; false without a car.
    bool (*playerCar)(qvMathVec& previous, qvMathVec& current) = nullptr;
    // A participant slot that is active, has a car and races: the car's id and positions.
    bool (*participant)(void* context, int32_t slot, uint32_t& carId, qvMathVec& previous, qvMathVec& current) = nullptr;
    // Notice 3: the car of the slot passed the checkpoint (slot -1 and car 0: the player alone).
    void (*passed)(void* context, int32_t index, uint32_t carId, int32_t slot) = nullptr;
    // Whether the slot has passed the checkpoint, for a challenge that keeps laps: a lap race passes its
    // gates once a lap. Null: passed once its pass counter is positive.
    bool (*passedBy)(void* context, int32_t index, int32_t slot, int32_t passCount) = nullptr;
};
void CheckPTSetChallengeHooks(const CheckPTChallengeHooks& hooks);

constexpr int32_t kCheckPTPlayerAloneKind = 4;
constexpr int32_t kCheckPTReversedKind = 6;  // tests each car's move from its current position back

constexpr uint32_t kCheckPTRecordSize = 24;
constexpr uint32_t kSCVersionCheckpointRefs = 15;   // refA and refB from this version
constexpr uint32_t kSCVersionCheckpointPosts = 24;  // the side posts from this version
constexpr int32_t kCheckPTParticipants = 16;        // pass counters, one a participant slot
constexpr int32_t kCheckPTAllParticipants = -1;
constexpr int32_t kCheckPTPropertyCount = 2;        // the matrix and the index
constexpr int32_t kCheckPTIndexValueType = 100002;
constexpr uint32_t kCheckPTIndexSize = 4;
constexpr float kCheckPTPostWidthShare = 0.25f;  // of the road's full width (left + right)
constexpr float kCheckPTPostInset = 0.6f;        // metres the posts stand in from there

class CheckPT : public Actor {
public:
    const char* GetTypeName() override { return "CheckPT"; }
    // The actor's part, the record, the side post keys (version 24 on), refA and refB (version 15 on).
    bool Load(SCBankReader& reader) override;
    // The gate's template by the record's key, the side posts' templates, over the loaded banks.
    void ResolveReferences(SCBank* bank) override;
    // The index from the record, every pass counter cleared.
    void LoadPhysics() override;
    // The instance shares the record; its gate is a new instance of the gate template (registered with
    // the manager) and each post a new instance of its template (with none).
    void CopyTo(MngActor* manager, Entity* instance) override;
    // The checkpoint's bodies leave the physics world; the gate and the posts are destroyed.
    void DeactivatePhysics(MngActor* manager) override;
    // The actor when visible and drawable, then the posts under the same condition; true.
    bool Draw(qvRenderScene* scene) override;
    void OnOriginShift() override;
    // The posts stand at the checkpoint's matrix moved across the road under it, post 0 to the left and
    // post 1 to the right by the road's width x 0.25 - 0.6 (each takes the matrix as its initial one);
    // the gate moves with the checkpoint. Then the checkpoint itself.
    void SetMatrixAndPhysics(const qvMathMatrix& m, bool world) override;
    // The gate follows the checkpoint's move; then the checkpoint itself.
    void SetPositionAndPhysics(const qvMathVec& position, bool world) override;
    // The posts; when enabled the actor's update, then in a running challenge the cars' moves through
    // the gate: the player's car in kind 4, each racing participant not yet past in kinds 6 and -1 to 3
    // (not for an index below 0).
    void Update(void* context, float dt, float t) override;
    // Property 1 is the index, exchanged as 4 big-endian bytes.
    int32_t QueryProperty(int32_t index, int32_t request, void* data) override;

    // A participant's counter (-1: all 16) grows by one when passed, else goes to 0; others are ignored.
    void SetPassed(int32_t participant, bool passed);
    // Whether the participant (0 to 15) has passed the checkpoint in the challenge: the challenge's own
    // answer where it keeps laps (passedBy), else a positive pass counter. False for another slot.
    bool IsPassedBy(void* context, int32_t participant) const;

    int32_t GetGroupKey() const;   // the record's group key; 0 without a record
    bool IsTaken() const;          // the record's taken word is not 0
    int32_t GetRecordIndex() const;  // the record's index; -1 without a record

    int32_t passCount[kCheckPTParticipants] = {};
    Entity* gate = nullptr;
    const uint8_t* record = nullptr;     // kCheckPTRecordSize bytes in the bank image
    const uint8_t* sideKeys[2] = {};     // 8-byte keys; null before version 24
    const uint8_t* refA = nullptr;       // 8-byte keys; null when absent
    const uint8_t* refB = nullptr;
    int32_t index = -1;
    Entity* posts[2] = {};
    Entity* gateTemplate = nullptr;      // a template's: resolved from the record's key
    Entity* sideTemplates[2] = {};
    MngActor* gateManager = nullptr;     // where the gate instance is listed

private:
    void DestroyParts();
    void PlacePosts(const qvMathMatrix& m, bool world);
};
