#pragma once
// Internals of the rigid-body layer, shared by its Bullet files only.

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <memory>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

#include "rigidbody/RigidBody.h"

void RbLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define RB_ERROR(...) RbLog(0, __VA_ARGS__)

// ---- conversions ----
inline btVector3 RbToBt(const RbVec3& v) { return btVector3(v.x, v.y, v.z); }
inline RbVec3 RbFromBt(const btVector3& v) { return RbVec3{v.x(), v.y(), v.z()}; }
btTransform RbMatrixToBt(const RbMatrix& m);
RbMatrix RbMatrixFromBt(const btTransform& t);
bool RbFinite(float value);

// ---- arenas ----
// The memory a packed system makes its shapes and bodies in (RbSystem::Load): chunks handed out in
// order and never given back one by one. Each object made in it pins it; the system resets it for
// its next load once every object is gone, and lets go of it when one outlives the system's hold
// (the last such object deletes it).
class RbArena final : public std::pmr::memory_resource {
public:
    RbArena() = default;
    RbArena(const RbArena&) = delete;
    RbArena& operator=(const RbArena&) = delete;
    ~RbArena() override;

    void Pin() { ++live; }
    void Unpin();
    // False while objects made in it are alive; else its memory is ready again (chunks beyond a
    // retained size are given back).
    bool Reset();
    void Orphan();  // the owner lets go; deleted now or with its last object
    // At least bytes of memory ready (kept across resets up to the retained size).
    void Reserve(size_t bytes);
    size_t Capacity() const;
    int32_t LiveCount() const { return live; }

private:
    struct Chunk {
        uint8_t* bytes;
        size_t size;
    };
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;
    void FreeChunks();

    std::vector<Chunk> chunks;
    size_t current = 0;  // the chunk being filled
    size_t used = 0;     // bytes of it handed out
    int32_t live = 0;
    bool orphaned = false;
};

// The arena the objects made on this thread go into (null: the heap); set by RbSystem::Load.
RbArena* RbLoadingArena();
class RbArenaScope {
public:
    explicit RbArenaScope(RbArena* arena);
    ~RbArenaScope();
    RbArenaScope(const RbArenaScope&) = delete;
    RbArenaScope& operator=(const RbArenaScope&) = delete;

private:
    RbArena* previous;
};

// The object lives in the arena (or on the heap for null) and pins it.
void RbPlaceObject(RbObject* object, RbArena* arena);

inline std::pmr::memory_resource* RbResourceOf(RbArena* arena) {
    return arena ? static_cast<std::pmr::memory_resource*>(arena) : std::pmr::new_delete_resource();
}

// A part made in an arena (destroyed in place) or on the heap (deleted).
template <typename T>
struct RbPartDelete {
    bool inArena = false;
    void operator()(T* part) const {
        if (inArena) {
            part->~T();
        } else {
            delete part;
        }
    }
};
template <typename T>
using RbPart = std::unique_ptr<T, RbPartDelete<T>>;

template <typename T, typename... Args>
T* RbNewIn(RbArena* arena, Args&&... args) {
    if (!arena) {
        return new T(std::forward<Args>(args)...);
    }
    void* memory = arena->allocate(sizeof(T), alignof(T));
    return ::new (memory) T(std::forward<Args>(args)...);
}

template <typename T, typename... Args>
RbPart<T> RbMakePart(RbArena* arena, Args&&... args) {
    return RbPart<T>(RbNewIn<T>(arena, std::forward<Args>(args)...), RbPartDelete<T>{arena != nullptr});
}

template <typename T>
void RbDeleteIn(RbArena* arena, T* object) {
    if (!arena) {
        delete object;
    } else if (object) {
        object->~T();
    }
}

// A compound shape: on the heap Bullet's own; in an arena its child array is taken from the arena
// and it has Bullet's child tree only beyond kArenaTreeChildren children (the tree's nodes are
// Bullet's allocations; without it each child's bounds are tested, with the same results).
constexpr int32_t kArenaTreeChildren = 8;
btCompoundShape* RbNewCompound(RbArena* arena, bool tree, int32_t childCount);

// ---- shapes ----
class RbHeightFieldBtShape;

struct RbShapeNative {
    explicit RbShapeNative(std::pmr::memory_resource* memory)
        : owned(memory), children(memory), words(memory), vertices(memory), indices(memory), materials(memory) {}

    RbShapeKind kind = kRbShapeSphere;
    btCollisionShape* shape = nullptr;       // what bodies use
    std::pmr::vector<RbPart<btCollisionShape>> owned;  // shape and its private parts
    float radius = 0.0f;
    RbVec3 halfExtents;
    RbVec3 pointA, pointB;
    RbMatrix childTransform;
    std::pmr::vector<RbShape*> children;  // transform (one) and list, one reference each
    std::pmr::vector<uint32_t> words;     // list
    // mesh
    std::pmr::vector<float> vertices;
    std::pmr::vector<int32_t> indices;
    std::pmr::vector<uint32_t> materials;
    RbPart<btTriangleIndexVertexArray> meshArrays;
    const RbHeightField* field = nullptr;
};

// The layer's shape behind a bullet shape (its user pointer).
inline RbShape* RbShapeOf(const btCollisionShape* shape) {
    return shape ? static_cast<RbShape*>(shape->getUserPointer()) : nullptr;
}
bool RbShapeIsConvex(const RbShape* shape);

// ---- bodies and phantoms ----
struct RbBodyNative {
    RbPart<btRigidBody> body;
    RbPart<btCompoundShape> centreWrapper;  // present when the centre of mass is offset
    RbShape* shape = nullptr;
    RbBodyDesc desc;       // construction values; motion, mass, inertia and coefficients kept current
    btTransform centre;    // translation by the centre of mass
    btTransform centreInverse;
    std::vector<RbCollisionListener*> listeners;
    bool filtered = false;  // SetContactsFiltered
    bool bare = false;      // a fixed body: in its world's broadphase only, not among the world's collision objects
};

struct RbPhantomNative {
    std::unique_ptr<btPairCachingGhostObject> ghost;
    std::unique_ptr<btBoxShape> box;  // a bounds phantom's box
    RbShape* shape = nullptr;
    RbVec3 min, max;
    bool bare = false;  // in its world's broadphase only, not among the world's collision objects
};

inline RbWorldObject* RbOwnerOf(const btCollisionObject* object) {
    return object ? static_cast<RbWorldObject*>(object->getUserPointer()) : nullptr;
}
btCollisionObject* RbNativeObject(const RbWorldObject* object);
void RbApplyMotion(RbBody* body);  // mass, inertia and flags from the desc's motion type

// ---- constraints ----
btTypedConstraint* RbBuildAngularLimit(const RbConstraintDesc& desc);
void RbSetAngularLimitFrames(RbConstraintNative& native);

struct RbConstraintNative {
    std::unique_ptr<btTypedConstraint> constraint;
    RbConstraintDesc desc;
    RbConstraintListener* breakListener = nullptr;
    bool reportedBroken = false;  // the listener heard of the current break
};

// ---- the broadphase ----
// The world's broadphase. Phantoms that only look for moving bodies and move only when told (the
// road sections' thousands) live in a tree of their own, outside the broadphase's two trees: the
// rays, the tree upkeep and the pair searches of a step never visit them. A moving body's proxy is
// looked up in that tree when it is added or its broadphase bounds change, which costs one test of
// the tree's root while no such phantom is near; a pair found goes through the pair cache, its
// filter and its ghost callback like any other, and leaves it when the bounds part.
class RbBroadphase : public btDbvtBroadphase {
public:
    RbBroadphase() = default;
    ~RbBroadphase() override;
    RbBroadphase(const RbBroadphase&) = delete;
    RbBroadphase& operator=(const RbBroadphase&) = delete;

    // A proxy in the phantoms' tree, paired at once with the objects of the two trees it overlaps.
    btBroadphaseProxy* CreateFixedPhantomProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                               btCollisionObject* ghost, btDispatcher* dispatcher);
    bool IsFixedPhantom(const btBroadphaseProxy* proxy) const;
    int FixedPhantomCount() const { return fixedPhantoms.m_leaves; }

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;

private:
    void PairWithFixedPhantoms(btDbvtProxy& proxy);
    void PairWithObjects(btDbvtProxy& phantom);
    btDbvt fixedPhantoms;
};

// ---- the world ----
// Bullet links every entry of its contact pools when it builds them, so the pools cost their whole size
// in memory from the start (4,096 manifolds are 3.6 MB). A world needs far fewer at once; past the pool,
// manifolds and pair algorithms come from the heap.
inline btDefaultCollisionConstructionInfo RbCollisionPools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 512;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    return info;
}

struct RbWorldNative {
    btDefaultCollisionConfiguration configuration{RbCollisionPools()};
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<RbBroadphase> broadphase;
    std::unique_ptr<btOverlapFilterCallback> pairFilter;
    std::unique_ptr<btOverlappingPairCallback> ghostPairs;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    RbWorldDesc desc;
    RbCollisionFilter* filter = nullptr;
    RbContactListener* contactListener = nullptr;
    RbContactFilter* contactFilter = nullptr;
    std::vector<RbBody*> bodies;
    std::vector<RbBody*> rayFields;  // bodies of height fields that answer rays themselves
    std::vector<RbPhantom*> phantoms;
    std::vector<RbConstraint*> constraints;
    // Points of bodies with collision listeners at the end of the last collision pass, to find
    // the removed ones; sorted by (a, b, id).
    struct TrackedPoint {
        RbWorldObject* a;
        RbWorldObject* b;
        uint32_t id;
        uint32_t properties;
        bool operator<(const TrackedPoint& o) const;
        bool operator==(const TrackedPoint& o) const { return a == o.a && b == o.b && id == o.id; }
    };
    std::vector<TrackedPoint> trackedPoints;
    std::vector<TrackedPoint> scratchPoints;  // kept between steps for their room
    std::vector<TrackedPoint> removedPoints;
    // Bodies the solver does not move, struck by moving ones in this step (RbBreakStruckLinks).
    struct StruckBody {
        const btCollisionObject* body;
        float impulse;  // what would stop the strikers
        bool givesWay;  // a link of it broke
    };
    std::vector<StruckBody> struckBodies;
    struct PassedOver {
        btPersistentManifold* manifold;
        btScalar threshold;  // its processing threshold before
    };
    std::vector<PassedOver> passedOver;
    uint16_t nextPointId = 0;
};

// The contact pass of a step, between the collision detection and the solver (RbContacts.cpp).
void RbProcessContacts(RbWorldNative& world);
// Contact-point added callback of the narrow phase.
bool RbContactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrapA, int partA, int indexA,
                            const btCollisionObjectWrapper* wrapB, int partB, int indexB);
// Drops the tracked points of an object that leaves the world.
void RbForgetTrackedPoints(RbWorldNative& world, const RbWorldObject* object);
// A breakable link between two bodies that the solver does not move (fixed or keyframed) carries
// no impulse of its own. Before the solver, it breaks when the impulse that would stop the moving
// bodies striking either of its bodies reaches its threshold; that body then gives way for the step
// (the solver passes over its points with moving bodies), so that the striker keeps its speed.
void RbBreakStruckLinks(RbWorldNative& world);
// After the solver: the points passed over count again from the next step on.
void RbRestorePassedOver(RbWorldNative& world);
// Breaks found after a step are told to the constraints' listeners.
void RbReportBrokenConstraints(RbWorldNative& world);
void RbUpdateContactFlag(RbBody* body);

// The pair being collided, so that list children can be filtered with their owners' words.
struct RbPairContext {
    const RbWorldNative* world = nullptr;
    const btCollisionObject* a = nullptr;
    const btCollisionObject* b = nullptr;
};
RbPairContext& RbCurrentPair();
void RbInstallChildFilter();
bool RbPairAllowed(const RbWorldNative& world, const btCollisionObject* a, const btCollisionObject* b);
