/*
 * Keeps, for each car and motorbike of the vehicle database, the offsets at which a figure's seat,
 * hands, feet and other points sit on the display model. Build fills default records from the
 * database, then Parse overwrites them with the values of the offset file; Write turns the records
 * back into such a file. A vehicle's lookup normally goes through Translate, which swaps its id
 * for its camera id, so vehicles with the same camera id share one record. The Bind methods pair
 * the record's points with the nodes of a car's display model, reached through the hooks, and
 * SCIKPointInModel turns such a pair into a position.
 */
#include "scenaric/SCIKOffsetDB.h"

#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCHooks.h"

// Rows follow the point index; column 0 is the high-detail node, column 1 the low-detail one.
// Points 10 and 14 hang on the same seat node, and the last twelve rows share two nodes, six each,
// so only their offsets tell those points apart.
const char* const kIKCarNodeNames[kIKCarPoints][2] = {
    {"DvrSeat_HR", "DvrSeat_LR"},     {"Hand_HR_R", "Hand_LR_R"},       {"Hand_HR_L", "Hand_LR_L"},
    {"Foot_HR_R", "Foot_LR_R"},       {"Foot_HR_L", "Foot_LR_L"},       {"Radio_HR", "Radio_LR"},
    {"Back_HR_L", "Back_LR_L"},       {"Gear_HR", "Gear_LR"},           {"HBK_HR", "HBK_LR"},
    {"Wcd_HR", "Wcd_LR"},             {"PsgSeat_HR", "PsgSeat_LR"},     {"Back_HR_R", "Back_LR_R"},
    {"PsgFoot_HR_R", "PsgFoot_LR_R"}, {"PsgFoot_HR_L", "PsgFoot_LR_L"}, {"PsgSeat_HR", "PsgSeat_LR"},
    {"Seat_HR_L", "Seat_LR_L"},       {"Seat_HR_L", "Seat_LR_L"},       {"Seat_HR_L", "Seat_LR_L"},
    {"Seat_HR_L", "Seat_LR_L"},       {"Seat_HR_L", "Seat_LR_L"},       {"Seat_HR_L", "Seat_LR_L"},
    {"Seat_HR_R", "Seat_LR_R"},       {"Seat_HR_R", "Seat_LR_R"},       {"Seat_HR_R", "Seat_LR_R"},
    {"Seat_HR_R", "Seat_LR_R"},       {"Seat_HR_R", "Seat_LR_R"},       {"Seat_HR_R", "Seat_LR_R"},
};
// BindBikePoints looks all of these up in the low-detail tree, whatever the name's ending.
const char* const kIKBikeNodeNames[kIKBikePoints] = {"DvrSeat_HR", "Hand_R", "Hand_L", "Foot_R", "Foot_L"};
// The order is that of the spots in a record and in the file, so a changed order would give stored
// offsets to other nodes.
const char* const kIKSpotNodeNames[kIKSpots] = {"Body_HR", "Fork_FL", "Fork_FR", "Fork_RL", "Fork_RR", "Plate",
                                                "DvrSeat_HR", "PsgSeat_HR", "Steer_HR", "Door_R", "Door_L"};

namespace {

constexpr int32_t kIKBeltCount = kIKCarPoints - kIKFirstBelt;
// Rows line up with the last twelve points. The first six, with positive x, belong to the Seat_*_L
// nodes; the other six are the same places with x negated, in a different order.
constexpr float kIKBeltOffsets[kIKBeltCount][3] = {
    {0.1f, 0.84f, -0.7f},  {0.1f, 0.84f, -0.8f},  {0.6f, 0.84f, -0.7f},  {0.6f, 0.84f, -0.8f},
    {0.1f, 0.2f, -0.4f},   {0.6f, 0.2f, -0.4f},   {-0.6f, 0.84f, -0.7f}, {-0.6f, 0.84f, -0.8f},
    {-0.1f, 0.84f, -0.7f}, {-0.1f, 0.84f, -0.8f}, {-0.6f, 0.2f, -0.4f},  {-0.1f, 0.2f, -0.4f},
};

// The car layouts of the older versions: the count of leading floats, the points whose offsets follow,
// whether the spots' offsets follow, and where point 14's offset is copied from (-1: nowhere).
struct IKCarLayout {
    // Either 3 or 5: with 3 the two passenger seat values are not in the file.
    int32_t floats;
    int32_t points;
    bool spots;
    int32_t goodiesFrom;
};

// A bounded reader of the file in its byte order.
class IKCursor {
public:
    // With swap set the numbers are read as big-endian, without it as little-endian: the bytes 00
    // 02 give 2 with swap and 512 without.
    IKCursor(const uint8_t* data, size_t size, bool swap) : data(data), size(size), swap(swap) {}
    // The reads below check nothing themselves, so a caller must ask here for a whole header or
    // record before reading it. The subtraction is unsigned and relies on the position never
    // passing the size.
    bool Has(size_t bytes) const { return size - at >= bytes; }
    uint16_t U16() {
        const uint8_t* p = data + at;
        at += 2;
        return swap ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t U32() {
        const uint8_t* p = data + at;
        at += 4;
        return swap ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                    : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
    float F32() {
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The file stores three floats; w is set to 0 because an offset is a direction to be turned,
    // not a position.
    void Vec3(qvMathVec& v) {
        v.x = F32();
        v.y = F32();
        v.z = F32();
        v.w = 0.0f;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool swap;
};

// Big-endian writing into a buffer sized beforehand.
class IKWriter {
public:
    explicit IKWriter(std::vector<uint8_t>& out) : out(out) {}
    void U16(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    void U32(uint32_t v) {
        // Highest byte first: 0x00020003 goes out as 00 02 00 03.
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    void F32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
    void Vec3(const qvMathVec& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Point(const IKPoint& p) {
        Vec3(p.offset);
        Vec3(p.rotation);
    }
    // Overwrites four bytes already written, for sizes and counts known only once the records are
    // out. It does not extend the buffer, so a placeholder must be there first.
    void PutU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    }

private:
    std::vector<uint8_t>& out;
};

// Picks the layout from the file's version, major in the high half: 2.1 becomes 0x20001. A version
// not listed returns false, leaves the layout untouched and is read as the current format.
bool IKIsOlder(uint32_t major, uint32_t minor, IKCarLayout& layout) {
    const uint32_t version = major << 16 | minor;
    switch (version) {
        case 0x10000: layout = {3, 8, false, -1}; return true;
        case 0x10001:
        case 0x10002: layout = {5, 14, false, kIKPsgSeat}; return true;
        case 0x10003: layout = {5, 15, false, kIKPsgSeat}; return true;
        case 0x20000: layout = {5, 16, false, kIKFirstBelt}; return true;
        case 0x20001: layout = {5, 16, true, kIKFirstBelt}; return true;
        case 0x20002: layout = {5, 25, true, -1}; return true;
        default: return false;
    }
}

// The bytes of a car record of an older layout.
size_t IKOlderCarBytes(const IKCarLayout& layout) {
    // Key, floats, then three floats per point and per spot. For version 1.0 that is 4 + 3 * 4 + 8
    // * 12 = 112 bytes. It must match what IKReadCarValues consumes plus the key, or each
    // following record would start at the wrong place.
    return 4 + static_cast<size_t>(layout.floats) * 4 + static_cast<size_t>(layout.points) * 12 +
           (layout.spots ? kIKSpots * 12 : 0);
}

// Reads what follows the key of a car record; the caller has read the key and checked the size.
// Fields the layout lacks keep the value the record already had, which is the default after Build.
void IKReadCarValues(IKCursor& in, IKCarRecord& r, const IKCarLayout* older) {
    const int32_t floats = older ? older->floats : 5;
    r.handsSize = in.F32();
    r.seatFrontBack = in.F32();
    r.seatHeight = in.F32();
    if (floats == 5) {
        r.psgSeatFrontBack = in.F32();
        r.psgSeatHeight = in.F32();
    }
    if (older) {
        for (int32_t p = 0; p < older->points; ++p) {
            in.Vec3(r.points[p].offset);
        }
        if (older->spots) {
            for (IKPoint& spot : r.spots) {
                in.Vec3(spot.offset);
            }
        }
        // This copy has to come before the belt defaults: in the 16-point layouts the source is
        // the first belt point, which the next step overwrites.
        if (older->goodiesFrom >= 0) {
            r.points[kIKGoodies].offset = r.points[older->goodiesFrom].offset;
        }
        // Older files never decide the belt offsets. The 25-point layout does carry some, and they
        // are still read above so that the cursor reaches the spots, but the defaults replace them
        // here.
        SCIKSetBeltDefaults(r);
        return;
    }
    for (IKPoint& point : r.points) {
        in.Vec3(point.offset);
        in.Vec3(point.rotation);
    }
    // Spots have only an offset in the file; their rotation is left alone.
    for (IKPoint& spot : r.spots) {
        in.Vec3(spot.offset);
    }
}

// The bike layout: `older` for the 2.x files before 2.3 (key, hand size, point offsets, spots when
// `spots`), else the current one with one or four leading floats.
void IKReadBikeValues(IKCursor& in, IKBikeRecord& r, bool older, bool spots, bool fourFloats) {
    r.handSize = in.F32();
    // With a single leading float, the rider's angle and limits keep the record's earlier values.
    if (!older && fourFloats) {
        r.riderAngle = in.F32();
        r.riderFrontLimit = in.F32();
        r.riderBackLimit = in.F32();
    }
    for (IKPoint& point : r.points) {
        in.Vec3(point.offset);
        if (!older) {
            in.Vec3(point.rotation);
        }
    }
    if (!older || spots) {
        for (IKPoint& spot : r.spots) {
            in.Vec3(spot.offset);
        }
    }
}

}  // namespace

// Sets the offsets only, so rotations already in the record survive.
void SCIKSetBeltDefaults(IKCarRecord& record) {
    for (int32_t b = 0; b < kIKBeltCount; ++b) {
        record.points[kIKFirstBelt + b].offset = {kIKBeltOffsets[b][0], kIKBeltOffsets[b][1], kIKBeltOffsets[b][2], 0.0f};
    }
}

// Wipes the whole record before setting the key, so it must run before any file values are read
// into it.
void SCIKSetCarDefaults(IKCarRecord& record, int32_t key) {
    record = IKCarRecord{};
    record.key = key;
    record.points[kIKDriverBack].offset = {0.0f, 0.0f, 0.06f, 0.0f};
    SCIKSetBeltDefaults(record);
}

void SCIKSetBikeDefaults(IKBikeRecord& record, int32_t key) {
    record = IKBikeRecord{};
    record.key = key;
}

void SCIKOffsetDB::Clear() {
    vehicles.clear();
    cars.clear();
    bikes.clear();
}

// Replaces all content with one default record per vehicle, keyed by the vehicle's own id and not
// by its camera id. A null table leaves the database empty.
void SCIKOffsetDB::BuildFromVehicles(const SCIKVehicle* rows, int32_t count) {
    Clear();
    for (int32_t i = 0; rows && i < count; ++i) {
        vehicles.push_back(rows[i]);
        if (rows[i].bike) {
            SCIKSetBikeDefaults(bikes.emplace_back(), rows[i].id);
        } else {
            SCIKSetCarDefaults(cars.emplace_back(), rows[i].id);
        }
    }
}

// The defaults come first so that every vehicle has a record even when the file is missing, ends
// early or does not mention it.
void SCIKOffsetDB::Build() {
    GServiceDatabase& database = GetDatabaseService();
    std::vector<SCIKVehicle> rows;
    const int32_t count = database.GetVehicleCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* row = database.GetVehicle(i);
        if (!row) {
            continue;
        }
        SCIKVehicle v;
        // A row is raw bytes, so the fields are copied out rather than read through a cast
        // pointer.
        std::memcpy(&v.id, row + kDbCarVehicleId, sizeof v.id);
        std::memcpy(&v.cameraId, row + kDbCarCameraId, sizeof v.cameraId);
        v.bike = database.IsVehicleOfClass(row, kDbMotorbikeClassTextId);
        rows.push_back(v);
    }
    BuildFromVehicles(rows.data(), static_cast<int32_t>(rows.size()));

    char path[512];
    std::snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kIKFileName);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!GetFileService().LoadFile(path, &data, &size, nullptr, "IKOffsetDB") || !data) {
        QV_LOG_WARN(g_gameLibrary, "SCIKOffsetDB: \"%s\" not read; every vehicle keeps the default offsets", path);
        return;
    }
    // A failed parse is only logged: records read before the failure keep their file values, the
    // others their defaults. The buffer is freed either way.
    if (!Parse(data, size)) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: \"%s\" was read only in part", path);
    }
    qvMemFree(data);
}

// Reads the header, the car chunk and, from version 2.0 on, the bike chunk into the existing
// records. On false, records already read stay changed.
bool SCIKOffsetDB::Parse(const uint8_t* data, size_t size) {
    if (!data || size < static_cast<size_t>(kIKHeaderBytes)) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: a file of %zu bytes has no header", size);
        return false;
    }
    bool swap = false;
    IKCursor header(data, size, false);
    uint32_t major = header.U16();
    uint32_t minor = header.U16();
    header.U32();
    header.U32();
    // The tag also tells the byte order. The header is first read as little-endian; if the tag
    // does not match, it is read again as big-endian, the order Write uses, and the version is
    // taken from that second reading.
    if (header.U32() != kIKFileTag) {
        swap = true;
        IKCursor swapped(data, size, true);
        major = swapped.U16();
        minor = swapped.U16();
        swapped.U32();
        swapped.U32();
        if (swapped.U32() != kIKFileTag) {
            QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: not an IK offset file");
            return false;
        }
    }
    IKCursor in(data + kIKHeaderBytes, size - kIKHeaderBytes, swap);
    IKCarLayout layout{};
    const bool older = IKIsOlder(major, minor, layout);

    if (!in.Has(kIKChunkHeaderBytes + 4)) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: the file ends before its car chunk");
        return false;
    }
    if (in.U32() != kIKCarChunkTag) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: the car chunk's tag does not match");
        return false;
    }
    // The car chunk's own version and its two sizes are skipped: the file's version alone chooses
    // the car layout.
    in.U16();
    in.U16();
    in.U32();
    in.U32();
    const uint32_t carCount = in.U32();
    const size_t carBytes = older ? IKOlderCarBytes(layout) : static_cast<size_t>(kIKCarRecordBytes);
    for (uint32_t i = 0; i < carCount; ++i) {
        // Checking the whole record here lets IKReadCarValues read without checks, and it also
        // ends the loop when the count promises more than the file holds.
        if (!in.Has(carBytes)) {
            QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: the file ends in car record %u of %u", i, carCount);
            return false;
        }
        const int32_t key = static_cast<int32_t>(in.U32());
        // Takes the values of a key that has no record when addUnknownKeys is off. They must still
        // be read, or the cursor would not reach the next record.
        IKCarRecord dropped;
        IKCarRecord* record = FindCar(key);
        if (!record && addUnknownKeys) {
            record = &cars.emplace_back();
            // A new record gets its defaults first, because an older layout does not fill all of
            // its fields.
            SCIKSetCarDefaults(*record, key);
        }
        IKReadCarValues(in, record ? *record : dropped, older ? &layout : nullptr);
    }

    // The listed 1.x files end after the cars, so having no bike chunk is a success for them.
    const uint32_t version = major << 16 | minor;
    if (version < 0x20000u && older) {
        return true;
    }
    if (!in.Has(kIKChunkHeaderBytes + 4)) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: the file ends before its bike chunk");
        return false;
    }
    if (in.U32() != kIKBikeChunkTag) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: the bike chunk's tag does not match");
        return false;
    }
    const uint16_t chunkMajor = in.U16();
    const uint16_t chunkMinor = in.U16();
    in.U32();
    in.U32();
    // Here the chunk's version matters: 1.0 stores only the hand size, later ones add three rider
    // floats. For an older file this flag has no effect.
    const bool fourFloats = !(chunkMajor == 1 && chunkMinor == 0);
    const bool bikeSpots = version != 0x20000u;
    const uint32_t bikeCount = in.U32();
    size_t bikeBytes = static_cast<size_t>(kIKBikeRecordBytes);
    if (older) {
        // Key, hand size and point offsets without rotations: a 2.0 file has 4 + 4 + 5 * 12 = 68
        // bytes a bike, later older files add the spots.
        bikeBytes = 4 + 4 + kIKBikePoints * 12 + (bikeSpots ? kIKSpots * 12 : 0);
    } else if (!fourFloats) {
        // Three floats of four bytes are absent.
        bikeBytes -= 12;
    }
    for (uint32_t i = 0; i < bikeCount; ++i) {
        if (!in.Has(bikeBytes)) {
            QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: the file ends in bike record %u of %u", i, bikeCount);
            return false;
        }
        const int32_t key = static_cast<int32_t>(in.U32());
        IKBikeRecord dropped;
        IKBikeRecord* record = FindBike(key);
        if (!record && addUnknownKeys) {
            record = &bikes.emplace_back();
            SCIKSetBikeDefaults(*record, key);
        }
        IKReadBikeValues(in, record ? *record : dropped, older, bikeSpots, fourFloats);
    }
    return true;
}

// Builds the whole file in the current format, big-endian, whatever version was read. Sizes and
// counts are first written as zeros and filled in once the records are out.
std::vector<uint8_t> SCIKOffsetDB::Write() const {
    std::vector<uint8_t> out;
    // Enough for every record; vehicles skipped below only leave some of it unused.
    out.reserve(static_cast<size_t>(kIKHeaderBytes + 2 * (kIKChunkHeaderBytes + 4)) +
                cars.size() * kIKCarRecordBytes + bikes.size() * kIKBikeRecordBytes);
    IKWriter w(out);
    w.U16(kIKVersionMajor);
    w.U16(kIKVersionMinor);
    w.U32(0);
    w.U32(0);  // the file size, once known
    w.U32(kIKFileTag);

    const size_t carChunk = out.size();
    w.U32(kIKCarChunkTag);
    w.U16(1);
    w.U16(0);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    uint32_t carsWritten = 0;
    for (const IKCarRecord& car : cars) {
        // The record written is the one the car's camera id leads to, under that record's key.
        // Cars sharing a camera id therefore each write the same record, and a car whose camera id
        // has no record is left out.
        const IKCarRecord* found = FindCarRecord(car.key, true);
        if (!found) {
            QV_LOG_WARN(g_gameLibrary, "Car with db id %d reference an invalid camera id %d", car.key,
                        Translate(car.key));
            continue;
        }
        w.U32(static_cast<uint32_t>(found->key));
        w.F32(found->handsSize);
        w.F32(found->seatFrontBack);
        w.F32(found->seatHeight);
        w.F32(found->psgSeatFrontBack);
        w.F32(found->psgSeatHeight);
        for (const IKPoint& point : found->points) {
            w.Point(point);
        }
        for (const IKPoint& spot : found->spots) {
            w.Vec3(spot.offset);
        }
        ++carsWritten;
    }
    // Measured from the chunk's tag, so the size includes the chunk header and the count.
    const uint32_t carSize = static_cast<uint32_t>(out.size() - carChunk);
    w.PutU32(carChunk + 8, carSize);
    w.PutU32(carChunk + 12, carSize);
    // Skipped cars make this smaller than cars.size(), and Parse relies on the count to find where
    // the bike chunk starts.
    w.PutU32(carChunk + 16, carsWritten);

    const size_t bikeChunk = out.size();
    w.U32(kIKBikeChunkTag);
    // Chunk version 1.1 tells Parse that four leading floats follow each key.
    w.U16(1);
    w.U16(1);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    uint32_t bikesWritten = 0;
    for (const IKBikeRecord& bike : bikes) {
        // Same lookup as for the cars, with the translation done beforehand; a bike without a
        // record is skipped silently.
        const IKBikeRecord* found = FindBikeRecord(Translate(bike.key), false);
        if (!found) {
            continue;
        }
        w.U32(static_cast<uint32_t>(found->key));
        w.F32(found->handSize);
        w.F32(found->riderAngle);
        w.F32(found->riderFrontLimit);
        w.F32(found->riderBackLimit);
        for (const IKPoint& point : found->points) {
            w.Point(point);
        }
        for (const IKPoint& spot : found->spots) {
            w.Vec3(spot.offset);
        }
        ++bikesWritten;
    }
    const uint32_t bikeSize = static_cast<uint32_t>(out.size() - bikeChunk);
    w.PutU32(bikeChunk + 8, bikeSize);
    w.PutU32(bikeChunk + 12, bikeSize);
    w.PutU32(bikeChunk + 16, bikesWritten);
    // The total goes into the third header field, at byte 2 + 2 + 4 = 8.
    w.PutU32(8, static_cast<uint32_t>(out.size()));
    return out;
}

bool SCIKOffsetDB::SaveTo(const char* path) const {
    const std::vector<uint8_t> bytes = Write();
    if (!GetFileService().SaveFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        QV_LOG_ERR(g_gameLibrary, "SCIKOffsetDB: \"%s\" could not be written", path);
        return false;
    }
    return true;
}

// Writes to the same path that Build reads, replacing that file.
bool SCIKOffsetDB::Save() const {
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kIKFileName);
    return SaveTo(path);
}

// Gives the camera id of a vehicle, or the key itself when no vehicle has it. One step only: if 15
// leads to 12, the result is 12 even when vehicle 12 has another camera id.
int32_t SCIKOffsetDB::Translate(int32_t key) const {
    for (const SCIKVehicle& v : vehicles) {
        if (v.id == key) {
            return v.cameraId;
        }
    }
    return key;
}

// Searches by the record's own key without translating; with equal keys the first record wins.
IKCarRecord* SCIKOffsetDB::FindCar(int32_t key) {
    for (IKCarRecord& r : cars) {
        if (r.key == key) {
            return &r;
        }
    }
    return nullptr;
}

IKBikeRecord* SCIKOffsetDB::FindBike(int32_t key) {
    for (IKBikeRecord& r : bikes) {
        if (r.key == key) {
            return &r;
        }
    }
    return nullptr;
}

const IKCarRecord* SCIKOffsetDB::FindCarRecord(int32_t key, bool translate) const {
    // The cast only reuses the search, which changes nothing; the result is const again for the
    // caller.
    return const_cast<SCIKOffsetDB*>(this)->FindCar(translate ? Translate(key) : key);
}

const IKBikeRecord* SCIKOffsetDB::FindBikeRecord(int32_t key, bool translate) const {
    return const_cast<SCIKOffsetDB*>(this)->FindBike(translate ? Translate(key) : key);
}

// Bikes are searched first, so a key held by both kinds gives the bike. The result is untyped and
// the caller needs isBike to cast it; isBike is false both for a car and when nothing is found.
const void* SCIKOffsetDB::FindRecord(int32_t key, bool translate, bool* isBike) const {
    const IKBikeRecord* bike = FindBikeRecord(key, translate);
    if (isBike) {
        *isBike = bike != nullptr;
    }
    if (bike) {
        return bike;
    }
    return FindCarRecord(key, translate);
}

// The array passed must hold kIKSpots entries. The name has to match exactly, including case; an
// unknown name gives null.
const qvMathVec* SCIKOffsetDB::FindSpotOffset(const IKPoint* spots, const char* nodeName) {
    if (!spots || !nodeName) {
        return nullptr;
    }
    for (int32_t s = 0; s < kIKSpots; ++s) {
        if (std::strcmp(nodeName, kIKSpotNodeNames[s]) == 0) {
            return &spots[s].offset;
        }
    }
    return nullptr;
}

namespace {

// Null when a hook is not installed, the car lacks that tree or no node has the name. Nodes are
// found by the hash of their name.
qvRenderInstanceNode* IKFindVehicleNode(const CarState* car, int32_t tree, const char* name) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    if (!hooks.findDisplayNode || !hooks.hasDisplayTree || !hooks.hasDisplayTree(car, tree)) {
        return nullptr;
    }
    return hooks.findDisplayNode(car, tree, qvRenderHashName(name));
}

int32_t IKDatabaseIdOf(const CarState* car) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    return car && hooks.databaseId ? hooks.databaseId(car) : -1;
}

int32_t IKDisplayKindOf(const CarState* car) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    return car && hooks.displayModelKind ? hooks.displayModelKind(car) : kSCDisplayNone;
}

bool IKHasTree(const CarState* car, int32_t tree) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    return hooks.hasDisplayTree && hooks.hasDisplayTree(car, tree);
}

}  // namespace

// Gives the bound point in the model's space, not in the world. Without a node the frame is the
// identity, so the result is the offset alone, or the origin when the offset is not wanted.
qvMathVec SCIKPointInModel(const SCIKBinding& binding, bool withOffset) {
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    if (binding.node) {
        frame = binding.node->local;
        // Climbs to the root, applying each parent after its child; the reverse order would give a
        // wrong place as soon as a node is rotated.
        for (const qvRenderInstanceNode* p = binding.node->parent; p; p = p->parent) {
            qvMathMatrixMultiply(frame, frame, p->local);
        }
    }
    qvMathVec at{frame[3].x, frame[3].y, frame[3].z, 1.0f};
    if (binding.point && withOffset) {
        // The offset is given in the node's axes, so it is turned by the frame before being added.
        // With an unrotated node at (0.4, 0.8, 0), an offset of (0, 0.1, 0) gives (0.4, 0.9, 0).
        const qvMathVec turned = qvMathMat44TransformDir(binding.point->offset, frame);
        at = {at.x + turned.x, at.y + turned.y, at.z + turned.z, 1.0f};
    }
    return at;
}

// Offsets and nodes are bound independently, so a binding may have one without the other. The
// offsets point into this database's records and must not be used after Clear or a rebuild.
void SCIKOffsetDB::BindCarPoints(SCIKBinding (&bindings)[kIKCarPoints], const CarState* car) const {
    for (SCIKBinding& b : bindings) {
        b = SCIKBinding{};
    }
    if (!car) {
        return;
    }
    if (const IKCarRecord* record = FindCarRecord(IKDatabaseIdOf(car), true)) {
        for (int32_t j = 0; j < kIKCarPoints; ++j) {
            bindings[j].point = &record->points[j];
        }
    }
    if (IKDisplayKindOf(car) != kSCDisplayCar) {
        return;
    }
    const bool high = IKHasTree(car, kSCTreeHigh);
    for (int32_t j = 0; j < kIKCarPoints; ++j) {
        // This point gets its offset but no node, so SCIKPointInModel measures it from the model's
        // origin.
        if (j == kIKWindowCmd) {
            continue;
        }
        // The choice is made per point: one missing from the high-detail tree still falls back to
        // its low-detail node.
        qvRenderInstanceNode* node = high ? IKFindVehicleNode(car, kSCTreeHigh, kIKCarNodeNames[j][0]) : nullptr;
        bindings[j].node = node ? node : IKFindVehicleNode(car, kSCTreeLow, kIKCarNodeNames[j][1]);
    }
}

void SCIKOffsetDB::BindBikePoints(const CarState* car, SCIKBinding (&bindings)[kIKBikePoints]) const {
    for (SCIKBinding& b : bindings) {
        b = SCIKBinding{};
    }
    if (!car) {
        return;
    }
    if (const IKBikeRecord* record = FindBikeRecord(IKDatabaseIdOf(car), true)) {
        for (int32_t j = 0; j < kIKBikePoints; ++j) {
            bindings[j].point = &record->points[j];
        }
    }
    // Any other display model keeps the offsets bound above and gets no nodes.
    if (IKDisplayKindOf(car) != kSCDisplayBike) {
        return;
    }
    for (int32_t j = 0; j < kIKBikePoints; ++j) {
        bindings[j].node = IKFindVehicleNode(car, kSCTreeLow, kIKBikeNodeNames[j]);
    }
}

void SCIKOffsetDB::BindSpotPoints(const CarState* car, SCIKBinding (&bindings)[kIKSpots], bool ghost) const {
    for (SCIKBinding& b : bindings) {
        b = SCIKBinding{};
    }
    if (!car) {
        return;
    }
    const int32_t id = IKDatabaseIdOf(car);
    const IKPoint* spots = nullptr;
    // As in FindRecord, a bike record is preferred to a car record of the same id.
    if (const IKBikeRecord* bike = FindBikeRecord(id, true)) {
        spots = bike->spots;
    } else if (const IKCarRecord* record = FindCarRecord(id, true)) {
        spots = record->spots;
    }
    for (int32_t j = 0; spots && j < kIKSpots; ++j) {
        bindings[j].point = &spots[j];
    }
    // The scenaric actors carry no node tree of their own, so the ghost bike's spots bind no node.
    if (ghost || IKDisplayKindOf(car) != kSCDisplayCar || !IKHasTree(car, kSCTreeLow)) {
        return;
    }
    for (int32_t j = 0; j < kIKSpots; ++j) {
        // Low detail is tried first here, the reverse of BindCarPoints, and a model without a
        // low-detail tree has already returned above.
        qvRenderInstanceNode* node = IKFindVehicleNode(car, kSCTreeLow, kIKSpotNodeNames[j]);
        bindings[j].node = node ? node : IKFindVehicleNode(car, kSCTreeHigh, kIKSpotNodeNames[j]);
    }
}
