// The road-follow camera on a small generated network: a T junction at the origin whose three arms start
// 10 units from its centre and end at dead ends.

#include <gtest/gtest.h>

#include <cmath>

#include "../roads/RoadTestFixture.h"
#include "camera/CCameraRoadFollow.h"
#include "camera/GSCamera.h"
#include "world/MngWorld.h"

namespace {

// Exit codes of the headings (code / 4 x 90 degrees; +z is 90).
constexpr int8_t kEast = 0;
// 12 / 4 x 90 gives 270 degrees, which is -z; likewise 8 gives 180 degrees, which is -x.
constexpr int8_t kSouth = 12;
constexpr int8_t kWest = 8;

// Junction 1 at the origin; road 1 comes from the west (junction 2) and ends there; road 2 leaves east
// to junction 3; road 3 leaves south (-z) to junction 4.
RoadNetworkDesc MakeTJunction() {
    RoadNetworkDesc d;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1, 2, 3}), MakeJunction(2, {-200, 0, 0}, {1}),
                   MakeJunction(3, {200, 0, 0}, {2}), MakeJunction(4, {0, 0, -200}, {3})};
    // Roads 1, 2 and 3 are 190 units long apiece, which is the length the progress checks divide
    // by: 10 units of travel change Progress by 10 / 190.
    d.roads.push_back(MakeRoad(1, 2, 1, {MakeStraightPart({-200, 0, 0}, {-10, 0, 0}, 2, 1)}));
    // The pair holds the headings on entering the road from its two ends: from its start road 1
    // runs east, from its end back west.
    d.roads[0].exitCodes[0] = kEast;
    d.roads[0].exitCodes[1] = kWest;
    d.roads.push_back(MakeRoad(2, 1, 3, {MakeStraightPart({10, 0, 0}, {200, 0, 0}, 2, 1)}));
    d.roads[1].exitCodes[0] = kEast;
    d.roads[1].exitCodes[1] = kWest;
    d.roads.push_back(MakeRoad(3, 1, 4, {MakeStraightPart({0, 0, -10}, {0, 0, -200}, 2, 1)}));
    d.roads[2].exitCodes[0] = kSouth;
    d.roads[2].exitCodes[1] = 4;
    return d;
}

// The camera hooks below capture nothing, so what they read and record lives here; SetUp resets
// all three before a test.
qvMathVec g_streamed;
int g_streamCount = 0;
RoadFollowInput g_input;

class RoadFollowCamera : public RoadNetworkFixture {
protected:
    void SetUp() override {
        RoadNetworkFixture::SetUp();
        ASSERT_TRUE(Bind(MakeTJunction()));
        // The camera service outlives a test, so its car getter is kept and put back in TearDown.
        // With it null, Activate has no car to start from.
        savedPlayerCar = GetCameraService().playerCar;
        GetCameraService().playerCar = nullptr;
        g_streamed = qvMathVec{};
        g_streamCount = 0;
        g_input = RoadFollowInput{};
        camera.readInput = [] { return g_input; };
        camera.setStreamingPosition = [](const qvMathVec& p) {
            g_streamed = p;
            ++g_streamCount;
        };
    }
    void TearDown() override {
        GetCameraService().playerCar = savedPlayerCar;
        RoadNetworkFixture::TearDown();
    }
    // The camera on a road at progress u, travelling forward (direction 1) or backward.
    void PlaceOn(int32_t roadId, float u, int32_t direction) {
        CRoadData* data = Road(roadId)->GetData();
        ASSERT_NE(data, nullptr);
        CRoad::UToSegmentPos(data, u, &camera.RoadPos);
        // UToSegmentPos gives a forward position. Since t runs in the direction of travel, facing
        // the other way mirrors it: at u = 0 a forward t of 0 becomes 1, the end of the way.
        // Progress keeps u, which is measured along the road in both directions.
        if (direction == 0) {
            camera.RoadPos.direction = 0;
            camera.RoadPos.t = 1.0f - camera.RoadPos.t;
        }
        camera.Progress = u;
        camera.InTransition = 0;
        camera.TravelPoint = camera.RoadPos.GetOffsetPoint(0.0f, 0.0f);
        camera.TravelDirection = camera.RoadPos.GetDirection();
    }
    // Runs frames of 1/60 s until the camera is off its curve again (at most `frames`).
    void RunUntilOnRoad(int frames) {
        for (int i = 0; i < frames && camera.InTransition; ++i) {
            camera.Update(false, 1.0f / 60.0f, 0);
        }
    }

    CCameraRoadFollow camera;
    CarState* (*savedPlayerCar)() = nullptr;
};

TEST_F(RoadFollowCamera, ABuiltCameraHasItsDefaults) {
    const CCameraRoadFollow fresh;
    EXPECT_TRUE(fresh.RoadPos.IsEmpty());
    EXPECT_EQ(fresh.RoadPos.part, -1);
    EXPECT_EQ(fresh.RoadPos.segment, -1);
    EXPECT_EQ(fresh.RoadPos.direction, 1);
    EXPECT_EQ(fresh.TurnChoice, kRoadFollowRandom);
    EXPECT_FLOAT_EQ(fresh.Distance, 25.0f);
    EXPECT_FLOAT_EQ(fresh.Angle, 2.6703537f);
    EXPECT_EQ(fresh.Random.seed, 12345u);
    EXPECT_STREQ(CameraTypeName(kCameraRoadFollow), "ROADFOLLOW");
    CCameraBase* made = CreateCameraOfType(kCameraRoadFollow);
    EXPECT_NE(dynamic_cast<CCameraRoadFollow*>(made), nullptr);
    delete made;
}

TEST_F(RoadFollowCamera, WithoutACarItStartsOnTheRoadNearestItsLastPosition) {
    camera.SetTarget(qvMathVec{4.0f, 0.0f, -120.0f, 1.0f});
    camera.Speed = 50.0f;
    camera.TurnChoice = kRoadFollowStraight;
    camera.Activate();
    ASSERT_EQ(camera.RoadPos.road, Road(3));
    // Road 3 starts at z = -10, so z = -120 is 110 of its 190 units along, about 0.579.
    EXPECT_NEAR(camera.Progress, 110.0f / 190.0f, 0.01f);
    EXPECT_EQ(camera.InTransition, 0);
    EXPECT_FLOAT_EQ(camera.Speed, 0.0f);
    EXPECT_EQ(camera.TurnChoice, kRoadFollowRandom);
    EXPECT_EQ(camera.ReverseRequest, 0);
    // The activation ran one update: the eye orbits the point and the world streams around it.
    EXPECT_NEAR(camera.Target.z, -120.0f, 0.5f);
    EXPECT_NEAR(g_streamed.z, camera.Target.z, 1e-4f);
    EXPECT_EQ(g_streamCount, 1);
}

TEST_F(RoadFollowCamera, TheWorldManagersFollowFlagIsKeptAndPutBack) {
    {
        // The block ends the manager's life before the last part of the test, which needs an
        // activation with no manager present.
        MngWorld manager;
        manager.flags[1] = 0;
        camera.Activate();
        EXPECT_EQ(manager.flags[1], 1);
        EXPECT_EQ(camera.SavedFollowFlag, 0);
        camera.Deactivate();
        EXPECT_EQ(manager.flags[1], 0);
    }
    camera.Activate();  // no manager: the kept value is 1
    EXPECT_EQ(camera.SavedFollowFlag, 1);
    camera.Deactivate();
}

TEST_F(RoadFollowCamera, DistanceAndAngleStayInTheirRanges) {
    g_input.farther = true;
    // More steps than the range needs, so the value rests on its limit: 2000 going out, 10 coming
    // in. The single closer step between the two loops takes off 200 at that distance.
    for (int i = 0; i < 200; ++i) {
        camera.ApplyInput(g_input);
    }
    EXPECT_FLOAT_EQ(camera.Distance, 2000.0f);
    g_input = RoadFollowInput{};
    g_input.closer = true;
    camera.ApplyInput(g_input);
    EXPECT_FLOAT_EQ(camera.Distance, 1800.0f);
    for (int i = 0; i < 200; ++i) {
        camera.ApplyInput(g_input);
    }
    EXPECT_FLOAT_EQ(camera.Distance, 10.0f);

    // The axis is subtracted from the angle: 2.6703537 - 0.1 = 2.5703537. An axis of 5 either way
    // runs into the limits 1.7278759 and 3.1101767, and 0.009 lies in the dead zone, so it changes
    // nothing.
    const struct {
        float axis;
        float angle;
    } cases[] = {{-5.0f, 3.1101767f}, {5.0f, 1.7278759f}, {0.009f, 2.6703537f}, {-0.009f, 2.6703537f},
                 {0.1f, 2.5703537f}};
    for (const auto& c : cases) {
        camera.Angle = kRoadFollowAngle;
        camera.ApplyInput(RoadFollowInput{false, false, c.axis});
        EXPECT_NEAR(camera.Angle, c.angle, 1e-6f) << c.axis;
    }
}

TEST_F(RoadFollowCamera, TheSpeedAxisSpeedsUpAndSlowsDown) {
    // Full axis changes the speed by a tenth: 5 goes to 5.5 or 4.5, and 999 stops at the cap of
    // 1000. There is no crawling below 1: 0 and 0.5 jump up to 1, while 1 and 0.5 drop to 0 when
    // slowing. An axis of 0.005 is in the dead zone.
    const struct {
        float speed;
        float axis;
        float expected;
    } cases[] = {{0.0f, 1.0f, 1.0f},  {0.5f, 0.2f, 1.0f},   {5.0f, 1.0f, 5.5f},     {999.0f, 1.0f, 1000.0f},
                 {1.0f, -1.0f, 0.0f}, {0.5f, -1.0f, 0.0f},  {5.0f, -1.0f, 4.5f},    {5.0f, 0.0f, 5.0f},
                 {5.0f, 0.005f, 5.0f}};
    for (const auto& c : cases) {
        camera.Speed = c.speed;
        RoadFollowInput in;
        in.speedAxis = c.axis;
        camera.ApplyInput(in);
        EXPECT_FLOAT_EQ(camera.Speed, c.expected) << c.speed << " " << c.axis;
    }
}

TEST_F(RoadFollowCamera, TheButtonsChooseTheTurnAndAPressAsksToTurnRound) {
    const struct {
        bool first;
        bool second;
        int32_t choice;
    } cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 0}, {false, false, 3}};
    for (const auto& c : cases) {
        RoadFollowInput in;
        in.firstTurnButton = c.first;
        in.secondTurnButton = c.second;
        camera.ApplyInput(in);
        EXPECT_EQ(camera.TurnChoice, c.choice) << c.first << c.second;
    }
    // The rows above left the button up, so this call sees a press. The camera remembers the
    // button between calls, and clearing ReverseRequest by hand shows that holding it does not ask
    // again.
    RoadFollowInput reverse;
    reverse.reverseButton = true;
    camera.ApplyInput(reverse);
    EXPECT_EQ(camera.ReverseRequest, 1);
    camera.ReverseRequest = 0;
    camera.ApplyInput(reverse);  // still held: no new press
    EXPECT_EQ(camera.ReverseRequest, 0);
}

TEST_F(RoadFollowCamera, AReverseRequestTurnsTheCameraWhereItStands) {
    PlaceOn(2, 0.5f, 1);
    camera.ReverseRequest = 1;
    camera.AdvanceOnRoad(1.0f / 60.0f);
    EXPECT_EQ(camera.RoadPos.direction, 0);
    EXPECT_FLOAT_EQ(camera.Progress, 0.5f);
    EXPECT_EQ(camera.ReverseRequest, 0);
    camera.Speed = 20.0f;
    camera.AdvanceOnRoad(1.0f);
    // 20 units back on a road of 190: 0.5 - 0.105 = 0.395, which is x = 10 + 0.395 x 190 = 85.
    EXPECT_NEAR(camera.Progress, 0.5f - 20.0f / 190.0f, 1e-4f);
    EXPECT_NEAR(camera.TravelPoint.x, 85.0f, 0.05f);
    EXPECT_NEAR(camera.TravelDirection.x, -1.0f, 1e-4f);
}

TEST_F(RoadFollowCamera, AtTheTJunctionEachChoiceTakesItsExit) {
    const struct {
        int32_t road;
        int32_t direction;  // arriving along (1) or against (0) the road
        int32_t choice;
        int32_t next;
        int32_t nextDirection;
    } cases[] = {
        // From the west arm: straight on is east, the sharpest turn south.
        {1, 1, kRoadFollowStraight, 2, 1},
        {1, 1, kRoadFollowSharpest, 3, 1},
        {1, 1, kRoadFollowWidest, 2, 1},
        // Up the stem from the south: the two turns; straight on is a tie, the first exit wins.
        {3, 0, kRoadFollowSharpest, 2, 1},
        {3, 0, kRoadFollowWidest, 1, 0},
        {3, 0, kRoadFollowStraight, 1, 0},
        // From the east arm: straight on is west.
        {2, 0, kRoadFollowStraight, 1, 0},
    };
    for (const auto& c : cases) {
        // The camera stands at the end it is heading for, u = 1 going forward and u = 0 going
        // backward, so a step of 10 / 60 units already leaves the road.
        PlaceOn(c.road, c.direction == 1 ? 1.0f : 0.0f, c.direction);
        camera.TurnChoice = c.choice;
        camera.Speed = 10.0f;
        const qvMathVec start = camera.TravelPoint;
        camera.AdvanceOnRoad(1.0f / 60.0f);
        // From here RoadPos already names the new road, at t = 0 in its direction of travel, while
        // Progress starts again at 0 and now counts along the curve.
        ASSERT_EQ(camera.InTransition, 1);
        EXPECT_EQ(camera.RoadPos.road, Road(c.next)) << c.road << " choice " << c.choice;
        EXPECT_EQ(camera.RoadPos.direction, c.nextDirection) << c.road << " choice " << c.choice;
        EXPECT_FLOAT_EQ(camera.RoadPos.t, 0.0f);
        EXPECT_FLOAT_EQ(camera.Progress, 0.0f);
        // The curve runs from the old point to the new road's first point.
        EXPECT_NEAR(camera.Curve.p[0].x, start.x, 1e-3f);
        EXPECT_NEAR(camera.Curve.p[0].z, start.z, 1e-3f);
        const qvMathVec first = camera.RoadPos.GetOffsetPoint(0.0f, 0.0f);
        EXPECT_NEAR(camera.Curve.p[3].x, first.x, 1e-3f);
        EXPECT_NEAR(camera.Curve.p[3].z, first.z, 1e-3f);
    }
}

TEST_F(RoadFollowCamera, ARandomTurnIsDrawnFromTheCamerasOwnSeededGenerator) {
    // A twin generator with the same seed must be drawn from once per turn, as the camera does;
    // one extra draw on either side would put the two out of step. Widest and straight both lead
    // to road 2 here, so the roads tell apart just the sharpest draw.
    CRandom expected;  // seed 12345, as the camera's
    static constexpr int32_t kDrawn[3] = {kRoadFollowWidest, kRoadFollowStraight, kRoadFollowSharpest};
    for (int i = 0; i < 6; ++i) {
        PlaceOn(1, 1.0f, 1);
        camera.TurnChoice = kRoadFollowRandom;
        camera.Speed = 10.0f;
        camera.AdvanceOnRoad(1.0f / 60.0f);
        const int32_t choice = kDrawn[expected.GetInt(0, 2)];
        EXPECT_EQ(camera.RoadPos.road, Road(choice == kRoadFollowSharpest ? 3 : 2)) << i;
    }
}

TEST_F(RoadFollowCamera, ADeadEndTurnsTheCameraRoundOnALoop) {
    PlaceOn(2, 1.0f, 1);
    camera.TurnChoice = kRoadFollowStraight;
    camera.Speed = 30.0f;
    camera.AdvanceOnRoad(1.0f / 60.0f);
    ASSERT_EQ(camera.InTransition, 1);
    EXPECT_EQ(camera.RoadPos.road, Road(2));
    EXPECT_EQ(camera.RoadPos.direction, 0);
    EXPECT_FLOAT_EQ(camera.RoadPos.t, 0.0f);
    // P at the dead end, D back along the road (-x), S its right (0, 0, -1): P + 10(-D - S), P + 10(S - D).
    const float expected[4][3] = {{200, 0, 0}, {210, 0, 10}, {210, 0, -10}, {200, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(camera.Curve.p[i].x, expected[i][0], 1e-3f) << i;
        EXPECT_NEAR(camera.Curve.p[i].y, expected[i][1], 1e-3f) << i;
        EXPECT_NEAR(camera.Curve.p[i].z, expected[i][2], 1e-3f) << i;
    }
    // 600 frames are 10 s, or 300 units at speed 30. The loop is shorter than its control polygon,
    // about 48 units, so the limit leaves ample room.
    RunUntilOnRoad(600);
    EXPECT_EQ(camera.InTransition, 0);
    EXPECT_NEAR(camera.Progress, 1.0f, 1e-4f);
    camera.Update(false, 1.0f, 0);
    EXPECT_LT(camera.Progress, 1.0f);  // now travelling west along road 2
    EXPECT_NEAR(camera.TravelDirection.x, -1.0f, 1e-4f);
}

TEST_F(RoadFollowCamera, TheCurveIsTravelledAtTheCamerasSpeed) {
    PlaceOn(1, 1.0f, 1);
    camera.TurnChoice = kRoadFollowSharpest;
    camera.Speed = 12.0f;
    // This step runs past the end of road 1 by 1.2 units, but the curve starts at 0 all the same;
    // the check below counts the 0.5 s alone, 6 units divided by the length.
    camera.AdvanceOnRoad(0.1f);
    const float length = qvMathBezierLength(camera.Curve, 0.01f);
    ASSERT_GT(length, 0.0f);
    camera.AdvanceOnCurve(0.5f);
    EXPECT_NEAR(camera.Progress, 12.0f * 0.5f / length, 1e-5f);
    qvMathVec onCurve;
    qvMathBezierEvaluate(camera.Curve, camera.Progress, onCurve);
    EXPECT_NEAR(camera.TravelPoint.x, onCurve.x, 1e-4f);
    EXPECT_NEAR(camera.TravelPoint.z, onCurve.z, 1e-4f);
    EXPECT_FLOAT_EQ(camera.TravelPoint.w, 0.0f);
    const float l = std::sqrt(camera.TravelDirection.x * camera.TravelDirection.x +
                              camera.TravelDirection.z * camera.TravelDirection.z);
    EXPECT_NEAR(l, 1.0f, 1e-4f);
}

TEST_F(RoadFollowCamera, ACurveOfNoLengthIsCrossedFacingTheWayTheCameraWent) {
    PlaceOn(2, 0.5f, 1);
    camera.InTransition = 1;
    camera.Progress = 0.0f;
    // With all four points equal the length is 0, so neither distance over length nor a tangent is
    // defined. Progress must go straight to 1 and the direction must stay east as before.
    for (qvMathVec& p : camera.Curve.p) {
        p = camera.TravelPoint;
    }
    camera.Speed = 10.0f;
    camera.AdvanceOnCurve(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(camera.Progress, 1.0f);
    EXPECT_NEAR(camera.TravelDirection.x, 1.0f, 1e-4f);
    camera.PlaceEye();
    EXPECT_FALSE(std::isnan(camera.Eye.x));
    EXPECT_GT(camera.Eye.y, camera.Target.y);
    // Reaching 1 does not leave the curve yet; the next advance does.
    camera.AdvanceOnCurve(1.0f / 60.0f);
    EXPECT_EQ(camera.InTransition, 0);
}

TEST_F(RoadFollowCamera, TheEyeOrbitsBehindAndAboveThePoint) {
    PlaceOn(2, 0.5f, 1);
    // A time step of 0 places the eye without moving the point: u = 0.5 is x = 10 + 95 = 105.
    camera.Update(false, 0.0f, 0);
    const qvMathVec& eye = camera.Eye;
    const qvMathVec& target = camera.Target;
    EXPECT_NEAR(target.x, 105.0f, 0.05f);
    EXPECT_LT(eye.x, target.x);  // behind: the camera travels east
    EXPECT_GT(eye.y, target.y);  // and above
    const float dx = eye.x - target.x;
    const float dy = eye.y - target.y;
    const float dz = eye.z - target.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 25.0f, 1e-3f);
    // The angle is 153 degrees from the direction of travel: its cosine is negative, which puts
    // the eye behind, and its sine lifts it 25 x 0.454 = 11.35 units. Between 90 and 180 degrees
    // the sine grows as the angle shrinks.
    EXPECT_NEAR(dy, 25.0f * std::sin(kRoadFollowAngle), 1e-3f);
    // A smaller angle lifts the eye.
    camera.Angle = kRoadFollowMinAngle;
    // eye and target are references and show the new frame, while dy is a copy of the old height.
    camera.Update(false, 0.0f, 0);
    EXPECT_GT(camera.Eye.y - camera.Target.y, dy);
    EXPECT_NEAR(g_streamed.x, camera.Target.x, 1e-4f);
}

TEST_F(RoadFollowCamera, WithoutARoadTheCameraStaysWhereItIs) {
    CCameraRoadFollow idle;
    idle.setStreamingPosition = camera.setStreamingPosition;
    idle.readInput = camera.readInput;
    EXPECT_FALSE(idle.Update(false, 1.0f, 0));
    EXPECT_EQ(g_streamCount, 0);
}

}  // namespace
