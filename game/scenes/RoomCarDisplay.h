#pragma once
// The row of cars of a show room (the garage, the dealers): one record per displayed car, of which only
// the 8 around the place the player looks at have their banks loaded and a live car (car state,
// physics vehicle, display model). A live car fades in, stands frozen at its place and is released
// when the player moves away. The owning scene fills the records and says where each stands.
//
// Record states: posState 0 unknown, 1 known, 2 applied, 3 to apply once built; resState 0 interior
// loaded and coloured, 1 interior loaded, 2 low resolution, 3 interior to unload, 4 interior to load.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CarResources;
class CarState;
class CPlayerCarSlot;
class qvRenderInstance;

constexpr int32_t kRoomCarCapacity = 128;
constexpr int32_t kRoomCarFocusSize = 8;
constexpr float kRoomCarFadeRate = 4.0f;  // fade-in per second

enum RoomCarPosState : int32_t { POS_UKNOW = 0, POS_KNOW = 1, POS_APPLIED = 2, POS_TO_APPLY = 3 };
enum RoomCarResState : int32_t {
    HiResLoadedAndColored = 0,
    HiResLoaded = 1,
    LowResLoaded = 2,
    HiResToUnLoad = 3,
    HiResToLoad = 4,
};

struct RoomCarRecord {
    const CPlayerCarSlot* config = nullptr;
    int32_t carId = -1;
    int32_t paint = -1;
    int32_t rim = -1;
    int32_t interior = -1;
    bool installed = false;
    qvMathMatrix matrix;
    int32_t posState = POS_UKNOW;
    int32_t resState = LowResLoaded;
};

// Eight place indices, -1 for an empty entry.
struct RoomCarFocusSet {
    int32_t places[kRoomCarFocusSize];
    RoomCarFocusSet() { Clear(); }
    void Clear();
    int32_t Count() const;
    bool Full() const { return Count() == kRoomCarFocusSize; }
    bool Contains(int32_t place) const;
    void Add(int32_t place);  // once, into the first empty entry
};

class RoomCarDisplay {
public:
    RoomCarDisplay();
    ~RoomCarDisplay();
    RoomCarDisplay(const RoomCarDisplay&) = delete;
    RoomCarDisplay& operator=(const RoomCarDisplay&) = delete;

    // Filling: ignored while active and when full.
    void AddCar(int32_t carId);
    void AddCarWithColours(int32_t carId, int32_t paint, int32_t interior, int32_t rim);
    void AddStoredCar(const CPlayerCarSlot* config, bool keep);
    void SetPlacement(int32_t record, const qvMathMatrix& matrix);  // POS_KNOW; past the count ignored

    int32_t GetCount() const { return count; }
    int32_t GetCarCount() const;
    int32_t GetPlaceOfCar(int32_t n) const;  // the n-th record with a car; 0 when fewer
    bool IsRecordUsed(int32_t i) const;
    RoomCarRecord* GetRecord(int32_t i);     // null past the count
    const RoomCarRecord* GetRecord(int32_t i) const;

    void Activate(int32_t place);
    bool IsActive() const { return active; }
    void Clear();
    void Focus(int32_t place);
    void ApplyPositions();
    void Update(float dt);

    void RequestHiRes(int32_t i);
    void ReleaseHiRes(int32_t i);
    bool IsAnyUnloading() const;

    CarState* GetCar(int32_t i) const;  // null when the place has no live car
    float GetFade(int32_t i) const;
    void SetAllSlotsFlag(bool flag);
    bool GetModelFlag() const { return modelFlag; }

    RoomCarFocusSet focus;
    int32_t pendingFocus = -1;
    qvRenderInstance* cubeA = nullptr;
    qvRenderInstance* cubeB = nullptr;

private:
    RoomCarRecord* Append();
    // False when a car leaving the focus still loads its banks: the focus is tried again next frame.
    bool ReleaseAndLoad();
    void BuildCar(int32_t i);
    void PlaceCar(int32_t i);
    void ReleaseCar(int32_t i);

    RoomCarRecord* records = nullptr;  // one block; record i is ring entry (readIndex + 1 + i) % capacity
    int32_t count = 0;
    int32_t readIndex = kRoomCarCapacity - 1;
    int32_t writeIndex = 0;
    CarState* cars[kRoomCarCapacity] = {};
    CarResources* bankSets[kRoomCarCapacity] = {};
    float fades[kRoomCarCapacity] = {};
    bool modelFlag = false;
    bool active = false;
};
