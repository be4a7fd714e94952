// Shapes: spheres, boxes with a convex radius round their core, capsules between two points, transforms, lists with per-child
// filter words, triangle meshes with per-triangle materials, and the game's own height fields.

#include <cmath>

#include "rigidbody/RigidBodyLocal.h"

// A height field that answers its bounds and its surface through the game's object: its own
// triangles when it has them, else, for each region Bullet asks about, a flat patch at the surface
// it reports for the sphere round the region's box.
class RbHeightFieldBtShape : public btConcaveShape {
public:
    // A concave type no Bullet code takes for a shape class of its own.
    explicit RbHeightFieldBtShape(const RbHeightField* f) : field(f) { m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE; }
    // The field gets the whole transform and this shape's margin in a single call, so the box it
    // answers is passed on unchanged and nothing may widen it again here.
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        RbVec3 lo, hi;
        field->GetAabb(RbMatrixFromBt(t), getMargin(), lo, hi);
        aabbMin = RbToBt(lo);
        aabbMax = RbToBt(hi);
    }
    // Bullet calls this with a region in the shape's own space. A field with triangles passes them
    // straight to the callback; any other field is sampled once per call, so the patch produced
    // depends on the region asked about.
    void processAllTriangles(btTriangleCallback* callback, const btVector3& lo, const btVector3& hi) const override {
        if (field->HasTriangles()) {
            field->ProcessTriangles(RbFromBt(lo), RbFromBt(hi), &ForwardTriangle, callback);
            return;
        }
        // The sphere sits at the region's middle and spans its height, so its lowest point is at
        // lo.y whatever the region's width.
        const btVector3 centre = (lo + hi) * 0.5f;
        const btScalar radius = (hi.y() - lo.y()) * 0.5f;
        const RbHeightField::Sphere sphere{RbFromBt(centre), radius};
        float plane[4] = {0, 1, 0, 0};
        field->CollideSpheres(&sphere, 1, 0.0f, plane);
        // plane[3] is taken as the gap from the sphere's lowest point down to the surface. With
        // lo.y 2 and hi.y 6 the centre is 4 and the radius 2, so a gap of 0.5 puts the surface at
        // 1.5, and a negative gap puts it above lo.y. A field that leaves plane as it was gets a
        // patch at lo.y itself. The normal in the first three numbers is not used, so the patch
        // stays level.
        const btScalar surface = centre.y() - radius - plane[3];
        // Two triangles over the region, facing up.
        btVector3 first[3] = {btVector3(lo.x(), surface, lo.z()), btVector3(lo.x(), surface, hi.z()),
                              btVector3(hi.x(), surface, lo.z())};
        // The second triangle shares the first one's diagonal and keeps its winding; swapping two
        // corners would turn its normal downwards.
        btVector3 second[3] = {btVector3(hi.x(), surface, lo.z()), btVector3(lo.x(), surface, hi.z()),
                               btVector3(hi.x(), surface, hi.z())};
        // The indices 0 and 1 only tell the two halves of the patch apart. They repeat for each
        // region and are not keys of the field.
        callback->processTriangle(first, 0, 0);
        callback->processTriangle(second, 0, 1);
    }
    // Bullet reads zero inertia as no response to torque, which suits a surface that does not
    // move.
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    void setLocalScaling(const btVector3& s) override { scaling = s; }
    const btVector3& getLocalScaling() const override { return scaling; }
    const char* getName() const override { return "RbHeightField"; }

private:
    // A plain function, so that it can be passed as the field's visitor; the Bullet callback
    // travels in context. The corners are copied because processTriangle takes a non-const array,
    // and the field's key becomes the triangle index under part 0.
    static void ForwardTriangle(const RbVec3* triangle, int32_t key, void* context) {
        btVector3 corners[3] = {RbToBt(triangle[0]), RbToBt(triangle[1]), RbToBt(triangle[2])};
        static_cast<btTriangleCallback*>(context)->processTriangle(corners, 0, key);
    }

    // Borrowed: this class never frees the field, so it must outlive the shape.
    const RbHeightField* field;
    btVector3 scaling{1, 1, 1};
};

// A compound whose child array lives in memory it is given (an arena's).
class RbFixedCompound : public btCompoundShape {
public:
    // The base starts with no capacity of its own, then its child array is pointed at the given
    // memory, empty. Bullet does not free a buffer handed over this way. Adding more than capacity
    // children would make the array move to memory from Bullet's own allocator.
    RbFixedCompound(bool tree, void* childMemory, int capacity) : btCompoundShape(tree, 0) {
        m_children.initializeFromBuffer(childMemory, 0, capacity);
    }
};

// On the heap Bullet manages the child array itself. In an arena the array is allocated up front,
// so childCount must be the number of children the caller will add.
btCompoundShape* RbNewCompound(RbArena* arena, bool tree, int32_t childCount) {
    if (!arena) {
        return new btCompoundShape(tree, childCount);
    }
    void* children = arena->allocate(sizeof(btCompoundShapeChild) * static_cast<size_t>(childCount),
                                     alignof(btCompoundShapeChild));
    // In an arena a short list goes without the tree: a linear walk over few children is enough,
    // and Bullet would allocate the tree's memory itself, outside the arena.
    return RbNewIn<RbFixedCompound>(arena, tree && childCount > kArenaTreeChildren, children, childCount);
}

namespace {

// A shape goes where the thread's loading system makes its objects (the heap outside a load).
RbShape* NewShape(RbShapeKind kind) {
    // A null arena means the heap, and the shape, its native part and that part's containers all
    // follow the same choice. The result has no Bullet shape yet, so each creator must end in
    // Finish.
    RbArena* arena = RbLoadingArena();
    RbShape* shape = RbNewIn<RbShape>(arena);
    RbPlaceObject(shape, arena);
    shape->native = RbNewIn<RbShapeNative>(arena, RbResourceOf(arena));
    shape->native->kind = kind;
    return shape;
}

// A Bullet part of the shape, made where the shape lives.
template <typename T, typename... Args>
T* NewPart(const RbShape* shape, Args&&... args) {
    // The arena is read from the shape and not asked for again, so a part cannot end up in a
    // different place from its shape.
    return RbNewIn<T>(shape->arena, std::forward<Args>(args)...);
}

// The deleter is told whether the shape lives in an arena, since a part there must not be returned
// to the heap. The order of calls matters: the destructor releases the parts from the last one
// back.
void Own(RbShape* shape, btCollisionShape* part) {
    shape->native->owned.emplace_back(part, RbPartDelete<btCollisionShape>{shape->arena != nullptr});
}

// Must be called last, with the outermost Bullet shape, so that it is the first part destroyed.
// The user pointer leads from a Bullet shape back to its RbShape; an inner part given only to Own
// does not get one here.
RbShape* Finish(RbShape* shape, btCollisionShape* bt) {
    Own(shape, bt);
    shape->native->shape = bt;
    bt->setUserPointer(shape);
    return shape;
}

// Rejects infinities and NaN only; the sign of a component is the caller's concern.
bool ValidVec(const RbVec3& v) { return RbFinite(v.x) && RbFinite(v.y) && RbFinite(v.z); }

}  // namespace

// Gives back the references that CreateTransform and CreateList took, one for each slot, so a
// child listed twice is released twice.
RbShape::~RbShape() {
    for (RbShape* child : native->children) {
        child->RemoveReference();
    }
    // The compound goes before the parts it points at.
    while (!native->owned.empty()) {
        // Popping from the back gives a fixed order that clear() would not promise. A placed
        // capsule owns the capsule and then the compound, so the compound goes first.
        native->owned.pop_back();
    }
    // The mesh shape that used these arrays is gone by now, and the vertex and index vectors they
    // point into still exist until native is deleted on the next line.
    native->meshArrays.reset();
    RbDeleteIn(arena, native);
}

// The test is written as !(radius > 0) so that NaN, which fails every comparison, is refused along
// with zero and negative values.
RbShape* RbShape::CreateSphere(float radius) {
    if (!(radius > 0.0f) || !RbFinite(radius)) {
        RB_ERROR("RbShape::CreateSphere: radius %g is not positive", radius);
        return nullptr;
    }
    RbShape* shape = NewShape(kRbShapeSphere);
    shape->native->radius = radius;
    return Finish(shape, NewPart<btSphereShape>(shape, radius));
}

// Zero extents and a zero radius are accepted, so a flat box is allowed; negative or non-finite
// values are logged and give null.
RbShape* RbShape::CreateBox(const RbVec3& halfExtents, float convexRadius) {
    if (!ValidVec(halfExtents) || halfExtents.x < 0 || halfExtents.y < 0 || halfExtents.z < 0 ||
        !(convexRadius >= 0.0f) || !RbFinite(convexRadius)) {
        RB_ERROR("RbShape::CreateBox: bad extents (%g, %g, %g) or radius %g", halfExtents.x, halfExtents.y,
                 halfExtents.z, convexRadius);
        return nullptr;
    }
    RbShape* shape = NewShape(kRbShapeBox);
    // The stored extents are those of the core, without the radius, and GetHalfExtents answers
    // them so.
    shape->native->halfExtents = halfExtents;
    shape->native->radius = convexRadius;
    // Bullet's box includes its margin: build it at the full size, then make the margin the radius.
    auto* box = NewPart<btBoxShape>(shape, RbToBt(halfExtents) + btVector3(convexRadius, convexRadius, convexRadius));
    // setMargin keeps the outer size and adjusts the core. Extents (1, 2, 3) with radius 0.05 make
    // a box of (1.05, 2.05, 3.05), whose core is then (1, 2, 3) again. Building at the core size
    // instead would shrink the box by the radius.
    box->setMargin(convexRadius);
    return Finish(shape, box);
}

// The points may coincide, which gives a capsule of zero length. The result is a bare capsule when
// Bullet's own placement already fits, else a compound that holds the capsule moved and turned.
RbShape* RbShape::CreateCapsule(const RbVec3& pointA, const RbVec3& pointB, float radius) {
    if (!ValidVec(pointA) || !ValidVec(pointB) || !(radius > 0.0f) || !RbFinite(radius)) {
        RB_ERROR("RbShape::CreateCapsule: bad points or radius %g", radius);
        return nullptr;
    }
    RbShape* shape = NewShape(kRbShapeCapsule);
    shape->native->pointA = pointA;
    shape->native->pointB = pointB;
    shape->native->radius = radius;
    const btVector3 a = RbToBt(pointA), b = RbToBt(pointB);
    const btVector3 axis = b - a;
    const btScalar length = axis.length();
    // Bullet's height is the distance between the two end centres, without the caps, so the length
    // goes in as it is.
    auto* capsule = NewPart<btCapsuleShape>(shape, radius, length);
    const btVector3 centre = (a + b) * 0.5f;
    // The sign of the axis does not matter, because a capsule looks the same turned end over end.
    // Points (0, -1, 0) and (0, 1, 0) need no compound; (0, 0, 0) and (0, 2, 0) are upright too,
    // but their centre (0, 1, 0) still needs one.
    const bool upright = length < SIMD_EPSILON || (std::fabs(axis.x()) < 1e-6f && std::fabs(axis.z()) < 1e-6f);
    if (upright && centre.length2() < 1e-12f) {
        return Finish(shape, capsule);
    }
    // Bullet's capsule lies along y about its centre: place it between the two points.
    btQuaternion rotation = btQuaternion::getIdentity();
    // Coincident points have no direction: they keep the identity rotation, and the division by a
    // zero length is avoided.
    if (length > SIMD_EPSILON) {
        rotation = shortestArcQuat(btVector3(0, 1, 0), axis / length);
    }
    // Owned before the compound that Finish adds, so that it is destroyed after it.
    Own(shape, capsule);
    btCompoundShape* compound = RbNewCompound(shape->arena, false, 1);
    compound->addChildShape(btTransform(rotation, centre), capsule);
    return Finish(shape, compound);
}

// The compound points straight at the child's Bullet shape, so the reference taken here is what
// keeps that shape alive.
RbShape* RbShape::CreateTransform(RbShape* child, const RbMatrix& transform) {
    if (!child) {
        RB_ERROR("RbShape::CreateTransform: no child");
        return nullptr;
    }
    RbShape* shape = NewShape(kRbShapeTransform);
    child->AddReference();
    shape->native->children.push_back(child);
    // Kept beside the compound because CreateList reads it to place the child without this shape's
    // own compound.
    shape->native->childTransform = transform;
    btCompoundShape* compound = RbNewCompound(shape->arena, false, 1);
    compound->addChildShape(RbMatrixToBt(transform), child->native->shape);
    return Finish(shape, compound);
}

RbShape* RbShape::CreateList(RbShape* const* children, const uint32_t* words, int32_t count) {
    if (count <= 0 || !children) {
        RB_ERROR("RbShape::CreateList: %d children", count);
        return nullptr;
    }
    // All children are checked before anything is made or referenced, so a refusal leaves nothing
    // to undo.
    for (int32_t i = 0; i < count; ++i) {
        if (!children[i]) {
            RB_ERROR("RbShape::CreateList: child %d is null", i);
            return nullptr;
        }
    }
    RbShape* shape = NewShape(kRbShapeList);
    shape->native->children.reserve(static_cast<size_t>(count));
    shape->native->words.reserve(static_cast<size_t>(count));
    btCompoundShape* compound = RbNewCompound(shape->arena, true, count);
    for (int32_t i = 0; i < count; ++i) {
        children[i]->AddReference();
        shape->native->children.push_back(children[i]);
        // words runs parallel to children, and a null array means a zero word for each child.
        shape->native->words.push_back(words ? words[i] : 0u);
        // A transform child is placed directly, so the list's child indices stay Bullet's own.
        const RbShapeNative& c = *children[i]->native;
        // The transform's compound is skipped and its single child is added with the stored
        // placement. List entry i is therefore Bullet child i, with no nested level, and
        // SetChildTransform relies on that.
        if (c.kind == kRbShapeTransform) {
            compound->addChildShape(RbMatrixToBt(c.childTransform), c.children[0]->native->shape);
        } else {
            compound->addChildShape(btTransform::getIdentity(), c.shape);
        }
    }
    return Finish(shape, compound);
}

RbShape* RbShape::CreateMesh(const RbVec3* vertices, int32_t vertexCount, const RbMeshTriangle* triangles,
                             int32_t triangleCount) {
    if (!vertices || !triangles || vertexCount <= 0 || triangleCount <= 0) {
        RB_ERROR("RbShape::CreateMesh: %d vertices, %d triangles", vertexCount, triangleCount);
        return nullptr;
    }
    // Each index is tested before the shape exists. With 4 vertices the valid indices are 0 to 3,
    // and a single 4 refuses the whole mesh.
    for (int32_t t = 0; t < triangleCount; ++t) {
        const RbMeshTriangle& tri = triangles[t];
        if (tri.a >= static_cast<uint32_t>(vertexCount) || tri.b >= static_cast<uint32_t>(vertexCount) ||
            tri.c >= static_cast<uint32_t>(vertexCount)) {
            RB_ERROR("RbShape::CreateMesh: triangle %d names a vertex beyond %d", t, vertexCount);
            return nullptr;
        }
    }
    RbShape* shape = NewShape(kRbShapeMesh);
    RbShapeNative& n = *shape->native;
    // The Bullet arrays made below keep raw pointers into the vertex and index vectors, so neither
    // may grow or be reassigned once they are built.
    n.vertices.reserve(static_cast<size_t>(vertexCount) * 3);
    n.indices.reserve(static_cast<size_t>(triangleCount) * 3);
    n.materials.reserve(static_cast<size_t>(triangleCount));
    for (int32_t v = 0; v < vertexCount; ++v) {
        n.vertices.insert(n.vertices.end(), {vertices[v].x, vertices[v].y, vertices[v].z});
    }
    for (int32_t t = 0; t < triangleCount; ++t) {
        n.indices.insert(n.indices.end(), {static_cast<int32_t>(triangles[t].a), static_cast<int32_t>(triangles[t].b),
                                           static_cast<int32_t>(triangles[t].c)});
        // One material per triangle, at the triangle's own index; the length of this vector also
        // serves as the triangle count.
        n.materials.push_back(triangles[t].material);
    }
    // Bullet keeps the mesh's part list and tree in memory of its own.
    n.meshArrays = RbMakePart<btTriangleIndexVertexArray>(shape->arena, triangleCount, n.indices.data(),
                                                          static_cast<int>(3 * sizeof(int32_t)), vertexCount,
                                                          n.vertices.data(), static_cast<int>(3 * sizeof(float)));
    // The constructor builds the tree from the arrays at once, so they must be complete by now.
    // The flag asks for quantized tree nodes, which take less memory.
    return Finish(shape, NewPart<btBvhTriangleMeshShape>(shape, n.meshArrays.get(), true));
}

// The field is kept as a plain pointer, both here and in the Bullet shape, and no reference is
// taken: the caller must keep it alive as long as the shape.
RbShape* RbShape::CreateHeightField(const RbHeightField* field) {
    if (!field) {
        RB_ERROR("RbShape::CreateHeightField: no field");
        return nullptr;
    }
    RbShape* shape = NewShape(kRbShapeHeightField);
    shape->native->field = field;
    return Finish(shape, NewPart<RbHeightFieldBtShape>(shape, field));
}

RbShapeKind RbShape::GetKind() const { return native->kind; }
float RbShape::GetRadius() const { return native->radius; }
RbVec3 RbShape::GetHalfExtents() const { return native->halfExtents; }

void RbShape::GetAabb(const RbMatrix& transform, float tolerance, RbVec3& min, RbVec3& max) const {
    btVector3 lo(0, 0, 0), hi(0, 0, 0);
    if (native->shape) {
        native->shape->getAabb(RbMatrixToBt(transform), lo, hi);
    }
    min = RbVec3{lo.x() - tolerance, lo.y() - tolerance, lo.z() - tolerance};
    max = RbVec3{hi.x() + tolerance, hi.y() + tolerance, hi.z() + tolerance};
}

void RbShape::GetCapsulePoints(RbVec3& a, RbVec3& b) const {
    a = native->pointA;
    b = native->pointB;
}

// An index out of range gives null. No reference is added, so a caller who keeps the child must
// take one.
RbShape* RbShape::GetChild(int32_t index) const {
    if (index < 0 || index >= GetChildCount()) {
        return nullptr;
    }
    return native->children[static_cast<size_t>(index)];
}

int32_t RbShape::GetChildCount() const { return static_cast<int32_t>(native->children.size()); }

// Only lists have words: a transform's child reads as 0 although GetChildCount answers 1.
uint32_t RbShape::GetChildWord(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(native->words.size())) {
        return 0;
    }
    return native->words[static_cast<size_t>(index)];
}

// An index out of range is ignored. The word lives only in this table, so no Bullet state needs
// refreshing.
void RbShape::SetChildWord(int32_t index, uint32_t word) {
    if (index >= 0 && index < static_cast<int32_t>(native->words.size())) {
        native->words[static_cast<size_t>(index)] = word;
    }
}

RbMatrix RbShape::GetChildTransform() const { return native->childTransform; }

// Moves one child of a list, and only when that child is itself a transform shape; anything else
// is refused with nothing changed. The placement is held in three places, the child's stored
// matrix, the child's own compound and this list's compound, which must agree.
bool RbShape::SetChildTransform(int32_t index, const RbMatrix& transform) {
    RbShapeNative& n = *native;
    if (n.kind != kRbShapeList || index < 0 || index >= GetChildCount()) {
        return false;
    }
    RbShapeNative& child = *n.children[static_cast<size_t>(index)]->native;
    if (child.kind != kRbShapeTransform) {
        return false;
    }
    const btTransform placed = RbMatrixToBt(transform);
    child.childTransform = transform;
    // The casts hold because CreateTransform and CreateList both finish with a compound. The
    // child's compound has its one entry at 0, while the list's uses the list index; the last
    // argument makes Bullet recompute the local bounds.
    static_cast<btCompoundShape*>(child.shape)->updateChildTransform(0, placed, true);
    static_cast<btCompoundShape*>(n.shape)->updateChildTransform(index, placed, true);
    return true;
}
int32_t RbShape::GetTriangleCount() const { return static_cast<int32_t>(native->materials.size()); }

// Gives 0 for an index out of range or a shape without triangles, which a caller cannot tell from
// a stored 0.
uint32_t RbShape::GetTriangleMaterial(int32_t triangle) const {
    if (triangle < 0 || triangle >= GetTriangleCount()) {
        return 0;
    }
    return native->materials[static_cast<size_t>(triangle)];
}

// Triangle t owns indices 3t to 3t+2, and vertex v owns floats 3v to 3v+2: triangle 2 reads
// indices 6, 7 and 8, and a vertex 5 found there reads floats 15, 16 and 17. On false the corners
// are left untouched.
bool RbShape::GetTriangle(int32_t triangle, RbVec3 corners[3]) const {
    if (triangle < 0 || triangle >= GetTriangleCount()) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const size_t v = static_cast<size_t>(native->indices[static_cast<size_t>(triangle) * 3 + static_cast<size_t>(i)]);
        corners[i] = RbVec3{native->vertices[v * 3], native->vertices[v * 3 + 1], native->vertices[v * 3 + 2]};
    }
    return true;
}

const RbHeightField* RbShape::GetHeightField() const { return native->field; }

namespace {

// The opposite of ForwardTriangle: it lets a plain visitor receive Bullet's triangles. The part
// number is dropped and the triangle index becomes the key.
class VisitorCallback : public btTriangleCallback {
public:
    VisitorCallback(RbHeightField::TriangleVisitor v, void* c) : visit(v), context(c) {}
    void processTriangle(btVector3* triangle, int, int index) override {
        const RbVec3 corners[3] = {RbFromBt(triangle[0]), RbFromBt(triangle[1]), RbFromBt(triangle[2])};
        visit(corners, index, context);
    }
    RbHeightField::TriangleVisitor visit;
    void* context;
};

}  // namespace

// The region is in the shape's own space, and the visitor runs before this returns. Only meshes
// and height fields with their own triangles report anything; the flat patches made for Bullet are
// not shown here.
void RbShape::ProcessTriangles(const RbVec3& min, const RbVec3& max, RbHeightField::TriangleVisitor visit,
                               void* context) const {
    if (!visit) {
        return;
    }
    if (native->kind == kRbShapeMesh) {
        VisitorCallback callback(visit, context);
        static_cast<const btConcaveShape*>(native->shape)->processAllTriangles(&callback, RbToBt(min), RbToBt(max));
    } else if (native->kind == kRbShapeHeightField && native->field->HasTriangles()) {
        native->field->ProcessTriangles(min, max, visit, context);
    }
}

// Null answers false. A transform, a list and a capsule that needed placing are compounds to
// Bullet, so they answer false even when the shape inside is convex.
bool RbShapeIsConvex(const RbShape* shape) { return shape && shape->native->shape->isConvex(); }
