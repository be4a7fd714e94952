/*
 * Reads IK offset records from a line-based text source into a database, and writes a database as
 * a binary file in the layout of a given version and byte order. Reading takes two passes: the
 * first groups statements under their car or bike line, the database then builds its records from
 * those rows, and the second pass lays the statements over the built values. Writing picks a
 * layout from the version, appends header and chunks through one byte writer, and fills in the
 * sizes once they are known.
 */
#include "ikdbwriter/IKOffsetSource.h"

#include <cstring>
#include <sstream>

namespace {

bool Fail(std::string* error, int line, const std::string& why) {
    if (error) {
        *error = "line " + std::to_string(line) + ": " + why;
    }
    return false;
}

// Reads up to count numbers and wants at least need of them. Numbers left off the end of the line
// keep what the caller put in out, which is how statements change only part of a record. Once
// count is reached, skipping blanks tells a clean line end from further text, so a fourth number
// where three are allowed gives false.
bool ReadFloats(std::istringstream& in, float* out, int count, int need) {
    int n = 0;
    while (n < count && in >> out[n]) {
        ++n;
    }
    return n >= need && (in.eof() || (in.clear(), in >> std::ws, in.eof()));
}

// What each version writes of a car record after its key, and of a bike record.
struct Layout {
    // Counted from the front of the file's float order, so 3 leaves off the two psgSeat values.
    int carFloats;
    // Points from index 0 up; must not exceed kIKCarPoints, the size the records are indexed by.
    int carPoints;
    bool carRotations;
    bool carSpots;
    // When false the file ends after the car chunk and the database's bikes are not written.
    bool bikeChunk;
    bool bikeFull;  // four floats, rotations and spots
    bool bikeSpots;
};

Layout LayoutOf(uint16_t major, uint16_t minor) {
    // Major goes in the upper 16 bits, so version 2.1 is looked up as 0x20001. A pair not listed
    // gets the fullest layout, yet the file header still carries the numbers as given.
    switch (major << 16 | minor) {
        case 0x10000: return {3, 8, false, false, false, false, false};
        case 0x10001:
        case 0x10002: return {5, 14, false, false, false, false, false};
        case 0x10003: return {5, 15, false, false, false, false, false};
        case 0x20000: return {5, 16, false, false, true, false, false};
        case 0x20001: return {5, 16, false, true, true, false, true};
        case 0x20002: return {5, 25, false, true, true, false, true};
        default: return {5, kIKCarPoints, true, true, true, true, true};
    }
}

// Appends to a vector it only refers to, so the vector must outlive it. The byte order is fixed at
// construction and applies to every number, including those patched in later.
class Out {
public:
    Out(std::vector<uint8_t>& bytes, bool little) : bytes(bytes), little(little) {}
    void U16(uint16_t v) {
        if (little) {
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            bytes.push_back(static_cast<uint8_t>(v >> 8));
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // For 0x11223344 the little-endian shifts 0, 8, 16, 24 give 44 33 22 11, and the
            // big-endian shifts 24, 16, 8, 0 give 11 22 33 44.
            bytes.push_back(static_cast<uint8_t>(v >> (little ? 8 * i : 24 - 8 * i)));
        }
    }
    void F32(float f) {
        uint32_t bits;
        // Copies the bit pattern, so the float passes through the same byte ordering as an
        // integer.
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
    // Writes 12 bytes; the vector's fourth component is not stored.
    void Vec3(const qvMathVec& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // Overwrites four bytes already written, so at + 4 must not lie beyond the current size.
    void Put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (little ? 8 * i : 24 - 8 * i));
        }
    }
    size_t Size() const { return bytes.size(); }

private:
    std::vector<uint8_t>& bytes;
    bool little;
};

// Writes 20 bytes and returns where they start. The two zeros at offsets 8 and 12 are
// placeholders, and the returned position has to go to EndChunk after the last record.
size_t ChunkHeader(Out& out, uint32_t tag, uint16_t major, uint16_t minor, uint32_t count) {
    const size_t at = out.Size();
    out.U32(tag);
    out.U16(major);
    out.U16(minor);
    out.U32(0);
    out.U32(0);
    out.U32(count);
    return at;
}

void EndChunk(Out& out, size_t at) {
    // The size counts the header too, so a chunk without records holds 20 in both fields.
    const uint32_t size = static_cast<uint32_t>(out.Size() - at);
    out.Put(at + 8, size);
    out.Put(at + 12, size);
}

}  // namespace

bool ParseIKOffsetSource(const std::string& source, SCIKOffsetDB& out, std::string* error) {
    // Holds a record's statements until the database has built its records. Each kept line has its
    // source line number at the same index, so errors in the second pass can still name the line.
    struct Pending {
        SCIKVehicle row;
        std::vector<std::string> lines;
        std::vector<int> numbers;
    };
    std::vector<Pending> records;
    std::istringstream text(source);
    std::string line;
    int number = 0;
    while (std::getline(text, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) {
            continue;
        }
        if (word == "car" || word == "bike") {
            Pending p;
            p.row.bike = word == "bike";
            if (!(in >> p.row.id)) {
                return Fail(error, number, "a record needs its key");
            }
            // Default for a line with the key alone: "car 12" uses 12 for both, "car 12 7" sets
            // the camera id to 7.
            p.row.cameraId = p.row.id;
            in >> p.row.cameraId;
            records.push_back(p);
            continue;
        }
        if (records.empty()) {
            return Fail(error, number, "\"" + word + "\" before any car or bike line");
        }
        // Statements are only stored here, so a bad key in a later record is reported before a bad
        // statement in an earlier one.
        records.back().lines.push_back(line);
        records.back().numbers.push_back(number);
    }
    std::vector<SCIKVehicle> rows;
    for (const Pending& p : records) {
        rows.push_back(p.row);
    }
    // Has to come before the statements are applied, since they edit the records made here. Errors
    // up to this point leave out untouched; later ones leave it built and partly edited.
    out.BuildFromVehicles(rows.data(), static_cast<int32_t>(rows.size()));
    int32_t carIndex = 0;
    int32_t bikeIndex = 0;
    for (const Pending& p : records) {
        // Cars and bikes are counted separately: for car, bike, car the indices are car 0, bike 0,
        // car 1. This relies on the database keeping the source order within each kind.
        IKCarRecord* car = p.row.bike ? nullptr : out.GetCar(carIndex++);
        IKBikeRecord* bike = p.row.bike ? out.GetBike(bikeIndex++) : nullptr;
        IKPoint* points = car ? car->points : bike->points;
        IKPoint* spots = car ? car->spots : bike->spots;
        const int32_t pointCount = car ? kIKCarPoints : kIKBikePoints;
        for (size_t l = 0; l < p.lines.size(); ++l) {
            std::istringstream in(p.lines[l]);
            std::string word;
            in >> word;
            const int n = p.numbers[l];
            if (word == "values") {
                float v[5] = {};
                const int count = car ? 5 : 4;
                if (car) {
                    // The source names seatHeight before seatFrontBack, the reverse of the binary
                    // file's order. The loading here and the storing below must use the same
                    // order, or values left off the line would swap places.
                    v[0] = car->handsSize, v[1] = car->seatHeight, v[2] = car->seatFrontBack;
                    v[3] = car->psgSeatHeight, v[4] = car->psgSeatFrontBack;
                } else {
                    v[0] = bike->handSize, v[1] = bike->riderAngle, v[2] = bike->riderFrontLimit;
                    v[3] = bike->riderBackLimit;
                }
                if (!ReadFloats(in, v, count, 1)) {
                    return Fail(error, n, "values takes 1 to " + std::to_string(count) + " numbers");
                }
                if (car) {
                    car->handsSize = v[0], car->seatHeight = v[1], car->seatFrontBack = v[2];
                    car->psgSeatHeight = v[3], car->psgSeatFrontBack = v[4];
                } else {
                    bike->handSize = v[0], bike->riderAngle = v[1], bike->riderFrontLimit = v[2];
                    bike->riderBackLimit = v[3];
                }
                continue;
            }
            int index = -1;
            // A point or spot without a readable index gets this message as well.
            if ((word != "point" && word != "spot") || !(in >> index)) {
                return Fail(error, n, "unknown statement \"" + word + "\"");
            }
            const bool point = word == "point";
            if (index < 0 || index >= (point ? pointCount : kIKSpots)) {
                return Fail(error, n, word + " " + std::to_string(index) + " is out of range");
            }
            IKPoint& target = point ? points[index] : spots[index];
            // Starts from the current values, so "point 3 1 2 3" moves the point and keeps its
            // rotation. A spot reads three numbers at most and so gets its rotation back
            // unchanged.
            float v[6] = {target.offset.x, target.offset.y, target.offset.z,
                          target.rotation.x, target.rotation.y, target.rotation.z};
            if (!ReadFloats(in, v, point ? 6 : 3, 3)) {
                return Fail(error, n, word + " takes three numbers" + (point ? " (and three angles)" : ""));
            }
            target.offset = {v[0], v[1], v[2], 0.0f};
            target.rotation = {v[3], v[4], v[5], 0.0f};
        }
    }
    return true;
}

std::vector<uint8_t> WriteIKOffsetFile(SCIKOffsetDB& db, uint16_t major, uint16_t minor, bool littleEndian) {
    const Layout layout = LayoutOf(major, minor);
    std::vector<uint8_t> bytes;
    Out out(bytes, littleEndian);
    out.U16(major);
    out.U16(minor);
    // The first zero stays; the second, at offset 8, is replaced by the file size at the end.
    out.U32(0);
    out.U32(0);
    out.U32(kIKFileTag);
    const size_t cars = ChunkHeader(out, kIKCarChunkTag, 1, 0, static_cast<uint32_t>(db.GetCarCount()));
    for (int32_t i = 0; i < db.GetCarCount(); ++i) {
        const IKCarRecord& r = *db.GetCar(i);
        out.U32(static_cast<uint32_t>(r.key));
        // This order is the file format's, and carFloats cuts it from the end. A version 2.0 car
        // takes 4 + 5 * 4 + 16 * 12 = 216 bytes.
        const float floats[5] = {r.handsSize, r.seatFrontBack, r.seatHeight, r.psgSeatFrontBack, r.psgSeatHeight};
        for (int f = 0; f < layout.carFloats; ++f) {
            out.F32(floats[f]);
        }
        for (int p = 0; p < layout.carPoints; ++p) {
            out.Vec3(r.points[p].offset);
            if (layout.carRotations) {
                out.Vec3(r.points[p].rotation);
            }
        }
        for (int s = 0; layout.carSpots && s < kIKSpots; ++s) {
            out.Vec3(r.spots[s].offset);
        }
    }
    EndChunk(out, cars);
    if (layout.bikeChunk) {
        // The chunk's own version is fixed, whatever the file version; bikes use 1.1 where cars
        // use 1.0.
        const size_t bikes = ChunkHeader(out, kIKBikeChunkTag, 1, 1, static_cast<uint32_t>(db.GetBikeCount()));
        for (int32_t i = 0; i < db.GetBikeCount(); ++i) {
            const IKBikeRecord& r = *db.GetBike(i);
            out.U32(static_cast<uint32_t>(r.key));
            out.F32(r.handSize);
            if (layout.bikeFull) {
                out.F32(r.riderAngle);
                out.F32(r.riderFrontLimit);
                out.F32(r.riderBackLimit);
            }
            for (const IKPoint& p : r.points) {
                out.Vec3(p.offset);
                if (layout.bikeFull) {
                    out.Vec3(p.rotation);
                }
            }
            for (int s = 0; layout.bikeSpots && s < kIKSpots; ++s) {
                out.Vec3(r.spots[s].offset);
            }
        }
        EndChunk(out, bikes);
    }
    // Patched last because it covers the whole file, including the 16 header bytes: a version 1.0
    // file without cars comes to 16 + 20 = 36.
    out.Put(8, static_cast<uint32_t>(bytes.size()));
    return bytes;
}
