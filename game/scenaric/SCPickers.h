#pragma once
// Pickers of the ambient population: the available pedestrian models by kind (names beginning with
// "Men", "Woman", "Child"), the boats by their kind 0 to 2 and the aircraft by their kind 0 or 1, at
// most 10 of each; a pick draws a member at random from the game's shared generator, none from an
// empty list.

#include <cstdint>

class Entity;
class SCBankList;

constexpr int32_t kPickerCapacity = 10;  // members of one list
constexpr int32_t kBoatPickerKinds = 3;
constexpr int32_t kAircraftPickerKinds = 2;

template <typename T>
struct SCPickerList {
    T members[kPickerCapacity] = {};
    int32_t count = 0;
    void Clear() { count = 0; }
    void Add(T member) {
        if (count < kPickerCapacity) {
            members[count++] = member;
        }
    }
    T Pick() const;  // none (a value-initialised T) when empty
};

class SCPicker {
public:
    virtual ~SCPicker() = default;
};

class SCPedestrianPicker : public SCPicker {
public:
    void Sort(const char* const* models, int32_t count);
    const char* PickMen() const { return men.Pick(); }
    const char* PickWoman() const { return women.Pick(); }
    const char* PickChild() const { return children.Pick(); }

    SCPickerList<const char*> men;
    SCPickerList<const char*> women;
    SCPickerList<const char*> children;
};

// Boats ('BOAT') and aircraft ('AIRC') among the objects.
class SCVehiclePicker : public SCPicker {
public:
    void Sort(Entity* const* objects, int32_t count);
    void Sort(const SCBankList& banks);  // every object of the loaded banks
    Entity* PickBoat(uint32_t kind) const;
    Entity* PickAircraft(uint32_t kind) const;

    SCPickerList<Entity*> boats[kBoatPickerKinds];
    SCPickerList<Entity*> aircraft[kAircraftPickerKinds];

private:
    void Clear();
    void Consider(Entity* object);
};
