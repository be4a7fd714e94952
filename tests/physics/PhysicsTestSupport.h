#pragma once
// A physics service of its own for each test, a clock driven by hand, and a probe that records what a
// step asks of the subsystems around it and of the vehicles' controllers, with whether "PhysicsLock"
// was held by the calling thread at that moment.

#include <memory>
#include <string>
#include <vector>

#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysTime.h"

namespace physics_test {

class ManualClock : public PhysicsClock {
public:
    static constexpr uint64_t kFrequency = 1000000;  // microseconds
    uint32_t NowMs() override { return static_cast<uint32_t>(micros / 1000); }
    uint64_t Counter() override { return micros; }
    uint64_t CounterFrequency() override { return kFrequency; }
    void AdvanceMs(uint32_t ms) { micros += static_cast<uint64_t>(ms) * 1000; }

    uint64_t micros = 5000000;
};

struct ProbeEvent {
    std::string what;
    float dt;
    bool lockHeld;
};

// The drivetrain the body builder needs: four 0.3-m wheels at the corners of a 1.8 x 1.4 x 4.4 body of
// 1000 kg.
inline void SetUpFourWheelCar(qvPhysVehicle& v, qvPhysWheel (&wheels)[4]) {
    v.drivetrain.wheelCount = 4;
    v.drivetrain.wheels = wheels;
    v.drivetrain.mass = 1000.0f;
    v.drivetrain.bodySize[0] = 1.8f;
    v.drivetrain.bodySize[1] = 1.4f;
    v.drivetrain.bodySize[2] = 4.4f;
    for (int i = 0; i < 4; ++i) {
        wheels[i].radius = 0.3f;
        wheels[i].width = 0.2f;
        wheels[i].hubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, -0.4f, i < 2 ? 1.3f : -1.3f, 1.0f};
    }
}

inline bool HeldByMe(const GServicePhysics& service) {
    return service.lock.IsLocked() && service.lock.GetOwner() == qvSysCurrentThreadId();
}

class RecordingPeers : public PhysicsStepPeers {
public:
    explicit RecordingPeers(GServicePhysics& s) : service(s) {}
    bool UpdateCameraStep(float dt, float) override {
        events.push_back({"camera", dt, HeldByMe(service)});
        return true;
    }
    bool IsFollowedSectorLoaded() override { return sectorLoaded; }

    GServicePhysics& service;
    std::vector<ProbeEvent> events;
    bool sectorLoaded = true;
};

class RecordingController : public VehicleController {
public:
    RecordingController(GServicePhysics& s, std::vector<ProbeEvent>& e) : service(s), events(e) {}
    void Control(VehicleControls&, qvPhysVehicle&, float dt, int32_t) override {
        events.push_back({"controller", dt, HeldByMe(service)});
    }
    GServicePhysics& service;
    std::vector<ProbeEvent>& events;
};

// An initialised service in mode 0 with the manual clock and the probe installed.
struct ServiceFixture {
    ServiceFixture() : service(std::make_unique<GServicePhysics>()), peers(*service), controller(*service, peers.events) {
        service->clock = &clock;
        service->peers = &peers;
    }
    ~ServiceFixture() {
        if (initialised) {
            service->Term();
        }
    }
    bool Init(int32_t mode = kPhysicsThreadOff, int32_t frequency = kPhysicsDefaultFrequency) {
        service->physicsThreadMode = mode;
        service->physicsFrequency = frequency;
        initialised = service->Init(nullptr);
        return initialised;
    }
    // Vehicle 0 live, driven by the recording controller.
    qvPhysVehicle& LiveVehicle(int32_t slot = 0) {
        qvPhysVehicle& v = service->vehicles[slot];
        v.slotIndex = slot;
        v.isInstalled = 1;
        v.primaryController = &controller;
        return v;
    }
    std::vector<float> ControllerTimes() const {
        std::vector<float> times;
        for (const ProbeEvent& e : peers.events) {
            if (e.what == "controller") {
                times.push_back(e.dt);
            }
        }
        return times;
    }

    ManualClock clock;
    std::unique_ptr<GServicePhysics> service;
    RecordingPeers peers;
    RecordingController controller;
    bool initialised = false;
};

}  // namespace physics_test
