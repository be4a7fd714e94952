/*
 * Adds drawing and animation data to the scenaric entity. Load reads the actor's part of a bank
 * element and keeps pointers into the bank image, CopyTo hands those pointers to an instance, and
 * ResolveReferences lets the display record look up its model by name. Each placement goes to the
 * entity first and is then copied to the display, which Draw submits to the scene. Since keys are
 * not copied, the bank image must outlive the actors that use it.
 */
#include "scenaric/Actor.h"

#include <cstring>

#include "qvSys/qvSysBytes.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCTypeCode.h"

namespace {
constexpr size_t kAnimationReferenceSize = 16;  // a key and 8 further bytes
constexpr size_t kOldActorTailSize = 8;

// Types whose display record outlives their streaming.
bool HasPersistentDisplay(uint32_t code) {
    return code == SCTypeCode("ACTS") || code == SCTypeCode("TRLI") || code == SCTypeCode("AIRC") ||
           code == SCTypeCode("ASLB");
}
}  // namespace

// The entity gets the first chance at a command. Only four characters are compared, so any text
// that starts with "pron" or "prof" matches.
bool Actor::HandleCommand(const char* text, void* argument) {
    if (Entity::HandleCommand(text, argument)) {
        return true;
    }
    if (strncmp(text, "pron", 4) == 0) {
        snapToGround = 1;
        return true;
    }
    if (strncmp(text, "prof", 4) == 0) {
        snapToGround = 0;
        return true;
    }
    return false;
}

void Actor::Register(MngActor* manager, Entity* templ_) {
    Entity::Register(manager, templ_);
    // Draw requires this flag together with the visible flag, so an actor that was not registered
    // is not drawn unless something else sets it.
    flags |= kSCEntityDrawable;
}

// The stored layout depends on the bank version: below 16 a counted key array and an 8-byte tail,
// from 16 to 23 a single reference and the tail, from 24 a single reference and no tail. Reads
// must keep this order, as each starts where the last one ended.
bool Actor::Load(SCBankReader& reader) {
    if (!Entity::Load(reader) || !reader.ReadU32(playMode)) {
        return false;
    }
    if (SCGetCurrentBankVersion() >= kSCVersionSingleAnimation) {
        animations = reader.Take(kAnimationReferenceSize);
        if (!animations) {
            return false;
        }
        // The reference is present in the element even when it is empty; a first word of 0 marks
        // that and gives a count of 0.
        animationCount = qvSysReadLE32(animations) != 0 ? 1 : 0;
    } else {
        if (!reader.ReadU32(animationCount)) {
            return false;
        }
        if (animationCount != 0) {
            // The count is widened before the multiplication, so with a 64-bit size_t a huge count
            // asks for its true size and cannot wrap to a small one.
            animations = reader.Take(static_cast<size_t>(animationCount) * kSCReferenceKeySize);
            if (!animations) {
                return false;
            }
        }
    }
    if (!reader.ReadU32(skeletonCount)) {
        return false;
    }
    if (skeletonCount != 0) {
        skeletons = reader.Take(static_cast<size_t>(skeletonCount) * kSCReferenceKeySize);
        if (!skeletons) {
            return false;
        }
    }
    if (SCGetCurrentBankVersion() < kSCVersionNoActorTail && !reader.Skip(kOldActorTailSize)) {
        return false;
    }
    return true;
}

void Actor::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    // An instance that is not an Actor keeps just what the entity copied.
    Actor* actor = dynamic_cast<Actor*>(instance);
    if (!actor) {
        return;
    }
    actor->display.CopyFrom(display);
    actor->skeletons = skeletons;
    actor->skeletonCount = skeletonCount;
    actor->playMode = playMode;
    actor->animationCount = animationCount;
    actor->animations = animations;
}

void Actor::LoadPhysics() {
    Entity::LoadPhysics();
    displayDirty = 0;
    evaluateNow = 1;
    pendingTime = 0.0f;
}

void Actor::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    display.persistent = HasPersistentDisplay(GetTypeCode()) ? 1 : 0;
    // Without a bank the display keeps the model it already has, for instance one taken over by
    // CopyTo.
    if (bank != nullptr) {
        display.Resolve(*bank, name);
    }
}

void Actor::ReleasePhysics() {
    Entity::ReleasePhysics();
    // Only the scene instances go; the model and its set stay in the display, so a later Draw can
    // create them again.
    display.RemoveInstances();
}

bool Actor::Draw(qvRenderScene* scene) {
    if ((flags & kSCEntityVisible) == 0 || (flags & kSCEntityDrawable) == 0) {
        return false;
    }
    // The result of Submit is not passed on: true means the flags allowed drawing, even if there
    // was no model to submit.
    display.Submit(scene);
    return true;
}

void Actor::SetMatrix(const qvMathMatrix& m, bool world) {
    Entity::SetMatrix(m, world);
    UpdateDisplay();
}

void Actor::SetPosition(const qvMathVec& position, bool world) {
    Entity::SetPosition(position, world);
    UpdateDisplay();
}

void Actor::UpdateDisplay() {
    // Runs after the entity has stored the matrix, because it reads that member. A matrix that is
    // not local is passed as a world placement, from which the display subtracts the origin when
    // drawing.
    display.Place(matrix, matrixIsLocal == 0);
    displayDirty = 0;
}

int32_t Actor::QueryProperty(int32_t index, int32_t request, void* data) {
    // Answered before the index is looked at, so any index gets 2.
    if (request == kSCPropertyCount) {
        return kSCActorPropertyCount;
    }
    if (index != 1) {
        return index == 0 ? Entity::QueryProperty(index, request, data) : 0;
    }
    switch (request) {
        case kSCPropertySet:
            return SCValueField::Set(static_cast<const uint8_t*>(data)) ? 1 : 0;
        case kSCPropertyGet:
            return SCValueField::Get(static_cast<uint8_t*>(data)) ? 1 : 0;
        case kSCPropertySize:
            return static_cast<int32_t>(SCValueField::GetSize());
        case 4:
        case 5:
        case 6:
            *static_cast<int32_t*>(data) = 0;
            return 1;
        case kSCActorValueFieldKind:
            return 1;
        // Converting this to SCValueField* can change the address, as it is the second base class,
        // so the caller must read the result as that type and not as an Actor.
        case kSCPropertyObject:
            *static_cast<SCValueField**>(data) = this;
            return 1;
        case kSCPropertyValueType:
            return kSCPropertyMatrixValueType;
        default:
            return 0;
    }
}
