#pragma once
// Writers of physics packages: the packed rigid-body system block (PhysSystemWriter) and the package
// around it (PhysPackWriter): entries, mechanism data and definition records with their lists and
// aliases. Names are stored as their summed-form hashcode (upper-cased, zero-padded to 8 bytes).
// Layouts: rigidbody/RigidBody.h (system block) and qvPhys/qvPhysPackage.h (package).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using PhysBytes = std::vector<uint8_t>;
using PhysProperties = std::vector<std::pair<uint32_t, uint64_t>>;

// The 8-byte name the writer stores for a text.
uint64_t PhysPackName(const char* text);

class PhysSystemWriter {
public:
    struct Body {
        uint32_t shape = 0;
        int32_t motionType = 3;
        float mass = 1.0f;
        float inertia[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        float centreOfMass[3] = {};
        float position[3] = {};
        float rotation[4] = {0, 0, 0, 1};
        float friction = 0.5f;
        float restitution = 0.4f;
        float linearDamping = 0.0f;
        float angularDamping = 0.05f;
        float maxLinearSpeed = 200.0f;
        float maxAngularSpeed = 200.0f;
        uint32_t filterWord = 0;
        PhysProperties properties;
    };
    struct Constraint {
        uint32_t type = 0;  // 0 ball and socket, 1 hinge, 2 fixed
        uint32_t bodyA = 0;
        uint32_t bodyB = 0;
        float pivotA[3] = {};
        float pivotB[3] = {};
        float axisA[3] = {0, 1, 0};
        float axisB[3] = {0, 1, 0};
        uint32_t flags = 0;  // bit 0 breakable, bit 1 removed when broken
        float breakThreshold = 0.0f;
        PhysProperties properties;
    };
    struct Phantom {
        uint32_t kind = 0;  // 0 box bounds, 1 shape
        uint32_t shape = 0;
        float min[3] = {-1, -1, -1};
        float max[3] = {1, 1, 1};
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        uint32_t filterWord = 0;
        PhysProperties properties;
    };
    struct Triangle {
        uint32_t a, b, c, material;
    };

    // Each answers the shape's index; children must be indices of earlier shapes.
    uint32_t AddSphere(float radius);
    uint32_t AddBox(const float halfExtents[3], float convexRadius);
    uint32_t AddCapsule(const float pointA[3], const float pointB[3], float radius);
    uint32_t AddTransform(uint32_t child, const float matrix[16]);
    uint32_t AddList(const std::vector<std::pair<uint32_t, uint32_t>>& childrenAndWords);
    uint32_t AddMesh(const std::vector<float>& vertices, const std::vector<Triangle>& triangles);

    uint32_t AddBody(const Body& body);
    uint32_t AddConstraint(const Constraint& constraint);
    uint32_t AddPhantom(const Phantom& phantom);

    PhysBytes Write() const;

    uint32_t BodyCount() const { return static_cast<uint32_t>(bodies.size()); }

private:
    std::vector<PhysBytes> shapes;
    std::vector<PhysBytes> bodies;
    std::vector<PhysBytes> constraints;
    std::vector<PhysBytes> phantoms;
};

class PhysPackWriter {
public:
    struct BodyInit {
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float inertia[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        float mass = 1.0f;
        int32_t motionType = 3;
    };
    struct Item {
        std::string name;
        uint32_t marks = 0;
    };
    struct Alias {
        std::string name;
        uint32_t itemIndex = 0;
    };
    struct NamedList {
        std::vector<Item> items;
        std::vector<Alias> aliases;
    };

    // An entry of any kind with nothing behind it (kind 5 objects, or hand-made tables).
    uint32_t AddEntry(const char* name, uint32_t kind, uint64_t hook = 0);
    // Objects of the system block, tagged with their entry's index (property 0x0FFFFFFF).
    uint32_t AddBody(const char* name, PhysSystemWriter::Body body);
    uint32_t AddConstraint(const char* name, PhysSystemWriter::Constraint constraint);  // entry index or -1
    uint32_t AddPhantom(const char* name, PhysSystemWriter::Phantom phantom);
    // A constraint with no entry (stored untagged).
    void AddHiddenConstraint(const PhysSystemWriter::Constraint& constraint);
    // Mechanism data: one init record per body; with constraint thresholds, a constraint-init list.
    uint32_t AddData(const char* name, const std::vector<BodyInit>& bodyInits, const std::vector<float>* thresholds);
    // A definition: its bodies, its constraints (or none) and the name of its data record (or null).
    uint32_t AddMechanism(const char* name, const NamedList& bodies, const NamedList* constraints, const char* dataName);

    // The system block's body index of a body entry (for constraints).
    uint32_t SystemBodyOf(uint32_t entryIndex) const;
    PhysSystemWriter& System() { return system; }
    void SetHook(uint32_t entryIndex, uint64_t hook);

    PhysBytes Write() const;

private:
    struct Entry {
        uint64_t name;
        uint32_t kind;
        uint64_t hook;
        uint32_t systemIndex;
    };
    std::vector<Entry> entries;
    PhysSystemWriter system;
    PhysBytes dataBlock;
    PhysBytes mechanismBlock;
};
