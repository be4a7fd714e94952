// The island driven: the island's own car (its database row, vehicle banks and tyre bank as the island
// build writes them) made through the car-state service on the streamed island terrain, driven by a
// scripted driver along the loop road across sector borders and past an origin shift. On the way the
// wheels stand on the terrain, the sectors around the car are installed, and the car keeps inside the
// road corridor measured against the road geometry of the level bank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "IslandTestSupport.h"
#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/CarResources.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "frame/GConfigCommand.h"
#include "modes/GSIntroPool.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/InputShaping.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLibrary.h"
#include "vehicle/HandlingConfigCommands.h"
#include "vehicle/VehicleDatabaseTexts.h"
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

constexpr int32_t kIslandCar = 223;      // the island's car row (bank "Default")
constexpr float kLaneOffset = 5.25f;     // the middle of the outer lane of the travel direction
constexpr float kCarriageway = 7.0f;     // the lanes' outer edge from the centre line
constexpr float kFrame = 1.0f / 30.0f;
constexpr int32_t kSteeringCommandRoom = 64;  // the steering commands of the physics script

struct Point2 {
    float x = 0.0f;
    float z = 0.0f;
};

float Distance(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The centre line of a road, densely sampled from its parts' curves, in the road's own direction.
std::vector<Point2> CentreLine(const CRoad& road) {
    std::vector<Point2> line;
    for (int32_t p = 0; p < road.GetPartCount(); ++p) {
        const CRoadPart& part = *road.GetPart(p);
        for (int32_t s = 0; s < part.GetSegmentCount(); ++s) {
            const CRoadCurve curve(part, s);
            for (int32_t k = 0; k <= 16; ++k) {
                const qvMathVec at = curve.GetPoint(static_cast<float>(k) / 16.0f);
                if (line.empty() || Distance(line.back(), {at.x, at.z}) > 0.01f) {
                    line.push_back({at.x, at.z});
                }
            }
        }
    }
    return line;
}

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

// The scripted driver: follows a lane line with the steering pointed at a point ahead, the pedals holding
// a speed that drops before the corners. Runs in the physics step as the car's controller.
class LaneDriver : public VehicleController {
public:
    explicit LaneDriver(std::vector<Point2> lane) : path(std::move(lane)) { phase = 1; }

    void Control(VehicleControls& form, qvPhysVehicle& vehicle, float, int32_t) override {
        qvMathMatrix m{};
        qvPhysVehicle::GetWorldMatrix(&vehicle, m);
        const Point2 at{m.row[3].x, m.row[3].z};
        // The nearest of the next few lane points (a step moves the car a fraction of a point; a position
        // read across an origin shift may be off for a step and must not throw the driver far ahead).
        const size_t from = next;
        for (size_t i = from; i < std::min(path.size(), from + 3); ++i) {
            if (Distance(at, path[i]) < Distance(at, path[next])) {
                next = i;
            }
        }
        const float speed = vehicle.GetSpeed();
        const Point2 target = path[Ahead(next, 5.0f + 0.3f * speed)];
        const float fx = m.row[2].x;
        const float fz = m.row[2].z;
        const float tx = target.x - at.x;
        const float tz = target.z - at.z;
        const float angle = std::atan2(fx * tz - fz * tx, fx * tx + fz * tz);  // positive: the target is on the left
        // Slow for a corner within reach: the lane turns by more than a fifth of a radian ahead.
        const float wanted = Turn(next, 110.0f) > 0.2f ? kCornerSpeed : kCruiseSpeed;
        uint8_t record[kVehicleControlSize] = {};
        const float throttle = std::clamp((wanted - speed) * 0.4f, 0.0f, 1.0f);
        const float brake = std::clamp((speed - wanted) * 0.5f, 0.0f, 1.0f);
        const float steering = std::clamp(-2.5f * angle, -1.0f, 1.0f);  // positive steering turns right
        std::memcpy(record + kControlThrottle, &throttle, 4);
        std::memcpy(record + kControlBrake, &brake, 4);
        std::memcpy(record + kControlSteering, &steering, 4);
        record[kControlIgnition] = 1;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
    bool Finished() const { return next + 1 >= path.size(); }

    static constexpr float kCruiseSpeed = 22.0f;
    static constexpr float kCornerSpeed = 10.0f;
    std::vector<Point2> path;
    size_t next = 0;

private:
    size_t Ahead(size_t from, float distance) const {
        float along = 0.0f;
        size_t i = from;
        while (i + 1 < path.size() && along < distance) {
            along += Distance(path[i], path[i + 1]);
            ++i;
        }
        return i;
    }
    float Heading(size_t i) const {
        const size_t j = std::min(i + 1, path.size() - 1);
        const size_t k = j == i ? i - 1 : i;
        return std::atan2(path[j].z - path[k].z, path[j].x - path[k].x);
    }
    float Turn(size_t from, float distance) const {
        return std::fabs(std::remainder(Heading(Ahead(from, distance)) - Heading(from), 6.2831853f));
    }
};

// The island's database, written beside the island's banks once per program.
void WriteIslandDatabase(const std::string& root) {
    static bool written = false;
    if (written) {
        return;
    }
    DatabaseWriter writer;
    std::string error;
    ASSERT_TRUE(LoadDatabaseSources(MRV_SAMPLE_DATABASE, writer, nullptr, &error)) << error;
    std::filesystem::create_directories(root + "DataBase");
    ASSERT_TRUE(writer.WriteFolder(root + "DataBase", &error)) << error;
    written = true;
}

void ResetHandlingTuning() {
    GetHandlingTuning().car = VehicleTuning{};
    GetHandlingTuning().bike = VehicleTuning{};
    GetHandlingTuning().TargetCar();
}

// The steering of the car class as the running game's physics script sets it: the steering tables, the
// help gains and the sensitivity curve of the script's "Car" section, through the steering commands.
void RunGameSteeringScript() {
    static qvPlainLibrary log{"IslandDrive", 1, 0, 0, "", ""};
    GConfigCommandTable table;
    table.library = &log;
    table.declaredCount = kSteeringCommandRoom;
    ASSERT_EQ(table.Init(), 0);
    RegisterSteeringCommands(table);
    GetHandlingTuning().TargetCar();
    ASSERT_TRUE(qvScriptRunFile(&table, MRV_GAME_SCRIPTS "/Physics.ini", "Car"));
    ASSERT_GT(GetHandlingTuning().car.steering[kSteeringLimit].value[0], 0.0f);
}

// The car services of the running game on the island's world: the database, the physics service the
// world streams its terrain into, the car display and the car-state services.
class IslandDriveTest : public IslandWorldTest {
protected:
    void SetUp() override {
        IslandWorldTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        WriteIslandDatabase(DataRoot());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        texts = std::make_unique<VehicleDatabaseTexts>(GetDatabaseService());
        qvPhysVehicle::SetCarTexts(texts.get());
        GetDrivingGlobals() = DrivingGlobals{};
        ResetHandlingTuning();
        GetInputShaping() = InputShaping{};
        RunGameSteeringScript();
        ASSERT_FALSE(HasFatalFailure());
        ResetCarDisplayTuning();
        SetCarHooks(CarHooks{});
        GetWorldOriginListeners().primary = &physics;  // the world fixture emptied the table
        ASSERT_TRUE(physics.Init(nullptr));
        display.SetBankMemory(BankMemory().data(), BankMemory().size());
        ASSERT_TRUE(display.Init(nullptr));
        cars.SetPhysics(&physics);
        ASSERT_TRUE(cars.Init(nullptr));
    }
    void TearDown() override {
        service.FollowStreamingPosition(nullptr);
        files.WaitPendingLoads();
        cars.Term();
        display.Term();
        service.Term();
        physics.Term();
        SetCarHooks(CarHooks{});
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        GetDatabaseService().Term();
        GetDrivingGlobals() = DrivingGlobals{};
        ResetHandlingTuning();
        ResetCarDisplayTuning();
        GetInputShaping() = InputShaping{};
        IslandWorldTest::TearDown();
    }
    static std::vector<uint8_t>& BankMemory() {
        static std::vector<uint8_t> memory(kIntroPoolExtraSize);
        return memory;
    }
    // One frame of the game's order: the origin, the world, the car states (which flip the physics
    // requests), the physics steps, the car display.
    void Frame() {
        GetWorldPosTracker().Update(kFrame, clock);
        service.Update(kFrame, clock);
        service.Draw();
        files.WaitPendingLoads();
        app->Frame();
        cars.Update(kFrame, clock);
        physics.Update(kFrame, clock);
        display.Update(kFrame, clock);
        clock += kFrame;
    }
    // The loop's lane line, counter-clockwise: the west half against its direction, then the east half;
    // the lane is the outer one on the right of the travel direction, the outside of the loop's corners.
    static std::vector<Point2> LoopLane(CRoadGraph& graph, const IslandSources& s) {
        std::vector<Point2> centre = CentreLine(*graph.GetRoad(s.roads[0].id));
        std::reverse(centre.begin(), centre.end());
        const std::vector<Point2> east = CentreLine(*graph.GetRoad(s.roads[1].id));
        centre.insert(centre.end(), east.begin() + (Distance(centre.back(), east.front()) > 0.01f ? 0 : 1), east.end());
        std::vector<Point2> lane;
        for (size_t i = 0; i < centre.size(); ++i) {
            const Point2 a = centre[i == 0 ? 0 : i - 1];
            const Point2 b = centre[i + 1 < centre.size() ? i + 1 : i];
            const float length = std::max(Distance(a, b), 1e-3f);
            const float tx = (b.x - a.x) / length;
            const float tz = (b.z - a.z) / length;
            lane.push_back({centre[i].x + tz * kLaneOffset, centre[i].z - tx * kLaneOffset});
        }
        return lane;
    }

    GServicePhysics& physics = GetPhysicsService();
    GServiceCarDisplay display;
    GServiceCarState cars;
    std::unique_ptr<VehicleDatabaseTexts> texts;
    float clock = 0.0f;
};

qvMathMatrix Facing(float x, float y, float z, float dx, float dz) {
    qvMathMatrix m = CarIdentityMatrix();
    m.row[2] = qvMathVec{dx, 0.0f, dz, 0.0f};       // forward
    m.row[0] = qvMathVec{dz, 0.0f, -dx, 0.0f};      // right: up x forward
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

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
    size_t first = 0;
    for (size_t i = 0; i < driver.path.size(); ++i) {
        if (Distance(driver.path[i], {startX, startZ}) < Distance(driver.path[first], {startX, startZ})) {
            first = i;
        }
    }
    size_t last = first;
    while (last + 1 < driver.path.size() && !(driver.path[last].x > s.roads[1].corners[1].x - 50.0f &&
                                               driver.path[last].z > s.roads[1].corners[2].z - 1100.0f)) {
        ++last;
    }
    driver.path = std::vector<Point2>(driver.path.begin() + static_cast<std::ptrdiff_t>(first),
                                      driver.path.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    ASSERT_GT(Distance(driver.path.front(), driver.path.back()), 2000.0f) << "the drive passes the origin threshold";

    CarCreateRequest request;
    request.transform = Facing(startX, s.roadLevel + 0.6f, startZ, 1.0f, 0.0f);
    request.hasTransform = 1;
    request.option2 = 1;
    request.value = 2;
    CarState* car = cars.CreateCar(kIslandCar, 0, -1, 0, false, kCarLoadNoSound, true, &request, kCarCreatePlayer, -1,
                                   true);
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->bodyBankName, s.carBank.c_str());
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    ASSERT_NE(vehicle, nullptr);
    vehicle->primaryController = &driver;
    vehicle->drivetrain.SetAutomatic(true);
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
    int32_t wheelChecks = 0;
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
        if (CWorldPosTracker::GetOrigin().x != origin.x || CWorldPosTracker::GetOrigin().z != origin.z) {
            ++shifts;
            origin = CWorldPosTracker::GetOrigin();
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
        // The wheels stand on the terrain (the flat corridor at the road level) once the car has settled.
        if (frame >= 30) {
            for (int32_t w = 0; w < 4; ++w) {
                const qvPhysWheelStateRecord* state = vehicle->WheelState(w);
                ASSERT_NE(state, nullptr);
                const float* hub = s.wheels[static_cast<size_t>(w)].at;
                const float wx = at.x + m.row[0].x * hub[0] + m.row[1].x * hub[1] + m.row[2].x * hub[2];
                const float wz = at.z + m.row[0].z * hub[0] + m.row[1].z * hub[1] + m.row[2].z * hub[2];
                EXPECT_NEAR(state->groundHeight, terrain.Height(wx, wz), 0.05f) << "frame " << frame << " wheel " << w;
                EXPECT_NEAR(state->heightAboveGround, 0.0f, 0.25f) << "frame " << frame << " wheel " << w << " in the air";
                ++wheelChecks;
            }
        }
    }
    EXPECT_TRUE(driver.Finished()) << "stopped " << Distance(previous, driver.path.back()) << " short after "
                                   << frame << " frames";
    EXPECT_GT(driven, 2000.0f);
    EXPECT_GE(shifts, 1) << "the origin followed the car";
    EXPECT_GE(sectors.size(), 4u) << "sector borders crossed";
    EXPECT_GT(wheelChecks, 0);
    EXPECT_LT(widest, kCarriageway);
    vehicle->primaryController = &physics.playerInputSource;
    cars.ReleaseCarStateEx(car, true, false);
    cars.Update(kFrame, clock);
}

}  // namespace
