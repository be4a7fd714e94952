// The player's figure in the running game: made by the scenaric service's avatar bank at start, dressed
// in the player's configuration, seated in the player's car in free ride, where it is drawn. Looked at
// from beside the car, hiding it for a moment changes nothing around its seat (the sample car's glass is
// opaque: a figure that fits in the car shows nothing through its roof); looked at from the passenger's
// side inside the car, the pixels around its chest change when it is hidden.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "avatar/CAvatarModel.h"
#include "qvMath/qvMathMatrix.h"
#include "render/GSRender.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatarDriver.h"
#include "world/CWorldPosTracker.h"

#include "PlayerCarPlace.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr uint32_t kFramesAfterChange = 3;
constexpr int32_t kSettleUpdates = 120;  // the world shown around the car before it is looked at
constexpr float kEyeOut = 2.4f;        // metres beside the seat
constexpr float kEyeIn = 1.2f;         // metres from the seat towards the passenger's side (in the car)
constexpr float kHeadUp = 0.75f;       // the outside look's aim above the seat
constexpr float kChestUp = 0.4f;       // the inside look's aim above the seat
constexpr int32_t kProbeHalf = 12;     // pixels around the chest's place on the picture
// Around the seat, seen from outside: a seated figure's place and well above where its head would be.
constexpr float kAroundSeatBelow = 0.2f;
constexpr float kAroundSeatAbove = 1.3f;
constexpr float kAroundSeatHalfLength = 0.35f;
constexpr int32_t kPixelChanged = 40;  // a channel that moved this far is a changed pixel

class DriverFigureLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Driver figure look"; }

    enum Step { kWaiting, kShown, kHidden, kInsideShown, kInsideHidden, kDone };

    void Update(float, float) override {
        ++updates;
        SCAvatarDriver* driver = GetScenaricService().GetPlayerDriver();
        if (step == kDone || updates >= kUpdatesAtMost) {
            CameraTurn::Give(this);
            if (driver && hid) {
                driver->ChangeVisibility(true);
                hid = false;
            }
            GameModeSetQuitRequested(true);
            return;
        }
        CarState* car = PlayerCar();
        if (!driver || !car || driver->GetCar() != car || !driver->IsLoaded()) {
            return;
        }
        seated = true;
        if (++settled < kSettleUpdates || !CameraTurn::Take(this)) {
            return;
        }
        if (step < kInsideShown) {
            Aim(*driver, *car, kHeadUp, -kEyeOut);
        } else {
            Aim(*driver, *car, kChestUp, kEyeIn);
        }
        switch (step) {
        case kWaiting:
            kind = driver->GetKind();
            layer = driver->GetRenderLayer();
            step = kShown;
            wait = PresentedFramesSince{};
            wait.Reached(0);
            return;
        case kShown:
            if (wait.Reached(kFramesAfterChange) && Read(frames[0])) {
                detail = driver->detailLevel;
                eyeKnown = SCAvatarBase::ReadViewEye(eyeAt, lodFactor);
                figureAt = driver->matrix.row[3];
                aroundSeen = ProjectAroundSeat(*driver, *car, frames[0]);
                driver->ChangeVisibility(false);
                hid = true;
                step = kHidden;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kHidden:
            if (wait.Reached(kFramesAfterChange) && Read(frames[1])) {
                driver->ChangeVisibility(true);
                hid = false;
                frames[0].Save("freeride_driver.ppm");
                if (aroundSeen) {
                    CountChanged(frames[0], frames[1], around, aroundChanged, aroundProbed);
                }
                step = kInsideShown;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kInsideShown:
            if (wait.Reached(kFramesAfterChange) && Read(frames[2])) {
                qvMathVec x;
                chestSeen = Project(aimAt, frames[2], x);
                const int32_t cx = static_cast<int32_t>(x.x), cy = static_cast<int32_t>(x.y);
                chest = {cx - kProbeHalf, cy - kProbeHalf, cx + kProbeHalf, cy + kProbeHalf};
                chestSeen = chestSeen && Inside(chest, frames[2]);
                driver->ChangeVisibility(false);
                hid = true;
                step = kInsideHidden;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kInsideHidden:
            if (wait.Reached(kFramesAfterChange) && Read(frames[3])) {
                driver->ChangeVisibility(true);
                hid = false;
                frames[2].Save("freeride_driver_inside.ppm");
                if (chestSeen) {
                    CountChanged(frames[2], frames[3], chest, changed, probed);
                }
                step = kDone;
            }
            return;
        case kDone:
            return;
        }
    }

    bool Read(PresentedFrame& frame) {
        if (!frame.Read()) {
            step = kDone;
            return false;
        }
        return true;
    }

    struct Rect {
        int32_t left, top, right, bottom;  // inclusive
    };

    // A point `up` metres above the seat, `out` metres along the car's right axis (out of the car on the
    // driver's side when negative) and `forward` metres along its length.
    static qvMathVec FromSeat(const SCAvatarDriver& driver, const CarState& car, float up, float out,
                              float forward = 0.0f) {
        const qvMathMatrix& m = *car.GetWorldTransform();
        const qvMathVec seat = driver.matrix.row[3];
        return {seat.x + m[1].x * up + m[0].x * out + m[2].x * forward,
                seat.y + m[1].y * up + m[0].y * out + m[2].y * forward,
                seat.z + m[1].z * up + m[0].z * out + m[2].z * forward, 1.0f};
    }

    // Looks across the car at the point `up` metres above the seat, from `out` metres beside it.
    void Aim(const SCAvatarDriver& driver, const CarState& car, float up, float out) {
        const qvMathVec at = FromSeat(driver, car, up, 0.0f);
        const qvMathVec eye = FromSeat(driver, car, up, out);
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.LookAt(eye, qvMathVec{at.x - eye.x, at.y - eye.y, at.z - eye.z, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
        aimAt = at;
    }

    // The picture's pixel of a world point (in x and y), false behind the eye.
    static bool Project(const qvMathVec& point, const PresentedFrame& frame, qvMathVec& out) {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr || frame.pixels.empty()) {
            return false;
        }
        const qvMathVec& eye = camera->frame.row[3];
        const float d[3] = {point.x - eye.x, point.y - eye.y, point.z - eye.z};
        const auto dot = [&d](const qvMathVec& r) { return d[0] * r.x + d[1] * r.y + d[2] * r.z; };
        const float depth = -dot(camera->frame.row[2]);
        if (depth <= 0.1f || camera->tanHalf <= 0.0f) {
            return false;
        }
        const float nx = dot(camera->frame.row[0]) / (depth * camera->tanHalf * camera->aspect);
        const float ny = dot(camera->frame.row[1]) / (depth * camera->tanHalf);
        out = {(nx + 1.0f) * 0.5f * static_cast<float>(frame.width),
               (1.0f - ny) * 0.5f * static_cast<float>(frame.height), 0.0f, 0.0f};
        return true;
    }

    static bool Inside(const Rect& r, const PresentedFrame& frame) {
        return r.left >= 0 && r.top >= 0 && r.right < frame.width && r.bottom < frame.height &&
               r.left <= r.right && r.top <= r.bottom;
    }

    // The pixels of the upright box around the seat: a seated figure's place and the space above it.
    bool ProjectAroundSeat(const SCAvatarDriver& driver, const CarState& car, const PresentedFrame& frame) {
        bool first = true;
        for (const float up : {-kAroundSeatBelow, kAroundSeatAbove}) {
            for (const float forward : {-kAroundSeatHalfLength, kAroundSeatHalfLength}) {
                qvMathVec p;
                if (!Project(FromSeat(driver, car, up, 0.0f, forward), frame, p)) {
                    return false;
                }
                const int32_t x = static_cast<int32_t>(p.x), y = static_cast<int32_t>(p.y);
                around = first ? Rect{x, y, x, y}
                               : Rect{std::min(around.left, x), std::min(around.top, y),
                                      std::max(around.right, x), std::max(around.bottom, y)};
                first = false;
            }
        }
        return Inside(around, frame);
    }

    static void CountChanged(const PresentedFrame& a, const PresentedFrame& b, const Rect& r, int32_t& moved,
                             int32_t& counted) {
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            for (int32_t x = r.left; x <= r.right; ++x) {
                const uint8_t* pa = a.At(x, y);
                const uint8_t* pb = b.At(x, y);
                bool differs = false;
                for (int32_t c = 0; c < 3; ++c) {
                    differs = differs || std::abs(int32_t{pa[c]} - int32_t{pb[c]}) >= kPixelChanged;
                }
                moved += differs ? 1 : 0;
                ++counted;
            }
        }
    }

    Step step = kWaiting;
    PresentedFramesSince wait;
    PresentedFrame frames[4];  // from outside, the figure shown, then hidden; the same from inside
    int32_t updates = 0;
    bool seated = false;
    bool eyeKnown = false;
    qvMathVec eyeAt;
    qvMathVec figureAt;
    float lodFactor = 0.0f;
    int32_t settled = 0;
    bool hid = false;
    int32_t kind = 0;
    int32_t layer = 0;
    int32_t detail = -1;
    qvMathVec aimAt;
    bool aroundSeen = false;
    Rect around{};
    int32_t aroundChanged = 0;
    int32_t aroundProbed = 0;
    bool chestSeen = false;
    Rect chest{};
    int32_t changed = 0;
    int32_t probed = 0;
};

const int32_t kDriverLook = SampleFreeRidePicturesRun().Join<DriverFigureLookService>();

using RunningDriverFigureTest = SamplePictureFixture;

TEST_F(RunningDriverFigureTest, ThePlayersFigureSitsInThePlayersCarAndIsDrawn) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const DriverFigureLookService& seen = run.Seen<DriverFigureLookService>(kDriverLook);
    ASSERT_TRUE(seen.seated) << "the player's figure never sat installed in the player's car (" << seen.updates
                             << " updates)";
    ASSERT_EQ(seen.step, DriverFigureLookService::kDone) << "the figure was never looked at";
    EXPECT_EQ(seen.kind, 1);
    EXPECT_EQ(seen.layer, 43) << "the near world, in a view from outside";
    EXPECT_EQ(seen.detail, 2) << "near: the camera's eye (" << seen.eyeKnown << ") at " << seen.eyeAt.x << ", "
                              << seen.eyeAt.y << ", " << seen.eyeAt.z << ", the figure at " << seen.figureAt.x << ", "
                              << seen.figureAt.y << ", " << seen.figureAt.z;
    ASSERT_TRUE(seen.aroundSeen) << "the figure's seat is off the picture from outside";
    EXPECT_LE(seen.aroundChanged, seen.aroundProbed / 100)
        << "from outside, " << seen.aroundChanged << " of " << seen.aroundProbed << " pixels around the seat ("
        << seen.around.left << ", " << seen.around.top << ") to (" << seen.around.right << ", " << seen.around.bottom
        << ") show the figure: it sticks out of the car";
    ASSERT_TRUE(seen.chestSeen) << "the figure's chest is off the picture from inside";
    EXPECT_GT(seen.changed, seen.probed / 2) << "of " << seen.probed << " pixels around the chest at ("
                                             << seen.chest.left + kProbeHalf << ", " << seen.chest.top + kProbeHalf
                                             << "), too few show the figure";
}

}  // namespace
