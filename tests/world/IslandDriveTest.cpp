// The island driven: the island's own car (its database row, vehicle banks and tyre bank as the island
// build writes them) made through the car-state service on the streamed island terrain, driven by a
// scripted driver along the loop road across sector borders and past an origin shift. On the way the
// wheels stand on the road surface, the sectors around the car are installed, and the car keeps inside the
// road corridor measured against the road geometry of the level bank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IslandDriver.h"
#include "IslandTestSupport.h"
#include "cars/CarResources.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "physics/RoadPhantomManager.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "physics/RoadSection.h"
#include "qvPhysVehicle/InputShaping.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"
#include "world/RoadNetworkSeam.h"
#include "world/Sector.h"
#include "world/World.h"

#ifndef MRV_GAME_SCRIPTS
#error "MRV_GAME_SCRIPTS names the folder of the game's built-in scripts"
#endif
#ifndef MRV_SAMPLE_DATABASE
#error "MRV_SAMPLE_DATABASE names the sample database's source folder"
#endif

namespace {

using namespace island_drive;

constexpr float kCarriageway = 7.0f;     // the lanes' outer edge from the centre line
constexpr float kFrame = 1.0f / 30.0f;
constexpr int32_t kRoadSurfaceKind = 1;  // a wheel's contact kind on a road surface

// The nearest distance from a point to a polyline.
float DistanceToLine(const std::vector<Point2>& line, Point2 p) {
    float best = 1e30f;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Point2 a = line[i];
        const Point2 b = line[i + 1];
        const float dx = b.x - a.x;
        const float dz = b.z - a.z;
        const float length2 = dx * dx + dz * dz;
        const float t = length2 > 0.0f ? std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / length2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, Distance(p, {a.x + t * dx, a.z + t * dz}));
    }
    return best;
}

// The island's database, written beside the island's banks once per program.
void WriteDatabaseOnce(const std::string& root) {
    static bool written = false;
    if (!written) {
        std::string error;
        ASSERT_TRUE(WriteIslandDatabase(MRV_SAMPLE_DATABASE, root, &error)) << error;
        written = true;
    }
}

// The road phantoms' events as the car-state service hands them on, once a frame. A section's id is its
// road's; with its segment's index (its first event byte) it names one section: key id x 256 + index.
class RoadEvents : public RoadPhantomListener {
public:
    void OnEnter(const RoadPhantomEvent& e) override { Note(1, e); }
    void OnLeave(const RoadPhantomEvent& e) override { Note(0, e); }
    struct Event {
        int32_t frame, kind, key, road;
    };
    std::vector<Event> events;
    std::set<int32_t> inside;  // keys
    int32_t frame = 0;

private:
    void Note(int32_t kind, const RoadPhantomEvent& e) {
        const int32_t key = e.sectionId * 256 + e.firstByte;
        events.push_back({frame, kind, key, e.secondByte});
        if (kind == 1) {
            EXPECT_TRUE(inside.insert(key).second) << "section " << key << " entered twice";
        } else {
            EXPECT_EQ(inside.erase(key), 1u) << "section " << key << " left before it was entered";
        }
    }
};

// The phantom of the section a key names; -1 for none.
int32_t PhantomOfKey(const RoadPhantomManager& manager, int32_t key) {
    for (size_t i = 0; i < manager.phantoms.size(); ++i) {
        const RoadPhantom* entry = manager.phantoms[i];
        if (entry && entry->sectionId == key / 256 && entry->roadSection[kRoadSectionFirstEventByte] == key % 256) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// A driver that holds the pedals where they are set, the key turned and the steering straight; writes the
// form once a frame, as the player's controls.
class FixedPedals : public VehicleController {
public:
    FixedPedals() { phase = 1; }
    void Control(VehicleControls& form, qvPhysVehicle&, float, int32_t) override {
        uint8_t record[kVehicleControlSize] = {};
        std::memcpy(record + kControlThrottle, &throttle, 4);
        record[kControlIgnition] = 1;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
    float throttle = 0.0f;
};

// The car services of the running game on the island's world.
class IslandDriveTest : public IslandWorldTest {
protected:
    void SetUp() override {
        IslandWorldTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        WriteDatabaseOnce(DataRoot());
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        ASSERT_TRUE(carServices.Start(MRV_GAME_SCRIPTS "/Physics.ini", &error)) << error;
    }
    void TearDown() override {
        service.FollowStreamingPosition(nullptr);
        files.WaitPendingLoads();
        carServices.Stop();
        service.Term();
        carServices.StopAfterWorld();
        IslandWorldTest::TearDown();
    }
    // One frame of the game's order: the origin, the world, the car states (which flip the physics
    // requests), the physics steps, the car display.
    void Frame() {
        GetWorldPosTracker().Update(kFrame, clock);
        service.Update(kFrame, clock);
        service.Draw();
        files.WaitPendingLoads();
        app->Frame();
        carServices.Update(kFrame, clock);
        clock += kFrame;
    }

    // The world streamed around `followed` and an automatic car made there facing +x, driven by `pedals`;
    // null when the car could not be made.
    CarState* StartAutomaticOnTheStartRoad(qvMathVec& followed, FixedPedals& pedals) {
        StartService(followed);
        service.FollowStreamingPosition(&followed);
        for (int32_t i = 0; i < 10; ++i) {
            Frame();
        }
        CarState* car = carServices.CreateCar(Facing(followed.x, followed.y + 0.6f, followed.z, 1.0f, 0.0f));
        qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
        if (!vehicle) {
            return nullptr;
        }
        vehicle->primaryController = &pedals;
        vehicle->drivetrain.SetAutomatic(true);
        return car;
    }
    // The car given back to the player's controller and released.
    void ReleaseCar(CarState* car) {
        car->GetPhysVehicle()->primaryController = &physics.playerInputSource;
        cars.ReleaseCarStateEx(car, true, false);
        cars.Update(kFrame, clock);
    }

    IslandCarServices carServices;
    GServicePhysics& physics = carServices.physics;
    GServiceCarState& cars = carServices.cars;
    float clock = 0.0f;
};

TEST_F(IslandDriveTest, TheIslandsCarDrivesTheLoopAcrossSectorsAndAnOriginShiftInsideTheRoad) {
    const IslandSources& s = island_test::Sources();
    const IslandTerrain terrain(s);
    // The start: the loop's south side, heading east, in the lane's middle.
    const float startX = s.roads[0].corners[1].x + 150.0f;
    const float startZ = s.roads[0].corners[0].z - kLaneOffset;
    qvMathVec followed{startX, s.roadLevel, startZ, 1.0f};
    StartService(followed);
    World* world = service.GetWorld();
    ASSERT_NE(world, nullptr);
    service.FollowStreamingPosition(&followed);
    for (int32_t i = 0; i < 10; ++i) {
        Frame();  // the sectors' ground reaches the physics world
    }
    // With it their collision: the trees' trunks, the kerbs and the road data of the sectors around.
    {
        qvSysMutexLock hold(physics.lock);
        int32_t objects = 0;
        int32_t kerbs = 0;
        for (const StaticObjectSlot& slot : physics.staticObjects) {
            objects += slot.ready && std::memcmp(slot.tag, "OBJECTS", 8) == 0 ? 1 : 0;
            kerbs += slot.ready && std::memcmp(slot.tag, "ROADMOPP", 8) == 0 ? 1 : 0;
        }
        int32_t roadSectors = 0;
        for (int32_t i = 0; i < physics.roadSectorCount; ++i) {
            roadSectors += physics.roadSectors[i].key != 0 && physics.roadSectors[i].count > 0 ? 1 : 0;
        }
        EXPECT_GE(objects, 2);
        EXPECT_GE(kerbs, 2);
        EXPECT_GE(roadSectors, 2);
        EXPECT_GE(physics.roadSectionViews.size(), 10u);
    }

    // The road geometry the game loaded with the level bank.
    GSBankFile* level = RoadNetworkGetLevelBank();
    ASSERT_NE(level, nullptr);
    uint32_t size0 = 0;
    uint32_t size1 = 0;
    const uint8_t* block0 = level->FindFirst(12, 0, &size0);
    const uint8_t* block1 = level->FindFirst(12, 1, &size1);
    ASSERT_TRUE(block0 != nullptr && block1 != nullptr);
    CRoadGraph graph;
    ASSERT_TRUE(graph.Load(block0, size0, block1, size1));
    std::vector<std::vector<Point2>> centreLines;
    for (const IslandRoadSource& r : s.roads) {
        ASSERT_NE(graph.GetRoad(r.id), nullptr);
        centreLines.push_back(CentreLine(*graph.GetRoad(r.id)));
    }
    const auto fromRoad = [&centreLines](Point2 p) {
        float best = 1e30f;
        for (const std::vector<Point2>& line : centreLines) {
            best = std::min(best, DistanceToLine(line, p));
        }
        return best;
    };
    LaneDriver driver(LoopLane(graph, s));
    graph.Release();
    // From the start to the east side's middle.
    driver.path = LaneFrom(driver.path, {startX, startZ}, [&s](Point2 p) {
        return p.x > s.roads[1].corners[1].x - 50.0f && p.z > s.roads[1].corners[2].z - 1100.0f;
    });
    ASSERT_GT(Distance(driver.path.front(), driver.path.back()), 2000.0f) << "the drive passes the origin threshold";

    CarState* car = carServices.CreateCar(Facing(startX, s.roadLevel + 0.6f, startZ, 1.0f, 0.0f));
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->bodyBankName, s.carBank.c_str());
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    ASSERT_NE(vehicle, nullptr);
    vehicle->primaryController = &driver;
    vehicle->drivetrain.SetAutomatic(true);
    RoadEvents roadEvents;
    ASSERT_TRUE(physics.roadPhantoms.AddListener(&roadEvents));
    int32_t firstShiftFrame = -1;
    int32_t roadChecks = 0;
    // The keyboard player of the running game: digital steering through the steering help, shaped as the
    // device script's keyboard profile shapes it.
    EXPECT_EQ(vehicle->digitalSteering, 1);
    GetInputShaping().steeringLinearity = 1.0f;
    GetInputShaping().steeringTurn = 270.0f;

    const qvMathVec startOrigin = CWorldPosTracker::GetOrigin();
    std::set<std::pair<int32_t, int32_t>> sectors;
    Point2 previous{startX, startZ};
    float widest = 0.0f;
    float driven = 0.0f;
    float fastest = 0.0f;
    int32_t wheelChecks = 0;
    int32_t wheelsOnRoadSurface = 0;
    int32_t shifts = 0;
    qvMathVec origin = startOrigin;
    const int32_t most = static_cast<int32_t>(400.0f / kFrame);
    int32_t frame = 0;
    for (; frame < most && !driver.Finished(); ++frame) {
        Frame();
        qvMathMatrix m{};
        qvPhysVehicle::GetWorldMatrix(vehicle, m);
        const Point2 at{m.row[3].x, m.row[3].z};
        followed = qvMathVec{at.x, m.row[3].y, at.z, 1.0f};
        const float step = Distance(previous, at);
        ASSERT_LT(step, 40.0f * kFrame + 0.5f) << "frame " << frame << ": the car jumped (an origin shift missed)";
        driven += step;
        previous = at;
        fastest = std::max(fastest, vehicle->GetSpeed());
        if (CWorldPosTracker::GetOrigin().x != origin.x || CWorldPosTracker::GetOrigin().z != origin.z) {
            ++shifts;
            origin = CWorldPosTracker::GetOrigin();
            firstShiftFrame = firstShiftFrame < 0 ? frame : firstShiftFrame;
        }
        roadEvents.frame = frame + 1;
        // The road sections the car is in hold it, their phantoms and records in the same place.
        {
            qvSysMutexLock hold(physics.lock);
            const qvMathVec p = vehicle->chassisMatrix.row[3];
            for (int32_t id : roadEvents.inside) {
                const int32_t slot = PhantomOfKey(physics.roadPhantoms, id);
                ASSERT_GE(slot, 0) << "frame " << frame << ": section " << id << " has no phantom";
                RbVec3 lo, hi;
                physics.roadPhantoms.phantoms[static_cast<size_t>(slot)]->phantom->GetAabb(lo, hi);
                // The chassis box reaches past its centre, and the events are up to a few steps old.
                constexpr float kFrameTravel = 5.0f;
                EXPECT_TRUE(p.x > lo.x - kFrameTravel && p.x < hi.x + kFrameTravel && p.z > lo.z - kFrameTravel &&
                            p.z < hi.z + kFrameTravel)
                    << "frame " << frame << ": section " << id << " is not around the car";
                const auto view = std::find_if(
                    physics.roadSectionViews.begin(), physics.roadSectionViews.end(),
                    [id](const RoadSection& v) { return v.Id() == id / 256 && v.DataByte(1) == id % 256; });
                ASSERT_NE(view, physics.roadSectionViews.end());
                EXPECT_NEAR(view->BoundsMin().x, lo.x, 0.01f) << "frame " << frame << ": section " << id;
                EXPECT_NEAR(view->BoundsMax().z, hi.z, 0.01f) << "frame " << frame << ": section " << id;
                ++roadChecks;
            }
        }
        // Inside the carriageway of the road geometry.
        const float off = fromRoad(at);
        widest = std::max(widest, off);
        ASSERT_LT(off, kCarriageway) << "frame " << frame << " at " << at.x << " " << at.z;
        // The sector under the car is streamed in.
        WorldCell area;
        WorldCell sector;
        ASSERT_TRUE(world->GetSectorCoords(followed, &area, &sector));
        sectors.insert({sector.x, sector.z});
        bool installed = false;
        for (const WorldSectorSlot& slot : world->slots) {
            installed = installed || (slot.area.x == area.x && slot.area.z == area.z && slot.sector.x == sector.x &&
                                      slot.sector.z == sector.z && slot.unit != nullptr && slot.unit->IsInstalled());
        }
        EXPECT_TRUE(installed) << "frame " << frame << ": the car's sector " << sector.x << " " << sector.z;
        // The wheels stand on the road surface (tarmac, just above the terrain's flat corridor at the
        // road level) or, where a sector's surface has none, on the terrain, once the car has settled.
        if (frame >= 30) {
            for (int32_t w = 0; w < 4; ++w) {
                const qvPhysWheelStateRecord* state = vehicle->WheelState(w);
                ASSERT_NE(state, nullptr);
                const float* hub = s.wheels[static_cast<size_t>(w)].at;
                const float wx = at.x + m.row[0].x * hub[0] + m.row[1].x * hub[1] + m.row[2].x * hub[2];
                const float wz = at.z + m.row[0].z * hub[0] + m.row[1].z * hub[1] + m.row[2].z * hub[2];
                if (state->contactKind == kRoadSurfaceKind) {
                    EXPECT_NEAR(state->groundHeight, s.roadLevel + kIslandRoadLift, 0.01f)
                        << "frame " << frame << " wheel " << w;
                    EXPECT_EQ(state->groundMaterial, static_cast<int32_t>(kRoadMaterialTarmac))
                        << "frame " << frame << " wheel " << w;
                    ++wheelsOnRoadSurface;
                } else {
                    EXPECT_NEAR(state->groundHeight, terrain.Height(wx, wz), 0.05f) << "frame " << frame << " wheel " << w;
                }
                EXPECT_NEAR(state->heightAboveGround, 0.0f, 0.25f) << "frame " << frame << " wheel " << w << " in the air";
                ++wheelChecks;
            }
        }
    }
    EXPECT_TRUE(driver.Finished()) << "stopped " << Distance(previous, driver.path.back()) << " short after "
                                   << frame << " frames";
    EXPECT_GT(driven, 2000.0f);
    EXPECT_GE(fastest * 3.6f, 80.0f) << "the car reaches 80 km/h on the loop's straight";
    EXPECT_GE(shifts, 1) << "the origin followed the car";
    EXPECT_GE(sectors.size(), 4u) << "sector borders crossed";
    EXPECT_GT(wheelChecks, 0);
    EXPECT_GE(wheelsOnRoadSurface, wheelChecks * 9 / 10) << "the loop is paved: the wheels stand on its road surface";
    EXPECT_LT(widest, kCarriageway);
    // The car went from road section to road section of the loop, before and after the origin shift.
    std::set<int32_t> entered;
    int32_t enteredAfterShift = 0;
    for (const RoadEvents::Event& e : roadEvents.events) {
        EXPECT_TRUE(std::any_of(s.roads.begin(), s.roads.end(), [&e](const IslandRoadSource& r) { return r.id == e.road; }))
            << "section " << e.key << " names road " << e.road;
        EXPECT_EQ(e.key / 256, e.road) << "a section's id is its road's";
        if (e.kind == 1 && (e.road == s.roads[0].id || e.road == s.roads[1].id)) {
            entered.insert(e.key);
            enteredAfterShift += e.frame > firstShiftFrame ? 1 : 0;
        }
    }
    EXPECT_GE(entered.size(), 10u) << "a section every 200 units of the loop at most";
    EXPECT_GE(firstShiftFrame, 0);
    EXPECT_GE(enteredAfterShift, 3);
    EXPECT_GT(roadChecks, 0);
    physics.roadPhantoms.RemoveListener(&roadEvents);
    vehicle->primaryController = &physics.playerInputSource;
    cars.ReleaseCarStateEx(car, true, false);
    cars.Update(kFrame, clock);
}

// The island's car at full throttle from standing on the start road, its steering straight, keeps to its
// line: a tyre's side force at walking pace must not flip the car from side to side as it pulls away.
TEST_F(IslandDriveTest, TheIslandsCarAtFullThrottleFromStandingKeepsToItsLine) {
    const IslandSources& s = island_test::Sources();
    const float startX = s.roads[0].corners[1].x + 150.0f;
    const float startZ = s.roads[0].corners[0].z - kLaneOffset;
    qvMathVec followed{startX, s.roadLevel, startZ, 1.0f};
    FixedPedals pedals;
    CarState* car = StartAutomaticOnTheStartRoad(followed, pedals);
    ASSERT_NE(car, nullptr);
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    for (int32_t i = 0; i < 30; ++i) {
        Frame();  // settled, the engine started
    }
    qvMathMatrix m{};
    qvPhysVehicle::GetWorldMatrix(vehicle, m);
    const float lineZ = m.row[3].z;
    const float fromX = m.row[3].x;
    pedals.throttle = 1.0f;
    float widest = 0.0f;
    for (int32_t frame = 0; frame < static_cast<int32_t>(8.0f / kFrame); ++frame) {
        Frame();
        qvPhysVehicle::GetWorldMatrix(vehicle, m);
        followed = m.row[3];
        widest = std::max(widest, std::fabs(m.row[3].z - lineZ));
    }
    EXPECT_GT(m.row[3].x - fromX, 40.0f) << "it drove off along the road";
    EXPECT_LT(widest, 0.01f) << "metres across its line";
    EXPECT_LT(std::fabs(m.row[2].z), 0.002f) << "turned off its heading";
    ReleaseCar(car);
}

// A car whose sector streams out while the world follows a point far away stands where it is instead of
// falling through the ground that went, and drives on with its motion once the sector is back. The step
// here has no car states to ask (the game's peers), so the island's car counts as another's.
TEST_F(IslandDriveTest, ACarWhoseSectorStreamsOutWaitsWhereItStandsUntilItIsBack) {
    const IslandSources& s = island_test::Sources();
    const float startX = s.roads[0].corners[1].x + 150.0f;
    const float startZ = s.roads[0].corners[0].z - kLaneOffset;
    qvMathVec followed{startX, s.roadLevel, startZ, 1.0f};
    FixedPedals pedals;
    CarState* car = StartAutomaticOnTheStartRoad(followed, pedals);
    ASSERT_NE(car, nullptr);
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    pedals.throttle = 0.6f;
    for (int32_t i = 0; i < 60; ++i) {
        Frame();
    }
    pedals.throttle = 0.0f;
    ASSERT_GT(vehicle->GetSpeed(), 3.0f);

    // The world follows a point out at sea: the land's sectors go.
    followed = qvMathVec{startX + 6000.0f, s.roadLevel, startZ, 1.0f};
    const auto sectorLoaded = [vehicle]() {
        qvMathMatrix m{};
        qvPhysVehicle::GetWorldMatrix(vehicle, m);
        return GetWorldService().IsAreaLoaded(m.row[3], false, false);
    };
    int32_t frames = 0;
    for (; frames < 600 && sectorLoaded(); ++frames) {
        Frame();
    }
    ASSERT_FALSE(sectorLoaded()) << "the car's sector never streamed out";
    Frame();
    EXPECT_EQ(vehicle->groundAwayHeld, 1);
    qvMathMatrix held{};
    qvPhysVehicle::GetWorldMatrix(vehicle, held);
    for (int32_t i = 0; i < 60; ++i) {
        Frame();
    }
    qvMathMatrix still{};
    qvPhysVehicle::GetWorldMatrix(vehicle, still);
    EXPECT_NEAR(still.row[3].y, held.row[3].y, 1e-3f) << "it fell through";
    EXPECT_NEAR(still.row[3].x, held.row[3].x, 1e-3f);
    EXPECT_GT(still.row[3].y, s.roadLevel) << "it fell through";
    EXPECT_FALSE(sectorLoaded());

    // Back: the sector returns and the car rolls on from where it stood.
    followed = still.row[3];
    for (frames = 0; frames < 600 && vehicle->groundAwayHeld; ++frames) {
        Frame();
    }
    ASSERT_EQ(vehicle->groundAwayHeld, 0) << "the car's sector never came back";
    EXPECT_GT(vehicle->chassisObject->GetLinearVelocity().x, 2.0f) << "it goes on as it went";
    for (int32_t i = 0; i < 30; ++i) {
        Frame();
    }
    qvMathMatrix after{};
    qvPhysVehicle::GetWorldMatrix(vehicle, after);
    EXPECT_GT(after.row[3].x, still.row[3].x + 1.0f);
    EXPECT_NEAR(after.row[3].y, still.row[3].y, 0.3f) << "on its wheels on the road";
    ReleaseCar(car);
}

// A car the database does not know is made from the fall-back row 999 (bank "Default", the physics of
// row 223), an unknown motorbike from 666 (bank "Default_Bike", the physics of row 1502): the island's
// database holds both rows and their physics rows, and the island the banks they name.
TEST_F(IslandDriveTest, UnknownCarsAndBikesAreMadeFromTheDatabasesFallBackRows) {
    const IslandSources& s = island_test::Sources();
    const float startX = s.roads[0].corners[1].x + 150.0f;
    const float startZ = s.roads[0].corners[0].z - kLaneOffset;
    StartService(qvMathVec{startX, s.roadLevel, startZ, 1.0f});
    for (int32_t i = 0; i < 10; ++i) {
        Frame();
    }
    const GServiceDatabase& db = GetDatabaseService();
    const struct Case {
        int32_t asked;
        int32_t row;
        int32_t physicsRow;
        const char* bank;
    } cases[] = {
        {4242, kCarDefaultVehicle, kCarDefaultVehiclePhysics, "Default"},
        {kCarBikeIdFirst + 77, kCarDefaultBike, kCarDefaultBikePhysics, "Default_Bike"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_EQ(db.FindVehicle(c.asked), nullptr);
        ASSERT_NE(db.FindVehicle(c.row), nullptr);
        ASSERT_NE(db.FindVehicle(c.physicsRow), nullptr);
        const GDatabaseCarSummary* names = db.FindRecord(c.row);
        ASSERT_NE(names, nullptr);
        EXPECT_STREQ(names->bankName, c.bank);

        CarState* car = carServices.CreateCar(Facing(startX, s.roadLevel + 0.6f, startZ, 1.0f, 0.0f), c.asked);
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->carId, c.row);
        EXPECT_EQ(car->phys.databaseCarId, c.row);
        ASSERT_NE(car->bankSet, nullptr);
        EXPECT_EQ(car->bankSet->defaulted, 1);
        EXPECT_STREQ(car->bodyBankName, c.bank);
        EXPECT_NE(car->displayModel, nullptr);
        EXPECT_NE(car->GetPhysVehicle(), nullptr) << "the physics of row " << c.physicsRow;
        cars.ReleaseCarStateEx(car, true, false);
        cars.Update(kFrame, clock);
    }
}

}  // namespace
