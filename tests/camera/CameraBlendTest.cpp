// The blend camera: its easing curves, its end and hand-over, its restarts and its paths.

#include <cmath>

#include "camera/CameraTestSupport.h"
#include "data/SCPath.h"

namespace {

// A camera that counts its activations and stands where the test puts it.
class CountingCamera : public CCameraBase {
public:
    // The base call keeps the real activation; the count lets a test tell the activation at a
    // hand-over from earlier ones.
    void Activate() override {
        CCameraBase::Activate();
        ++activations;
    }
    int activations = 0;
};

// Both points are set before LookAtTarget, so that the view is made from the new pair.
void Place(CCameraBase& camera, const qvMathVec& eye, const qvMathVec& target) {
    camera.SetEye(eye);
    camera.SetTarget(target);
    camera.LookAtTarget();
}

}  // namespace

class CameraBlendTest : public CameraTest {
protected:
    // The two cameras stand 10 apart in x, look the same way along minus z, and differ in fov. A
    // half-way mix is therefore easy to check: x 5 and fov 0.75.
    void SetUp() override {
        CameraTest::SetUp();
        Place(from, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, qvMathVec{0.0f, 0.0f, -10.0f, 1.0f});
        Place(to, qvMathVec{10.0f, 0.0f, 0.0f, 1.0f}, qvMathVec{10.0f, 0.0f, -10.0f, 1.0f});
        to.fov = 1.0f;
        from.fov = 0.5f;
        GSCamera& s = GetCameraService();
        // Makes the source current at once, so the next SetCamera with a blend mode starts from
        // it.
        s.SetCamera(&from, 0, 1.0f);
    }
    CountingCamera from;
    CountingCamera to;
};

TEST_F(CameraBlendTest, EasingCurvesOfTheModes) {
    constexpr float kPi = 3.14159265f;
    struct Case {
        int32_t mode;
        float p;
        float e;
    };
    // Mode 2 is a cosine ease: at 0.25 it gives (1 - 0.7071) / 2, about 0.146. Modes 7 and 8
    // mirror each other, their values at 0.5 adding up to 1, and mode 9 returns the progress
    // unchanged.
    const Case cases[] = {
        {0, 0.25f, 0.25f}, {1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 0.25f, (1.0f - std::cos(kPi * 0.25f)) / 2.0f},
        {3, 0.7f, 0.7f}, {4, 0.7f, 0.7f}, {5, 0.7f, 0.7f}, {6, 0.5f, 0.5f},
        {7, 0.5f, 0.0096074f}, {8, 0.5f, 0.9903926f}, {7, 1.0f, 1.0f}, {8, 0.0f, 0.0f}, {9, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CCameraBlend::Ease(c.mode, c.p), c.e, 1e-5f) << "mode " << c.mode << " p " << c.p;
    }
}

TEST_F(CameraBlendTest, OneSecondBlendEndsOnTheTenthStepAndHandsOver) {
    GSCamera& s = GetCameraService();
    s.SetCamera(&to, 2, 1.0f);
    ASSERT_EQ(s.CurrentCamera, &s.BlendCamera);
    EXPECT_EQ(s.PreviousCamera, &from);
    // Read after the blend has started, so that only activations during the steps are counted; the
    // hand-over must add exactly one.
    const int activationsAtStart = to.activations;
    for (int step = 1; step <= 10; ++step) {
        s.Step(0.1f, 0.0f, 0);
        if (step < 10) {
            ASSERT_EQ(s.CurrentCamera, &s.BlendCamera) << step;
            // Halfway the eased mix stands halfway.
            if (step == 5) {
                EXPECT_NEAR(s.BlendCamera.Eye.x, 5.0f, 1e-3f);
                EXPECT_NEAR(s.BlendCamera.fov, 0.75f, 1e-4f);
            }
        }
    }
    EXPECT_EQ(s.CurrentCamera, &to);
    EXPECT_EQ(s.PreviousCamera, &s.BlendCamera);
    EXPECT_EQ(to.activations, activationsAtStart + 1);
    EXPECT_TRUE(to.ResetPending || s.CameraChanged);
}

TEST_F(CameraBlendTest, ForcedUpdatesRestartSomeModesAndExternalProgressStopsTheClock) {
    GSCamera& s = GetCameraService();
    struct Case {
        int32_t mode;
        bool restarts;
    };
    // Modes 2, 6 and 7 keep their progress through a forced update, the others begin again.
    const Case cases[] = {{1, true}, {2, false}, {3, true}, {4, true}, {5, true}, {6, false}, {7, false}};
    // Mode 4 flies a path of two seconds: a path of no length would end it at once.
    SCPathPositionKey keys[2];
    keys[0].position = qvVec3{0.0f, 1.0f, 0.0f};
    keys[1].time = 2.0f;
    keys[1].position = qvVec3{10.0f, 1.0f, 0.0f};
    SCPath path;
    path.duration = 2.0f;
    path.positionKeyCount = 2;
    path.positionKeys = keys;
    s.BlendCamera.PathData = &path;
    for (const Case& c : cases) {
        // Puts the source back as the current camera, so each mode starts a new blend and not one
        // from the last case's state.
        s.SetCamera(&from, 0, 1.0f);
        s.SetCamera(&to, c.mode, 1.0f);
        CCameraBlend& blend = s.BlendCamera;
        blend.Update(false, 0.5f, 0);
        ASSERT_NEAR(blend.Progress, 0.5f, 1e-6f) << c.mode;
        // The forced update also brings 0.1 of a second: a mode that goes on reaches 0.5 + 0.1 =
        // 0.6, while one that restarts stands at 0 and does not count that time.
        blend.Update(true, 0.1f, 1);
        EXPECT_NEAR(blend.Progress, c.restarts ? 0.0f : 0.6f, 1e-6f) << c.mode;
    }
    // The path is a local of this test but the blend camera belongs to the service, so the pointer
    // must not outlive it.
    s.BlendCamera.PathData = nullptr;
    s.SetCamera(&from, 0, 1.0f);
    s.SetCamera(&to, 1, 1.0f);
    s.BlendCamera.ExternalProgress = true;
    s.BlendCamera.Progress = 0.25f;
    // Two seconds of steps, twice the blend's length, neither move the progress nor end the blend
    // while it is set from outside.
    for (int i = 0; i < 20; ++i) {
        s.Step(0.1f, 0.0f, 0);
    }
    EXPECT_EQ(s.CurrentCamera, &s.BlendCamera);
    EXPECT_FLOAT_EQ(s.BlendCamera.Progress, 0.25f);
}

TEST_F(CameraBlendTest, ABlendOfNoTimeAndAPathOfNoLengthEndAtOnce) {
    GSCamera& s = GetCameraService();
    // With a length of 0 the first step must finish the blend, however short that step is.
    s.SetCamera(&to, 2, 0.0f);
    s.Step(0.01f, 0.0f, 0);
    EXPECT_EQ(s.CurrentCamera, &to);

    SCPathPositionKey keys[2];
    keys[1].time = 0.0f;
    SCPath empty;
    empty.duration = 0.0f;
    empty.positionKeyCount = 2;
    empty.positionKeys = keys;
    s.SetCamera(&from, 0, 1.0f);
    // Set before SetCamera, so the path is in place when the mode 4 blend starts.
    s.BlendCamera.PathData = &empty;
    s.SetCamera(&to, 4, 1.0f);
    // The time passed is 0, so the blend of one second ends because of the path's length and not
    // by the clock.
    s.BlendCamera.Update(true, 0.0f, 1);  // even forced, it does not restart
    EXPECT_EQ(s.CurrentCamera, &to);
    s.BlendCamera.PathData = nullptr;
}

TEST_F(CameraBlendTest, PathsAndKeyArraysAreFollowed) {
    GSCamera& s = GetCameraService();
    // Mode 3: the eye keys with Y and Z exchanged.
    const CameraBlendKey eyes[2] = {{0.0f, qvMathVec{0.0f, 0.0f, 5.0f, 1.0f}}, {1.0f, qvMathVec{4.0f, 0.0f, 5.0f, 1.0f}}};
    const CameraBlendKey targets[2] = {{0.0f, qvMathVec{0.0f, -10.0f, 5.0f, 1.0f}},
                                       {1.0f, qvMathVec{4.0f, -10.0f, 5.0f, 1.0f}}};
    CCameraBlend& blend = s.BlendCamera;
    // The keys and the swap are set before SetCamera, because starting the blend already places
    // the eye at the first key.
    blend.EyeKeys = eyes;
    blend.EyeKeyCount = 2;
    blend.TargetKeys = targets;
    blend.TargetKeyCount = 2;
    blend.SwapYZ = true;
    s.SetCamera(&to, 3, 1.0f);
    EXPECT_NEAR(blend.Eye.y, 5.0f, 1e-5f);  // placed at the first key, swapped
    EXPECT_NEAR(blend.Eye.z, 0.0f, 1e-5f);
    s.Step(0.5f, 0.0f, 0);
    EXPECT_NEAR(blend.Eye.x, 2.0f, 0.2f);
    EXPECT_NEAR(blend.Eye.y, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(blend.Up.y, 1.0f);
    // The arrays are locals, so pointers and counts are cleared together before the next blend
    // uses the camera.
    blend.EyeKeys = blend.TargetKeys = nullptr;
    blend.EyeKeyCount = blend.TargetKeyCount = 0;

    // Mode 5: from the source's eye to the destination's, both ends exact; reversed it runs back.
    s.SetCamera(&from, 0, 1.0f);
    s.SetCamera(&to, 5, 2.0f);
    EXPECT_NEAR(blend.Eye.x, 0.0f, 1e-5f);
    s.Step(1.0f, 0.0f, 0);
    // The bounds are loose on purpose: the eye must be well between the two ends, without fixing
    // the shape of the curve.
    EXPECT_GT(blend.Eye.x, 1.0f);
    EXPECT_LT(blend.Eye.x, 9.0f);
    blend.ReverseProgress = true;
    s.Step(0.5f, 0.0f, 0);  // progress 0.75 read as 0.25
    EXPECT_LT(blend.Eye.x, 5.0f);
    blend.ReverseProgress = false;
}

TEST_F(CameraBlendTest, CustomControllerAndDoneCallback) {
    struct Controller : CameraBlendController {
        void Start(CCameraBlend&) override { ++starts; }
        // Keeps the progress for Apply, which puts it into the eye's x, so one number shows that
        // both calls ran in this order.
        void Evaluate(float p) override { last = p; }
        void Apply(CCameraBlend& camera) override {
            camera.SetEye(qvMathVec{last, 1.0f, 0.0f, 1.0f});
            camera.SetTarget(qvMathVec{last, 1.0f, -1.0f, 1.0f});
        }
        int starts = 0;
        float last = -1.0f;
    } controller;
    // Static, so the callback can reach it without a capture; it is set to 0 below because a
    // static keeps its value if the test runs again.
    static int calls;
    calls = 0;
    GSCamera& s = GetCameraService();
    s.BlendCamera.CustomController = &controller;
    // Each call adds 2 + 3 = 5, so a final 5 proves both arguments arrived and the callback ran
    // exactly once.
    s.BlendCamera.SetDoneCallback([](intptr_t a, intptr_t b) { calls += static_cast<int>(a + b); }, 2, 3);
    s.SetCamera(&to, 9, 1.0f);
    EXPECT_EQ(controller.starts, 1);
    s.Step(0.25f, 0.0f, 0);
    EXPECT_FLOAT_EQ(controller.last, 0.25f);
    EXPECT_FLOAT_EQ(s.BlendCamera.Eye.x, 0.25f);
    // With the step above this makes 1.25 seconds: the blend ends on the fourth quarter, and the
    // fifth shows that the callback does not run again.
    for (int i = 0; i < 4; ++i) {
        s.Step(0.25f, 0.0f, 0);
    }
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(s.CurrentCamera, &to);
    // The controller is a local, so the service's camera must let go of it before the test
    // returns.
    s.BlendCamera.CustomController = nullptr;
}
