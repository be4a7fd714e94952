// The packed system block: shapes, bodies, constraints and phantoms, read with every count, index
// and size checked against the block (layout in RigidBody.h).

#include <cstring>

#include "rigidbody/RigidBodyLocal.h"

namespace {

constexpr uint32_t kShapeLimit = 1u << 20;  // more shapes than any block of this size could hold
constexpr uint32_t kPropertyLimit = 4096;   // properties of one object
constexpr float kValueLimit = 1e9f;         // any stored number beyond is no physical size, place or mass

// A cursor over the block. Reads return false when they cannot be met, so callers chain them with
// && and stop at the first failure. A value is meaningful only after its read returned true.
class Reader {
public:
    Reader(const uint8_t* b, size_t s) : bytes(b), size(s) {}
    bool U32(uint32_t& v) {
        // Testing the offset first keeps the subtraction from wrapping. With 10 bytes and offset 8
        // only 2 are left, so the read fails and the cursor stays put.
        if (offset > size || size - offset < 4) {
            return Fail();
        }
        // Built byte by byte, lowest first, so neither the alignment of the block nor the byte
        // order of the machine matters.
        v = static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
            static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
        offset += 4;
        return true;
    }
    // The low half is stored first. If the high half is missing, the cursor has already passed the
    // low one.
    bool U64(uint64_t& v) {
        uint32_t lo, hi;
        if (!U32(lo) || !U32(hi)) {
            return false;
        }
        v = static_cast<uint64_t>(hi) << 32 | lo;
        return true;
    }
    bool F32(float& v) {
        uint32_t bits;
        if (!U32(bits)) {
            return false;
        }
        memcpy(&v, &bits, 4);
        // Refusing NaN, infinities and huge values here lets the readers above compute with any
        // number they receive. The limit itself still passes, and the message gives offset - 4
        // because U32 has already moved past the number.
        if (!RbFinite(v) || v > kValueLimit || v < -kValueLimit) {
            RB_ERROR("RbSystem::Load: the number at %zu (%g) is not finite or beyond %g", offset - 4,
                     static_cast<double>(v), static_cast<double>(kValueLimit));
            return Fail();
        }
        return true;
    }
    bool Vec(RbVec3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
    // Stops at the first bad number, leaving the rows before it filled.
    bool Matrix(RbMatrix& m) {
        for (auto& row : m.m) {
            for (float& f : row) {
                if (!F32(f)) {
                    return false;
                }
            }
        }
        return true;
    }
    // Whether count records of at least recordSize bytes can still follow.
    bool Room(uint64_t count, uint64_t recordSize) const { return offset <= size && count * recordSize <= size - offset; }
    size_t Offset() const { return offset; }
    bool Fail() {
        failed = true;
        return false;
    }

private:
    const uint8_t* bytes;
    size_t size;
    size_t offset = 0;
    bool failed = false;
};

// The shapes of one load, by index; the load's own references are given back at its end (the
// bodies and phantoms hold theirs). The table is the system's, kept for the next load.
struct Loading {
    // These are references to the system's own vectors, so functions that take a const Loading can
    // still fill them, and their capacity carries over to the next load.
    std::vector<RbShape*>& shapes;
    std::vector<RbShape*>& listChildren;
    std::vector<uint32_t>& listWords;
    std::vector<RbVec3>& meshVertices;
    std::vector<RbMeshTriangle>& meshTriangles;
    // Runs on success and on failure alike. Each shape loses the reference it was created with,
    // and one that nothing else holds goes with it. clear() keeps the table's capacity.
    ~Loading() {
        for (RbShape* s : shapes) {
            s->RemoveReference();
        }
        shapes.clear();
    }
};

// A count followed by entries of 12 bytes, a 4-byte key and an 8-byte value. The room test comes
// first, so a false count is refused before the loop. A failure midway leaves the earlier
// properties set, and the callers then release the object.
bool ReadProperties(Reader& r, RbObject& object) {
    uint32_t count;
    if (!r.U32(count) || count > kPropertyLimit || !r.Room(count, 12)) {
        RB_ERROR("RbSystem::Load: bad property count at %zu", r.Offset());
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key;
        uint64_t value;
        if (!r.U32(key) || !r.U64(value)) {
            return false;
        }
        object.SetProperty(key, value);
    }
    return true;
}

// Only shapes already in the table can be named, so shape 3 may refer to 0, 1 or 2 but not to
// itself or a later one, and cycles cannot form. The pointer is borrowed; whoever keeps it adds a
// reference.
bool ShapeIndex(Reader& r, const Loading& l, RbShape*& shape) {
    uint32_t index;
    if (!r.U32(index) || index >= l.shapes.size()) {
        RB_ERROR("RbSystem::Load: shape index beyond %zu at %zu", l.shapes.size(), r.Offset());
        return false;
    }
    shape = l.shapes[index];
    return true;
}

// Returns a new shape whose reference belongs to the caller, or null when the data runs out or the
// creator refuses the values. A height field has no case here, as it needs a live game object that
// a block cannot carry.
RbShape* ReadShape(Reader& r, const Loading& l) {
    uint32_t kind;
    if (!r.U32(kind)) {
        return nullptr;
    }
    switch (kind) {
        case kRbShapeSphere: {
            float radius;
            return r.F32(radius) ? RbShape::CreateSphere(radius) : nullptr;
        }
        case kRbShapeBox: {
            RbVec3 half;
            float radius;
            return r.Vec(half) && r.F32(radius) ? RbShape::CreateBox(half, radius) : nullptr;
        }
        case kRbShapeCapsule: {
            RbVec3 a, b;
            float radius;
            return r.Vec(a) && r.Vec(b) && r.F32(radius) ? RbShape::CreateCapsule(a, b, radius) : nullptr;
        }
        case kRbShapeTransform: {
            RbShape* child;
            RbMatrix m;
            return ShapeIndex(r, l, child) && r.Matrix(m) ? RbShape::CreateTransform(child, m) : nullptr;
        }
        case kRbShapeList: {
            uint32_t count;
            // Each entry takes 8 bytes, an index and a word, so a count that passes cannot make
            // the vectors below much larger than the block justifies.
            if (!r.U32(count) || count == 0 || !r.Room(count, 8)) {
                RB_ERROR("RbSystem::Load: bad list count");
                return nullptr;
            }
            std::vector<RbShape*>& children = l.listChildren;
            std::vector<uint32_t>& words = l.listWords;
            // The vectors may still hold an earlier list. Each slot is overwritten before
            // CreateList sees it, and CreateList copies both arrays, so they are free for the next
            // list.
            children.resize(count);
            words.resize(count);
            for (uint32_t i = 0; i < count; ++i) {
                if (!ShapeIndex(r, l, children[i]) || !r.U32(words[i])) {
                    return nullptr;
                }
            }
            return RbShape::CreateList(children.data(), words.data(), static_cast<int32_t>(count));
        }
        case kRbShapeMesh: {
            uint32_t vertexCount, triangleCount;
            // A vertex takes 12 bytes and a triangle 16, so 4 vertices and 2 triangles need 48 +
            // 32 = 80 bytes. The sum is made in 64 bits and passed as a count of single bytes, all
            // before either vector is resized.
            if (!r.U32(vertexCount) || !r.U32(triangleCount) || vertexCount == 0 || triangleCount == 0 ||
                !r.Room(vertexCount, 12) || !r.Room(static_cast<uint64_t>(vertexCount) * 12 + triangleCount * 16ull, 1)) {
                RB_ERROR("RbSystem::Load: bad mesh counts");
                return nullptr;
            }
            std::vector<RbVec3>& vertices = l.meshVertices;
            vertices.resize(vertexCount);
            for (RbVec3& v : vertices) {
                if (!r.Vec(v)) {
                    return nullptr;
                }
            }
            std::vector<RbMeshTriangle>& triangles = l.meshTriangles;
            triangles.resize(triangleCount);
            // The indices are taken as they come; CreateMesh compares them with the vertex count
            // and refuses the mesh if one is too large.
            for (RbMeshTriangle& t : triangles) {
                if (!r.U32(t.a) || !r.U32(t.b) || !r.U32(t.c) || !r.U32(t.material)) {
                    return nullptr;
                }
            }
            return RbShape::CreateMesh(vertices.data(), static_cast<int32_t>(vertexCount), triangles.data(),
                                       static_cast<int32_t>(triangleCount));
        }
        default:
            RB_ERROR("RbSystem::Load: unknown shape kind %u", kind);
            return nullptr;
    }
}

// The fields are read in the order the block stores them, so moving a read changes the format. The
// caller gets the new body's reference, or null.
RbBody* ReadBody(Reader& r, const Loading& l) {
    RbBodyDesc d;
    uint32_t motion;
    if (!ShapeIndex(r, l, d.shape) || !r.U32(motion) || !r.F32(d.mass)) {
        return nullptr;
    }
    d.motionType = static_cast<int32_t>(motion);
    for (auto& row : d.inertia) {
        for (float& f : row) {
            if (!r.F32(f)) {
                return nullptr;
            }
        }
    }
    if (!r.Vec(d.centreOfMass) || !r.Vec(d.position) || !r.F32(d.rotation.x) || !r.F32(d.rotation.y) ||
        !r.F32(d.rotation.z) || !r.F32(d.rotation.w) || !r.F32(d.friction) || !r.F32(d.restitution) ||
        !r.F32(d.linearDamping) || !r.F32(d.angularDamping) || !r.F32(d.maxLinearSpeed) ||
        !r.F32(d.maxAngularSpeed) || !r.U32(d.filterWord)) {
        return nullptr;
    }
    const float q2 = d.rotation.x * d.rotation.x + d.rotation.y * d.rotation.y + d.rotation.z * d.rotation.z +
                     d.rotation.w * d.rotation.w;
    // A loose test on the squared length, wide enough for rounding: (0, 0, 0, 1) gives 1 and
    // passes, while all zeros give 0 and (1, 1, 0, 0) gives 2, and both are refused.
    if (!(q2 > 0.5f && q2 < 1.5f)) {
        RB_ERROR("RbSystem::Load: body rotation is not a unit quaternion");
        return nullptr;
    }
    RbBody* body = RbBody::Create(d);
    // The properties follow the body in the block, so the body has to exist before they are read.
    // If they fail, it is not yet in the system's list and must be released here.
    if (body && !ReadProperties(r, *body)) {
        body->RemoveReference();
        return nullptr;
    }
    return body;
}

// Bodies are named by their index in the system, so they must all have been read already. The
// smallest record is 72 bytes: three words, four vectors of 12 bytes, the flags, the threshold and
// a property count of zero.
RbConstraint* ReadConstraint(Reader& r, const std::vector<RbBody*>& bodies) {
    RbConstraintDesc d;
    uint32_t type, a, b;
    if (!r.U32(type) || !r.U32(a) || !r.U32(b) || a >= bodies.size() || b >= bodies.size()) {
        RB_ERROR("RbSystem::Load: constraint body beyond %zu", bodies.size());
        return nullptr;
    }
    d.type = static_cast<int32_t>(type);
    d.bodyA = bodies[a];
    d.bodyB = bodies[b];
    if (!r.Vec(d.pivotA) || !r.Vec(d.pivotB) || !r.Vec(d.axisA) || !r.Vec(d.axisB) || !r.U32(d.flags) ||
        !r.F32(d.breakThreshold)) {
        return nullptr;
    }
    RbConstraint* constraint = RbConstraint::Create(d);
    if (constraint && !ReadProperties(r, *constraint)) {
        constraint->RemoveReference();
        return nullptr;
    }
    return constraint;
}

RbPhantom* ReadPhantom(Reader& r, const Loading& l) {
    uint32_t kind, shapeIndex, word;
    RbVec3 min, max;
    RbMatrix m;
    // Both kinds share one fixed layout. A box phantom still reads past the shape index and the
    // matrix, though it uses neither, and a shape phantom does the same with min and max.
    if (!r.U32(kind) || !r.U32(shapeIndex) || !r.Vec(min) || !r.Vec(max) || !r.Matrix(m) || !r.U32(word)) {
        return nullptr;
    }
    RbPhantom* phantom = nullptr;
    // The shape index is checked only for kind 1, so a box phantom may carry any number there.
    if (kind == 0) {
        phantom = RbPhantom::CreateAabb(min, max, word);
    } else if (kind == 1 && shapeIndex < l.shapes.size()) {
        phantom = RbPhantom::CreateShape(l.shapes[shapeIndex], m, word);
    } else {
        RB_ERROR("RbSystem::Load: bad phantom kind %u or shape %u", kind, shapeIndex);
        return nullptr;
    }
    if (phantom && !ReadProperties(r, *phantom)) {
        phantom->RemoveReference();
        return nullptr;
    }
    return phantom;
}

struct SystemCounts {
    uint32_t shapes, bodies, constraints, phantoms;
};

// The system's objects in their order; false (logged) at the first refused one.
bool ReadObjects(Reader& r, Loading& l, const SystemCounts& counts, RbSystem& system) {
    // Load has checked the counts against the size of the block before this, so these reservations
    // stay in proportion to it.
    l.shapes.reserve(counts.shapes);
    system.bodies.reserve(counts.bodies);
    system.constraints.reserve(counts.constraints);
    system.phantoms.reserve(counts.phantoms);
    // Each group refers only to groups before it: bodies and phantoms to shapes, constraints to
    // bodies. A shape joins the table only once it is complete, which is what limits ShapeIndex to
    // earlier shapes.
    for (uint32_t i = 0; i < counts.shapes; ++i) {
        RbShape* shape = ReadShape(r, l);
        if (!shape) {
            RB_ERROR("RbSystem::Load: shape %u refused", i);
            return false;
        }
        l.shapes.push_back(shape);
    }
    for (uint32_t i = 0; i < counts.bodies; ++i) {
        RbBody* body = ReadBody(r, l);
        if (!body) {
            RB_ERROR("RbSystem::Load: body %u refused", i);
            return false;
        }
        // The system takes over the creation reference at once, so after a later failure Clear
        // finds this body and releases it.
        system.bodies.push_back(body);
    }
    for (uint32_t i = 0; i < counts.constraints; ++i) {
        RbConstraint* constraint = ReadConstraint(r, system.bodies);
        if (!constraint) {
            RB_ERROR("RbSystem::Load: constraint %u refused", i);
            return false;
        }
        system.constraints.push_back(constraint);
    }
    for (uint32_t i = 0; i < counts.phantoms; ++i) {
        RbPhantom* phantom = ReadPhantom(r, l);
        if (!phantom) {
            RB_ERROR("RbSystem::Load: phantom %u refused", i);
            return false;
        }
        system.phantoms.push_back(phantom);
    }
    return true;
}

}  // namespace

// Clear may already have given up the arena and set the pointer to null, so it is tested
// afterwards.
RbSystem::~RbSystem() {
    Clear();
    if (arena) {
        arena->Orphan();
    }
}

// Leaves the system empty and ready for another load. Constraints go before the bodies they join,
// and all references are dropped before the arena is asked to reset. The vectors keep their
// capacity.
void RbSystem::Clear() {
    for (RbConstraint* c : constraints) {
        c->RemoveReference();
    }
    for (RbPhantom* p : phantoms) {
        p->RemoveReference();
    }
    for (RbBody* b : bodies) {
        b->RemoveReference();
    }
    constraints.clear();
    phantoms.clear();
    bodies.clear();
    ReleaseScratch();
    // An object someone else still holds keeps the arena's memory: the next load takes a new one.
    if (arena && !arena->Reset()) {
        arena->Orphan();
        arena = nullptr;
    }
}

void RbSystem::ReleaseScratch() {
    constexpr size_t kRetainedScratchBytes = 256 * 1024;
    // Measured by capacity, since that is the memory actually held. With 12-byte vectors and
    // 16-byte triangles, room for 10000 of each is 280000 bytes, above the limit of 262144, so
    // both are dropped; smaller ones stay for the next load.
    if (meshVertices.capacity() * sizeof(RbVec3) + meshTriangles.capacity() * sizeof(RbMeshTriangle) >
        kRetainedScratchBytes) {
        // Swapping with an empty temporary frees the memory, which clear() would keep.
        std::vector<RbVec3>().swap(meshVertices);
        std::vector<RbMeshTriangle>().swap(meshTriangles);
    }
}

// Optional: Load makes an arena itself and the vectors grow as needed. The arena's share of the
// reservation lasts only as long as that arena, and Clear gives it up if an object in it is still
// held.
void RbSystem::Reserve(const RbSystemCapacity& capacity) {
    if (!arena) {
        arena = new RbArena();
    }
    arena->Reserve(capacity.arenaBytes);
    shapeTable.reserve(capacity.shapes);
    bodies.reserve(capacity.bodies);
    constraints.reserve(capacity.constraints);
    phantoms.reserve(capacity.phantoms);
    listChildren.reserve(capacity.listChildren);
    // Takes the same capacity as the children, because each list entry fills one slot in both.
    listWords.reserve(capacity.listChildren);
}

const RbArena* RbSystem::GetArena() const { return arena; }

size_t RbSystem::GetArenaCapacity() const { return arena ? arena->Capacity() : 0; }

// The old contents go first, so a refused block leaves the system empty and not with its former
// objects. The header is checked before the arena is touched, then the objects are read, and the
// block must end exactly where they do.
bool RbSystem::Load(const uint8_t* bytes, size_t size) {
    Clear();
    if (!bytes || size < kRbSystemHeaderSize) {
        RB_ERROR("RbSystem::Load: %zu bytes is no system block", size);
        return false;
    }
    Reader r(bytes, size);
    uint32_t magic0 = 0, magic1 = 0, version = 0, shapeCount = 0, bodyCount = 0, constraintCount = 0, phantomCount = 0,
             reserved = 0;
    // The results are not tested: the size has been compared with the header's, and each value
    // starts at zero.
    r.U32(magic0);
    r.U32(magic1);
    r.U32(version);
    r.U32(shapeCount);
    r.U32(bodyCount);
    r.U32(constraintCount);
    r.U32(phantomCount);
    // Read only to move the cursor to the first shape.
    r.U32(reserved);
    if (magic0 != kRbSystemMagic0 || magic1 != kRbSystemMagic1 || version != kRbSystemVersion) {
        RB_ERROR("RbSystem::Load: bad magic 0x%08X 0x%08X or version %u", magic0, magic1, version);
        return false;
    }
    // Each record takes at least 8 bytes: counts beyond what the block can hold are refused first.
    if (shapeCount > kShapeLimit || !r.Room(shapeCount, 8) || !r.Room(bodyCount, 136) ||
        !r.Room(constraintCount, 72) || !r.Room(phantomCount, 104)) {
        RB_ERROR("RbSystem::Load: counts %u/%u/%u/%u exceed the %zu-byte block", shapeCount, bodyCount,
                 constraintCount, phantomCount, size);
        return false;
    }
    if (!arena) {
        arena = new RbArena();
    }
    const SystemCounts counts{shapeCount, bodyCount, constraintCount, phantomCount};
    bool read;
    {
        // While this scope lasts, new objects are made in the system's arena.
        RbArenaScope inArena(arena);
        // Declared after the arena scope and so destroyed before it: the load's shape references
        // are gone by the closing brace, before any Clear below asks the arena to reset.
        Loading l{shapeTable, listChildren, listWords, meshVertices, meshTriangles};
        read = ReadObjects(r, l, counts, *this);
    }
    // Bytes left over mean that the counts and the contents disagree, so the load is refused
    // although each object was accepted. A failed read has been logged already.
    if (!read || r.Offset() != size) {
        if (read) {
            RB_ERROR("RbSystem::Load: %zu bytes left after the system", size - r.Offset());
        }
        // Releases whatever was read before the failure, so the caller never sees a partly filled
        // system.
        Clear();
        return false;
    }
    return true;
}
