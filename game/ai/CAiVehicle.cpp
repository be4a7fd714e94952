/*
 * Puts a car under AI control and drives it through four replaceable parts: behavior, plan,
 * navigator and loco. The parts are member objects; the Set methods stop the old one, point at the
 * new one and start it. Init attaches to a car with live physics and starts the parts in that
 * order, Update runs them in the same order, and Release stops them and undoes the attachment.
 * OnUpdate takes speed and transform back from the physical car. The rest derives braking
 * distances, curve speeds and skid states from the car's coefficients and wheels.
 */
#include "ai/CAiVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AiDebugMenu.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "data/GServiceDatabase.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "render/qvDebugDraw.h"

namespace {

float (*g_clock)() = nullptr;
constexpr float kKmhToMs = 0.2777778f;
constexpr int32_t kTrafficUpdatesAtStart = 5;

// What the skid tests read of a wheel: its sideways speed, its rolling speed and its slip angle.
float AiWheelSide(const qvPhysWheel& w) { return w.lateralSpeed; }
float AiWheelReference(const qvPhysWheel& w) { return std::fabs(w.longitudinalSpeed); }
float AiWheelSkid(const qvPhysWheel& w) { return w.slipAngleNorm; }

bool IsActivePhysics(const CarState* car) {
    const qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
    return v && v->IsLive();
}

}  // namespace

qvMathMatrix AiCarWorldMatrix(const CarState& car) {
    qvMathMatrix m = *car.GetWorldTransform();
    qvMathVec origin;
    if (qvPhysVehicle::originSource && qvPhysVehicle::originSource(origin)) {
        m.row[3].x += origin.x;
        m.row[3].y += origin.y;
        m.row[3].z += origin.z;
    }
    return m;
}

// Fade and removal deadlines are set from this clock and the removal one is compared with the t
// passed to Update, so both must run on the same time base.
float CAiVehicle::Now() { return g_clock ? g_clock() : GetAiPool().now; }
void CAiVehicle::SetClock(float (*source)()) { g_clock = source; }

CAiVehicle::CAiVehicle() {
    kind = VEH_NONE;
    ResetMatrixRecord();
    brakeA = brakeB = curveC = curveD = 0.0f;
    maxSpeed = 150.0f;
    ResetRemovalBlock();
}

CAiVehicle::~CAiVehicle() {
    if (attached) {
        Release();
    }
}

qvPhysVehicle* CAiVehicle::GetPhysVehicle() const { return car ? car->GetPhysVehicle() : nullptr; }

void CAiVehicle::ResetMatrixRecord() {
    matrix = qvMathMatrix{};
    matrix.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    matrix.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    matrix.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    matrix.row[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    hasPosition = 0;
    speed = smoothedSpeed = 0.0f;
    fifthCoef = 0.0f;
    stopped = 0;
    stationaryTime = 0.0f;
    startRoad.Reset();
    extraWord = 0;
    halted = 0;
}

void CAiVehicle::ResetRemovalBlock() {
    removalTime = -1.0f;
    fadeInEnd = -1.0f;
    removable = 1;
    removalScheduled = 0;
    keepPhysics = 0;
    keepPhysicsValue = 0.0f;
    playerCarUnderAi = roadBlockPlaced = policeRemoval = 0;
    materialise = materialiseStarted = 0;
    materialiseStart = 0.0f;
    lastSend = lastReceive = Now();
    distanceFade = fadeActive = 0;
    lastSeen[0] = lastSeen[1] = -1.0f;
    visibility = 0.0f;
    reallyVisible = 1;
}

// Later sources override earlier ones: the default speed, the database's top speed in km/h, then
// the first config entry with the car's id. A top speed of 180 becomes 50 m/s. Without a config
// entry the coefficients set here remain. Needs car to be set.
void CAiVehicle::ReadCoefficients() {
    maxSpeed = kAiDefaultMaxSpeed;
    GDatabaseCarSheet sheet;
    const GServiceDatabase& database = GetDatabaseService();
    if (const uint8_t* row = database.FindVehicle(car->carId); row && database.GetCarSheet(row, sheet) &&
                                                               sheet.topSpeed > 0) {
        maxSpeed = static_cast<float>(sheet.topSpeed) * kKmhToMs;
    }
    brakeA = 0.3f;
    brakeB = 0.033f;
    curveC = 2.8f;
    curveD = 0.0f;
    fifthCoef = 100.0f;
    const AiConfig& config = GetAIService().config;
    for (int32_t i = 0; i < config.physicsCount && i < kAiPhysicsVehicleCapacity; ++i) {
        const AiVehiclePhysics& p = config.physics[i];
        if (p.databaseId == car->carId) {
            brakeA = p.brakingDistC1;
            brakeB = p.brakingDistC2;
            curveC = p.turningSpeedC1;
            curveD = p.turningSpeedC2;
            fifthCoef = p.handlingMark;
            if (p.logMaxSpeed > 0.0f) {
                maxSpeed = p.logMaxSpeed;
            }
            break;
        }
    }
}

void CAiVehicle::Init(int32_t newKind, CarState* newCar, const CRoadPos* start, int32_t extra, int32_t behaviorValue_,
                      int32_t planValue_, int32_t navigationValue, int32_t locomotionValue, bool keepDrivetrain) {
    // Returns before anything is touched, so a refused Init leaves the vehicle as it was and adds
    // nothing to the pool.
    if (!IsActivePhysics(newCar)) {
        return;
    }
    qvPhysVehicle* v = newCar->GetPhysVehicle();
    car = newCar;
    kind = newKind;
    attached = true;
    car->aiVehicle = this;
    if (newKind != VEH_PLAYER_GUIDED) {
        v->released = 0;
    }
    GServiceCarState& cars = GetCarStateService();
    cars.AddListener(car, this, 0);
    if (car == cars.GetPlayerCarState()) {
        cars.SetAIDriver(car, this);
    }
    ResetRemovalBlock();
    ResetMatrixRecord();
    signals.Attach(car, behaviorValue_ == 0);
    if (!keepDrivetrain) {
        AiPhysicsWrite hold(v);  // the step integrates the drivetrain
        v->ResetDrivetrain();
    }
    const qvMathVec& p = *car->GetPosition();
    hasPosition = std::fabs(p.x) > 1e-5f || std::fabs(p.y) > 1e-5f || std::fabs(p.z) > 1e-5f ? 1 : 0;
    SetMatrix(AiCarWorldMatrix(*car));
    if (start) {
        startRoad = *start;
    }
    extraWord = extra;
    ReadCoefficients();
    speed = smoothedSpeed = maxSpeed;
    // The kinds the game does not let go of on a removal request, and those that signal no default lights.
    const bool keep = newKind == VEH_POLICE || newKind == VEH_POLICE_DAM || newKind == VEH_OPPONENT ||
                      newKind == VEH_PARKED || newKind == VEH_BOT || newKind == VEH_PLAYER_GUIDED ||
                      newKind == VEH_PLAYER_AUTO;
    if (newKind == VEH_BOT) {
        ApplyPersonality(profile.difficulty, profile.personality, 2);
    }
    behaviorPolice.roadBlockLocked = newKind == VEH_POLICE_DAM ? 1 : 0;
    // These three setters start their part and update it at once, so the order counts: a later
    // part begins with the earlier ones in place.
    SetBehavior(behaviorValue_);
    SetPlan(planValue_);
    SetNavigation(navigationValue);
    if (!navigator) {
        speed = 0.0f;
    } else if (naviValue == kAiNaviPath) {
        // A path follower takes over the size of the car's pending velocity, so (3, 0, 4) gives 5.
        // Other navigators supply a target speed, and with none the speed is 0.
        const qvMathVec& l = v->pendingLinearVelocity;
        speed = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
    } else {
        qvMathVec direction;
        float s = 0.0f;
        speed = navigator->GetTarget(direction, s) ? s : 0.0f;
    }
    smoothedSpeed = speed;
    SetLocomotion(locomotionValue, true, keepDrivetrain);
    if (keep) {
        removable = 0;
        signals.SetLightsDefault(false);
    }
    if (newKind == VEH_POLICE) {
        behaviorPolice.state.Request(2);
    } else if (newKind == VEH_POLICE_DAM) {
        roadBlockPlaced = 1;
        behaviorPolice.state.Request(7);
        locoProximity.state.Request(kAiProximityAttached);
    }
    if (newKind == VEH_OPPONENT && locomotionValue == kAiLocoDriverValue && loco) {
        loco->SetPhysical(true, false);
        loco->controllerSwitch.store(1, std::memory_order_relaxed);
    } else if (newKind == VEH_CINEMATIC && loco) {
        loco->controllerSwitch.store(1, std::memory_order_relaxed);
        loco->SetPhysical(true, false);
    }
    fadeInEnd = Now() + GetAIService().config.fadeIn;
    if (newKind == VEH_TRAFFIC || newKind == VEH_POLICE || newKind == VEH_POLICE_DAM || newKind == VEH_BOT ||
        newKind == VEH_PARKED) {
        fadeActive = 1;
        distanceFade = 1;
        SetDisplayAlpha(0.0f);
    }
    GetAiPool().AddActive(this);
}

void CAiVehicle::ApplyPersonality(int32_t difficulty, int32_t personality_, int32_t condition) {
    profile.Apply(GetAIService().botPers, seed, difficulty, personality_, condition);
    maxAccel = profile.record.max_accel;
}

// Undoes Init. The parts are members, so they are stopped and unlinked but not deleted, in the
// reverse of their starting order.
void CAiVehicle::Release() {
    attached = false;
    if (car) {
        if (qvPhysVehicle* v = car->GetPhysVehicle()) {
            v->released = 1;
        }
        GServiceCarState& cars = GetCarStateService();
        cars.RemoveListener(car, this);
        // Another vehicle may have taken over the car meanwhile, so the driver entry and the back
        // pointer are cleared only while they still name this one.
        if (cars.aiDrivers[car->GetSlot() & (kCarStateCount - 1)] == this) {
            cars.SetAIDriver(car, nullptr);
        }
        if (car->aiVehicle == this) {
            car->aiVehicle = nullptr;
        }
    }
    for (CAiComponent* c : std::initializer_list<CAiComponent*>{loco, navigator, plan, behavior}) {
        if (c) {
            c->Stop();
        }
    }
    loco = nullptr;
    navigator = nullptr;
    plan = nullptr;
    behavior = nullptr;
    ResetMatrixRecord();
    signals.Reset();
    signals.Detach();
    playerCarUnderAi = roadBlockPlaced = 0;
    materialise = materialiseStarted = 0;
    materialiseStart = 0.0f;
    GetAiPool().RemoveActive(this);
}

void CAiVehicle::Reset(bool full, bool keepMatrix) {
    // Saved first because ResetMatrixRecord sets the matrix to identity. A partial reset does not
    // touch the matrix, so keepMatrix matters only for a full one.
    const qvMathMatrix kept = matrix;
    const uint8_t keptPosition = hasPosition;
    ResetRemovalBlock();
    if (full) {
        profile.MakeEmpty();
        maxAccel = 1.0f;
        ResetMatrixRecord();
        if (keepMatrix) {
            matrix = kept;
            hasPosition = keptPosition;
        }
        for (CAiComponent* c : std::initializer_list<CAiComponent*>{loco, navigator, plan, behavior}) {
            if (c) {
                c->Reset(true);
            }
        }
    }
    justReset = 1;
}

// Acts once; ResetMatrixRecord clears the flag, so it can act again after Init, Release or a full
// Reset. Locomotion is taken off the navigator and given a fixed command before the navigator
// goes.
void CAiVehicle::Halt() {
    if (halted) {
        return;
    }
    halted = 1;
    if (loco) {
        loco->SetFollowNavigation(false);
        loco->SetCommand(0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    }
    SetNavigation(kAiNaviNone);
    if (!(signals.IsLeftRequested() && signals.IsRightRequested())) {
        signals.SetIndicators(true, true, Now());
    }
}

void CAiVehicle::SetLocomotion(int32_t value, bool reset, bool keepDrivetrain) {
    if (loco) {
        loco->Stop();
    }
    loco = nullptr;
    locoValue = value;
    if (value == kAiLocoNone) {
        return;
    }
    if (value == kAiLocoDriverValue) {
        loco = &locoDriver;
    } else if (value == kAiLocoProximityValue) {
        loco = &locoProximity;
    } else {
        // Unknown values fall back to PID, and the stored value is corrected to match, because
        // GetCurveSpeedLimit compares locoValue to choose its formula.
        loco = &locoPid;
        locoValue = kAiLocoPidValue;
    }
    if (reset) {
        loco->Reset(true);
    }
    loco->placeOnStart = keepDrivetrain ? 0 : 1;
    loco->Start(this);
}

void CAiVehicle::SetNavigation(int32_t value) {
    if (navigator) {
        navigator->Stop();
    }
    navigator = nullptr;
    naviValue = value;
    if (value == kAiNaviNone) {
        return;
    }
    int32_t updates = 1;
    switch (value) {
        case kAiNaviPath: navigator = &naviPath; break;
        case kAiNaviPoint: navigator = &naviPoint; break;
        case kAiNaviSequence: navigator = &naviSequence; break;
        default:
            navigator = &naviTraffic;
            naviValue = kAiNaviTraffic;
            updates = kTrafficUpdatesAtStart;
            break;
    }
    navigator->Start(this);
    // Zero-length updates run the navigator before the first real one, five times for traffic and
    // once for the others. The pointer is tested on each pass in case an update removes the
    // navigator.
    for (int32_t i = 0; i < updates && navigator; ++i) {
        navigator->Update(0.0f, 0.0f);
    }
}

void CAiVehicle::SetPlan(int32_t value) {
    if (plan) {
        plan->Stop();
    }
    plan = nullptr;
    planValue = value;
    switch (value) {
        case kAiPlanNone: return;
        case 1: plan = &planTarget; break;
        case 2: plan = &planCheckpoints; break;
        case 6: plan = &planRoad; break;
        case 7: plan = &planRoam; break;
        case 8: plan = &planAutopilot; break;
        default: plan = &planTraffic; break;  // 0, and 3 to 5 the same object
    }
    plan->Start(this);
    plan->Update(0.0f, 0.0f);
}

void CAiVehicle::SetBehavior(int32_t value) {
    if (behavior) {
        behavior->Stop();
    }
    behavior = nullptr;
    behaviorValue = value;
    // Value 0 is the police behavior, not an empty one; 1 and unlisted values share the opponent
    // behavior and are stored as 1.
    switch (value) {
        case kAiBehaviorNone: return;
        case 0: behavior = &behaviorPolice; break;
        case 2: behavior = &behaviorTraffic; break;
        case 3: behavior = &behaviorBot; break;
        case 4: behavior = &behaviorRaceEvent; break;
        default:
            behavior = &behaviorOpponent;
            behaviorValue = 1;
            break;
    }
    behavior->Start(this);
    behavior->Update(0.0f, 0.0f);
}

void CAiVehicle::SetRemovalReason(float delay, const char* reason) {
    if (!removable && !policeRemoval) {
        return;
    }
    const float now = Now();
    // The earlier deadline wins. With one set for 20 and the time at 12, a delay of 10 gives 22
    // and is ignored, while a delay of 5 moves it to 17.
    if (removalScheduled && removalTime >= 0.0f && now + delay > removalTime) {
        return;
    }
    removalScheduled = 1;
    removalTime = delay >= 0.0f ? now + delay : -1.0f;
    fadeActive = 1;  // the car fades out over the last fade-out time
    std::snprintf(removalReason, sizeof removalReason, "%s", reason ? reason : "");
    removalReason[kAiReasonSize - 1] = '\0';
}

void CAiVehicle::Update(float dt, float t) {
    signals.Update(dt, t);
    // Once removal is due, the parts and the fade stand still and the signals alone go on.
    if (removalScheduled && t >= removalTime) {
        return;
    }
    UpdateFade(t);
    UpdateMaterialise();
    for (CAiComponent* c : std::initializer_list<CAiComponent*>{behavior, plan, navigator, loco}) {
        if (c) {
            c->Update(dt, t);
        }
    }
}

void CAiVehicle::OnUpdate(CarState& c, float, int32_t) {
    // While locomotion is not physical, the car's report must not overwrite the speed and matrix
    // held here.
    if (loco && !loco->IsPhysical()) {
        return;
    }
    hasPosition = 1;
    speed = c.motion.speed;
    float smoothed = kAiSpeedSmoothing * smoothedSpeed + (1.0f - kAiSpeedSmoothing) * speed;
    if (std::fabs(smoothed) < 0.0001f) {
        smoothed = 0.0f;
    }
    smoothedSpeed = smoothed;
    SetMatrix(AiCarWorldMatrix(c));
}

void CAiVehicle::OnDriverContact(CarState* a, CarState* b, const CarContact* contact) {
    if (behavior) {
        behavior->OnCollision(a, b, contact);
    }
}

// Tells the behaviors on both sides of the contact. The cast passes over an aiVehicle of another
// type.
void CAiVehicle::NotifyCollision(CarState* a, CarState* b, const CarContact* contact) {
    for (CarState* c : {a, b}) {
        CAiVehicle* v = c ? dynamic_cast<CAiVehicle*>(c->aiVehicle) : nullptr;
        if (v && v->behavior) {
            v->behavior->OnCollision(a, b, contact);
        }
    }
}

float CAiVehicle::GroundDrop() const { return GroundDropOf(car); }

// Height of the body's origin above the ground point: half the body height plus the wheel offset,
// so a height of 1.4 and an offset of 0.3 give 1.0. A missing car or missing wheel data counts as
// 0.
float CAiVehicle::GroundDropOf(const CarState* car) {
    const float half = car ? 0.5f * car->motion.box[1] : 0.0f;
    const qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
    const float wheel = v && v->wheelStates ? reinterpret_cast<const qvPhysWheelStateRecord*>(v->wheelStates)->baseOffset
                                            : 0.0f;
    return half + wheel;
}

// Stores the position moved down the car's own up axis to the ground point, which also suits a
// tilted car. An upright car at height 5 with a drop of 1 is stored at 4.
void CAiVehicle::SetMatrix(const qvMathMatrix& m) {
    matrix = m;
    const float drop = GroundDrop();
    const qvMathVec& up = m.row[1];
    matrix.row[3] = {m.row[3].x - up.x * drop, m.row[3].y - up.y * drop, m.row[3].z - up.z * drop, 1.0f};
}

// Undoes SetMatrix. The drop is worked out anew, so the result matches only while the car's box
// and wheel data are unchanged.
qvMathMatrix CAiVehicle::GetMatrix() const {
    qvMathMatrix m = matrix;
    const float drop = GroundDrop();
    const qvMathVec& up = m.row[1];
    m.row[3] = {m.row[3].x + up.x * drop, m.row[3].y + up.y * drop, m.row[3].z + up.z * drop, 1.0f};
    return m;
}

float CAiVehicle::GetCurveSpeedLimit(float radius) const {
    if (radius < 0.0f) {
        return -1.0f;
    }
    const float k0 = GetDrivingGlobals().aiCurveSpeedFactor;
    const float f = std::clamp((radius - kAiCurveRadiusLow) * (1.0f - k0) / (kAiCurveRadiusHigh - kAiCurveRadiusLow) + k0,
                               std::min(k0, 1.0f), std::max(k0, 1.0f));
    const float g = f * radius;
    float v = std::max(1.0f, curveC * std::sqrt(g) + curveD * g);
    if (locoValue == kAiLocoPidValue && loco) {
        return std::min(kAiPidCurveShare * v, maxSpeed);
    }
    // A limit within 1 m/s of the car's top speed is left unscaled. Without physics the profile
    // factor may slow the car but not speed it up.
    if (std::fabs(maxSpeed - v) > 1.0f) {
        float factor = profile.factors[3];
        if (loco && !loco->IsPhysical()) {
            factor = std::clamp(factor, 0.0f, 1.0f);
        }
        v *= factor;
    }
    return v;
}

float CAiVehicle::GetCurveLateralFactor(float from, float to, float grade) const {
    if (to > from) {
        return -GetCurveLateralFactor(to, from, grade);
    }
    return AiBrakingDistance(brakeA, brakeB, from, to, grade) * profile.factors[2] *
           GetDrivingGlobals().aiCurveLateralFactor;
}

// Distance to slow from u to w. From 20 to 0 with a = 0.3 and b = 0.033 it is 6 + 13.2 = 19.2.
// Swapped speeds give the same distance with a minus sign.
float AiBrakingDistance(float a, float b, float u, float w, float grade) {
    if (w > u) {
        return -AiBrakingDistance(a, b, w, u, grade);
    }
    u = std::max(u, 0.0f);
    w = std::max(w, 0.0f);
    const float squares = u * u - w * w;
    const float d = a * (u - w) + b * squares;
    if (d <= 0.0f) {
        return 0.0f;
    }
    if (d >= 1.0f && grade != 0.0f && squares >= 1.0f) {
        // Adds gravity along the slope to the mean deceleration squares / (2 * d), written in
        // reciprocals. For a 19.2 m stop from 20, a grade of 0.1 gives 1 / (0.0049 + 0.0521),
        // about 17.5 m; a downhill grade lengthens it.
        const float x = 9.81f * grade * 2.0f / squares + 1.0f / d;
        if (x > 0.0001f) {
            return 1.0f / x;
        }
    }
    return d;
}

// Solves c * sqrt(r) + d * r = v for r, without the radius scaling and profile factor of
// GetCurveSpeedLimit. With d near 0, v = 14 and c = 2.8 give 5 squared, 25. Otherwise it squares
// the smallest non-negative root of a quadratic in sqrt(r): d = 0.1 gives a root near 4.33 and a
// radius near 18.75.
float AiCurveRadiusForSpeed(float d, float c, float v) {
    if (std::fabs(d) < 0.0001f) {
        const float s = v / c;
        return s * s;
    }
    float delta = c * c + 4.0f * d * v;
    // No radius allows this speed, which can happen when a negative d caps the curve, so a large
    // fixed radius is returned. Values just under zero count as rounding and are raised to 0
    // below.
    if (delta < -0.001f) {
        return 1000.0f;
    }
    delta = std::max(delta, 0.0f);
    const float r1 = (-c - std::sqrt(delta)) / (2.0f * d);
    const float r2 = (std::sqrt(delta) - c) / (2.0f * d);
    float root = -1.0f;
    if (r1 >= 0.0f && (r2 < 0.0f || r1 <= r2)) {
        root = r1;
    } else if (r2 >= 0.0f) {
        root = r2;
    }
    return root > 0.0f ? root * root : 0.0f;
}

void CAiVehicle::GetAxleSkid(float& rear, float& front, float& peak) const {
    rear = front = peak = 0.0f;
    const qvPhysVehicle* v = GetPhysVehicle();
    const int32_t n = v ? v->drivetrain.wheelCount : 0;
    if (n < 2 || !v->drivetrain.wheels) {
        return;
    }
    // With four wheels k is 2 and the order is 0, 1, 2, 3, the first pair front and the second
    // rear. With two it is 0, 0, 1, 1, so one wheel stands for a whole axle.
    const int32_t k = 1 << (n / 2 - 1);
    const int32_t order[4] = {0, n / 4, k, n / 4 + k};
    auto group = [v](int32_t i, int32_t j) {
        const qvPhysWheel& a = v->drivetrain.wheels[i];
        const qvPhysWheel& b = v->drivetrain.wheels[j];
        // Ten times the mean sideways speed over the mean rolling speed: 1 sideways at 10 rolling
        // gives 1, the threshold in the tests below. Near standstill the division is skipped, as
        // it would blow up the result.
        float skid = 5.0f * (AiWheelSide(a) + AiWheelSide(b));
        const float mean = 0.5f * (AiWheelReference(a) + AiWheelReference(b));
        if (mean > 0.1f) {
            skid /= mean;
        }
        return skid;
    };
    front = group(order[0], order[1]);
    rear = group(order[2], order[3]);
    float largest = -1.0f;
    for (int32_t i : order) {
        const float s = AiWheelSkid(v->drivetrain.wheels[i]);
        if (std::fabs(s) >= largest) {
            largest = std::fabs(s);
            peak = s;
        }
    }
}

// Looks at skid, not at the road. When both axles slide the same way, the rear must slide more
// than the front and beyond 1, as with rear 1.5 and front 0.8. Otherwise both must be beyond 1.
bool CAiVehicle::IsOffRoad() const {
    float r, f, p;
    GetAxleSkid(r, f, p);
    if ((r > 0.0f && f > 0.0f) || (r < 0.0f && f < 0.0f)) {
        return std::fabs(r) > std::fabs(f) && std::fabs(r) > 1.0f;
    }
    return std::fabs(r) > 1.0f && std::fabs(f) > 1.0f;
}

// Mirrors the same-side case of IsOffRoad: front 1.5 and rear 0.8 is true, while opposite signs
// give false.
bool CAiVehicle::IsUnderSteering() const {
    float r, f, p;
    GetAxleSkid(r, f, p);
    const bool same = (r > 0.0f && f > 0.0f) || (r < 0.0f && f < 0.0f);
    return same && std::fabs(f) > std::fabs(r) && std::fabs(f) > 1.0f;
}

// Does not ask which axle slides more, so it can be true together with either of the two tests
// above.
bool CAiVehicle::IsSliding() const {
    float r, f, p;
    GetAxleSkid(r, f, p);
    return (r > 1.0f && f > 1.0f) || (r < -1.0f && f < -1.0f);
}

// Rise over horizontal run, so 1 up over 20 along gives 0.05, limited to 0.5 either way. An empty
// position or a vertical direction counts as level.
float CAiVehicle::GetStartRoadGrade() const {
    if (startRoad.IsEmpty()) {
        return 0.0f;
    }
    const qvMathVec d = startRoad.GetDirection();
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    if (horizontal < 0.0001f) {
        return 0.0f;
    }
    return std::clamp(d.y / horizontal, -0.5f, 0.5f);
}

// Advances in steps of at most kAiFixedStep, the AI before the physics in each, and shortens the
// last one to end on duration: two and a half steps' worth runs as two full and one half.
// Locomotion is switched to non-physical for the run and gets its former mode back.
void CAiVehicle::StepFixed(float duration, float t) {
    if (std::isnan(duration) || std::isnan(t) || duration <= 0.0f) {
        return;
    }
    const bool wasPhysical = loco && loco->IsPhysical();
    if (loco) {
        loco->SetPhysical(false, false);
    }
    float elapsed = 0.0f;
    while (elapsed < duration) {
        const float step = std::min(kAiFixedStep, duration - elapsed);
        elapsed += step;
        Update(step, t + elapsed);
        if (qvPhysVehicle* v = GetPhysVehicle()) {
            v->Update(step);
        }
    }
    if (loco) {
        loco->SetPhysical(wasPhysical, false);
    }
}

void CAiVehicle::DebugDraw(qvRenderBatch* batch) {
    if (GetAiDebugSwitches().debugDraw && car) {
        // The unit box scaled to the car's width, height and length around its body centre.
        qvMathMatrix box = GetMatrix();
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float size = car->motion.box[axis];
            box.row[axis] = {box.row[axis].x * size, box.row[axis].y * size, box.row[axis].z * size, 0.0f};
        }
        qvDebugDrawBox(box, kAiDebugBoxColour, batch, kDebugDrawModeOutline);
    }
    CAiComponent* const parts[] = {behavior, plan, navigator, loco};
    for (CAiComponent* part : parts) {
        if (part) {
            part->DebugDraw(batch);
        }
    }
}

void CAiVehicle::PrintDebugInfo() {
    const float fadeIn = GetAIService().config.fadeIn;
    // Works back from the fade-in end that Init set, so the result holds only while the configured
    // fade-in is unchanged.
    const float born = fadeInEnd - fadeIn;
    qvDebugPrintLine(qvDebugGetLibrary(), "Instanciated at %.3f second (%.3f seconds ago)", born, Now() - born);
    qvDebugPrintLine(qvDebugGetLibrary(), loco && loco->IsPhysical() ? "Loco: physics" : "Loco: manual");
    if (car) {
        const CarLocalisation& l = car->localisation;
        // The low two bits pick the place: 1 road, 2 junction, 3 outside, 0 unknown. On a road the
        // along values are scaled by its length, so 0.25 on a length of 200 prints 50.00; a road
        // that is not found prints the plain value.
        switch (l.flags & 3u) {
            case 1: {
                float length = 1.0f;
                if (const CRoad* road = GetAIService().roadGraph.GetRoad(l.road)) {
                    length = static_cast<float>(road->GetLength());
                }
                qvDebugPrintLine(qvDebugGetLibrary(), "Loc: road %d %s U[%.2f %.2f] V[%.2f %.2f]", l.road, (l.flags & 4u) ? "B2E" : "E2B",
                                 l.along[0] * length, l.along[1] * length, l.lateral[0], l.lateral[1]);
                break;
            }
            case 2: qvDebugPrintLine(qvDebugGetLibrary(), "Loc: junction %d [%.2f %.2f]", l.road, l.along[0], l.along[1]); break;
            case 3:
                qvDebugPrintLine(qvDebugGetLibrary(), (l.flags & 8u) ? "Loc: outside (maybe on junction sidewalk)" : "Loc: outside");
                break;
            default: qvDebugPrintLine(qvDebugGetLibrary(), "Loc: unknown"); break;
        }
    }
    qvDebugPrintLine(qvDebugGetLibrary(), "Alpha: %.3f", GetDisplayAlpha());
    for (CAiComponent* c : std::initializer_list<CAiComponent*>{behavior, plan, navigator, loco}) {
        if (c) {
            c->PrintDebugInfo();
        }
    }
}
