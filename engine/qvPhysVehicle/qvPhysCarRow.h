#pragma once
// The car's physics data as the vehicle set-up reads it: a 504-byte database row whose text and row
// fields hold, once loaded, the addresses of their texts and rows; the texts are compared through the
// database's text lists, which the set-up reaches through qvPhysCarTexts.

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t kCarPhysicsRowSize = 504;

// Byte offsets in the row.
namespace CarRow {
constexpr size_t kBrandRow = 8;        // row of the brand table; its name text at kBrandName
constexpr size_t kBrandText = 16;
constexpr size_t kModelText = 24;
constexpr size_t kEngineKind = 32;     // "G": no engine power coefficient
constexpr size_t kClass = 48;
constexpr size_t kTyreRow = 64;        // row of the tyre sizes
constexpr size_t kWeightCode = 104;
constexpr size_t kPower = 124;
constexpr size_t kPowerRpm = 128;
constexpr size_t kTorque = 132;
constexpr size_t kTorqueRpm = 136;
constexpr size_t kMaxRpm = 140;
constexpr size_t kDriveCode = 144;
constexpr size_t kGearboxCode = 152;
constexpr size_t kForwardGears = 160;  // one byte
constexpr size_t kGearRatios = 168;    // seven floats
constexpr size_t kFrontWheelDiameter = 208;
constexpr size_t kRearWheelDiameter = 212;
constexpr size_t kTurbos = 232;
constexpr size_t kWidth = 236;
constexpr size_t kLength = 240;
constexpr size_t kHeight = 244;
constexpr size_t kGroundClearance = 248;  // front, rear
constexpr size_t kWheelbase = 256;
constexpr size_t kFrontOverhang = 260;
constexpr size_t kRearOverhang = 264;
constexpr size_t kMass = 268;
constexpr size_t kTravel = 272;       // front, rear
constexpr size_t kOffset = 280;       // front, rear
constexpr size_t kAntiRoll = 288;     // front, rear
constexpr size_t kSpring = 296;       // front, rear
constexpr size_t kDamper = 304;       // front, rear
constexpr size_t kEngineInertia = 312;
constexpr size_t kGearboxInertia = 316;
constexpr size_t kFrontShare = 320;
constexpr size_t kCgHeight = 324;
constexpr size_t kResponse = 328;     // two floats
constexpr size_t kSteerAngle = 336;
constexpr size_t kCentreSplit = 340;
constexpr size_t kFrontBrake = 344;
constexpr size_t kEngineWords = 348;  // three words the engine keeps as they are
constexpr size_t kLimiterRpm = 360;
constexpr size_t kTopSpeed = 408;
constexpr size_t kGrip = 440;
constexpr size_t kOverturn = 444;
constexpr size_t kAccelCapacity = 448;
constexpr size_t kBrakeCapacity = 452;
constexpr size_t kStiffness = 464;
constexpr size_t kSharpness = 468;
constexpr size_t kVehicleId = 496;

constexpr size_t kBrandName = 8;  // in the brand row
// In the tyre row.
constexpr size_t kTyreWidth = 32;
constexpr size_t kTyreAspect = 36;
constexpr size_t kRimDiameter = 40;
constexpr size_t kRearTyreWidth = 44;
}  // namespace CarRow

// Ids of the coded texts.
namespace CarText {
constexpr uint64_t kMotorbikeClass = 56468917;   // of the car table
constexpr uint64_t kTrafficBrand = 55838337;     // of the brand table
constexpr uint64_t kFrontHeavy = 543629;         // weight code: front share 0.55
constexpr uint64_t kRearHeavy = 563629;          // 0.45
constexpr uint64_t kRearDrive = 55356917;
constexpr uint64_t kFrontDrive = 56356917;
constexpr uint64_t kManualGearbox = 573531;
constexpr uint64_t kManualGearbox2 = 543531;
}  // namespace CarText

// What the set-up asks of the game database.
class qvPhysCarTexts {
public:
    virtual ~qvPhysCarTexts() = default;
    // The text of an id in the car table's (or the brand table's) text list, or null.
    virtual const char* GetCarString(uint64_t id) const = 0;
    virtual const char* GetBrandString(uint64_t id) const = 0;
    // The id of the car table's text at that very address, 0 when it is not one of them.
    virtual uint64_t GetCarIdOfStringPtr(const char* text) const = 0;
};

// Performance modifiers in per cent, in the record's order; each becomes 1 + p / 100 (the
// acceleration capacity an addend p / 100).
struct qvPhysCarModifiers {
    float topSpeed = 0.0f;
    float power = 0.0f;
    float accelCapacity = 0.0f;
    float unused = 0.0f;
    float response = 0.0f;
    float mass = 0.0f;
    float suspension = 0.0f;
    float brakeCapacity = 0.0f;
};

// Field reads of a loaded row (no alignment assumed).
inline int32_t CarRowInt(const uint8_t* row, size_t at) {
    int32_t v;
    memcpy(&v, row + at, sizeof v);
    return v;
}
inline float CarRowFloat(const uint8_t* row, size_t at) {
    float v;
    memcpy(&v, row + at, sizeof v);
    return v;
}
template <class T>
inline const T* CarRowRef(const uint8_t* row, size_t at) {
    const T* v;
    memcpy(&v, row + at, sizeof v);
    return v;
}
