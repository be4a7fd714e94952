#pragma once
// The island's car driven along the loop road: the lane line taken from the road geometry of the level
// bank, the scripted driver that follows it, the island's database and the game's car steering. Shared
// by the island drive test and the island bench.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/CarResources.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GApplication.h"
#include "frame/GSIntroPool.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/InputShaping.h"
#include "vehicle/VehicleDatabaseTexts.h"
#include "dbwriter/DatabaseWriter.h"
#include "frame/GConfigCommand.h"
#include "islandbuilder/IslandBuilder.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLibrary.h"
#include "vehicle/HandlingConfigCommands.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"

namespace island_drive {

// The data folder the island is built into, and the file service's provider of it.
inline std::string& IslandDataRoot() {
    static std::string root;
    return root;
}
inline const char* ProvideIslandDataRoot() { return IslandDataRoot().c_str(); }

// The worker runs one queued job a frame, and the frame waits for it (a sector or area install): how
// long it took from its dispatch until the worker is idle again, 0 with nothing queued.
class IslandJobApplication : public GApplication {
public:
    IslandJobApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
    double RunOneJob() {
        if (jobCount == 0) {
            return 0.0;
        }
        const auto start = std::chrono::steady_clock::now();
        DispatchJob();
        while (!IsWorkerIdle()) {
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

constexpr int32_t kIslandCar = 223;            // the island's car row (bank "Default")
constexpr float kLaneOffset = 5.25f;           // the middle of the outer lane of the travel direction
constexpr int32_t kSteeringCommandRoom = 64;   // the steering commands of the physics script

struct Point2 {
    float x = 0.0f;
    float z = 0.0f;
};

inline float Distance(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The centre line of a road, densely sampled from its parts' curves, in the road's own direction.
inline std::vector<Point2> CentreLine(const CRoad& road) {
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

// The loop's lane line, counter-clockwise: the west half against its direction, then the east half;
// the lane is the outer one on the right of the travel direction, the outside of the loop's corners.
inline std::vector<Point2> LoopLane(CRoadGraph& graph, const IslandSources& s) {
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

// The part of a lane line from its point nearest to a start until (and with) the first point that
// `stop` accepts.
template <typename Stop>
std::vector<Point2> LaneFrom(const std::vector<Point2>& lane, Point2 start, Stop stop) {
    size_t first = 0;
    for (size_t i = 0; i < lane.size(); ++i) {
        if (Distance(lane[i], start) < Distance(lane[first], start)) {
            first = i;
        }
    }
    size_t last = first;
    while (last + 1 < lane.size() && !stop(lane[last])) {
        ++last;
    }
    return std::vector<Point2>(lane.begin() + static_cast<std::ptrdiff_t>(first),
                               lane.begin() + static_cast<std::ptrdiff_t>(last) + 1);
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

    static constexpr float kCruiseSpeed = 25.0f;  // 90 km/h on the straights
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

// The island's database, written from the sample database's sources into the island's data folder.
inline bool WriteIslandDatabase(const char* sources, const std::string& root, std::string* error) {
    DatabaseWriter writer;
    if (!LoadDatabaseSources(sources, writer, nullptr, error)) {
        return false;
    }
    std::filesystem::create_directories(root + "DataBase");
    return writer.WriteFolder(root + "DataBase", error);
}

inline void ResetHandlingTuning() {
    GetHandlingTuning().car = VehicleTuning{};
    GetHandlingTuning().bike = VehicleTuning{};
    GetHandlingTuning().TargetCar();
}

// The steering of the car class as the running game's physics script sets it: the steering tables, the
// help gains and the sensitivity curve of the script's "Car" section, through the steering commands.
inline bool RunGameSteeringScript(const char* physicsScript) {
    static qvPlainLibrary log{"IslandDrive", 1, 0, 0, "", ""};
    GConfigCommandTable table;
    table.library = &log;
    table.declaredCount = kSteeringCommandRoom;
    if (table.Init() != 0) {
        return false;
    }
    RegisterSteeringCommands(table);
    GetHandlingTuning().TargetCar();
    return qvScriptRunFile(&table, physicsScript, "Car") && GetHandlingTuning().car.steering[kSteeringLimit].value[0] > 0.0f;
}

// A car's start transform at a point, facing along (dx, dz).
inline qvMathMatrix Facing(float x, float y, float z, float dx, float dz) {
    qvMathMatrix m = CarIdentityMatrix();
    m.row[2] = qvMathVec{dx, 0.0f, dz, 0.0f};       // forward
    m.row[0] = qvMathVec{dz, 0.0f, -dx, 0.0f};      // right: up x forward
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

// The car services of the running game on the island's world: the database (already written into the
// data folder), the physics service the world streams its terrain into, the car display and the car-state
// services, with the game's steering tuning. Start after the world service's setup, stop before its end.
class IslandCarServices {
public:
    bool Start(const char* physicsScript, std::string* error) {
        if (!GetDatabaseService().Init(nullptr)) {
            return Failed(error, "the database did not open");
        }
        texts = std::make_unique<VehicleDatabaseTexts>(GetDatabaseService());
        qvPhysVehicle::SetCarTexts(texts.get());
        ResetTuning();
        if (!RunGameSteeringScript(physicsScript)) {
            return Failed(error, "the physics script's car steering did not run");
        }
        SetCarHooks(CarHooks{});
        GetWorldOriginListeners().primary = &physics;  // the world's setup emptied the table
        if (!physics.Init(nullptr)) {
            return Failed(error, "the physics service did not start");
        }
        display.SetBankMemory(BankMemory().data(), BankMemory().size());
        if (!display.Init(nullptr)) {
            return Failed(error, "the car display did not start");
        }
        cars.SetPhysics(&physics);
        if (!cars.Init(nullptr)) {
            return Failed(error, "the car states did not start");
        }
        return true;
    }
    void Stop() {
        cars.Term();
        display.Term();
    }
    // After the world service's end: the physics and the database, and the tuning back to its defaults.
    void StopAfterWorld() {
        physics.Term();
        SetCarHooks(CarHooks{});
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        GetDatabaseService().Term();
        ResetTuning();
    }
    // The car states (which flip the physics requests), the physics steps, the car display: the car's
    // part of a frame, after the world's.
    void Update(float dt, float clock) {
        cars.Update(dt, clock);
        physics.Update(dt, clock);
        display.Update(dt, clock);
    }
    // The island's car (or the vehicle of another row) made by the car-state service at a transform, as
    // the player's car.
    CarState* CreateCar(const qvMathMatrix& transform, int32_t carId = kIslandCar) {
        CarCreateRequest request;
        request.transform = transform;
        request.hasTransform = 1;
        request.option2 = 1;
        request.value = 2;
        return cars.CreateCar(carId, 0, -1, 0, false, kCarLoadNoSound, true, &request, kCarCreatePlayer, -1, true);
    }

    GServicePhysics& physics = GetPhysicsService();
    GServiceCarDisplay display;
    GServiceCarState cars;

private:
    static bool Failed(std::string* error, const char* what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    }
    static void ResetTuning() {
        GetDrivingGlobals() = DrivingGlobals{};
        ResetHandlingTuning();
        GetInputShaping() = InputShaping{};
        ResetCarDisplayTuning();
    }
    static std::vector<uint8_t>& BankMemory() {
        static std::vector<uint8_t> memory(kIntroPoolExtraSize);
        return memory;
    }
    std::unique_ptr<VehicleDatabaseTexts> texts;
};

}  // namespace island_drive
