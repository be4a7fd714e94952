/*
 * Detects cars crossing a checkpoint's gate and reports each crossing to the challenge through
 * installed hooks. Load keeps pointers into the bank image, ResolveReferences turns the keys there
 * into templates, and CopyTo builds an instance's own gate and posts from them. An instance's
 * LoadPhysics has to follow CopyTo, since it takes the index from the copied record. A new matrix
 * carries the gate and posts along, and Update tests the cars' latest moves against the gate.
 * DeactivatePhysics destroys the parts and nulls their pointers, which keeps drawing, updating and
 * moving off them.
 */
#include "scenaric/CheckPT.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCPhysicsHolder.h"
#include "scenaric/SCVolume.h"
#include "world/CRoadSides.h"

namespace {

// Byte offsets of little-endian words in the record. The gate's key fills bytes 0 to 7, so the
// group key starts at 8.
constexpr uint32_t kRecordGroupKey = 8;
constexpr uint32_t kRecordIndex = 12;
constexpr uint32_t kRecordTaken = 20;
constexpr int32_t kIndexProperty = 1;
constexpr int32_t kIndexPropertyKind = 12;
constexpr int32_t kFirstParticipantKind = -1;
constexpr int32_t kLastParticipantKind = 3;

// One set of hooks shared by all checkpoints; installing replaces the whole set, so an entry left
// null in the new set is cleared here too.
CheckPTChallengeHooks g_challenge;

// A word, then (when it is not 0) an 8-byte key; the key or null.
bool ReadOptionalKey(SCBankReader& reader, const uint8_t*& key) {
    uint32_t present = 0;
    if (!reader.ReadU32(present)) {
        return false;
    }
    key = present != 0 ? reader.Take(kSCReferenceKeySize) : nullptr;
    // An absent key is a success with a null result; only a key that is announced but cannot be
    // taken fails.
    return present == 0 || key != nullptr;
}

}  // namespace

bool CheckPT::Load(SCBankReader& reader) {
    if (!Actor::Load(reader)) {
        return false;
    }
    record = reader.Take(kCheckPTRecordSize);
    if (record == nullptr) {
        return false;
    }
    const uint32_t version = SCGetCurrentBankVersion();
    if (version >= kSCVersionCheckpointPosts) {
        sideKeys[0] = reader.Take(kSCReferenceKeySize);
        sideKeys[1] = reader.Take(kSCReferenceKeySize);
        if (sideKeys[0] == nullptr || sideKeys[1] == nullptr) {
            return false;
        }
    }
    // The version 24 keys come before the version 15 ones in the stream, so a bank of version 15
    // to 23 goes straight from the record to these two.
    if (version >= kSCVersionCheckpointRefs) {
        return ReadOptionalKey(reader, refA) && ReadOptionalKey(reader, refB);
    }
    return true;
}

namespace {

// A checkpoint's copy makes its gate and posts: a part that is itself a checkpoint (the checkpoint, or
// one whose parts lead back to it) would make copies without end. Such a part is refused (logged).
Entity* ResolvePart(const uint8_t* key, SCBank* bank, const char* part) {
    Entity* found = key != nullptr ? SCResolveObject(qvSysReadLE64(key), bank) : nullptr;
    // The cast of a null pointer is null, so a missing key or an unresolved object passes this
    // test and comes back as null.
    if (dynamic_cast<CheckPT*>(found) != nullptr) {
        QV_LOG_ERR(g_gameLibrary, "CheckPT: a checkpoint's %s that is a checkpoint (\"%s\") is refused", part,
                   found->name != nullptr ? found->name : "");
        return nullptr;
    }
    return found;
}

}  // namespace

void CheckPT::ResolveReferences(SCBank* bank) {
    Actor::ResolveReferences(bank);
    // The gate's key is the first 8 bytes of the record, so the record pointer serves as the key
    // pointer.
    gateTemplate = ResolvePart(record, bank, "gate");
    for (int32_t i = 0; i < 2; ++i) {
        sideTemplates[i] = ResolvePart(sideKeys[i], bank, "post");
    }
}

void CheckPT::LoadPhysics() {
    Actor::LoadPhysics();
    // CopyTo does not copy the index, so an instance holds -1 until this runs or property 1 is
    // set.
    index = GetRecordIndex();
    for (int32_t& count : passCount) {
        count = 0;
    }
}

void CheckPT::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    auto* checkpoint = dynamic_cast<CheckPT*>(instance);
    if (checkpoint == nullptr) {
        return;
    }
    checkpoint->record = record;
    checkpoint->refA = refA;
    checkpoint->refB = refB;
    // Kept because DestroyParts must hand the gate back to the manager it was created with.
    checkpoint->gateManager = manager;
    checkpoint->gate = gateTemplate != nullptr ? MngActor::CreateObject(gateTemplate, manager, nullptr) : nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        checkpoint->posts[i] = sideTemplates[i] != nullptr ? MngActor::CreateObject(sideTemplates[i], nullptr, nullptr)
                                                           : nullptr;
        // The posts are already made from the template's resolved entities, so the instance
        // carries no keys for them.
        checkpoint->sideKeys[i] = nullptr;
    }
}

void CheckPT::DestroyParts() {
    // The managers mirror CopyTo: the gate goes with the one it was registered with, the posts
    // with none.
    MngActor::DestroyObject(gate, gateManager);
    gate = nullptr;
    for (Entity*& post : posts) {
        MngActor::DestroyObject(post, nullptr);
        post = nullptr;
    }
}

void CheckPT::DeactivatePhysics(MngActor* manager) {
    Actor::DeactivatePhysics(manager);
    DestroyParts();
}

bool CheckPT::Draw(qvRenderScene* scene) {
    // The actor's answer decides for the posts as well, but the caller gets true either way.
    if (!Actor::Draw(scene)) {
        return true;
    }
    for (Entity* post : posts) {
        if (post != nullptr) {
            post->Draw(scene);
        }
    }
    return true;
}

void CheckPT::PlacePosts(const qvMathMatrix& m, bool world) {
    CRoadSides road;
    if (!CRoadSides::Locate(m, &road)) {
        return;  // no road under the checkpoint: the posts stay where they are
    }
    // Half of the full width is shared out to each side of the matrix position, whatever the split
    // between left and right. With widths 6 and 6 the sum is 12, so d = 12 x 0.25 - 0.6 = 2.4, and
    // the posts stand at -2.4 and +2.4 along the road's side vector.
    const float d = (road.leftWidth + road.rightWidth) * kCheckPTPostWidthShare - kCheckPTPostInset;
    const float offsets[2] = {-d, d};
    for (int i = 0; i < 2; ++i) {
        if (posts[i] == nullptr) {
            continue;
        }
        // Only the translation changes, so a post keeps the checkpoint's orientation.
        qvMathMatrix placed = m;
        placed.row[3].x += road.side.x * offsets[i];
        placed.row[3].y += road.side.y * offsets[i];
        placed.row[3].z += road.side.z * offsets[i];
        posts[i]->SetMatrixAndPhysics(placed, world);
        if (posts[i]->physics != nullptr) {
            posts[i]->physics->placedMatrix = placed;
        }
    }
}

void CheckPT::SetMatrixAndPhysics(const qvMathMatrix& m, bool world) {
    if (posts[0] != nullptr || posts[1] != nullptr) {
        PlacePosts(m, world);
    }
    if (gate != nullptr) {
        // Has to run before the checkpoint takes m: MoveChild works out the gate's relative
        // placement from the checkpoint's old matrix, and afterwards the gate would not move. The
        // posts depend on m alone.
        MoveChild(*gate, m, world);
    }
    Entity::SetMatrixAndPhysics(m, world);
    UpdateDisplay();
}

void CheckPT::SetPositionAndPhysics(const qvMathVec& position, bool world) {
    if (gate != nullptr) {
        // FollowMove measures the step from the checkpoint's old position, so the gate goes first
        // here as well.
        gate->FollowMove(*this, position, world);
    }
    Entity::SetPositionAndPhysics(position, world);
    UpdateDisplay();
}

void CheckPT::OnOriginShift() {
    Actor::OnOriginShift();
    for (Entity* post : posts) {
        if (post != nullptr) {
            post->OnOriginShift();
        }
    }
}

int32_t CheckPT::QueryProperty(int32_t property, int32_t request, void* data) {
    if (request == kSCPropertyCount) {
        return kCheckPTPropertyCount;
    }
    if (property != kIndexProperty) {
        // Property 0 is the matrix, which Entity answers; a number above 1 gets 0.
        return property == 0 ? Entity::QueryProperty(property, request, data) : 0;
    }
    switch (request) {
        case kSCPropertySet: {
            const auto* bytes = static_cast<const uint8_t*>(data);
            // Most significant byte first, whatever the machine's byte order: bytes 0, 0, 1, 2
            // give 258.
            index = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                                         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3]);
            return 1;
        }
        case kSCPropertyGet: {
            auto* bytes = static_cast<uint8_t*>(data);
            const auto value = static_cast<uint32_t>(index);
            bytes[0] = static_cast<uint8_t>(value >> 24);
            bytes[1] = static_cast<uint8_t>(value >> 16);
            bytes[2] = static_cast<uint8_t>(value >> 8);
            bytes[3] = static_cast<uint8_t>(value);
            return 1;
        }
        case kSCPropertySize:
            return static_cast<int32_t>(kCheckPTIndexSize);
        case 4:
        case 5:
        case 6:
            *static_cast<int32_t*>(data) = 0;
            return 1;
        case kIndexPropertyKind:
            // Entity::FindProperty compares this answer with the value it looks for, so the index
            // is found under the value 1.
            return 1;
        case kSCPropertyObject:
            *static_cast<int32_t**>(data) = &index;
            return 1;
        case kSCPropertyValueType:
            return kCheckPTIndexValueType;
        default:
            return 0;
    }
}

void CheckPTSetChallengeHooks(const CheckPTChallengeHooks& hooks) { g_challenge = hooks; }

void CheckPT::Update(void* context, float dt, float t) {
    // The posts are updated before the enabled test, so they go on while the checkpoint itself is
    // disabled.
    for (Entity* post : posts) {
        if (post != nullptr) {
            post->Update(context, dt, t);
        }
    }
    if ((flags & kSCEntityEnabled) == 0) {
        return;
    }
    Actor::Update(context, dt, t);
    int32_t kind = 0;
    if (g_challenge.running == nullptr || !g_challenge.running(context, kind)) {
        return;
    }
    // Null when there is no gate or the gate is not a volume; both branches below then report
    // nothing.
    const auto* volume = dynamic_cast<const SCVolume*>(gate);
    qvMathVec previous{};
    qvMathVec current{};
    // The player alone has no slot and no pass counter, so neither the index nor an earlier pass
    // is tested and each crossing is reported.
    if (kind == kCheckPTPlayerAloneKind) {
        if (volume != nullptr && g_challenge.playerCar != nullptr && g_challenge.playerCar(previous, current) &&
            volume->Contains(previous, &current) && g_challenge.passed != nullptr) {
            g_challenge.passed(context, index, 0, -1);
        }
        return;
    }
    const bool participants =
        kind == kCheckPTReversedKind || (kind >= kFirstParticipantKind && kind <= kLastParticipantKind);
    if (!participants || index < 0 || volume == nullptr || g_challenge.participant == nullptr) {
        return;
    }
    for (int32_t slot = 0; slot < kCheckPTParticipants; ++slot) {
        uint32_t carId = 0;
        // The cheaper order matters less than the rule: a slot that has already passed is not
        // reported again. The loop leaves passCount alone, so a slot stays under test until
        // SetPassed or the passedBy hook says otherwise.
        if (IsPassedBy(context, slot) || !g_challenge.participant(context, slot, carId, previous, current)) {
            continue;
        }
        // The order of the two points gives the direction of the crossing, so kind 6 swaps them
        // and counts a car that goes through the other way.
        const bool crossed = kind == kCheckPTReversedKind ? volume->Contains(current, &previous)
                                                          : volume->Contains(previous, &current);
        if (crossed && g_challenge.passed != nullptr) {
            g_challenge.passed(context, index, carId, slot);
        }
    }
}

void CheckPT::SetPassed(int32_t participant, bool passed) {
    if (participant == kCheckPTAllParticipants) {
        for (int32_t& count : passCount) {
            // The counter grows instead of being set to 1, so the passedBy hook can compare it
            // with laps: a slot at 2 goes to 3 when passed and to 0 when not.
            count = passed ? count + 1 : 0;
        }
    } else if (participant >= 0 && participant < kCheckPTParticipants) {
        passCount[participant] = passed ? passCount[participant] + 1 : 0;
    }
}

bool CheckPT::IsPassedBy(void* context, int32_t participant) const {
    if (participant < 0 || participant >= kCheckPTParticipants) {
        return false;
    }
    // The hook's answer replaces the counter test altogether; the counter is only handed to it as
    // an argument.
    return g_challenge.passedBy != nullptr ? g_challenge.passedBy(context, index, participant, passCount[participant])
                                           : passCount[participant] > 0;
}

int32_t CheckPT::GetGroupKey() const {
    return record != nullptr ? static_cast<int32_t>(qvSysReadLE32(record + kRecordGroupKey)) : 0;
}

bool CheckPT::IsTaken() const { return record != nullptr && qvSysReadLE32(record + kRecordTaken) != 0; }

int32_t CheckPT::GetRecordIndex() const {
    // A negative index makes Update skip the participants, so a checkpoint without a record
    // reports none of them.
    return record != nullptr ? static_cast<int32_t>(qvSysReadLE32(record + kRecordIndex)) : -1;
}
