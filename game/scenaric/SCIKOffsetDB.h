#pragma once
// The IK offset database: for every car and motorbike of the game database, where the seated figures
// put their hands, feet, back and seat belt, how high and how far forward the two seats sit, and eleven
// camera spots on the vehicle. Vehicles that share a body share one record through their rows' camera
// id. Built once at the scenaric service's Init from the vehicle table and "DataBase/IKOffsetDB.bin",
// read-only afterwards but for the IK editor, which writes the file back with Save.
//
// The file is big-endian (16-bit versions, 32-bit integers and floats); a file of the other byte order
// is read too. Versions 1.0 to 2.2 have shorter records (read, never written); 2.3 is written.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"

class CarState;
class qvRenderInstanceNode;

constexpr int32_t kIKCarPoints = 27;
constexpr int32_t kIKBikePoints = 5;
constexpr int32_t kIKSpots = 11;
constexpr int32_t kIKCarRecordBytes = 4 + 5 * 4 + kIKCarPoints * 24 + kIKSpots * 12;   // 804
constexpr int32_t kIKBikeRecordBytes = 4 + 4 * 4 + kIKBikePoints * 24 + kIKSpots * 12;  // 272
constexpr int32_t kIKHeaderBytes = 16;
constexpr int32_t kIKChunkHeaderBytes = 16;
constexpr uint32_t kIKFileTag = 0x42444B49;   // "IKDB"
constexpr uint32_t kIKCarChunkTag = 0x4B494143;   // "CAIK"
constexpr uint32_t kIKBikeChunkTag = 0x4B494942;  // "BIIK"
constexpr uint16_t kIKVersionMajor = 2;
constexpr uint16_t kIKVersionMinor = 3;
constexpr const char* kIKFileName = "DataBase/IKOffsetDB.bin";

// Car points.
enum IKCarPoint : int32_t {
    kIKDriverSeat = 0,
    kIKRightHand = 1,
    kIKLeftHand = 2,
    kIKRightFoot = 3,
    kIKLeftFoot = 4,
    kIKRadio = 5,
    kIKDriverBack = 6,
    kIKGearLever = 7,
    kIKHandbrake = 8,
    kIKWindowCmd = 9,  // never bound to a node
    kIKPsgSeat = 10,
    kIKPsgBack = 11,
    kIKPsgRightFoot = 12,
    kIKPsgLeftFoot = 13,
    kIKGoodies = 14,
    kIKFirstBelt = 15,  // 15 to 20 the driver's belt, 21 to 26 the passenger's
};

// Bike points.
enum IKBikePoint : int32_t { kIKBikeSeat = 0, kIKBikeRightHand, kIKBikeLeftHand, kIKBikeRightFoot, kIKBikeLeftFoot };

// One point on the vehicle: three angles (radians about x, y and z, fourth 0) and an offset from the
// node the point belongs to (fourth 0).
struct IKPoint {
    qvMathVec rotation{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec offset{0.0f, 0.0f, 0.0f, 0.0f};
};

struct IKCarRecord {
    IKPoint spots[kIKSpots];  // only the offsets are used
    int32_t key = 0;          // the database id of the vehicle
    float handsSize = 0.0f;
    float seatHeight = 0.0f;
    float seatFrontBack = 0.0f;
    float psgSeatHeight = 0.0f;
    float psgSeatFrontBack = 0.0f;
    IKPoint points[kIKCarPoints];
};

struct IKBikeRecord {
    IKPoint spots[kIKSpots];
    int32_t key = 0;
    IKPoint points[kIKBikePoints];
    float handSize = 0.5f;
    float riderAngle = 0.0f;
    float riderFrontLimit = 1.0f;
    float riderBackLimit = 0.0f;
};

// A row of the vehicle table as the database gives it: its id, the id of the vehicle whose camera and IK
// data it shares, and whether its class is the motorbike class.
struct SCIKVehicle {
    int32_t id = 0;
    int32_t cameraId = 0;
    bool bike = false;
};

// A vehicle node and the point placed on it; either may be null.
struct SCIKBinding {
    qvRenderInstanceNode* node = nullptr;
    const IKPoint* point = nullptr;
};

// Where a bound point stands in the vehicle model's space: its node's place (the node's local matrices
// up to the model's root; the model's origin without a node) plus, with `withOffset`, the point's offset
// turned by that node's matrix.
qvMathVec SCIKPointInModel(const SCIKBinding& binding, bool withOffset);

// The node names of the car points (high and low detail), the bike points and the camera spots.
extern const char* const kIKCarNodeNames[kIKCarPoints][2];
extern const char* const kIKBikeNodeNames[kIKBikePoints];
extern const char* const kIKSpotNodeNames[kIKSpots];

void SCIKSetCarDefaults(IKCarRecord& record, int32_t key);
void SCIKSetBikeDefaults(IKBikeRecord& record, int32_t key);
// Points 15 to 26 back to their belt offsets.
void SCIKSetBeltDefaults(IKCarRecord& record);

class SCIKOffsetDB {
public:
    // Records for every row of the database's vehicle table, then the file under the data root.
    void Build();
    // Records with the defaults for each of these rows, in their order (no file read).
    void BuildFromVehicles(const SCIKVehicle* rows, int32_t count);
    // Reads a loaded file into the records: true when the whole file was read; false at a tag that does
    // not match or where the file ends short, the records read so far keeping their values.
    bool Parse(const uint8_t* data, size_t size);
    // The current records as a version 2.3 file (Save's bytes).
    std::vector<uint8_t> Write() const;
    // Writes the file under the data root through the file service; its answer.
    bool Save() const;
    // Writes the file to that full path through the file service; its answer.
    bool SaveTo(const char* path) const;
    void Clear();
    // When set, Parse adds a record for every key it finds no record for (the data tools read files
    // without the database this way); otherwise such keys are skipped with their values.
    void SetAddUnknownKeys(bool add) { addUnknownKeys = add; }

    // With translate, a key that is a vehicle row's id becomes that row's camera id first.
    const IKCarRecord* FindCarRecord(int32_t key, bool translate) const;
    const IKBikeRecord* FindBikeRecord(int32_t key, bool translate) const;
    // The car record when no bike record has the key; null when neither has.
    const void* FindRecord(int32_t key, bool translate, bool* isBike = nullptr) const;
    // The offset of the camera spot named `nodeName` (exactly) of a car or bike record; null for no match.
    static const qvMathVec* FindSpotOffset(const IKPoint* spots, const char* nodeName);

    // Bindings of the car state's display model (through the scenaric car hooks); every binding is
    // cleared first, and points stay null when the vehicle has no record.
    void BindCarPoints(SCIKBinding (&bindings)[kIKCarPoints], const CarState* car) const;
    void BindBikePoints(const CarState* car, SCIKBinding (&bindings)[kIKBikePoints]) const;
    void BindSpotPoints(const CarState* car, SCIKBinding (&bindings)[kIKSpots], bool ghost) const;

    int32_t GetCarCount() const { return static_cast<int32_t>(cars.size()); }
    int32_t GetBikeCount() const { return static_cast<int32_t>(bikes.size()); }
    IKCarRecord* GetCar(int32_t i) { return i >= 0 && i < GetCarCount() ? &cars[static_cast<size_t>(i)] : nullptr; }
    IKBikeRecord* GetBike(int32_t i) {
        return i >= 0 && i < GetBikeCount() ? &bikes[static_cast<size_t>(i)] : nullptr;
    }

private:
    int32_t Translate(int32_t key) const;
    IKCarRecord* FindCar(int32_t key);
    IKBikeRecord* FindBike(int32_t key);

    std::vector<SCIKVehicle> vehicles;
    std::vector<IKCarRecord> cars;
    std::vector<IKBikeRecord> bikes;
    bool addUnknownKeys = false;
};
