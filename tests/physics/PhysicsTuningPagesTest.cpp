// The physics pages of the debug menu, opened through the page table into a menu of their own.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "../render/DebugPageItems.h"
#include "../render/DebugTextRecorder.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsTuningPages.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// A menu item reduced to values that can be compared. Integer limits are widened to float so that
// one type serves both number kinds; switches and callbacks keep zeros.
struct Item {
    std::string label;
    std::string kind;
    float min, max, step;
};

// Adds to the step probe a log of the positions that the teleport page asks the streaming to
// follow.
class StreamingPeers : public physics_test::RecordingPeers {
public:
    using RecordingPeers::RecordingPeers;
    void SetStreamingPosition(const qvMathVec& p) override { positions.push_back(p); }
    std::vector<qvMathVec> positions;
};

// Read by the area callback that SetUp installs. It is at file scope because that callback is a
// lambda without captures.
bool g_areaReady = false;

// The pages work on process-wide state: the page table, the tuning values, the driving globals and
// the physics service. SetUp therefore saves or resets each of these and points the service at
// vehicles of the test's own, and TearDown puts them back. Forgetting a new field here would leak
// one test's settings into the next.
class PhysicsTuningPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty table, so the count of eight checked later comes from this test's
        // registration and from no earlier one.
        qvDebugGetPageTable() = qvDebugPageTable{};
        GetPhysicsTuning() = PhysicsTuningState{};
        savedGlobals = GetDrivingGlobals();
        // The arena size is computed from the item buffer size, so this has to be set before the
        // arena is allocated, and both before Initialise().
        library.itemBufferSize = 8192;
        arena.assign(qvDebugArenaSize(library.itemBufferSize), 0);
        library.arenaBase = arena.data();
        library.arenaSize = static_cast<uint32_t>(arena.size());
        ASSERT_EQ(library.Initialise(), 0);
        library.textCallback = &RecordDebugText;
        DebugTextLines().clear();
        PhysicsTuningRegisterPages();
        GServicePhysics& s = GetPhysicsService();
        // The values are matched to the members of Saved by position. A field added to one list
        // must be added at the same place in the other.
        saved = {s.debugPageOn, s.collisionReportOn, s.featureFlags, s.vehicles, s.vehicleCount, s.playerVehicle,
                 s.peers};
        s.vehicles = vehicles;
        s.vehicleCount = kPhysicsVehicleCount;
        s.playerVehicle = &vehicles[0];
        vehicles[0].isInstalled = 1;
        s.peers = &peers;
        g_areaReady = false;
        qvPhysVehicle::areaLoadedSource = [](const qvMathVec&) { return g_areaReady; };
    }
    void TearDown() override {
        GServicePhysics& s = GetPhysicsService();
        s.debugPageOn = saved.page;
        s.collisionReportOn = saved.report;
        s.featureFlags = saved.flags;
        // The vehicle array belongs to the fixture and dies with it, whereas the service outlives
        // the test. The array, the player's car and the peers all have to be handed back before
        // that.
        s.vehicles = saved.vehicles;
        s.vehicleCount = saved.count;
        s.playerVehicle = saved.player;
        s.peers = saved.peers;
        qvPhysVehicle::areaLoadedSource = nullptr;
        GetDrivingGlobals() = savedGlobals;
        GetPhysicsTuning() = PhysicsTuningState{};
        // Shut down explicitly while the arena still exists: the arena is declared after the
        // library and is therefore destroyed before it.
        library.Term();
        qvDebugGetPageTable() = qvDebugPageTable{};
        DebugTextLines().clear();
    }
    // Opens a page and copies what its items show, so the result does not depend on how long the
    // menu keeps them. An item that is neither switch, float nor int is reported as "callback".
    std::vector<Item> Open(const char* page) {
        std::vector<Item> items;
        for (qvDebugMenuItem* item : OpenDebugPageItems(handle, library, kPhysicsMenuName, page)) {
            Item seen{item->label, "callback", 0, 0, 0};
            if (dynamic_cast<qvDebugMenuBoolItem*>(item)) {
                seen.kind = "bool";
            } else if (auto* f = dynamic_cast<qvDebugMenuFloatItem*>(item)) {
                seen = {item->label, "float", f->min, f->max, f->step};
            } else if (auto* n = dynamic_cast<qvDebugMenuIntItem*>(item)) {
                seen = {item->label, "int", float(n->min), float(n->max), float(n->step)};
            }
            items.push_back(seen);
        }
        return items;
    }
    // Draws the menu once. Drawing is also what runs the open page's own code, so values edited in
    // the tuning state reach the service and the cars only after this call.
    void Frame() { qvDebugMenu::Draw(handle); }

    // The service's fields as they were before SetUp, in the order in which SetUp lists them.
    struct Saved {
        uint8_t page, report;
        uint32_t flags;
        qvPhysVehicle* vehicles;
        int32_t count;
        qvPhysVehicle* player;
        PhysicsStepPeers* peers;
    } saved{};
    DrivingGlobals savedGlobals;
    qvPhysVehicle vehicles[kPhysicsVehicleCount];
    StreamingPeers peers{GetPhysicsService()};
    qvDebug library;
    std::vector<uint8_t> arena;
    // The handle is a pointer to a pointer to the menu. Declaration order matters: the library
    // must exist before this word, and this word before the handle that takes its address.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};

TEST_F(PhysicsTuningPagesTest, PagesAreRegisteredWithTheirButtons) {
    const char* names[] = {"Bitos", "SteerFilters", "Electronic", "InitVars", "ShowTorque", "ShowDetails",
                           "ShowClutch", "Teleport"};
    for (int32_t i = 0; i < 8; ++i) {
        const qvDebugMenuPage* page = qvDebugFindMenuPage(qvDebugGetPageTable(), kPhysicsMenuName, names[i]);
        ASSERT_NE(page, nullptr) << names[i];
        // Keys count from 1 while the array counts from 0, so the first page sits on "PAD_1" and
        // the last on "PAD_8".
        EXPECT_EQ(std::string(page->key), "PAD_" + std::to_string(i + 1));
    }
    PhysicsTuningRegisterPages();  // a second registration adds nothing
    EXPECT_EQ(qvDebugGetPageTable().count, 8);
}

TEST_F(PhysicsTuningPagesTest, BitosListsItsSwitchesAndDrivesTheDebugPage) {
    // 0x200 is bit 9. It has to be set before the page is opened, because opening is when the
    // switches are loaded from the service.
    GetPhysicsService().featureFlags = 0x200;
    const std::vector<Item> items = Open("Bitos");
    const std::vector<std::string> expected = {
        "DRAW DEBUG", "DRAW CAM RAY CAST", "SIMULATION MODE", "DRAW SUSPENSION MODE", "PHYSICS_DRAW_CARPHYS",
        "PHYSICS_DRAW_MODE_PROFILE", "PHYSICS_DRAW_MODE_OBJECTS", "PHYSICS_DRAW_MODE_ROADS",
        "PHYSICS_DRAW_MODE_FORCE", "PHYSICS_DRAW_MODE_HM", "PHYSICS_DRAW_CAR_DOME", "PHYSICS_DRAW_LINEAR_CAST",
        "PHYSICS_DRAW_FFBGRAPH", "PHYSICS_DRAW_G_GRAPH", "PHYSICS ROAD RAYCAST", "REPLAY MODE", "PAUSE/UNPAUSE CAR",
        "PHYSICS TRAINER", "TRAINER COMMAND", "CALIBRATE DEVICES", "SHUTTLE PLACE A", "SHUTTLE PLACE B",
        "SHUTTLE SPEED", "disp"};
    const std::vector<std::string> kinds = {"bool", "bool",     "bool",     "bool", "bool", "bool", "bool",
                                            "bool", "bool",     "bool",     "bool", "bool", "bool", "bool",
                                            "int",  "int",      "int",      "bool", "int",  "bool", "callback",
                                            "callback", "int", "callback"};
    // A fatal check, since the loop below indexes both lists by the item's position.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].label, expected[i]);
        EXPECT_EQ(items[i].kind, kinds[i]) << items[i].label;
    }
    EXPECT_FLOAT_EQ(items[18].max, 15.0f);  // the trainer's commands 0 to 15
    PhysicsTuningState& t = GetPhysicsTuning();
    EXPECT_TRUE(t.drawBits[0]);  // bit 9 as the service had it
    t.drawDebug = true;
    t.drawCamRayCast = true;
    t.drawBits[0] = false;
    t.drawBits[2] = true;   // bit 1
    t.drawBits[9] = true;   // bit 11
    t.simulationMode = true;
    Frame();
    GServicePhysics& s = GetPhysicsService();
    EXPECT_EQ(s.debugPageOn, 1);
    EXPECT_EQ(s.collisionReportOn, 1);
    // The switches do not follow the bit order: index 2 stands for bit 1 and index 9 for bit 11.
    // 0x002 + 0x800 = 0x802, and bit 9, switched off above, is gone.
    EXPECT_EQ(s.featureFlags, 0x802u);
    EXPECT_TRUE(GetDrivingGlobals().simulationMode);
    // "PAUSE/UNPAUSE CAR" posts a pause, then a resume, once per change.
    t.pauseCar = 1;
    Frame();
    EXPECT_EQ(vehicles[0].pauseRequest, 1);
    // Cleared by hand, as no vehicle step runs here to take the request. If the page posted on
    // every frame instead of on a change, the next frame would set it again.
    vehicles[0].pauseRequest = 0;
    Frame();
    EXPECT_EQ(vehicles[0].pauseRequest, 0);
    t.pauseCar = 0;
    Frame();
    EXPECT_EQ(vehicles[0].pauseRequest, 2);
    // The calibration switch requests the calibration; without a player car the trainer stays off.
    t.calibrate = true;
    t.trainerOn = true;
    Frame();
    EXPECT_EQ(s.calibrationRequested, 1);
    EXPECT_TRUE(t.calibrate);
    EXPECT_EQ(s.trainer.state, kTrainerOff);
    // Stands in for the calibration finishing. The switch follows the service's request, so it
    // stays on until this is cleared.
    s.calibrationRequested = 0;
    Frame();
    EXPECT_FALSE(t.calibrate);  // shown off once the calibration is over
    t.trainerOn = false;
    Frame();
}

TEST_F(PhysicsTuningPagesTest, ShowTorqueLoadsTheVehicleAndWritesItBack) {
    // The page edits these as whole hundredths, so 1.25 is shown as 125 and an inertia of 0.3 as
    // 30. The grip coefficient is the exception: 7.0 is shown as plain 7.
    vehicles[0].accelCapacity = 1.25f;
    vehicles[0].brakeCapacity = 0.5f;
    vehicles[0].overturnCapacity = 2.0f;
    vehicles[0].gripCoef = 7.0f;
    vehicles[0].drivetrain.gearboxInertia = 0.3f;
    const std::vector<Item> items = Open("ShowTorque");
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[6].label, "Resist vs Grip Coef");
    EXPECT_FLOAT_EQ(items[6].max, 10.0f);
    EXPECT_FLOAT_EQ(items[6].step, 0.05f);
    PhysicsTuningState& t = GetPhysicsTuning();
    EXPECT_EQ(t.accelCapacity, 125);
    EXPECT_EQ(t.brakeCapacity, 50);
    EXPECT_EQ(t.overturnCapacity, 200);
    EXPECT_EQ(t.gripCoef, 7);
    EXPECT_EQ(t.gearboxInertia, 30);
    t.accelCapacity = 140;
    t.gearboxInertia = 45;
    Frame();
    EXPECT_FLOAT_EQ(vehicles[0].accelCapacity, 1.4f);
    EXPECT_FLOAT_EQ(vehicles[0].drivetrain.gearboxInertia, 0.45f);
    // Untouched values go through the same conversion and back, 0.5 to 50 to 0.5, and must come
    // out unchanged.
    EXPECT_FLOAT_EQ(vehicles[0].brakeCapacity, 0.5f);
}

// The order is pause, move, wait for the area, resume. The car stays paused through the wait, so
// it is not released at a place that has not been loaded yet.
TEST_F(PhysicsTuningPagesTest, TeleportRunsItsFourStatesOnePerFrame) {
    const std::vector<Item> items = Open("Teleport");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].label, "ENTER POS");
    EXPECT_FLOAT_EQ(items[0].max, 9.0f);
    EXPECT_EQ(items[2].label, "SATELLIZE");
    PhysicsTuningState& t = GetPhysicsTuning();
    // Switching entry on wipes the old coordinates to the unset mark, so that typed digits do not
    // continue a previous number.
    t.enterPos = 1;
    Frame();
    EXPECT_EQ(t.position[0], kTeleportUnset);
    t.enterPos = 0;
    t.position[0] = 100;
    t.position[1] = 5;
    t.position[2] = -30;
    t.doIt = 1;
    Frame();
    EXPECT_EQ(vehicles[0].pauseRequest, 1);
    EXPECT_EQ(t.teleportState, 1);
    Frame();
    // The move is only requested: the target goes into the pending matrix and a flag is raised for
    // the vehicle to act on.
    EXPECT_EQ(vehicles[0].transformRequested, 1);
    EXPECT_FLOAT_EQ(vehicles[0].pendingMatrix.row[3].x, 100.0f);
    EXPECT_EQ(t.teleportState, 2);
    Frame();  // the area is not ready: the state waits
    EXPECT_EQ(t.teleportState, 2);
    ASSERT_FALSE(peers.positions.empty());
    // The streaming is pointed at the target while the state waits; the area there would otherwise
    // have no reason to load.
    EXPECT_FLOAT_EQ(peers.positions.back().z, -30.0f);
    g_areaReady = true;
    Frame();
    EXPECT_EQ(t.teleportState, 3);
    Frame();
    EXPECT_EQ(vehicles[0].pauseRequest, 2);
    // The command resets itself together with the state. Left at 1, it would start the same
    // teleport again on the next frame.
    EXPECT_EQ(t.doIt, 0);
    EXPECT_EQ(t.teleportState, 0);
    bool printed = false;
    for (const DebugTextLine& line : DebugTextLines()) {
        printed = printed || line.text == " Car Teleport Position 100 5 -30";
    }
    EXPECT_TRUE(printed);
}

TEST_F(PhysicsTuningPagesTest, ElectronicEditsThePlayerCarsHelpTables) {
    const std::vector<Item> items = Open("Electronic");
    ASSERT_EQ(items.size(), 16u);
    // A sample of the sixteen items, picked by position to cover the speed rows, which run to 300
    // in steps of 3, and the finer rows, which run to 20 in steps of 0.1.
    struct Case {
        size_t index;
        const char* label;
        float max, step;
    };
    const Case cases[] = {{0, "ABS Low Speed", 300.0f, 3.0f},           {5, "ABS Fast Value", 20.0f, 0.1f},
                          {6, "TC Low  Trigger", 20.0f, 0.1f},          {10, "TC Straight Low  Trigger", 300.0f, 3.0f},
                          {15, "TC Straight Fast Value", 20.0f, 0.1f}};
    for (const Case& c : cases) {
        EXPECT_EQ(items[c.index].label, c.label);
        EXPECT_EQ(items[c.index].kind, "float");
        EXPECT_FLOAT_EQ(items[c.index].min, 0.0f);
        EXPECT_FLOAT_EQ(items[c.index].max, c.max) << c.label;
        EXPECT_FLOAT_EQ(items[c.index].step, c.step) << c.label;
    }
    qvDebugMenu::IncreaseValue(handle);  // the first item: "ABS Low Speed"
    // No Frame() in between: these items edit the car's own table directly, unlike the pages that
    // work on a copy in the tuning state. One step up from 0 gives 3.
    EXPECT_FLOAT_EQ(vehicles[0].tuning.absSpeed[0], 3.0f);
}

TEST_F(PhysicsTuningPagesTest, ShowDetailsRideHeightsAndSharpnessGoBackIntoTheCar) {
    qvPhysWheel wheels[4];
    for (int32_t i = 0; i < 4; ++i) {
        wheels[i].isRearWheel = i >= 2 ? 1 : 0;
        // Hubs hang below the body, so the heights are negative metres in the car and positive
        // millimetres on the page: -0.3 shows as 300 and -0.35 as 350.
        wheels[i].restHubPosition.y = i >= 2 ? -0.35f : -0.3f;
    }
    vehicles[0].drivetrain.wheels = wheels;
    vehicles[0].drivetrain.wheelCount = 4;
    vehicles[0].drivetrain.steeringSharpness = 1.5f;
    vehicles[0].torqueOverMass = 0.25f;
    vehicles[0].powerOverMass = 110.0f;
    const std::vector<Item> items = Open("ShowDetails");
    const Item expected[] = {
        {"Ride Height Max Front", "int", 0, 0, 1},         {"Ride Height Max  Rear", "int", 0, 0, 1},
        {"Susp Length Coef", "float", 0, 10, 0.1f},         {"Susp Rate Coef", "float", 0, 10, 0.1f},
        {"Sharpness", "int", 0, 0, 1},                      {"Hack Lat Grip Speed Min", "float", 0, 200, 0.1f},
        {"Hack Lat Grip Speed Max", "float", 0, 200, 0.1f}, {"Hack Lat Grip Coef Min", "float", 0, 200, 0.1f},
        {"Hack Lat Grip Coef Max", "float", 0, 200, 0.1f},  {"Torque over mass", "float", 0, 200, 0.1f},
        {"Power over mass", "float", 0, 200, 0.1f},         {"disp", "callback", 0, 0, 0},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].label, expected[i].label);
        EXPECT_EQ(items[i].kind, expected[i].kind) << expected[i].label;
        EXPECT_FLOAT_EQ(items[i].max, expected[i].max) << expected[i].label;
        EXPECT_FLOAT_EQ(items[i].step, expected[i].step) << expected[i].label;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    EXPECT_EQ(t.rideHeightFront, 300);
    EXPECT_EQ(t.rideHeightRear, 350);
    EXPECT_EQ(t.sharpness, 150);
    EXPECT_FLOAT_EQ(t.latGripSpeed[0], 50.0f);  // the grip help's defaults
    EXPECT_FLOAT_EQ(t.latGripCoef[1], 1.225f);
    // Only the rear value changes. It goes back as -400 / 1000 = -0.4 to the wheels marked as
    // rear, while the front wheels keep -0.3. Sharpness is in hundredths, so 120 becomes 1.2.
    t.rideHeightRear = 400;
    t.sharpness = 120;
    t.latGripSpeed[1] = 120.0f;
    t.latGripCoef[0] = 1.1f;
    Frame();
    EXPECT_FLOAT_EQ(wheels[0].restHubPosition.y, -0.3f);
    EXPECT_FLOAT_EQ(wheels[3].restHubPosition.y, -0.4f);
    EXPECT_FLOAT_EQ(vehicles[0].drivetrain.steeringSharpness, 1.2f);
    EXPECT_FLOAT_EQ(GetDrivingGlobals().latGripSpeed[1], 120.0f);
    EXPECT_FLOAT_EQ(GetDrivingGlobals().latGripCoef[0], 1.1f);
    EXPECT_FLOAT_EQ(t.torqueOverMass, 0.25f);  // what the car published
    EXPECT_FLOAT_EQ(t.powerOverMass, 110.0f);
    // The wheels are locals of this test, and TearDown still runs with the car in place, so the
    // car must let go of them first.
    vehicles[0].drivetrain.wheels = nullptr;
    vehicles[0].drivetrain.wheelCount = 0;
}

TEST_F(PhysicsTuningPagesTest, TeleportNumberEntry) {
    Open("Teleport");
    PhysicsTuningState& t = GetPhysicsTuning();
    t.enterPos = 1;
    Frame();
    // The first digit replaces the unset mark, and each later one appends in decimal: 1, 12, 120.
    // After the third number the entry wraps to the first, where the 4 continues it to 1204.
    for (int32_t d : {1, 2, 0}) {
        PhysicsTeleportDigit(d);
    }
    PhysicsTeleportNextNumber();
    PhysicsTeleportDigit(7);
    PhysicsTeleportNextNumber();
    PhysicsTeleportNextNumber();  // back to the first
    PhysicsTeleportDigit(4);
    EXPECT_EQ(t.position[0], 1204);
    EXPECT_EQ(t.position[1], 7);
    EXPECT_EQ(t.position[2], kTeleportUnset);
    // Starting from 1204, six nines give 1204999999, which still fits in 32 signed bits; a seventh
    // would not. The entry has to refuse further digits before the value turns negative.
    for (int32_t i = 0; i < 12; ++i) {
        PhysicsTeleportDigit(9);  // no overflow, however many digits
    }
    EXPECT_GT(t.position[0], 0);
}

// Slots 0, 5 and 31 are taken. The selection starts at the player's car in slot 0, steps over the
// free slots between them and returns to 0 after 31.
TEST_F(PhysicsTuningPagesTest, NextDebugVehicleSkipsFreeSlotsAndWraps) {
    vehicles[5].isInstalled = 1;
    vehicles[31].isInstalled = 1;
    EXPECT_EQ(PhysicsDebugVehicle(), &vehicles[0]);
    ASSERT_TRUE(PhysicsSelectNextDebugVehicle());
    EXPECT_EQ(PhysicsDebugVehicle(), &vehicles[5]);
    ASSERT_TRUE(PhysicsSelectNextDebugVehicle());
    EXPECT_EQ(PhysicsDebugVehicle(), &vehicles[31]);
    ASSERT_TRUE(PhysicsSelectNextDebugVehicle());
    EXPECT_EQ(PhysicsDebugVehicle(), &vehicles[0]);
}

}  // namespace

namespace {

TEST_F(PhysicsTuningPagesTest, DisplaysShowTheCarsTheEngineAndThePhysicsStatistics) {
    qvPhysEngine engine;
    engine.fromTorquePoints = true;
    engine.maxTorque = 300.0f;
    engine.peakTorqueSpeed = 418.879f;  // 4000 RPM
    engine.peakPowerSpeed = 628.3185f;  // 6000 RPM
    engine.torque = 200.0f;
    engine.angularAcceleration = 40.0f;
    float ratios[3] = {-3.0f, 0.0f, 2.0f};
    qvPhysWheel wheels[2];
    wheels[1].hasContact = 1;
    wheels[0].load = 3000.0f;
    qvPhysDrivetrain& d = vehicles[0].drivetrain;
    d.engine = &engine;
    d.gearRatios = ratios;
    d.gearCount = 3;
    d.gear = 2;
    d.finalDrive = 4.0f;
    d.rearDriven = 1;
    d.wheels = wheels;
    d.wheelCount = 2;

    Open("ShowTorque");
    // Drops whatever was printed before, so the checks see the text of one frame only.
    DebugTextLines().clear();
    Frame();
    const auto printed = [](const std::string& text) {
        for (const DebugTextLine& line : DebugTextLines()) {
            if (line.text == text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(printed("Torque is from BINARY file"));
    EXPECT_TRUE(printed("Engine Instant Torque :200.00 "));
    EXPECT_TRUE(printed("Engine Accel REVS 381.97 TRMIN/sec"));
    EXPECT_TRUE(printed("Gear 2 , ratio 8.0000 "));
    EXPECT_TRUE(printed("Torque to wheels : 1600.0000 , Front 0.0000, Rear 1600.0000"));
    for (const DebugTextLine& line : DebugTextLines()) {
        if (line.text == "Torque is from BINARY file") {
            EXPECT_EQ(line.x, 250);
            EXPECT_EQ(line.y, 120);
        }
    }

    Open("Bitos");
    DebugTextLines().clear();
    Frame();
    // Compared character for character, spelling and double spaces included, so any change to the
    // page's format string has to be repeated here.
    EXPECT_TRUE(printed("Car 0 Cs -1  :  physics runing havok plyr player  0 "));

    Open("ShowDetails");
    DebugTextLines().clear();
    Frame();
    EXPECT_TRUE(printed("  Nb Wheels on ground  :1"));
    EXPECT_TRUE(printed("Wheel Param"));
    EXPECT_TRUE(printed("3000.00"));  // the front wheel's load in its column
    // The car outlives these locals, so its pointers are cleared along with the counts that index
    // them.
    d.engine = nullptr;
    d.gearRatios = nullptr;
    d.wheels = nullptr;
    d.wheelCount = 0;
    d.gearCount = 0;
}

}  // namespace

namespace {

// Matches whole lines exactly, padding included, against everything recorded since the last clear.
bool PrintedLine(const std::string& text) {
    for (const DebugTextLine& line : DebugTextLines()) {
        if (line.text == text) {
            return true;
        }
    }
    return false;
}

// Gives the first matching line, for checks of its place and colour. The pointer refers into the
// recorder's list, so use it before the next frame or clear.
const DebugTextLine* FindLine(const std::string& text) {
    for (const DebugTextLine& line : DebugTextLines()) {
        if (line.text == text) {
            return &line;
        }
    }
    return nullptr;
}

TEST_F(PhysicsTuningPagesTest, ShowClutchEditsTheSelectedCarsClutchControllerAndShowsIt) {
    vehicles[5].isInstalled = 1;
    ASSERT_TRUE(PhysicsSelectNextDebugVehicle());  // the pages follow the selected car, not the player's
    qvPhysDrivetrain& d = vehicles[5].drivetrain;
    d.launchLowFactor = 1.5f;
    d.launchAccelLimit = -20.0f;
    const std::vector<Item> items = Open("ShowClutch");
    const Item expected[] = {
        {"Omega Idle    Coef", "float", 0.0f, 10.0f, 0.05f}, {"Omega Max     Coef", "float", 0.0f, 10.0f, 0.05f},
        {"Val released  Coef", "float", 0.0f, 10.0f, 0.05f}, {"Min Omega Accel", "float", -200.0f, 0.0f, 0.1f},
        {"Up Min Throttle", "float", 0.0f, 10.0f, 0.05f},    {"Up Max Throttle", "float", 0.0f, 10.0f, 0.05f},
        {"disp", "callback", 0.0f, 0.0f, 0.0f},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].label, expected[i].label);
        EXPECT_EQ(items[i].kind, expected[i].kind) << expected[i].label;
        EXPECT_FLOAT_EQ(items[i].min, expected[i].min) << expected[i].label;
        EXPECT_FLOAT_EQ(items[i].max, expected[i].max) << expected[i].label;
        EXPECT_FLOAT_EQ(items[i].step, expected[i].step) << expected[i].label;
    }
    // Changes only the page's copy, from 1.5 to 1.55. The car still holds 1.5 until the next frame
    // writes the copy back.
    qvDebugMenu::IncreaseValue(handle);  // "Omega Idle    Coef"
    EXPECT_FLOAT_EQ(d.launchLowFactor, 1.5f);  // written back by the page's frame, under the lock
    DebugTextLines().clear();
    Frame();
    EXPECT_FLOAT_EQ(d.launchLowFactor, 1.55f);
    EXPECT_FLOAT_EQ(vehicles[0].drivetrain.launchLowFactor, 1.5f);  // the player's car is not the selected one
    const DebugTextLine* first = FindLine("   Omega Idle    Coef : 1.550000");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 50);
    EXPECT_EQ(first->y, 80);
    EXPECT_EQ(first->colour, qvDebugGetColour(QV_DEBUG_CYAN));
    EXPECT_TRUE(PrintedLine("   Min Omega Accel    : -20.000000"));
    EXPECT_TRUE(PrintedLine("   Up Max Throttle    : 5.000000"));
    // "PAD_PLUS" to the next car: the page takes that car's values and leaves the first car's alone.
    vehicles[0].drivetrain.launchLowFactor = 2.0f;
    ASSERT_TRUE(PhysicsSelectNextDebugVehicle());
    Frame();
    EXPECT_FLOAT_EQ(GetPhysicsTuning().clutch[0], 2.0f);
    EXPECT_FLOAT_EQ(d.launchLowFactor, 1.55f);
}

TEST_F(PhysicsTuningPagesTest, StatusShowsTheReplayModesAndSetsTheDebugPoseMode) {
    qvPhysVehicle& car = vehicles[0];
    // Phase over interval gives the cursor shown further down: 3.00 / 4.00 = 0.75. The blend start
    // of 1.00 is printed beside it.
    car.replayKeyPhase = 3.0f;
    car.replayKeyInterval = 4.0f;
    car.replayBlendStart = 1.0f;
    Open("Bitos");
    GetPhysicsTuning().replayMode = 2;
    DebugTextLines().clear();
    Frame();
    EXPECT_EQ(GetPhysicsService().replay.poseModeOverride, 2);
    EXPECT_TRUE(PrintedLine("Replay mode 2 [NOREPLAY]"));  // the car takes no part in a replay
    EXPECT_TRUE(PrintedLine("Cursors Count  3.00 / 4.00 "));
    EXPECT_TRUE(PrintedLine("Cursors Beziers 0.75 blend 1.00 "));

    GServicePhysics& s = GetPhysicsService();
    // The replay state belongs to the shared service and is not among the fields that the fixture
    // saves, so the test restores it itself.
    const int32_t savedState = s.replay.GetState();
    s.replay.SetState(kReplayStatePlayingBack);
    // Playback alone is not enough: the car must also be marked as recorded. The line then names
    // two modes, the car's own 3 and the debug override 2, in place of "NOREPLAY".
    car.replayRecorded = 1;
    car.replayPoseMode = 3;
    DebugTextLines().clear();
    Frame();
    EXPECT_TRUE(PrintedLine("Replay mode Car 3 [KEYS] Debug 2 [BEZIER] "));
    s.replay.SetState(savedState);
    // Drawn once more so that the zero reaches the service. TearDown resets the tuning state but
    // not the override, which would otherwise stay at 2 for later tests.
    GetPhysicsTuning().replayMode = 0;
    Frame();
    EXPECT_EQ(s.replay.poseModeOverride, 0);
}

TEST_F(PhysicsTuningPagesTest, StatisticsShowAssistsPenetrationsSlipstreamAndWheelRows) {
    qvPhysWheel wheels[2];
    wheels[0].longitudinalSpeed = 10.0f;
    wheels[0].lateralSpeed = -2.5f;
    wheels[0].restHubPosition.y = -0.3f;
    wheels[1].longitudinalSpeed = 0.1f;  // too slow for a lateral ratio
    wheels[1].lateralSpeed = 1.0f;
    qvPhysVehicle& car = vehicles[0];
    car.drivetrain.wheels = wheels;
    car.drivetrain.wheelCount = 2;
    car.drivetrain.tractionControlEnabled = 1;
    car.tcTarget = 1.5f;
    car.yawSlip = -2.0f;
    // The level picks the name in the line below by index, so the text must say "MEDIUM", the
    // entry at 1.
    car.drivingHelpLevel = 1;
    std::snprintf(car.tuning.electronicParamNames[1], kElectronicParamNameSize, "%s", "MEDIUM");
    for (qvPhysVehicle* v : {&vehicles[0], &vehicles[1], &vehicles[2]}) {
        qvMathMat44Identity(v->chassisMatrix);
        qvMathMat44Identity(v->chassisMatrixInverse);
        v->drivetrain.bodySize[0] = 1.0f;
        v->drivetrain.bodySize[1] = 0.7f;
        v->drivetrain.bodySize[2] = 2.2f;
        v->isInstalled = 1;
    }
    std::snprintf(vehicles[1].vehicleName, sizeof vehicles[1].vehicleName, "%s", "Touching");
    // Along z the overlap is 2.2 + 2.2 - 4.0 = 0.4. The third car stands 3.0 to the side, where
    // 1.0 + 1.0 does not reach, so it must not be listed.
    vehicles[1].chassisMatrix.row[3] = {0.0f, 0.0f, 4.0f, 1.0f};  // 0.4 into the front
    std::snprintf(vehicles[2].vehicleName, sizeof vehicles[2].vehicleName, "%s", "Apart");
    vehicles[2].chassisMatrix.row[3] = {3.0f, 0.0f, 0.0f, 1.0f};

    Open("ShowDetails");
    DebugTextLines().clear();
    // This frame's acceleration is the base for the difference shown a frame later: 1.5 - 1.0 =
    // 0.50 and 1.0 - 2.0 = -1.00.
    car.accelLocal = {1.0f, 0.0f, 2.0f, 0.0f};
    Frame();
    // The slip of -2 is shown without its sign, followed by its peak in brackets. The colour marks
    // are part of the recorded text.
    EXPECT_TRUE(PrintedLine(" mode MEDIUM  Oversteer  :2.0000 ( 2.0000) TC [GREEN]ON[CYAN](1.5000)"));
    EXPECT_TRUE(PrintedLine("Penetrations : "));
    EXPECT_TRUE(PrintedLine("    - Car             Touching Depth 0.40"));
    EXPECT_TRUE(PrintedLine("no atmo"));
    for (const char* title : {" Lat Ratio", " Smoke", " Standing RH", " Real     RH", " Speed  GRD", " Height GRD",
                              " Height Max", " Height [0-1]"}) {
        EXPECT_TRUE(PrintedLine(title)) << title;
    }
    // Lateral over forward speed without the sign: 2.5 / 10 = 0.25.
    EXPECT_TRUE(PrintedLine("0.25"));   // the first wheel's lateral ratio
    EXPECT_TRUE(PrintedLine("-0.30"));  // its standing ride height

    // A frame later: the oversteer peak decays, the acceleration shows its change, the aids are off,
    // the slipstream shows its sources.
    car.yawSlip = 0.0f;
    car.drivetrain.tractionControlEnabled = 0;
    car.accelLocal = {1.5f, 0.0f, 1.0f, 0.0f};
    // One sample in the log is enough to replace "no atmo" with a row of the sample's four values.
    car.slipstreamSampleCount = 1;
    car.wakeLog[0] = {0.25f, 0.5f, 0.75f, 0.9f};
    DebugTextLines().clear();
    Frame();
    // The current slip drops to 0 at once, while the peak only falls from 2.0 to 1.98 in one
    // frame, which keeps a short slide readable on screen.
    EXPECT_TRUE(PrintedLine(" mode MEDIUM  Oversteer  :0.0000 ( 1.9800) TC [RED]OFF[CYAN](1.5000)"));
    EXPECT_TRUE(PrintedLine("Accel diff :0.50 0.00 -1.00"));
    EXPECT_TRUE(PrintedLine("        x 0.25 , y 0.50 , d 0.75, coef 0.90"));
    EXPECT_FALSE(PrintedLine("no atmo"));
    EXPECT_FALSE(PrintedLine("    - Car                Apart Depth 0.00"));
    // Detached before the local wheels go out of scope.
    car.drivetrain.wheels = nullptr;
    car.drivetrain.wheelCount = 0;
}

}  // namespace
