#pragma once
// Internals of the rigid-body layer, shared by its Bullet files only.

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <memory>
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

// ---- shapes ----
class RbHeightFieldBtShape;

struct RbShapeNative {
    RbShapeKind kind = kRbShapeSphere;
    btCollisionShape* shape = nullptr;             // what bodies use
    std::vector<std::unique_ptr<btCollisionShape>> owned;  // shape and its private parts
    float radius = 0.0f;
    RbVec3 halfExtents;
    RbVec3 pointA, pointB;
    RbMatrix childTransform;
    std::vector<RbShape*> children;  // transform (one) and list, one reference each
    std::vector<uint32_t> words;     // list
    // mesh
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<uint32_t> materials;
    std::unique_ptr<btTriangleIndexVertexArray> meshArrays;
    const RbHeightField* field = nullptr;
};

// The layer's shape behind a bullet shape (its user pointer).
inline RbShape* RbShapeOf(const btCollisionShape* shape) {
    return shape ? static_cast<RbShape*>(shape->getUserPointer()) : nullptr;
}
bool RbShapeIsConvex(const RbShape* shape);

// ---- bodies and phantoms ----
struct RbBodyNative {
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> centreWrapper;  // present when the centre of mass is offset
    RbShape* shape = nullptr;
    RbBodyDesc desc;       // construction values; motion, mass, inertia and coefficients kept current
    btTransform centre;    // translation by the centre of mass
    btTransform centreInverse;
    std::vector<RbCollisionListener*> listeners;
    bool filtered = false;  // SetContactsFiltered
};

struct RbPhantomNative {
    std::unique_ptr<btPairCachingGhostObject> ghost;
    std::unique_ptr<btBoxShape> box;  // a bounds phantom's box
    RbShape* shape = nullptr;
    RbVec3 min, max;
};

inline RbWorldObject* RbOwnerOf(const btCollisionObject* object) {
    return object ? static_cast<RbWorldObject*>(object->getUserPointer()) : nullptr;
}
btCollisionObject* RbNativeObject(const RbWorldObject* object);
void RbApplyMotion(RbBody* body);  // mass, inertia and flags from the desc's motion type

// ---- constraints ----
struct RbConstraintNative {
    std::unique_ptr<btTypedConstraint> constraint;
    RbConstraintDesc desc;
    RbConstraintListener* breakListener = nullptr;
    bool reportedBroken = false;  // the listener heard of the current break
};

// ---- the world ----
struct RbWorldNative {
    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btOverlapFilterCallback> pairFilter;
    std::unique_ptr<btGhostPairCallback> ghostPairs;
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
