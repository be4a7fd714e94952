#pragma once
// What a car's driver does with the gearbox, as the figure at the wheel reads it: the gear engaged, the
// change asked for this frame (none, down or up) and the seconds since the gear last changed. The car
// state feeds it the engaged gear once a frame after the physics read-back; automatic and manual shifts
// count alike.

#include <cstdint>

constexpr int32_t kCarGearRequestNone = 1;
constexpr int32_t kCarGearRequestDown = 3;
constexpr int32_t kCarGearRequestUp = 5;
// The seconds since the last change of a car whose gear has not changed since it was seen first.
constexpr float kCarGearNeverShifted = 1000.0f;

class CarGearWatch {
public:
    // Nothing seen yet: no gear, no request, no shift.
    void Reset();
    // The frame's engaged gear after `dt` seconds: a higher gear than the last frame's asks up, a lower
    // one down, and the time since the change starts again; the first gear seen asks nothing.
    void Observe(int32_t gear, float dt);

    int32_t GetGear() const { return gear; }
    int32_t GetRequest() const { return request; }
    float GetSecondsSinceShift() const { return sinceShift; }

private:
    bool seen = false;
    int32_t gear = 0;
    int32_t request = kCarGearRequestNone;
    float sinceShift = kCarGearNeverShifted;
};
