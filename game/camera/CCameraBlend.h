#pragma once
// The blend camera: carries the view from one camera to the next over a blend time. It updates the
// camera it leaves (a snapshot) and the camera it goes to, mixes their views or flies along splines
// (key arrays, a scenaric path, or a two-key move between the two cameras) with a choice of easing,
// and once its progress reaches 1 makes the destination current itself.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "qvMath/CQuatSpline.h"
#include "qvMath/CSpline.h"

struct SCPath;

constexpr int32_t kBlendModeCount = 10;
constexpr int32_t kBlendSplineKeys = 16;   // keys reserved in each spline at activation
constexpr float kBlendEaseInExponent = 4.0f;   // mode 7
constexpr float kBlendEaseOutExponent = 4.0f;  // mode 8

// One key of the mode-3 arrays: a time in 0..1 and a world position.
struct CameraBlendKey {
    float time = 0.0f;
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
};

// Mode 9's driver: started with the blend, evaluated at each progress, then applied to the camera.
class CameraBlendController {
public:
    virtual ~CameraBlendController() = default;
    virtual void Start(class CCameraBlend& camera) = 0;
    virtual void Evaluate(float progress) = 0;
    virtual void Apply(class CCameraBlend& camera) = 0;
};

class CCameraBlend : public CCameraBase {
public:
    using DoneFunction = void (*)(intptr_t first, intptr_t second);

    // Activates the destination, reserves the splines, progress 0.
    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    // Gives the splines back.
    void Deactivate() override;

    void StartBlend(int32_t mode, float time);
    void SetDoneCallback(DoneFunction callback, intptr_t first, intptr_t second);
    bool IsBlending() const { return Source && Destination && Progress < 1.0f; }
    void Finish() { Progress = 1.0f; }

    // The easing of a mode at progress p (0..1).
    static float Ease(int32_t mode, float p);

    bool ReverseProgress = false;
    const CameraBlendKey* EyeKeys = nullptr;
    const CameraBlendKey* TargetKeys = nullptr;
    int32_t EyeKeyCount = 0;
    int32_t TargetKeyCount = 0;
    bool SwapYZ = false;
    const SCPath* PathData = nullptr;
    CCameraBase* Source = nullptr;
    CCameraBase* Destination = nullptr;
    int32_t Mode = 0;
    float BlendTime = 0.0f;
    float Progress = 0.0f;
    CSpline EyeSpline;
    CSpline TargetSpline;
    CQuatSpline RotationSpline;
    bool ExternalProgress = false;
    DoneFunction DoneCallback = nullptr;
    intptr_t DoneFirst = 0;
    intptr_t DoneSecond = 0;
    CameraBlendController* CustomController = nullptr;

private:
    void PrepareKeyArrays();
    void PreparePath();
    void PrepareTwoKeys();
    void Pose(float e);
    void HandOver();
    // Fills a position spline from n values; false when it cannot be built (fewer than two keys).
    static bool FillSpline(CSpline& spline, int32_t n, const float* times, const qvMathVec* values, float tension,
                           float continuity, float bias);
    bool emptyPath = false;  // a path of no length: the blend ends at once
    bool positionsReady = false;
    bool targetsReady = false;
    bool rotationsReady = false;
    qvMathVec firstEye{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec firstTarget{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathQuat firstRotation;
};
