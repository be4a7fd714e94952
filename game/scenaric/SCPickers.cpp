/*
 * Sorts pedestrian models and vehicles into short fixed lists, so that a pick is just one random
 * index into one list. Each sort empties its lists before filling them. The lists keep the
 * pointers they are given and own nothing, so a sort has to be run again once those models or
 * objects are gone.
 */
#include "scenaric/SCPickers.h"

#include <cstring>

#include "qvMath/CRandom.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBoat.h"
#include "scenaric/SCTypeCode.h"

template <typename T>
T SCPickerList<T>::Pick() const {
    // Without this test an empty list would ask the generator for a number between 0 and -1.
    if (count == 0) {
        return T{};
    }
    return members[CRandom::Shared().GetInt(0, count - 1)];
}

// Pick is defined in this file only, so a list of another member type needs its own line here to
// link.
template struct SCPickerList<const char*>;
template struct SCPickerList<Entity*>;

void SCPedestrianPicker::Sort(const char* const* models, int32_t count) {
    men.Clear();
    women.Clear();
    children.Clear();
    for (int32_t i = 0; i < count; ++i) {
        const char* model = models[i];
        // The match is case-sensitive; a name with none of the three prefixes goes into no list.
        if (strncmp(model, "Men", 3) == 0) {
            men.Add(model);
        } else if (strncmp(model, "Woman", 5) == 0) {
            women.Add(model);
        } else if (strncmp(model, "Child", 5) == 0) {
            children.Add(model);
        }
    }
}

void SCVehiclePicker::Clear() {
    for (auto& list : boats) {
        list.Clear();
    }
    for (auto& list : aircraft) {
        list.Clear();
    }
}

void SCVehiclePicker::Consider(Entity* object) {
    if (!object) {
        return;
    }
    const uint32_t code = object->GetTypeCode();
    if (code == kSCTypeBoat) {
        // The kind indexes the array of lists, so an object whose kind has no list is dropped
        // here.
        if (const SCBoat* boat = dynamic_cast<const SCBoat*>(object); boat && boat->kind < kBoatPickerKinds) {
            boats[boat->kind].Add(object);
        }
    } else if (code == kSCTypeAircraft) {
        if (const SCAircraft* plane = dynamic_cast<const SCAircraft*>(object);
            plane && plane->kind < kAircraftPickerKinds) {
            aircraft[plane->kind].Add(object);
        }
    }
}

void SCVehiclePicker::Sort(Entity* const* objects, int32_t count) {
    Clear();
    for (int32_t i = 0; i < count; ++i) {
        Consider(objects[i]);
    }
}

void SCVehiclePicker::Sort(const SCBankList& banks) {
    Clear();
    for (int32_t slot = 0; slot < kSCBankListCapacity; ++slot) {
        // Slots may be empty between loaded banks, so the whole capacity is walked and a null bank
        // skipped.
        const SCBank* bank = banks.GetSlot(slot);
        for (int32_t i = 0; bank && i < bank->GetObjectCount(); ++i) {
            Consider(bank->GetObject(i));
        }
    }
}

Entity* SCVehiclePicker::PickBoat(uint32_t kind) const {
    return kind < kBoatPickerKinds ? boats[kind].Pick() : nullptr;
}

Entity* SCVehiclePicker::PickAircraft(uint32_t kind) const {
    return kind < kAircraftPickerKinds ? aircraft[kind].Pick() : nullptr;
}
