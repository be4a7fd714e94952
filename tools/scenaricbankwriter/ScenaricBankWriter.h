#pragma once
// A minimal scenaric bank: the header entry (format version, the bank's key, a string table), one
// object table of named objects, a table of model instances, each a type code, an initial placement and the bytes of its own record, and the object
// banks its actors draw with (named by a key tables entry; an actor's model is the object keyed by the
// hashcode of its name). Also the
// encoders of a few record types the world dresses itself with.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr uint32_t kScenaricWriterVersion = 33;

constexpr uint32_t ScenaricTypeCode(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

struct ScenaricObjectSpec {
    std::string name;
    uint32_t typeCode = 0;
    uint64_t key = 0;
    float quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    ByteBuffer record;  // after the header: the entity's own fields and the type's record
};

// The 28-byte physics description of a prop: the key of its shape in the bank's physics data set, a
// part key, its mass and restitution, and whether the entity moves its body (keyframed).
struct ScenaricPhysicsSpec {
    uint64_t shapeKey = 0;
    uint64_t partKey = 0;
    float mass = 0.0f;
    float restitution = 0.05f;
    uint32_t keyframed = 0;
};

// A shape of the bank's physics data set: kind 3 a box of the half extents (kind 1 a box of parts,
// kind 2 no body).
struct ScenaricShapeSpec {
    uint64_t key = 0;
    uint32_t kind = 3;
    float halfExtents[3] = {0.5f, 0.5f, 0.5f};
};

// The entity's own fields for a bank version: no sound, and from version 2 the physics description
// when one is given (else the word that says there is none).
ByteBuffer EncodeEntityFields(uint32_t version, const ScenaricPhysicsSpec* physics = nullptr);
// The physics data set entry: the shape count and one 32-byte record a shape.
ByteBuffer EncodePhysicsData(const std::vector<ScenaricShapeSpec>& shapes);

// An animation entry of the animations key table: an "ANM!" chunk (version 1.1), the "DATA" chunk, "EOF!".
ByteBuffer EncodeAnimationEntry(const ByteBuffer& data);
// A record of a data block's "REFS" chunk: its kind, whether it carries its key (kinds 1 and 2 with the
// flag, kind 4 always), its offsets into DATA. `length`, when not 0, is stored in place of the true one.
struct ScenaricRefsRecord {
    uint32_t kind = 1;
    bool keyed = true;
    std::vector<uint32_t> offsets;
    uint64_t key = 0;
    uint32_t length = 0;
};
// A data block entry of the data blocks key table: "BAS!", "DATA" and, with records, "REFS", then "EOF!".
ByteBuffer EncodeDataBlock(const ByteBuffer& data, const std::vector<ScenaricRefsRecord>& refs);

// An object-bank image the bank carries, and its key in the bank's key tables.
struct ScenaricObjectBankSpec {
    uint64_t key = 0;
    ByteBuffer image;
};

// A named model the bank places without any scenaric object; from version 17 it carries the key of
// its geometry bank.
struct ScenaricModelInstanceSpec {
    std::string name;
    uint64_t key = 0;
    uint64_t geometryKey = 0;
};

// A keyed path: its u32 value and two floats (the first is its duration), then position keys (time,
// x, y, z, w, three tangent floats) and rotation keys (time, quaternion x, y, z, w, twelve bytes of 0).
struct ScenaricPathSpec {
    uint64_t key = 0;
    uint32_t value = 0;
    float values[2] = {};
    std::vector<std::array<float, 8>> positions;
    std::vector<std::array<float, 5>> rotations;
};
ByteBuffer EncodePath(const ScenaricPathSpec& path);

// A sound description: the "DSDT" tag, the sound flag and (when set) the sound's key, the seven floats
// (volume, volume range, pitch, pitch range, Doppler factor, near and far distance), the loop flag.
// `tag`, when not empty, is written in place of "DSDT".
struct ScenaricSoundDescSpec {
    uint64_t key = 0;
    bool hasSound = true;
    uint64_t soundKey = 0;
    float floats[7] = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 5.0f, 1000.0f};
    bool loop = false;
    std::string tag;
};
ByteBuffer EncodeSoundDesc(const ScenaricSoundDescSpec& desc);
// What follows the tag: the sound flag and key (only `withSoundKey`), the seven floats, the loop flag.
void AppendSoundFields(ByteBuffer& out, const ScenaricSoundDescSpec& desc, bool withSoundKey);

// The key table of animations, in block order.
constexpr int32_t kScenaricAnimationTable = 5;

// A kind-0 entry another key table names (data records, sounds, cinematic data...): the table's
// index in block order, the key, the entry's bytes. `storedIndex`, when not negative, is written in
// place of the entry's true index.
struct ScenaricKeyedEntrySpec {
    int32_t table = 0;
    uint64_t key = 0;
    ByteBuffer data;
    int64_t storedIndex = -1;
    std::string name = {};  // the archive entry's name ("data<n>" when empty): cut-scene files are found by it
};

// The key tables of a cut-scene's cinematic file and of its scene files, in block order.
constexpr int32_t kScenaricCinematicDataTable = 9;
constexpr int32_t kScenaricCinematicExtrasTable = 10;

// One entry of a scenaric bank as it stands in the archive.
struct ScenaricEntrySpec {
    std::string name;
    uint16_t kind = 0;
    uint16_t type = 0;
    ByteBuffer data;
};

class ScenaricBankWriter {
public:
    void Add(const ScenaricObjectSpec& object) { objects.push_back(object); }
    // Into the extra object tables (0: A, 1: B), written in one entry (type 5) when either has objects.
    void AddExtra(int32_t table, const ScenaricObjectSpec& object) { extraObjects[table != 0 ? 1 : 0].push_back(object); }
    void AddObjectBank(const ScenaricObjectBankSpec& bank) { objectBanks.push_back(bank); }
    void AddKeyedEntry(const ScenaricKeyedEntrySpec& entry) { keyedEntries.push_back(entry); }
    void AddModelInstance(const ScenaricModelInstanceSpec& instance) { modelInstances.push_back(instance); }
    void AddPhysicsShape(const ScenaricShapeSpec& shape) { physicsShapes.push_back(shape); }
    void AddPath(const ScenaricPathSpec& path) { paths.push_back(path); }
    void AddSoundDesc(const ScenaricSoundDescSpec& desc) { soundDescs.push_back(desc); }
    // A bank image; false (with the reason) when the archive cannot be built.
    bool Build(ByteBuffer& image, std::string* error = nullptr) const;
    // The bank's entries in archive order: header, object table, then the key tables and the object
    // banks and other entries they name, then the model-instance table. Another bank carrying them (a spot's bank) puts them first, since the key tables
    // name the object banks by entry index.
    std::vector<ScenaricEntrySpec> BuildEntries() const;

    uint32_t version = kScenaricWriterVersion;
    uint64_t key = 0;
    bool headerKey = true;                    // false: a 20-byte header entry, without the bank's key
    std::vector<std::string> headerStrings;  // a string table after the key when not empty
    std::vector<ScenaricObjectSpec> objects;
    std::vector<ScenaricObjectSpec> extraObjects[2];
    std::vector<ScenaricModelInstanceSpec> modelInstances;
    std::vector<ScenaricObjectBankSpec> objectBanks;
    std::vector<ScenaricKeyedEntrySpec> keyedEntries;
    std::vector<ScenaricShapeSpec> physicsShapes;
    std::vector<ScenaricPathSpec> paths;            // a path table (type 8) when not empty
    std::vector<ScenaricSoundDescSpec> soundDescs;  // a sound-description table (type 9) when not empty  // a physics data set entry (kind 0, type 12) when not empty
};

// The key of an object named `name`: the hashcode the game gives the name (0 for no name). An object
// whose key is its name's can be referred to by name in the named encoders below and in
// ScenaricWorldRecords.h.
uint64_t ScenaricNameKey(const std::string& name);
// An object of the type, keyed by its name.
ScenaricObjectSpec ScenaricNamedObject(const std::string& name, uint32_t typeCode, ByteBuffer record = {});

// Little-endian appenders shared by the record encoders.
void AppendU32(ByteBuffer& out, uint32_t value);
void AppendU64(ByteBuffer& out, uint64_t value);
void AppendFloat(ByteBuffer& out, float value);
// A zero-terminated text padded with zeros to a 4-byte boundary.
void AppendPaddedText(ByteBuffer& out, const std::string& text);
