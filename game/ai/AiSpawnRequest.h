#pragma once
// The one creation in progress of the pool: a new AI car is built at once from a loaded model, waits
// until its physics vehicle runs, then is finished (livery, driver). While it is busy every other
// creation is refused. A flush completes it at once or gives it up.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

class CarState;
class qvStore;
struct AiPool;

// The body of a traffic-creation message, sent by the owner of a new traffic or police car to its
// group after the AI message header.
constexpr uint8_t kAiMessageCreateTraffic = 0;
struct AiTrafficCreation {
    uint16_t netId = 0;
    uint8_t code = kAiMessageCreateTraffic;
    int32_t databaseId = 0;
    int32_t livery = 1;
    CRoadPos position;
    int32_t lane = 0;
    int16_t value = 0;  // the creation value handed to the finishing step (0 for the pool's own)
    void Write(qvStore& store) const;
    // False when the store ends early or the road position does not resolve; the livery is brought
    // within 1..11 whatever was sent.
    bool Read(qvStore& store);
};

enum AiSpawnType : int32_t {
    kAiSpawnTraffic = 0,
    kAiSpawnNetworkTraffic = 1,
    kAiSpawnParked = 2,
    kAiSpawnRoadBlock = 3,
    kAiSpawnBot = 4,
};

enum AiSpawnState : int32_t {
    kAiSpawnFree = 0,
    kAiSpawnWaitResources = 1,
    kAiSpawnRequested = 2,
    kAiSpawnCreating = 3,
    kAiSpawnCreated = 4,  // waiting for its physics vehicle
    kAiSpawnFinishing = 5,
};

constexpr float kAiFlushLimit = 1.0f;  // seconds a flush waits at most, for the resources, then the physics

class AiSpawnRequest {
public:
    virtual ~AiSpawnRequest() = default;
    // A traffic (or police) car for the pool's slot at the matrix, to drive the lane from the road position.
    // False when busy or when the car cannot be made; the slot is given back then.
    bool StartTraffic(int32_t slot, const qvMathMatrix& matrix, const CRoadPos& position, int32_t lane, bool police);
    // A parked car for the pool's slot, set down at the matrix; value B goes to its vehicle. False as above.
    bool StartParked(int32_t slot, const qvMathMatrix& matrix, int32_t valueA, int32_t valueB);
    // A police road block's car for the pool's slot, set down at the matrix (the police flag set: the
    // police model's car, none without it). False as above.
    bool StartRoadBlock(int32_t slot, const qvMathMatrix& matrix);
    // Runs a requested creation: the car state built, or the request freed on failure.
    virtual void Process();
    // The frame's step: a created car whose physics runs is finished (with flush on only listed).
    void Step(bool flush);
    // Completes or cancels the pending request now (for any model with -1). Each wait ends after 1.0 s
    // on the clock; a request still pending then is given up: its car state and slot go back.
    void Flush(int32_t modelId);
    bool Busy() const { return state != kAiSpawnFree; }
    // Forgets the request without touching its car (whoever calls has let the car and slot go).
    void Cancel() { Reset(); }

    AiPool* pool = nullptr;
    int32_t type = kAiSpawnTraffic;
    int32_t state = kAiSpawnFree;
    int32_t slot = -1;
    CarState* car = nullptr;
    qvMathMatrix matrix{};
    CRoadPos position;
    int32_t lane = 0;
    bool police = false;
    int32_t botRow = -1;
    int32_t parkedValueA = 0;  // the parked car's two values
    int32_t parkedValueB = 0;
    // The flush's clock (seconds) and its wait between two steps (1 ms and a physics step by default).
    float (*clock)() = nullptr;
    void (*wait)() = nullptr;
    // Whether a car's physics vehicle runs (the car-state service's answer by default).
    bool (*isActive)(const CarState& car) = nullptr;
    int32_t flushCancels = 0;  // flushes that reached a limit and gave the request up

private:
    void Reset();
    bool Start(int32_t type, int32_t slot, const qvMathMatrix& matrix);
    bool IsActive() const;
};
