/*
 * Serialises rigid bodies, constraints, phantoms and the records around them into one byte image.
 * Each Add call of PhysSystemWriter packs its object at once into a byte record and answers its
 * position in its group; Write then joins the groups behind a header of counts. PhysPackWriter
 * keeps a table of hashed names beside such a system writer and tags named system objects with
 * their table index. Data and mechanism records gather in two byte blocks, and its Write puts
 * header, table, both blocks and system block together. Indices are handed out in call order, so
 * an object must be added before another refers to it.
 */
#include "physpackwriter/PhysPackWriter.h"

#include <cstring>

#include "qvRender/qvRenderHash.h"

namespace {

constexpr uint32_t kSystemMagic0 = 0x57E0E057;
constexpr uint32_t kSystemMagic1 = 0x10C0C010;
constexpr uint32_t kSystemVersion = 1;
// Property key under which a system object carries the index of its entry, the way back from a
// body, constraint or phantom to its name.
constexpr uint32_t kEntryIndexProperty = 0x0FFFFFFF;
constexpr uint8_t kFormatMark = 2;
constexpr uint32_t kEntryBody = 3;
constexpr uint32_t kEntryConstraint = 2;
constexpr uint32_t kEntryPhantom = 4;
constexpr uint32_t kEntryData = 0;
constexpr uint32_t kEntryMechanism = 1;
// Marks an entry with no object in the system block, such as data, mechanism and plain entries.
constexpr uint32_t kNoSystemIndex = 0xFFFFFFFF;

void PutU8(PhysBytes& out, uint8_t v) { out.push_back(v); }
void PutU16(PhysBytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Shifting puts the lowest byte first whatever the host's byte order: 0x0FFFFFFF is stored as FF
// FF FF 0F.
void PutU32(PhysBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void PutU64(PhysBytes& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}
// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000 and is stored
// as 00 00 80 3F.
void PutF32(PhysBytes& out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    PutU32(out, bits);
}
void PutFloats(PhysBytes& out, const float* f, int n) {
    for (int i = 0; i < n; ++i) {
        PutF32(out, f[i]);
    }
}
void PutZeros(PhysBytes& out, int n) { out.insert(out.end(), static_cast<size_t>(n), 0); }
// A count, then 12 bytes a property with no padding. Order and duplicate keys are kept as given.
void PutProperties(PhysBytes& out, const PhysProperties& properties) {
    PutU32(out, static_cast<uint32_t>(properties.size()));
    for (const auto& [key, value] : properties) {
        PutU32(out, key);
        PutU64(out, value);
    }
}
void Append(PhysBytes& out, const PhysBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A 16-byte header, then 16 bytes for each item and each alias. An item has its marks in the last
// word, while an alias has its item index in the third. That index counts within this list's items
// and is not checked here.
void PutList(PhysBytes& out, const PhysPackWriter::NamedList& list) {
    PutU32(out, static_cast<uint32_t>(list.items.size()));
    PutU32(out, static_cast<uint32_t>(list.aliases.size()));
    PutZeros(out, 8);
    for (const auto& item : list.items) {
        PutU64(out, PhysPackName(item.name.c_str()));
        PutU32(out, 0);
        PutU32(out, item.marks);
    }
    for (const auto& alias : list.aliases) {
        PutU64(out, PhysPackName(alias.name.c_str()));
        PutU32(out, alias.itemIndex);
        PutU32(out, 0);
    }
}

}  // namespace

uint64_t PhysPackName(const char* text) {
    // Null and empty text both give 0, so unnamed entries share that name.
    if (!text || !*text) {
        return 0;
    }
    return qvRenderHashSum(text, static_cast<int32_t>(strlen(text)));
}

// ---- system block ----

uint32_t PhysSystemWriter::AddSphere(float radius) {
    PhysBytes s;
    PutU32(s, 1);
    PutF32(s, radius);
    shapes.push_back(s);
    return static_cast<uint32_t>(shapes.size() - 1);
}

uint32_t PhysSystemWriter::AddBox(const float halfExtents[3], float convexRadius) {
    PhysBytes s;
    PutU32(s, 2);
    PutFloats(s, halfExtents, 3);
    PutF32(s, convexRadius);
    shapes.push_back(s);
    return static_cast<uint32_t>(shapes.size() - 1);
}

uint32_t PhysSystemWriter::AddCapsule(const float pointA[3], const float pointB[3], float radius) {
    PhysBytes s;
    PutU32(s, 3);
    PutFloats(s, pointA, 3);
    PutFloats(s, pointB, 3);
    PutF32(s, radius);
    shapes.push_back(s);
    return static_cast<uint32_t>(shapes.size() - 1);
}

// The child is stored as a bare index and is not checked.
uint32_t PhysSystemWriter::AddTransform(uint32_t child, const float matrix[16]) {
    PhysBytes s;
    PutU32(s, 4);
    PutU32(s, child);
    PutFloats(s, matrix, 16);
    shapes.push_back(s);
    return static_cast<uint32_t>(shapes.size() - 1);
}

uint32_t PhysSystemWriter::AddList(const std::vector<std::pair<uint32_t, uint32_t>>& childrenAndWords) {
    PhysBytes s;
    PutU32(s, 5);
    PutU32(s, static_cast<uint32_t>(childrenAndWords.size()));
    for (const auto& [child, word] : childrenAndWords) {
        PutU32(s, child);
        PutU32(s, word);
    }
    shapes.push_back(s);
    return static_cast<uint32_t>(shapes.size() - 1);
}

uint32_t PhysSystemWriter::AddMesh(const std::vector<float>& vertices, const std::vector<Triangle>& triangles) {
    PhysBytes s;
    PutU32(s, 6);
    PutU32(s, static_cast<uint32_t>(vertices.size() / 3));
    PutU32(s, static_cast<uint32_t>(triangles.size()));
    // Whole vertices only, to agree with the count above: 10 floats give 3 vertices and 9 floats
    // written. Triangle indices are not checked here; RoadMeshPackage checks its own before
    // calling.
    PutFloats(s, vertices.data(), static_cast<int>(vertices.size() / 3 * 3));
    for (const Triangle& t : triangles) {
        PutU32(s, t.a);
        PutU32(s, t.b);
        PutU32(s, t.c);
        PutU32(s, t.material);
    }
    shapes.push_back(s);
    return static_cast<uint32_t>(shapes.size() - 1);
}

// The fixed fields take 128 bytes, followed by the property list; a body with one property takes
// 128 + 4 + 12 = 144. The order of the writes is the layout, so moving a line changes the format.
uint32_t PhysSystemWriter::AddBody(const Body& b) {
    PhysBytes s;
    PutU32(s, b.shape);
    PutU32(s, static_cast<uint32_t>(b.motionType));
    PutF32(s, b.mass);
    PutFloats(s, b.inertia, 12);
    PutFloats(s, b.centreOfMass, 3);
    PutFloats(s, b.position, 3);
    PutFloats(s, b.rotation, 4);
    PutF32(s, b.friction);
    PutF32(s, b.restitution);
    PutF32(s, b.linearDamping);
    PutF32(s, b.angularDamping);
    PutF32(s, b.maxLinearSpeed);
    PutF32(s, b.maxAngularSpeed);
    PutU32(s, b.filterWord);
    PutProperties(s, b.properties);
    bodies.push_back(s);
    return static_cast<uint32_t>(bodies.size() - 1);
}

// Here bodyA and bodyB are positions in the system block's body group, not package entry indices;
// SystemBodyOf turns one into the other.
uint32_t PhysSystemWriter::AddConstraint(const Constraint& c) {
    PhysBytes s;
    PutU32(s, c.type);
    PutU32(s, c.bodyA);
    PutU32(s, c.bodyB);
    PutFloats(s, c.pivotA, 3);
    PutFloats(s, c.pivotB, 3);
    PutFloats(s, c.axisA, 3);
    PutFloats(s, c.axisB, 3);
    PutU32(s, c.flags);
    PutF32(s, c.breakThreshold);
    PutProperties(s, c.properties);
    constraints.push_back(s);
    return static_cast<uint32_t>(constraints.size() - 1);
}

uint32_t PhysSystemWriter::AddPhantom(const Phantom& p) {
    PhysBytes s;
    PutU32(s, p.kind);
    PutU32(s, p.shape);
    PutFloats(s, p.min, 3);
    PutFloats(s, p.max, 3);
    PutFloats(s, p.matrix, 16);
    PutU32(s, p.filterWord);
    PutProperties(s, p.properties);
    phantoms.push_back(s);
    return static_cast<uint32_t>(phantoms.size() - 1);
}

PhysBytes PhysSystemWriter::Write() const {
    PhysBytes out;
    PutU32(out, kSystemMagic0);
    PutU32(out, kSystemMagic1);
    PutU32(out, kSystemVersion);
    PutU32(out, static_cast<uint32_t>(shapes.size()));
    PutU32(out, static_cast<uint32_t>(bodies.size()));
    PutU32(out, static_cast<uint32_t>(constraints.size()));
    PutU32(out, static_cast<uint32_t>(phantoms.size()));
    PutU32(out, 0);
    // The groups follow in the same order as their counts above. Records vary in length and carry
    // no offsets or sizes, so they can only be found by walking them in sequence.
    for (const auto* group : {&shapes, &bodies, &constraints, &phantoms}) {
        for (const PhysBytes& record : *group) {
            Append(out, record);
        }
    }
    return out;
}

// ---- package ----

uint32_t PhysPackWriter::AddEntry(const char* name, uint32_t kind, uint64_t hook) {
    entries.push_back(Entry{PhysPackName(name), kind, hook, kNoSystemIndex});
    return static_cast<uint32_t>(entries.size() - 1);
}

void PhysPackWriter::SetHook(uint32_t entryIndex, uint64_t hook) {
    // An index past the table is ignored.
    if (entryIndex < entries.size()) {
        entries[entryIndex].hook = hook;
    }
}

// The entry comes first because its index must be in the body's properties before the body is
// packed. The body is taken by value, so the tag does not reach the caller's copy. Entry and
// system indices can differ: with a data entry at 0, the first body gets entry 1 but system index
// 0.
uint32_t PhysPackWriter::AddBody(const char* name, PhysSystemWriter::Body body) {
    const uint32_t index = AddEntry(name, kEntryBody);
    body.properties.emplace_back(kEntryIndexProperty, index);
    entries[index].systemIndex = system.AddBody(body);
    return index;
}

uint32_t PhysPackWriter::AddConstraint(const char* name, PhysSystemWriter::Constraint constraint) {
    const uint32_t index = AddEntry(name, kEntryConstraint);
    constraint.properties.emplace_back(kEntryIndexProperty, index);
    entries[index].systemIndex = system.AddConstraint(constraint);
    return index;
}

void PhysPackWriter::AddHiddenConstraint(const PhysSystemWriter::Constraint& constraint) {
    // Still takes a place in the constraint group, so later named constraints get a higher system
    // index.
    system.AddConstraint(constraint);
}

uint32_t PhysPackWriter::AddPhantom(const char* name, PhysSystemWriter::Phantom phantom) {
    const uint32_t index = AddEntry(name, kEntryPhantom);
    phantom.properties.emplace_back(kEntryIndexProperty, index);
    entries[index].systemIndex = system.AddPhantom(phantom);
    return index;
}

// Does not look at the entry's kind: a constraint or phantom entry gives its index in its own
// group. An entry without a system object, or an index past the table, gives 0xFFFFFFFF.
uint32_t PhysPackWriter::SystemBodyOf(uint32_t entryIndex) const {
    return entryIndex < entries.size() ? entries[entryIndex].systemIndex : kNoSystemIndex;
}

// Appends a 32-byte header, 128 bytes a body and, with thresholds, a 16-byte header and 16 bytes a
// threshold. Two bodies and one threshold take 32 + 256 + 16 + 16 = 320 bytes. Null thresholds
// leave the flag 0 and write no list, while an empty vector sets the flag and writes a count of 0.
uint32_t PhysPackWriter::AddData(const char* name, const std::vector<BodyInit>& bodyInits,
                                 const std::vector<float>* thresholds) {
    const uint32_t index = AddEntry(name, kEntryData);
    PutU32(dataBlock, index);
    PutU8(dataBlock, thresholds ? 1 : 0);
    PutZeros(dataBlock, 11);
    PutU32(dataBlock, static_cast<uint32_t>(bodyInits.size()));
    PutZeros(dataBlock, 12);
    for (const BodyInit& init : bodyInits) {
        PutFloats(dataBlock, init.matrix, 16);
        PutFloats(dataBlock, init.inertia, 12);
        PutF32(dataBlock, init.mass);
        PutU32(dataBlock, static_cast<uint32_t>(init.motionType));
        PutZeros(dataBlock, 8);
    }
    if (thresholds) {
        PutU32(dataBlock, static_cast<uint32_t>(thresholds->size()));
        PutZeros(dataBlock, 12);
        for (float t : *thresholds) {
            PutF32(dataBlock, t);
            PutZeros(dataBlock, 12);
        }
    }
    return index;
}

// Appends a 48-byte header and one or two lists. The data record is named by hash only and not
// looked up, so dataName must be spelled as it was for AddData.
uint32_t PhysPackWriter::AddMechanism(const char* name, const NamedList& bodies, const NamedList* constraints,
                                      const char* dataName) {
    const uint32_t index = AddEntry(name, kEntryMechanism);
    PutU32(mechanismBlock, index);
    PutU8(mechanismBlock, constraints ? 1 : 0);
    PutZeros(mechanismBlock, 11);
    PutU32(mechanismBlock, 0xFFFFFFFF);  // select cursor
    PutZeros(mechanismBlock, 12);       // package, bodies, constraints
    PutU64(mechanismBlock, dataName ? PhysPackName(dataName) : 0);
    PutZeros(mechanismBlock, 8);  // data, reserved
    PutList(mechanismBlock, bodies);
    if (constraints) {
        PutList(mechanismBlock, *constraints);
    }
    return index;
}

// Changes nothing in the writer, so more can be added and the package written again.
PhysBytes PhysPackWriter::Write() const {
    const PhysBytes systemBlock = system.Write();
    PhysBytes out;
    PutU8(out, kFormatMark);
    PutU8(out, kFormatMark);
    // The count has 16 bits, which limits a package to 65535 entries.
    PutU16(out, static_cast<uint16_t>(entries.size()));
    // The mechanism block's size stands before the data block's, although the data block is
    // written first below.
    PutU32(out, static_cast<uint32_t>(mechanismBlock.size()));
    PutU32(out, static_cast<uint32_t>(dataBlock.size()));
    PutZeros(out, 12);
    PutU32(out, static_cast<uint32_t>(systemBlock.size()));
    PutU32(out, 0);
    // Header and entries take 32 bytes each, so with 5 entries the data block starts at byte 192.
    // The stored index equals the one AddEntry answered and the one in the objects' property.
    for (uint32_t i = 0; i < entries.size(); ++i) {
        PutU64(out, entries[i].name);
        PutU32(out, i);
        PutU32(out, entries[i].kind);
        PutU32(out, 0);
        PutU32(out, 0);
        PutU64(out, entries[i].hook);
    }
    Append(out, dataBlock);
    Append(out, mechanismBlock);
    Append(out, systemBlock);
    return out;
}
