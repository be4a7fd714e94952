#pragma once
// Scenes and cameras. A camera scene is one pass of the frame: seen through a camera, into up to four
// render targets (the back buffer without), over a viewport that it may clear, drawing the lists of its
// list set (batches, instances, hierarchies, material objects, instance arrays) and carrying its own
// render objects. Scenes are entries of the scene list (qvRenderSceneList); copies of a scene share
// its list set. Cameras hold the view matrix, its inverse (the camera frame) and the field of view.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderClipVolume.h"
#include "qvRender/qvRenderObjectList.h"

class qvRenderBatch;
class qvRenderInstance;
class qvRenderInstanceNode;
class qvRenderTarget;
struct qvRenderListSet;
struct qvRenderViewportClear;

constexpr int32_t kRenderSceneNameSize = 16;   // 15 characters and the terminating zero
constexpr int32_t kRenderSceneTargets = 4;
constexpr uint32_t kRenderSceneMirror = 0x1;   // flags: cull modes of its instances reversed
constexpr uint32_t kRenderSceneCopySource = 0x10;  // flags: each target's source texture copied in when bound
// flags: once the scene is drawn, each bound target that draws into a surface of its own (a multisampled
// one) copies it into its texture, for the passes and the screens that read that texture later. The
// scene's flags are also its pass's (kRenderPass*, qvRenderMaterialBinding.h): this bit is none of theirs.
constexpr uint32_t kRenderSceneResolve = 0x200;
constexpr uint64_t kRenderAllLayers = ~0ull;

// The head of every entry of the scene list.
enum qvRenderSceneKind : uint32_t {
    kRenderSceneCamera = 0,
    kRenderSceneEffectGraph = 1,
};
struct qvRenderSceneEntry {
    uint32_t kind = kRenderSceneCamera;
    uint8_t enabled = 1;
};

constexpr float kRenderCameraFov = 0.785398f;      // pi / 4
constexpr float kRenderCameraAspect = 4.0f / 3.0f;
constexpr float kRenderCameraFar = 1000.0f;
constexpr float kRenderCameraNear = 1.0f;          // the clip volume's near plane: the view's

class qvRenderCamera {
public:
    qvRenderCamera();
    // The vertical field of view and the aspect (width / height): the half-angle figures follow.
    void SetProjection(float fov, float aspect);
    // The frame from the eye and the direction (qvRenderFrameFromDirection) and the view as its inverse.
    void LookAt(const qvMathVec& eye, const qvMathVec& direction, const qvMathVec* up = nullptr);
    void SetFromEyeTarget(const qvMathVec& eye, const qvMathVec& target, const qvMathVec* up = nullptr);
    // A sphere in world space against the camera's clip volume: 0 outside, 1 inside, 2 crossing.
    int32_t TestSphere(const qvMathVec& centre, float radius) const;
    const qvMathVec& Position() const { return frame.row[3]; }

    float fov = kRenderCameraFov;
    float aspect = kRenderCameraAspect;
    float cosHalf = 0.0f;
    float sinHalf = 0.0f;
    float tanHalf = 0.0f;
    qvMathMatrix view;
    qvMathMatrix frame;  // the view's inverse; row 3 is the camera position
    float farPlane = kRenderCameraFar;
    float inverseAspect = 0.75f;
    qvRenderClipVolume volume;  // in view space with z turned to look along +z
};

// The frame of a camera at `position` looking along `direction`: z = -direction, x = up x z, y = z x x,
// all normalised (up defaults to +y); rows x, y, z and the position. Nothing when an argument is null.
void qvRenderFrameFromDirection(qvMathMatrix* out, const qvMathVec* position, const qvMathVec* direction,
                                const qvMathVec* up);
void qvRenderFrameLookAt(qvMathMatrix* out, const qvMathVec* position, const qvMathVec* target,
                         const qvMathVec* up);

constexpr float kRenderViewNear = 1.0f;
constexpr float kRenderViewFar = 5000.0f;

// What a camera scene is seen with: depth range, the camera, the size of an orthographic view.
class qvRenderView {
public:
    void Init();  // near 1, far 5000, identity
    // Stores near and far with their depth terms f/(n-f), n*f/(n-f), 1/(n-f), -n/(n-f), then rebuilds
    // the projection. Nothing (logged) when near equals far.
    void SetNearFar(float nearValue, float farValue);
    // The projection matrix from the depth range and the camera's field of view and aspect (identity
    // scale without a camera), depth 0 to 1 looking along -z.
    void UpdateProjection();
    // A sphere whose centre is in view space: 0 outside, 1 inside, 2 crossing.
    int32_t TestSphere(const qvMathVec& centre, float radius) const;
    // Plane `index` (0..5) of a projection or view-projection matrix, not normalised; other indices
    // write nothing.
    static void GetPlane(int32_t index, const qvMathMatrix& m, qvMathVec* out);

    float nearDistance = kRenderViewNear;
    float farDistance = kRenderViewFar;
    float depthTerms[4] = {};
    const qvRenderCamera* camera = nullptr;
    float width = 1.0f;
    float height = 1.0f;
    uint8_t orthographic = 0;
    qvMathMatrix matrix;
};

// The fog a scene is drawn with: a mode (0 none, 3 linear), a colour, start, end and a last word.
constexpr uint32_t kRenderFogNone = 0;
constexpr uint32_t kRenderFogLinear = 3;
struct qvRenderFog {
    uint32_t mode = kRenderFogNone;
    float colour[3] = {};
    float start = 0.0f;
    float end = 0.0f;
    float last = 0.0f;
};

class qvRenderScene : public qvRenderSceneEntry {
public:
    qvRenderScene();
    // Fresh or copied set-up, then the scene enters the scene list: at the tail or the head, or right
    // after `follow` when given (a copy of it). False (logged) when no list set or node is left.
    bool Setup(qvRenderCamera* camera, qvRenderViewportClear* viewport, qvRenderTarget* const* targets,
               uint32_t flags, const char* name, uint32_t unused, bool atTail, qvRenderScene* follow);
    // Removes every object, gives the list set back, leaves the scene list.
    void Destroy();
    void InitView() { view.Init(); }
    bool AddObject(qvRenderSceneObject* object) { return objects.Add(object); }
    // Draws the lists of `source` from now on: its list set gains a user and this scene's own loses one
    // (an unused set goes back to the pool). Sharing the set already held changes nothing.
    bool ShareObjectList(qvRenderScene& source);

    // What game code draws through the scene. Persistent lists keep their items until removed; the
    // per-frame ones are emptied after every frame. Each kind is appended under its own mutex.
    bool AddBatch(qvRenderBatch* batch, bool perFrame);
    // The batch goes to the head of its list: drawn before the batches already there.
    bool AddBatchFront(qvRenderBatch* batch, bool perFrame);
    bool AddInstance(qvRenderInstance* instance, bool perFrame);
    bool AddHierarchy(qvRenderInstanceNode* root, bool perFrame);
    bool AddMaterialObject(qvRenderInstance* instance, const uint8_t* material);
    bool AddInstanceArray(qvRenderInstance* const* instances, uint32_t count);
    // One entry of the batch from the persistent list, or from this frame's list when perFrame.
    bool RemoveBatch(qvRenderBatch* batch, bool perFrame = false);
    bool RemoveInstance(qvRenderInstance* instance);
    bool RemoveHierarchy(qvRenderInstanceNode* root);

    char name[kRenderSceneNameSize] = {};
    qvRenderCamera* camera = nullptr;
    qvRenderViewportClear* viewport = nullptr;
    qvRenderTarget* const* targets = nullptr;
    uint32_t flags = 0;
    uint32_t word = 0;  // screen word: non-zero draws in screen units (qvRender2D.h), without the camera's view
    qvRenderView view;
    qvRenderCamera* cameraCopy = nullptr;
    uint8_t byte = 0;
    uint8_t passBytes[2] = {0, 0};  // set by the pass that owns the scene
    qvRenderFog fog;
    uint64_t layerMask = kRenderAllLayers;
    qvRenderListSet* listSet = nullptr;
    qvRenderObjectList objects;

private:
    void SetName(const char* text);
    bool SetupFresh(qvRenderCamera* camera, qvRenderViewportClear* viewport, qvRenderTarget* const* targets,
                    uint32_t flags, const char* name);
    void SetupCopy(qvRenderScene& other, const char* name);
    void ReleaseListSet();
};
