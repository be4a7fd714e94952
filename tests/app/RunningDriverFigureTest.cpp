// The player's figure in the running game: made by the scenaric service's avatar bank at start, dressed
// in the player's configuration, seated in the player's car in free ride, where it is drawn: looked at
// from beside the car, the pixels around its head change when it is hidden for a moment (the sample car's
// glass is opaque and its roof low: the unposed figure's head stands above it).

#include <gtest/gtest.h>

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
constexpr float kHeadUp = 0.75f;       // the head above the seat
constexpr int32_t kProbeHalf = 12;     // pixels around the head's place on the picture
constexpr int32_t kPixelChanged = 40;  // a channel that moved this far is a changed pixel

void SavePicture(const PresentedFrame& frame, const char* name) {
    FILE* f = fopen((std::string(MRV_TEST_ARTEFACT_DIR) + "/" + name).c_str(), "wb");
    if (f == nullptr) {
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", frame.width, frame.height);
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        const uint8_t rgb[3] = {frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
}

class DriverFigureLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Driver figure look"; }

    enum Step { kWaiting, kShown, kHidden, kDone };

    void Update(float, float) override {
        ++updates;
        SCAvatarDriver* driver = GetScenaricService().GetPlayerDriver();
        if (step == kDone || updates >= kUpdatesAtMost) {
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
        if (++settled < kSettleUpdates) {
            return;
        }
        Aim(*driver, *car);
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
                headSeen = ProjectHead(*driver, frames[0]);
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
                SavePicture(frames[0], "freeride_driver.ppm");
                CountChanged();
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

    // Beside the car, level with the figure's head, looking at it.
    static qvMathVec Head(const SCAvatarDriver& driver, const CarState& car) {
        const qvMathMatrix& m = *car.GetWorldTransform();
        const qvMathVec seat = driver.matrix.row[3];
        return {seat.x + m[1].x * kHeadUp, seat.y + m[1].y * kHeadUp, seat.z + m[1].z * kHeadUp, 1.0f};
    }

    void Aim(const SCAvatarDriver& driver, const CarState& car) {
        const qvMathMatrix& m = *car.GetWorldTransform();
        const qvMathVec head = Head(driver, car);
        const qvMathVec eye{head.x - m[0].x * kEyeOut, head.y - m[0].y * kEyeOut, head.z - m[0].z * kEyeOut, 1.0f};
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.LookAt(eye, qvMathVec{head.x - eye.x, head.y - eye.y, head.z - eye.z, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
        headAt = head;
    }

    bool ProjectHead(const SCAvatarDriver&, const PresentedFrame& frame) {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr || frame.pixels.empty()) {
            return false;
        }
        const qvMathVec& eye = camera->frame.row[3];
        const float d[3] = {headAt.x - eye.x, headAt.y - eye.y, headAt.z - eye.z};
        const auto dot = [&d](const qvMathVec& r) { return d[0] * r.x + d[1] * r.y + d[2] * r.z; };
        const float depth = -dot(camera->frame.row[2]);
        if (depth <= 0.1f || camera->tanHalf <= 0.0f) {
            return false;
        }
        const float nx = dot(camera->frame.row[0]) / (depth * camera->tanHalf * camera->aspect);
        const float ny = dot(camera->frame.row[1]) / (depth * camera->tanHalf);
        headX = static_cast<int32_t>((nx + 1.0f) * 0.5f * static_cast<float>(frame.width));
        headY = static_cast<int32_t>((1.0f - ny) * 0.5f * static_cast<float>(frame.height));
        return headX >= kProbeHalf && headX < frame.width - kProbeHalf && headY >= kProbeHalf &&
               headY < frame.height - kProbeHalf;
    }

    void CountChanged() {
        if (!headSeen || frames[1].pixels.empty()) {
            return;
        }
        for (int32_t y = headY - kProbeHalf; y <= headY + kProbeHalf; ++y) {
            for (int32_t x = headX - kProbeHalf; x <= headX + kProbeHalf; ++x) {
                const uint8_t* a = frames[0].At(x, y);
                const uint8_t* b = frames[1].At(x, y);
                bool moved = false;
                for (int32_t c = 0; c < 3; ++c) {
                    moved = moved || std::abs(int32_t{a[c]} - int32_t{b[c]}) >= kPixelChanged;
                }
                changed += moved ? 1 : 0;
                ++probed;
            }
        }
    }

    Step step = kWaiting;
    PresentedFramesSince wait;
    PresentedFrame frames[2];  // the figure shown, then hidden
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
    qvMathVec headAt;
    bool headSeen = false;
    int32_t headX = -1;
    int32_t headY = -1;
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
    ASSERT_TRUE(seen.headSeen) << "the figure's head is off the picture";
    EXPECT_GT(seen.changed, seen.probed / 2) << "of " << seen.probed << " pixels around the head at (" << seen.headX
                                             << ", " << seen.headY << "), too few show the figure";
}

}  // namespace
