/*
 * Builds the matrices scenes are seen with, tests spheres against what is visible, and ties each
 * scene to the lists it draws. Setup takes a list set from the scene list or shares that of the
 * scene it follows, then enters the scene list; while a scene holds no set, adding an item is
 * refused. Adds and removals work on the lists of the set under a mutex for the item kind.
 * Reference counts on the sets decide when one can be taken again.
 */
#include "qvRender/qvRenderScene.h"

#include <cmath>
#include <cstdio>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysLog.h"

namespace {

const char kAnonymousScene[] = "Scn-Anonymous";

// Outside 0, inside 1, crossing 2 of a sphere against the planes present in a clip volume.
int32_t SphereAgainstVolume(const qvRenderClipVolume& volume, const qvMathVec& p, float radius) {
    int32_t result = 1;
    for (int32_t i = 0; i < kRenderClipPlanes; ++i) {
        if (!(volume.mask & (1u << i))) {
            continue;
        }
        const qvMathVec& n = volume.planes[i];
        const float d = n.x * p.x + n.y * p.y + n.z * p.z + n.w;
        // The planes face inward and need unit normals, as d is compared with the radius. With
        // radius 2, d = -3 is outside at once and d = 1 marks a crossing, but the loop goes on
        // because a later plane can still reject the sphere.
        if (d < -radius) {
            return 0;
        }
        if (d < radius) {
            result = 2;
        }
    }
    return result;
}

}  // namespace

qvRenderCamera::qvRenderCamera() {
    qvMathMat44Identity(view);
    qvMathMat44Identity(frame);
    SetProjection(kRenderCameraFov, kRenderCameraAspect);
}

// The angle is in radians; the default pi / 4 gives a tanHalf of about 0.414. The volume takes
// farPlane as it is now, so a change of farPlane needs another call, and a view that uses this
// camera needs UpdateProjection to pick up the new figures.
void qvRenderCamera::SetProjection(float fieldOfView, float widthOverHeight) {
    fov = fieldOfView;
    aspect = widthOverHeight;
    cosHalf = std::cos(fov * 0.5f);
    sinHalf = std::sin(fov * 0.5f);
    tanHalf = std::tan(fov * 0.5f);
    inverseAspect = 1.0f / aspect;
    volume.BuildPerspective(kRenderCameraNear, farPlane, fov * 0.5f, aspect);
}

void qvRenderCamera::LookAt(const qvMathVec& eye, const qvMathVec& direction, const qvMathVec* up) {
    qvRenderFrameFromDirection(&frame, &eye, &direction, up);
    // This inverse holds only for perpendicular unit axes, which qvRenderFrameFromDirection
    // builds.
    qvMathMatrixInverseOrthonormal(frame, view);
}

void qvRenderCamera::SetFromEyeTarget(const qvMathVec& eye, const qvMathVec& target, const qvMathVec* up) {
    LookAt(eye, qvMathVec3Sub(target, eye), up);
}

// The camera looks along -z of its view; the volume looks along +z.
int32_t qvRenderCamera::TestSphere(const qvMathVec& centre, float radius) const {
    qvMathVec p = qvMathMat44TransformPoint(centre, view);
    p.z = -p.z;
    return SphereAgainstVolume(volume, p, radius);
}

void qvRenderFrameFromDirection(qvMathMatrix* out, const qvMathVec* position, const qvMathVec* direction,
                                const qvMathVec* up) {
    if (!out || !position || !direction) {
        return;
    }
    const qvMathVec upAxis = up ? *up : qvMathVecAxisY;
    // y is worked out again from z and x, so an up that leans towards the direction still gives
    // perpendicular axes; up must not be parallel to the direction, where the cross product
    // vanishes. Looking along (0, 0, -1) with the default up gives x = (1, 0, 0) and y = (0, 1,
    // 0).
    const qvMathVec z = qvMathVecNormalize(qvMathVec3Negate(*direction));
    const qvMathVec x = qvMathVecNormalize(qvMathVec3Cross(upAxis, z));
    const qvMathVec y = qvMathVecNormalize(qvMathVec3Cross(z, x));
    qvMathMat44SetRows(*out, x, y, z, qvMathVec{position->x, position->y, position->z, 1.0f});
}

void qvRenderFrameLookAt(qvMathMatrix* out, const qvMathVec* position, const qvMathVec* target, const qvMathVec* up) {
    if (!position || !target) {
        return;
    }
    const qvMathVec direction = qvMathVec3Sub(*target, *position);
    qvRenderFrameFromDirection(out, position, &direction, up);
}

// The camera, size and depth terms are left alone; the matrix stays identity until SetNearFar or
// UpdateProjection runs.
void qvRenderView::Init() {
    nearDistance = kRenderViewNear;
    farDistance = kRenderViewFar;
    qvMathMat44Identity(matrix);
}

void qvRenderView::SetNearFar(float nearValue, float farValue) {
    QV_GUARD_VOID(qvRenderGetLibrary(), nearValue != farValue, "qvRenderView::SetNearFar: near and far are both %g",
                  static_cast<double>(nearValue));
    nearDistance = nearValue;
    farDistance = farValue;
    const float span = nearValue - farValue;
    depthTerms[0] = farValue / span;
    depthTerms[1] = nearValue * farValue / span;
    depthTerms[2] = 1.0f / span;
    depthTerms[3] = -nearValue / span;
    UpdateProjection();
}

void qvRenderView::UpdateProjection() {
    const float span = nearDistance - farDistance;
    // The distances are public and can be made equal without SetNearFar; the last matrix is then
    // kept and nothing is divided by zero.
    if (span == 0.0f) {
        return;
    }
    qvMathMatrix m{};
    const float yScale = camera && camera->tanHalf > 0.0f ? 1.0f / camera->tanHalf : 1.0f;
    m[0][0] = yScale * (camera ? camera->inverseAspect : 1.0f);
    m[1][1] = yScale;
    m[2][2] = farDistance / span;
    // Vectors are rows here, so this puts -z in w. After the division by w a point at z = -near
    // has depth 0 and one at z = -far has depth 1.
    m[2][3] = -1.0f;
    m[3][2] = nearDistance * farDistance / span;
    matrix = m;
}

int32_t qvRenderView::TestSphere(const qvMathVec& c, float r) const {
    if (orthographic) {
        const float w = width * 0.5f;
        const float h = height * 0.5f;
        if (c.x + r < -w || c.y + r < -h || c.x - r > w || c.y - r > h) {
            return 0;
        }
        return (c.x + r > w || c.y + r > h || c.x - r < -w || c.y - r < -h) ? 2 : 1;
    }
    const float depth = -c.z;
    if (depth + r < nearDistance || depth - r > farDistance || !camera) {
        return 0;
    }
    const float k = camera->inverseAspect;
    const float a = std::fabs(c.x) * k;
    const float b = std::fabs(c.y) * k;
    const float d = std::fabs(c.z);
    const float e1 = camera->cosHalf * b - camera->sinHalf * d;
    const float e2 = camera->cosHalf * a - camera->sinHalf * d;
    if (camera->tanHalf * d > a && camera->tanHalf * d > b) {
        return (std::fabs(e1) > r && std::fabs(e2) > r) ? 1 : 2;
    }
    return (e2 > r || e1 > r) ? 0 : 2;
}

void qvRenderView::GetPlane(int32_t index, const qvMathMatrix& m, qvMathVec* out) {
    if (!out || index < 0 || index > 5) {
        return;
    }
    // With row vectors each clip coordinate is the dot product with one column, so -w <= x <= w
    // turns into c3 + c0 >= 0 and c3 - c0 >= 0, and points inside give positive values. Depth
    // starts at 0 instead of -w, so plane 4 is column 2 alone.
    auto column = [&m](int j) { return qvMathVec{m[0][j], m[1][j], m[2][j], m[3][j]}; };
    const qvMathVec c3 = column(3);
    switch (index) {
    case 0: *out = qvMathVec4Add(c3, column(0)); break;
    case 1: *out = qvMathVec4Sub(c3, column(0)); break;
    case 2: *out = qvMathVec4Add(c3, column(1)); break;
    case 3: *out = qvMathVec4Sub(c3, column(1)); break;
    case 4: *out = column(2); break;
    default: *out = qvMathVec4Sub(c3, column(2)); break;
    }
}

qvRenderScene::qvRenderScene() { view.Init(); }

void qvRenderScene::SetName(const char* text) {
    snprintf(name, sizeof name, "%s", text);
}

// The view, fog, layer mask and objects are not touched, so what was set on them before Setup
// stays.
bool qvRenderScene::SetupFresh(qvRenderCamera* sceneCamera, qvRenderViewportClear* record,
                               qvRenderTarget* const* sceneTargets, uint32_t sceneFlags, const char* sceneName) {
    SetName(sceneName ? sceneName : kAnonymousScene);
    camera = sceneCamera;
    cameraCopy = sceneCamera;
    viewport = record;
    targets = sceneTargets;
    flags = sceneFlags;
    word = 0;
    byte = 0;
    qvRenderSceneList& sceneList = qvRenderGetSceneList();
    listSet = sceneList.TakeListSet();
    QV_GUARD_RET(qvRenderGetLibrary(), listSet != nullptr, false,
                 "qvRenderScene::Setup \"%s\": every list set (%u) is in use", name, sceneList.listSetCount);
    // TakeListSet picks a set without references and does not count one itself, so the set must be
    // counted before anything else takes one. Binding then starts its lists empty.
    ++listSet->references;
    sceneList.BindListSet(*listSet);
    return true;
}

// The copy uses the same lists, not a duplicate of them: an item added through one scene is in the
// lists of both. The view and fog are not copied.
void qvRenderScene::SetupCopy(qvRenderScene& other, const char* sceneName) {
    SetName(sceneName ? sceneName : other.name);
    camera = other.camera;
    cameraCopy = other.cameraCopy;
    viewport = other.viewport;
    targets = other.targets;
    flags = other.flags;
    word = other.word;
    if (word != 0) {
        other.byte = 1;
    }
    ReleaseListSet();
    listSet = other.listSet;
    if (listSet) {
        ++listSet->references;
    }
}

// Nodes still in the lists stay there when the count reaches zero: Destroy empties them
// beforehand, and otherwise TakeListSet does so when the set is taken again.
void qvRenderScene::ReleaseListSet() {
    if (listSet && listSet->references > 0) {
        --listSet->references;
    }
    listSet = nullptr;
}

bool qvRenderScene::Setup(qvRenderCamera* sceneCamera, qvRenderViewportClear* record,
                          qvRenderTarget* const* sceneTargets, uint32_t sceneFlags, const char* sceneName, uint32_t,
                          bool atTail, qvRenderScene* follow) {
    qvRenderSceneList& sceneList = qvRenderGetSceneList();
    if (!follow) {
        return SetupFresh(sceneCamera, record, sceneTargets, sceneFlags, sceneName) && sceneList.AddScene(this, atTail);
    }
    SetupCopy(*follow, sceneName);
    // Flags are added to the copied ones, so a follower cannot switch one off here: 0x1 with 0x10
    // gives 0x11. Null arguments keep the copied values, and cameraCopy stays that of the followed
    // scene even with a new camera.
    flags |= sceneFlags;
    camera = sceneCamera ? sceneCamera : camera;
    viewport = record ? record : viewport;
    targets = sceneTargets ? sceneTargets : targets;
    return sceneList.AddSceneAfter(this, follow);
}

bool qvRenderScene::ShareObjectList(qvRenderScene& source) {
    QV_GUARD_RET(qvRenderGetLibrary(), source.listSet != nullptr, false,
                 "qvRenderScene::ShareObjectList: \"%s\" has no list to share", source.name);
    if (source.listSet == listSet) {
        return true;
    }
    ++source.listSet->references;
    ReleaseListSet();
    listSet = source.listSet;
    return true;
}

// The persistent lists are emptied when the list set goes: the scenes that share it keep theirs.
void qvRenderScene::Destroy() {
    objects.RemoveAll();
    qvRenderSceneList& sceneList = qvRenderGetSceneList();
    // Tested before ReleaseListSet, which drops the pointer. Clearing the lists here gives their
    // nodes back to pools that other scenes draw from.
    if (listSet && listSet->references == 1) {
        for (qvRenderNodeList& list : listSet->lists) {
            list.Clear();
        }
    }
    ReleaseListSet();
    sceneList.RemoveScene(this);
    name[0] = '\0';
    camera = cameraCopy = nullptr;
    viewport = nullptr;
    targets = nullptr;
    flags = 0;
}

namespace {

// The mutex belongs to the item kind and not to the scene, because the lists of every set take
// their nodes from the same pools. The persistent and per-frame lists of a kind share one pool,
// and so one mutex.
bool AppendTo(qvRenderListSet* set, int32_t list, qvRenderListMutex mutex, void* item, uintptr_t extra) {
    QV_GUARD_RET(qvRenderGetLibrary(), set != nullptr && item != nullptr, false,
                 "qvRenderScene: an item for a scene that is not set up");
    qvSysMutexLock lock(qvRenderGetListMutex(mutex));
    return set->lists[list].Append(item, extra);
}

bool PrependTo(qvRenderListSet* set, int32_t list, qvRenderListMutex mutex, void* item) {
    QV_GUARD_RET(qvRenderGetLibrary(), set != nullptr && item != nullptr, false,
                 "qvRenderScene: an item for a scene that is not set up");
    qvSysMutexLock lock(qvRenderGetListMutex(mutex));
    return set->lists[list].Prepend(item, 0);
}

bool RemoveFrom(qvRenderListSet* set, int32_t list, qvRenderListMutex mutex, const void* item) {
    if (!set) {
        return false;
    }
    qvSysMutexLock lock(qvRenderGetListMutex(mutex));
    return set->lists[list].Remove(item);
}

}  // namespace

// Nothing looks for duplicates: a batch added twice is listed twice, and RemoveBatch takes out the
// entry nearest the head.
bool qvRenderScene::AddBatch(qvRenderBatch* batch, bool perFrame) {
    return AppendTo(listSet, perFrame ? kRenderListFrameBatches : kRenderListBatches, kRenderMutexBatches, batch, 0);
}

bool qvRenderScene::AddBatchFront(qvRenderBatch* batch, bool perFrame) {
    return PrependTo(listSet, perFrame ? kRenderListFrameBatches : kRenderListBatches, kRenderMutexBatches, batch);
}

bool qvRenderScene::AddInstance(qvRenderInstance* instance, bool perFrame) {
    return AppendTo(listSet, perFrame ? kRenderListFrameInstances : kRenderListInstances, kRenderMutexInstances,
                    instance, 0);
}

bool qvRenderScene::AddHierarchy(qvRenderInstanceNode* root, bool perFrame) {
    return AppendTo(listSet, perFrame ? kRenderListFrameHierarchies : kRenderListHierarchies,
                    kRenderMutexHierarchies, root, 0);
}

bool qvRenderScene::AddMaterialObject(qvRenderInstance* instance, const uint8_t* material) {
    return AppendTo(listSet, kRenderListMaterialObjects, kRenderMutexMaterialObjects, instance,
                    reinterpret_cast<uintptr_t>(material));
}

// The array's address and count are stored, not its elements, so the array must stay in place
// until the frame has been drawn.
bool qvRenderScene::AddInstanceArray(qvRenderInstance* const* instances, uint32_t count) {
    return AppendTo(listSet, kRenderListInstanceArrays, kRenderMutexInstanceArrays,
                    const_cast<qvRenderInstance**>(instances), count);
}

bool qvRenderScene::RemoveBatch(qvRenderBatch* batch, bool perFrame) {
    return RemoveFrom(listSet, perFrame ? kRenderListFrameBatches : kRenderListBatches, kRenderMutexBatches, batch);
}

// Only the persistent list is searched; an instance added per frame goes when ClearFrameLists
// empties its list.
bool qvRenderScene::RemoveInstance(qvRenderInstance* instance) {
    return RemoveFrom(listSet, kRenderListInstances, kRenderMutexInstances, instance);
}

bool qvRenderScene::RemoveHierarchy(qvRenderInstanceNode* root) {
    return RemoveFrom(listSet, kRenderListHierarchies, kRenderMutexHierarchies, root);
}
