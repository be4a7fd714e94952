#pragma once
// The rigid-body door: a world that steps bodies under gravity, shapes, bodies with motion types,
// phantoms, constraints, queries and the packed system block that physics packages carry.
// Backend: Bullet (RigidBody*.cpp are the only files that include it); no Bullet type leaves them.
//
// Conventions
// - Matrices are 4x4 floats by rows, vectors multiplied as rows: rows 0..2 the axes, row 3 the
//   translation (last column 0, 0, 0, 1).
// - Every shape, body, phantom, constraint and filter carries an intrusive reference count that
//   starts at 1. A world holds one reference on what it holds; RemoveReference at 0 deletes.
// - Bodies and phantoms carry a 32-bit filter word that only the installed filter interprets, and
//   64-bit properties under 32-bit keys.
// - Failures are logged through the log sink (RbSetLogSink) and returned; nothing throws.
//
// What the backend lacks and the layer provides
// - Centre of mass and full inertia: Bullet bodies sit at their centre of mass with diagonal
//   inertia. A body whose centre is offset or whose tensor has off-diagonal terms gets a centre
//   frame (the centre of mass, turned to the tensor's principal axes) and its shape is placed in an
//   internal compound at the inverse of that frame; Get/SetTransform stay the frame of the shape.
//   The tensor is read back as given. A tensor given later with other principal axes turns the
//   centre frame of a body that has one; a body made without one uses the diagonal.
// - Speed caps: linear and angular speeds above a body's caps are scaled down before every sub-step.
// - Broad-phase shift: RbWorld::Shift moves every object of the world by minus the shift at once.
// - List children: each child of a list shape has its own filter word, handed to the filter for
//   pairs (IsChildEnabled) and rays (IsRayChildEnabled).
//
// Packed system block (little-endian), read by RbSystem::Load:
//   header (32 bytes): u32 0x57E0E057, u32 0x10C0C010, u32 version 1, u32 shapeCount,
//     u32 bodyCount, u32 constraintCount, u32 phantomCount, u32 0
//   shapes, in order; a child is the index of an earlier shape. Each: u32 kind, then
//     sphere (1): f32 radius
//     box (2): f32 halfExtents[3], f32 convexRadius
//     capsule (3): f32 pointA[3], f32 pointB[3], f32 radius
//     transform (4): u32 child, f32 matrix[16]
//     list (5): u32 count, count x {u32 child, u32 filterWord}
//     mesh (6): u32 vertexCount, u32 triangleCount, vertexCount x f32[3],
//               triangleCount x {u32 a, u32 b, u32 c, u32 material}
//   bodies (136 bytes + properties): u32 shape, i32 motionType, f32 mass, f32 inertia[12] (three
//     rows of four), f32 centreOfMass[3], f32 position[3], f32 rotation[4] (x, y, z, w),
//     f32 friction, f32 restitution, f32 linearDamping, f32 angularDamping, f32 maxLinearSpeed,
//     f32 maxAngularSpeed, u32 filterWord, u32 propertyCount, then propertyCount x {u32 key, u64 value}
//   constraints (72 bytes + properties): u32 type, u32 bodyA, u32 bodyB, f32 pivotA[3],
//     f32 pivotB[3], f32 axisA[3], f32 axisB[3], u32 flags (bit 0 breakable, bit 1 removed when
//     broken), f32 breakThreshold, u32 propertyCount, then properties as for bodies
//   phantoms (104 bytes + properties): u32 kind (0 box bounds, 1 shape), u32 shape (shape kind),
//     f32 min[3], f32 max[3], f32 matrix[16] (shape kind), u32 filterWord, u32 propertyCount, then
//     properties as for bodies
// Packages tag every object with its entry index in property 0x0FFFFFFF.

#include <cstddef>
#include <cstdint>
#include <vector>

class RbArena;

struct RbVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct RbQuat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

struct RbMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Motion types as the packages store them: 6 keyframed, 7 fixed, every other value dynamic.
constexpr int32_t kRbMotionDynamic = 3;
constexpr int32_t kRbMotionKeyframed = 6;
constexpr int32_t kRbMotionFixed = 7;

// ---- log sink ----
using RbLogSink = void (*)(int level, const char* text);  // level 0 error, 1 warning
void RbSetLogSink(RbLogSink sink);                          // null drops the lines

// ---- reference counts and properties ----
class RbObject {
public:
    RbObject() = default;
    RbObject(const RbObject&) = delete;
    RbObject& operator=(const RbObject&) = delete;

    void AddReference() { ++references; }
    // Deletes the object when the count reaches 0 (one made in an arena is destroyed in place).
    void RemoveReference();
    int32_t GetReferenceCount() const { return references; }

    bool HasProperty(uint32_t key) const;
    uint64_t GetProperty(uint32_t key) const;  // 0 when absent
    void SetProperty(uint32_t key, uint64_t value);
    void RemoveProperty(uint32_t key);
    int32_t GetPropertyCount() const { return propertyCount; }
    void GetPropertyAt(int32_t index, uint32_t& key, uint64_t& value) const;

    RbArena* arena = nullptr;  // the loading system's memory it was made in; null on the heap

protected:
    virtual ~RbObject() = default;

private:
    struct Property {
        uint32_t key;
        uint64_t value;
    };
    // The first few properties are held in the object itself, so that a loaded object's tags
    // need no memory of their own.
    static constexpr int32_t kHeldProperties = 4;
    Property& PropertyAt(int32_t index);
    const Property& PropertyAt(int32_t index) const;
    int32_t FindProperty(uint32_t key) const;  // -1 when absent

    int32_t references = 1;
    int32_t propertyCount = 0;
    Property heldProperties[kHeldProperties] = {};
    std::vector<Property> moreProperties;
};

// ---- shapes ----
enum RbShapeKind : int32_t {
    kRbShapeSphere = 1,
    kRbShapeBox = 2,
    kRbShapeCapsule = 3,
    kRbShapeTransform = 4,
    kRbShapeList = 5,
    kRbShapeMesh = 6,
    kRbShapeHeightField = 7,
};

struct RbMeshTriangle {
    uint32_t a, b, c;
    uint32_t material;
};

// A height field the game computes itself: the layer asks it for its bounds and for the distance
// of sample spheres to its surface (as planes (nx, ny, nz, distance) in the shape's frame, the
// distance measured from the sphere's surface). A field that gives its surface as triangles
// (HasTriangles) is collided triangle by triangle over each region the world asks about, and is
// seen by rays through its own CastRay. Any other field stands, for each region, for a flat patch
// at the surface under the sphere round the region's box, and rays do not see it. Linear casts
// see no height field.
class RbHeightField {
public:
    virtual ~RbHeightField() = default;
    virtual void GetAabb(const RbMatrix& transform, float tolerance, RbVec3& min, RbVec3& max) const = 0;
    struct Sphere {
        RbVec3 centre;
        float radius;
    };
    virtual void CollideSpheres(const Sphere* spheres, int32_t count, float tolerance, float* planes) const = 0;

    // The surface's triangles whose cells meet the box (shape frame), each with a key of the field's own.
    using TriangleVisitor = void (*)(const RbVec3* triangle, int32_t key, void* context);
    virtual bool HasTriangles() const { return false; }
    virtual void ProcessTriangles(const RbVec3&, const RbVec3&, TriangleVisitor, void*) const {}
    // The first hit of the segment in the shape's frame: the fraction along it and the surface normal.
    virtual bool CastRay(const RbVec3&, const RbVec3&, float&, RbVec3&) const { return false; }
};

struct RbShapeNative;
class RbShape : public RbObject {
public:
    static RbShape* CreateSphere(float radius);
    // A box of the core half extents with the convex radius added around them.
    static RbShape* CreateBox(const RbVec3& halfExtents, float convexRadius);
    static RbShape* CreateCapsule(const RbVec3& pointA, const RbVec3& pointB, float radius);
    static RbShape* CreateTransform(RbShape* child, const RbMatrix& transform);  // adds a reference
    // Children with their filter words; each child gets a reference.
    static RbShape* CreateList(RbShape* const* children, const uint32_t* words, int32_t count);
    static RbShape* CreateMesh(const RbVec3* vertices, int32_t vertexCount, const RbMeshTriangle* triangles,
                               int32_t triangleCount);
    // The field stays the caller's and must outlive the shape.
    static RbShape* CreateHeightField(const RbHeightField* field);

    RbShapeKind GetKind() const;
    float GetRadius() const;           // sphere, capsule; the convex radius of a box
    RbVec3 GetHalfExtents() const;     // box core
    // The axis-aligned box of the shape placed at the transform, grown by the tolerance.
    void GetAabb(const RbMatrix& transform, float tolerance, RbVec3& min, RbVec3& max) const;
    void GetCapsulePoints(RbVec3& a, RbVec3& b) const;
    RbShape* GetChild(int32_t index) const;  // transform (index 0) and list
    int32_t GetChildCount() const;
    uint32_t GetChildWord(int32_t index) const;  // list
    void SetChildWord(int32_t index, uint32_t word);
    RbMatrix GetChildTransform() const;           // transform
    // Moves a list child that is a transform shape (its own transform follows). False for another
    // shape, an index outside the list or a child of another kind. Bodies that use the list see the
    // new place once RbBody::UpdateShapeBounds has run on them.
    bool SetChildTransform(int32_t index, const RbMatrix& transform);
    int32_t GetTriangleCount() const;             // mesh
    uint32_t GetTriangleMaterial(int32_t triangle) const;
    // The three corners of a mesh triangle in the shape's frame; false outside the mesh.
    bool GetTriangle(int32_t triangle, RbVec3 corners[3]) const;
    const RbHeightField* GetHeightField() const;
    // The triangles of a mesh (or of a height field that has them) whose bounds meet the box, in the
    // shape's frame; the key is the mesh triangle's index. Nothing for other shapes.
    void ProcessTriangles(const RbVec3& min, const RbVec3& max, RbHeightField::TriangleVisitor visit,
                          void* context) const;

    RbShapeNative* native = nullptr;

protected:
    ~RbShape() override;
};

// ---- world objects: bodies and phantoms ----
class RbWorld;
class RbCollisionListener;
class RbConstraintListener;

class RbWorldObject : public RbObject {
public:
    uint32_t GetFilterWord() const { return filterWord; }
    void SetFilterWord(uint32_t word) { filterWord = word; }  // re-run filtering with UpdateFilter
    RbWorld* GetWorld() const { return world; }
    bool IsBody() const { return isBody; }

    RbWorld* world = nullptr;  // set by the world

protected:
    explicit RbWorldObject(bool body) : isBody(body) {}
    uint32_t filterWord = 0;
    bool isBody;
};

struct RbBodyDesc {
    RbShape* shape = nullptr;  // the body takes a reference
    int32_t motionType = kRbMotionDynamic;
    float mass = 1.0f;
    float inertia[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    RbVec3 centreOfMass;
    RbVec3 position;
    RbQuat rotation;
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxLinearSpeed = 200.0f;
    float maxAngularSpeed = 200.0f;
    uint32_t filterWord = 0;
};

struct RbBodyNative;
struct RbRayHit;
class RbBody : public RbWorldObject {
public:
    static RbBody* Create(const RbBodyDesc& desc);  // null (logged) without a shape
    RbBody* Clone() const;                          // same parameters, properties and current state

    RbShape* GetShape() const;
    RbBodyDesc GetDesc() const;  // the construction values with the current placement and state

    RbMatrix GetTransform() const;
    void SetTransform(const RbMatrix& transform);
    RbVec3 GetPosition() const;
    void SetPosition(const RbVec3& position);
    // The nearest hit of a ray on this body's shape alone, in or out of a world, filters aside; the
    // hit names this body and, on a mesh, the triangle and its material. Height fields give none.
    bool CastRay(const RbVec3& from, const RbVec3& to, RbRayHit& hit) const;
    RbVec3 GetLinearVelocity() const;
    void SetLinearVelocity(const RbVec3& velocity);
    RbVec3 GetAngularVelocity() const;
    void SetAngularVelocity(const RbVec3& velocity);

    int32_t GetMotionType() const;
    void SetMotionType(int32_t type, bool activate);
    float GetMass() const;
    void SetMass(float mass);
    void GetInertia(float inertia[3][4]) const;
    void SetInertia(const float inertia[3][4]);
    float GetFriction() const;
    void SetFriction(float friction);
    float GetRestitution() const;
    void SetRestitution(float restitution);
    void GetDamping(float& linear, float& angular) const;
    void SetDamping(float linear, float angular);
    void GetMaxSpeeds(float& linear, float& angular) const;
    void SetMaxSpeeds(float linear, float angular);

    void Activate();
    bool IsActive() const;
    // Puts a moving body to sleep at once, as the world does after it has rested a while.
    void Sleep();
    // The bounds of the body's shape again, after a child of its list moved.
    void UpdateShapeBounds();
    // The world's contact filter sees this body's new contact points.
    void SetContactsFiltered(bool on);
    // Collision listeners, called in the order they were added; the body keeps no reference.
    void AddCollisionListener(RbCollisionListener* listener);
    void RemoveCollisionListener(RbCollisionListener* listener);
    bool HasCollisionListener(const RbCollisionListener* listener) const;
    int32_t GetCollisionListenerCount() const;
    RbCollisionListener* GetCollisionListener(int32_t index) const;

    RbBodyNative* native = nullptr;

protected:
    RbBody() : RbWorldObject(true) {}
    ~RbBody() override;
};

// An overlap filter a phantom's owner may install: answers whether the other object counts, and
// which objects the phantom sees although the world's filter keeps their layers apart. Install it
// before the phantom enters a world: pairs already found are not asked again.
class RbOverlapFilter {
public:
    virtual ~RbOverlapFilter() = default;
    virtual bool AcceptOverlap(const class RbPhantom& phantom, const RbWorldObject& other) = 0;
    virtual bool SeesPastWorldFilter(const class RbPhantom&, const RbWorldObject&) const { return false; }
};

// Hears the broadphase pair a phantom with another object of its world (their bounds met) and drop
// the pair (when they parted, possibly some steps later), during a world step or while objects join
// or leave the world. A phantom without pairs overlaps nothing: its owner need not look at it.
class RbPhantomPairListener {
public:
    virtual ~RbPhantomPairListener() = default;
    virtual void PairAdded(class RbPhantom& phantom, RbWorldObject& other) = 0;
    virtual void PairRemoved(class RbPhantom& phantom, RbWorldObject& other) = 0;
};

struct RbPhantomNative;
class RbPhantom : public RbWorldObject {
public:
    static RbPhantom* CreateAabb(const RbVec3& min, const RbVec3& max, uint32_t filterWord);
    static RbPhantom* CreateShape(RbShape* shape, const RbMatrix& transform, uint32_t filterWord);

    bool IsShapePhantom() const;
    RbShape* GetShape() const;  // null for a bounds phantom
    void GetAabb(RbVec3& min, RbVec3& max) const;
    void SetAabb(const RbVec3& min, const RbVec3& max);
    RbMatrix GetTransform() const;
    void SetTransform(const RbMatrix& transform);

    // The objects that overlap it now (bounds for a bounds phantom, shapes for a shape phantom),
    // as the world's filter and the overlap filter allow. Needs a world.
    int32_t GetOverlaps(RbWorldObject** out, int32_t capacity) const;
    void SetOverlapFilter(RbOverlapFilter* filter) { overlapFilter = filter; }
    RbOverlapFilter* GetOverlapFilter() const { return overlapFilter; }
    // The objects the broadphase pairs the phantom with (a superset of the overlaps), and who hears
    // of their changes.
    int32_t GetPairCount() const;
    void SetPairListener(RbPhantomPairListener* listener) { pairListener = listener; }
    RbPhantomPairListener* GetPairListener() const { return pairListener; }
    // A phantom that only looks for moving bodies is never paired with a fixed body or another
    // phantom. Set it before the phantom enters a world.
    void SetMovingBodiesOnly(bool only) { movingBodiesOnly = only; }
    bool IsMovingBodiesOnly() const { return movingBodiesOnly; }

    RbPhantomNative* native = nullptr;

protected:
    RbPhantom() : RbWorldObject(false) {}
    ~RbPhantom() override;
    RbOverlapFilter* overlapFilter = nullptr;
    RbPhantomPairListener* pairListener = nullptr;
    bool movingBodiesOnly = false;
};

// ---- constraints ----
enum RbConstraintType : int32_t {
    kRbConstraintBallSocket = 0,
    kRbConstraintHinge = 1,
    kRbConstraintFixed = 2,
    kRbConstraintAngularLimit = 3,  // body A's turning against a frame of the world; bodyB is null
};
constexpr uint32_t kRbConstraintBreakable = 0x1;
constexpr uint32_t kRbConstraintRemoveWhenBroken = 0x2;

struct RbConstraintDesc {
    int32_t type = kRbConstraintBallSocket;
    RbBody* bodyA = nullptr;  // the constraint takes a reference on each
    RbBody* bodyB = nullptr;
    RbVec3 pivotA, pivotB;  // in each body's frame
    RbVec3 axisA{0, 1, 0}, axisB{0, 1, 0};
    uint32_t flags = 0;
    float breakThreshold = 0.0f;  // impulse of one step that breaks a breakable constraint
    // An angular limit: the turn of A's frame (frameA, in A's frame) from the world's frame (frameB)
    // about each of that frame's x, y and z axes stays within lower..upper (radians; lower above
    // upper leaves that turn free); A moves freely.
    RbMatrix frameA, frameB;
    RbVec3 angularLower{1, 1, 1}, angularUpper;
};

struct RbConstraintNative;
class RbConstraint : public RbObject {
public:
    static RbConstraint* Create(const RbConstraintDesc& desc);  // null (logged) without two bodies
    // The same constraint between two other bodies.
    RbConstraint* CloneFor(RbBody* bodyA, RbBody* bodyB) const;

    RbConstraintDesc GetDesc() const;
    RbBody* GetBodyA() const;
    RbBody* GetBodyB() const;
    bool IsBreakable() const;
    bool IsBroken() const;
    void SetBroken(bool broken);  // false re-arms it
    float GetBreakThreshold() const;
    void SetBreakThreshold(float threshold);
    RbWorld* GetWorld() const { return world; }
    // Told once when the constraint breaks in a step (again after it was re-armed); null for none.
    void SetBreakListener(RbConstraintListener* listener);
    RbConstraintListener* GetBreakListener() const;
    // Rebuilds an angular limit's two frames (other kinds ignore it).
    void SetFrames(const RbMatrix& frameA, const RbMatrix& frameB);

    RbWorld* world = nullptr;  // set by the world
    RbConstraintNative* native = nullptr;

protected:
    RbConstraint() = default;
    ~RbConstraint() override;
};

// ---- the collision filter the world asks ----
// The four questions of the world: two objects; an object against one child of the other's list
// shape (otherWord is the object's word, parentWord the list body's word); a ray against a list
// child; a ray against an object.
class RbCollisionFilter : public RbObject {
public:
    virtual bool IsPairEnabled(uint32_t wordA, uint32_t wordB) const = 0;
    virtual bool IsChildEnabled(uint32_t otherWord, uint32_t childWord, uint32_t parentWord) const = 0;
    virtual bool IsRayChildEnabled(uint32_t rayWord, uint32_t childWord, uint32_t parentWord) const = 0;
    virtual bool IsRayEnabled(uint32_t rayWord, uint32_t word) const = 0;
};

// ---- queries ----
// A collidable as queries report it: the object that owns it and, for the child of a list shape,
// its parent collidable. Roots have no parent.
struct RbCollidable {
    RbWorldObject* owner = nullptr;
    const RbCollidable* parent = nullptr;
    int32_t childIndex = -1;
};

struct RbRayHit {
    float fraction = 1.0f;  // of the way from `from` to `to`
    RbVec3 position;
    RbVec3 normal;
    RbWorldObject* object = nullptr;
    int32_t shapeKey = -1;  // the list child or the mesh triangle hit
    uint32_t material = 0;  // the mesh triangle's material
};

struct RbContactPoint {
    float position[4] = {};
    float normal[4] = {};  // separating normal, distance as fourth value
};

// Receives pairs of overlapping collidables (penetrations).
class RbPairCollector {
public:
    virtual ~RbPairCollector() = default;
    virtual void AddPair(const RbCollidable& first, const RbCollidable& second) = 0;
};

// Receives closest points; setting earlyOutDistance to 0 ends the query.
class RbPointCollector {
public:
    virtual ~RbPointCollector() = default;
    struct Hit {
        const RbCollidable* first = nullptr;   // the queried side
        const RbCollidable* second = nullptr;  // the world's side
        RbContactPoint point;
    };
    virtual void AddHit(const Hit& hit) = 0;
    float earlyOutDistance = 3.4028235e38f;
};

// Receives a contact point of a pair of bodies after each step.
class RbContactListener {
public:
    virtual ~RbContactListener() = default;
    virtual void OnContact(RbWorldObject& a, RbWorldObject& b, const RbContactPoint& point) = 0;
};

// A contact point as the world makes it, before the solver sees it: a filter may move the point and
// turn its normal. Only new points of bodies that asked for it (RbBody::SetContactsFiltered) come here.
struct RbContactEdit {
    RbWorldObject* objectA = nullptr;
    RbWorldObject* objectB = nullptr;
    int32_t childA = -1;  // the list child or mesh triangle each side touches, -1 for none
    int32_t childB = -1;
    RbVec3 position;  // on B, world
    RbVec3 normal;    // from B towards A
    uint32_t material = 0;  // the point's surface material as a filter marks it; 0 none
    float weight = 1.0f;    // the point's weight as a filter sets it
};

class RbContactFilter {
public:
    virtual ~RbContactFilter() = default;
    // True when the point or the normal was changed.
    virtual bool FilterContact(RbContactEdit& edit) = 0;
};

// ---- collision listeners of a body ----
// A listener hears of its body's contact points: added (in the narrow phase, where it may reject
// the point), processed (once per step and touching pair, between the collision detection and the
// solver, where it may change each point's friction and restitution or disable it) and removed
// (found by comparing the step's points with those of the step before).
//
// Every point carries a 32-bit properties word that listeners may write when it is added; it stays
// with the point while the point lasts. Friction and restitution of a processed point are in the
// units the solver's per-point values are stored in: 1/256 for friction, 1/128 for restitution.
constexpr float kRbPointFrictionUnit = 1.0f / 256.0f;
constexpr float kRbPointRestitutionUnit = 1.0f / 128.0f;

struct RbContactEvent {
    RbBody* listenerBody = nullptr;    // the body whose listener is called
    RbWorldObject* objectA = nullptr;  // the pair's two roots
    RbWorldObject* objectB = nullptr;
    const RbShape* shapeA = nullptr;   // the leaf shapes that touch (null for a removed point)
    const RbShape* shapeB = nullptr;
    int32_t childA = -1;  // the list child or mesh triangle each side touches, -1 for none
    int32_t childB = -1;
    uint32_t pointId = 0;        // 16-bit id of the point, the same while it lasts
    float approachSpeed = 0.0f;  // closing speed of the two sides along the normal (added points)
    RbContactPoint point;        // position on B, normal from B towards A with the distance
    uint32_t properties = 0;     // the point's word; an added point's listeners may change it
    bool rejected = false;       // an added point's listener drops it
    uint32_t material = 0;       // an added point's material and weight as the contact filter left them
    float weight = 1.0f;
};

struct RbProcessPoint {
    RbContactPoint point;  // a changed normal is what the solver pushes along
    uint32_t pointId = 0;
    uint32_t properties = 0;
    int32_t childA = -1;
    int32_t childB = -1;
    float friction = 0.0f;     // 1/256 units
    float restitution = 0.0f;  // 1/128 units
    bool disabled = false;     // the solver does not see the point (it is dropped)
};

struct RbProcessEvent {
    RbBody* listenerBody = nullptr;  // the body whose listener is called
    RbWorldObject* objectA = nullptr;
    RbWorldObject* objectB = nullptr;
    RbProcessPoint* points = nullptr;
    int32_t pointCount = 0;
};

class RbCollisionListener {
public:
    virtual ~RbCollisionListener() = default;
    virtual void ContactAdded(RbContactEvent& event) = 0;
    virtual void ContactRemoved(const RbContactEvent& event) = 0;
    virtual void ContactProcess(RbProcessEvent& event) = 0;
};

// Hears that a breakable constraint broke in the step just taken.
class RbConstraintListener {
public:
    virtual ~RbConstraintListener() = default;
    virtual void ConstraintBroken(RbConstraint& constraint) = 0;
};

// ---- the world ----
struct RbWorldDesc {
    RbVec3 gravity{0.0f, -9.81f, 0.0f};
    RbVec3 boundsMin{-80000.0f, -80000.0f, -80000.0f};
    RbVec3 boundsMax{80000.0f, 80000.0f, 80000.0f};
};

struct RbWorldNative;
class RbWorld {
public:
    static RbWorld* Create(const RbWorldDesc& desc);
    static void Destroy(RbWorld* world);  // releases everything still in it
    RbWorld(const RbWorld&) = delete;
    RbWorld& operator=(const RbWorld&) = delete;

    RbVec3 GetGravity() const;
    void GetBounds(RbVec3& min, RbVec3& max) const;
    void Step(float seconds);

    // The world takes a reference; false (logged) when the object is already in a world.
    bool AddBody(RbBody* body, bool activate);
    bool RemoveBody(RbBody* body);  // false when it is not in this world
    bool AddPhantom(RbPhantom* phantom);
    bool RemovePhantom(RbPhantom* phantom);
    bool AddConstraint(RbConstraint* constraint);
    bool RemoveConstraint(RbConstraint* constraint);
    int32_t GetBodyCount() const;

    // The filter gets a reference; null removes it (everything collides).
    void SetCollisionFilter(RbCollisionFilter* filter);
    RbCollisionFilter* GetCollisionFilter() const;
    // Forgets the object's pairs so that the filter is asked again.
    void UpdateFilter(RbWorldObject* object);

    // Moves every object by minus the shift (positions and bounds phantoms).
    void Shift(const RbVec3& shift);

    // The closest hit the filter allows; false when nothing is hit.
    bool CastRay(const RbVec3& from, const RbVec3& to, uint32_t rayWord, RbRayHit& hit) const;
    // Sweeps a convex shape (sphere, box, capsule) from one transform's position to `to`.
    bool CastLinear(RbShape* shape, const RbMatrix& from, const RbVec3& to, uint32_t word, RbRayHit& hit) const;
    // Every object whose shape penetrates the object's shape, as pairs (object first).
    void GetPenetrations(RbWorldObject* object, RbPairCollector& collector) const;
    // Points of the world's shapes within maxDistance of the object's shape.
    void GetClosestPoints(RbWorldObject* object, float maxDistance, RbPointCollector& collector) const;

    void SetContactListener(RbContactListener* listener);
    void SetContactFilter(RbContactFilter* filter);

    RbWorldNative* native = nullptr;

private:
    RbWorld() = default;
    ~RbWorld();
    void JoinBroadphase(RbPhantom& phantom);
    void LeaveBroadphase(RbPhantom& phantom);
};

// ---- packed systems ----
// A system makes its shapes and bodies in an arena of its own (constraints and phantoms, which
// Bullet fills with memory of its own, are made on the heap). The arena and the system's tables
// are kept from one load to the next, so that loading a package again takes no new memory. An
// object someone else still holds when the system lets go of it keeps its memory alive: the
// system then leaves that arena to its last object and takes a new one.
// The room a system keeps ready for its loads (RbSystem::Reserve): a load whose objects fit in it
// takes no new memory, the first one included.
struct RbSystemCapacity {
    size_t arenaBytes = 0;      // the shapes and bodies
    uint32_t shapes = 0;        // the load's shape table
    uint32_t bodies = 0;
    uint32_t constraints = 0;
    uint32_t phantoms = 0;
    uint32_t listChildren = 0;  // the children of the largest list shape
};

class RbSystem {
public:
    RbSystem() = default;
    RbSystem(const RbSystem&) = delete;
    RbSystem& operator=(const RbSystem&) = delete;
    ~RbSystem();  // releases the system's references

    // Reads a packed system block; false (logged, nothing kept) on any bad count, index or size.
    bool Load(const uint8_t* bytes, size_t size);
    void Clear();
    // Makes the arena and the tables ready for loads of up to capacity (they only grow).
    void Reserve(const RbSystemCapacity& capacity);
    const RbArena* GetArena() const;  // null before the first load or reservation
    size_t GetArenaCapacity() const;   // the bytes its arena holds (0 without one)

    std::vector<RbBody*> bodies;
    std::vector<RbConstraint*> constraints;
    std::vector<RbPhantom*> phantoms;

private:
    void ReleaseScratch();  // large mesh tables are not kept

    RbArena* arena = nullptr;
    std::vector<RbShape*> shapeTable;
    std::vector<RbShape*> listChildren;
    std::vector<uint32_t> listWords;
    std::vector<RbVec3> meshVertices;
    std::vector<RbMeshTriangle> meshTriangles;
};

constexpr uint32_t kRbSystemMagic0 = 0x57E0E057;
constexpr uint32_t kRbSystemMagic1 = 0x10C0C010;
constexpr uint32_t kRbSystemVersion = 1;
constexpr uint32_t kRbSystemHeaderSize = 32;
