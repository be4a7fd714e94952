// The camera service's wiring to the rest of the game: the followed car's vehicle read from its car
// state, its camera-set key from its database row, and the physics queries of the car camera.

#include <algorithm>
#include <cstring>

#include "camera/CCameraShowCase.h"
#include "camera/CCameraSteady.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "physics/GServicePhysics.h"
#include "qvDev/qvDev.h"
#include "world/Area.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetwork.h"
#include "world/CRoadPos.h"
#include "world/World.h"
#include "world/WorldHeightmap.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

constexpr int32_t kVehicleRowCameraSet = 120;  // the camera-set key of a "MRV_CarPhysicsData" row

// Fills the snapshot from the physics vehicle and the car's physics record. On false nothing in
// `out` has been written, so the caller still holds whatever it passed in. On success only the
// first wheelCount wheels are written; later entries keep their old values.
bool ReadCarVehicle(const CarState* car, CameraVehicle& out) {
    const qvPhysVehicle* v = car ? car->phys.physVehicle : nullptr;
    if (!v || !v->IsLive()) {
        return false;
    }
    const qvPhysCarRecord& phys = car->phys;
    out.slotIndex = v->slotIndex;
    out.active = v->isInstalled != 0;
    // The car's own count wins when it is positive, else the physics record's. The cap keeps the
    // loop inside the snapshot's array: a count of 6 reads as 4.
    out.wheelCount = std::min(car->wheelCount > 0 ? car->wheelCount : phys.wheelCount, kCameraVehicleWheels);
    out.kind = out.wheelCount == 2 ? 1 : 0;
    for (int32_t i = 0; i < out.wheelCount; ++i) {
        CameraVehicleWheel& w = out.wheels[i];
        w.contact = phys.wheelInAir[i] == 0;
        // Contact and contactValue can differ: a wheel that is not in the air but whose state
        // record has no plane keeps contact true with a value of 0 and the upright normal. Without
        // state records the value simply follows the contact flag.
        w.contactValue = w.contact ? 1.0f : 0.0f;
        w.contactNormal = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
        if (v->wheelStates) {
            const auto* record = reinterpret_cast<const qvPhysWheelStateRecord*>(&v->wheelStates[i]);
            if (record->hasPlane) {
                w.contactNormal = record->planeNormal;
            } else {
                w.contactValue = 0.0f;
            }
        }
        w.slipAngle = phys.wheelSlip[i][1];
        // The drivetrain has its own wheel count, so the index is tested against that too; a wheel
        // past it keeps the position and flags already in the snapshot.
        if (v->drivetrain.wheels && i < v->drivetrain.wheelCount) {
            const qvPhysWheel& wheel = v->drivetrain.wheels[i];
            w.position = qvMathVec{wheel.hubPosition.x, wheel.hubPosition.y, wheel.hubPosition.z, 1.0f};
            w.side = wheel.side == 1;
            w.end = wheel.isRearWheel != 0;
        }
    }
    out.linearVelocity = phys.motionLinearVelocity;
    // Kilometres per hour to metres per second: 90 becomes 25.
    out.speed = phys.motionSpeed / 3.6f;
    // The vehicle's own frame, not the car's copy of it: the copy is taken once a frame, while the camera
    // steps with the physics and an origin shift between two frames moves the vehicle at once.
    out.bodyFrame = v->chassisMatrix;
    out.displayFrame = v->chassisMatrix;
    out.localAccel = v->accelLocal;
    out.bodyLateral = v->accelLocal;
    out.lean = phys.rollAngle;
    out.slipAngle = phys.wheelSlip[0][1];
    out.revolutions = phys.rpm;
    out.topRevolutions = phys.engineMaxSpeed;
    out.detached = false;
    // Width and length are halved but the height is kept whole, as the snapshot's footprint
    // expects: a body of 1.8 by 1.4 by 4.4 gives 0.9, 1.4, 2.2.
    out.footprint[0] = v->drivetrain.bodySize[0] * 0.5f;
    out.footprint[1] = v->drivetrain.bodySize[1];
    out.footprint[2] = v->drivetrain.bodySize[2] * 0.5f;
    const GSCamera& service = GetCameraService();
    // The link is asked only for a two-wheeler and only when it is set. Test hasHead before
    // reading headFrame or headHeight, since nothing here fills them otherwise.
    out.hasHead = out.kind == 1 && service.riderHead && service.riderHead(car, out.headFrame, out.headHeight);
    return true;
}

// Looks the car up by its database id. Without a car or a row it returns false and leaves both
// outputs as they were.
bool CarSetKey(const CarState* car, int32_t& key, bool& twoWheels) {
    const uint8_t* row = car ? GetDatabaseService().FindVehicle(car->phys.databaseCarId) : nullptr;
    if (!row) {
        return false;
    }
    // Copied bytewise because the row is a plain byte pointer, which promises no alignment for a
    // 32-bit read.
    std::memcpy(&key, row + kVehicleRowCameraSet, sizeof key);
    twoWheels = car->wheelCount == 2;
    return true;
}

CarState* PlayerCar() { return GetCarStateService().GetPlayerCarState(); }
bool CarReady(const CarState* car) { return car && car->phys.physVehicle && car->phys.physVehicle->IsLive(); }
int32_t DatabaseIdOf(const CarState* car) { return car ? car->phys.databaseCarId : -1; }

// The w is set to 1 rather than subtracted, so the result is still a point; with an origin as `b`
// it turns a world point into an origin-relative one.
qvMathVec Less(const qvMathVec& a, const qvMathVec& b) { return qvMathVec{a.x - b.x, a.y - b.y, a.z - b.z, 1.0f}; }
RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }

// Each link from the world to the area's height map may be absent or not yet installed, and every
// such case answers kWorldNoHeight. The caller holds the physics lock while this runs.
float CoarseGroundHeight(World* world, const qvMathVec& point) {
    Area* area = world && world->areaRing ? world->areaRing->FindSlotContaining(point) : nullptr;
    if (!area || !area->IsInstalled() || !area->heightmap || !area->heightmap->IsInstalled()) {
        return kWorldNoHeight;
    }
    return area->heightmap->GetHeight(point);
}

// The car camera's queries through the physics service. The segment against one gathered shape is the
// world's ray along it, answered for the object it hits first.
class PhysicsCameraQueries : public CameraQueries {
public:
    float CastVerticalRay(const qvMathVec& point, qvMathVec* normal, bool upwards, bool takeLock) override {
        GServicePhysics& physics = GetPhysicsService();
        if (!physics.world) {
            return kCameraNoHit;
        }
        return takeLock ? physics.CastGroundRay(point, normal, upwards, true)
                        : physics.CastVerticalRay(point, normal, upwards);
    }
    float GetTerrainHeight(const qvMathVec& point, qvMathVec* normal) override {
        const float h = GetPhysicsService().GetTerrainHeight(point, normal);
        // The physics service has its own no-ground value; anything at or below it is turned into
        // the cameras' kCameraNoHit, so callers compare against one sentinel.
        return h <= kTerrainNoGround ? kCameraNoHit : h;
    }
    // Gathers by box, not by the segment itself: the box around both ends grows by 0.5 on each
    // side, so a segment along one axis still has volume. From (2, 1, 5) to (4, 1, 3) it spans
    // (1.5, 0.5, 2.5) to (4.5, 1.5, 5.5). Shapes off the line can come back too; CastAgainstShape
    // sorts them out.
    int32_t GatherShapes(const qvMathVec& a, const qvMathVec& b, CameraShape* out, int32_t capacity) override {
        GServicePhysics& physics = GetPhysicsService();
        RbWorldObject* owners[kCameraShapeCapacity];
        const qvMathVec lo{std::min(a.x, b.x) - 0.5f, std::min(a.y, b.y) - 0.5f, std::min(a.z, b.z) - 0.5f, 1.0f};
        const qvMathVec hi{std::max(a.x, b.x) + 0.5f, std::max(a.y, b.y) + 0.5f, std::max(a.z, b.z) + 0.5f, 1.0f};
        // The capacity is clamped to the local owner array as well, so a caller asking for more
        // than kCameraShapeCapacity cannot overrun it.
        const int32_t count =
            physics.GetOverlappingEntities(lo, hi, std::min(capacity, kCameraShapeCapacity), owners);
        for (int32_t i = 0; i < count; ++i) {
            out[i] = CameraShape{owners[i], PhysicsGetOwnerKind(owners[i]), 0.0f};
        }
        // A gather marks a new segment. Without this reset the next CastAgainstShape would answer
        // with the previous segment's hit.
        rayValid = false;
        return count;
    }
    float CastAgainstShape(const CameraShape& shape, const qvMathVec& a, const qvMathVec& b,
                           qvMathVec* normal) override {
        GServicePhysics& physics = GetPhysicsService();
        if (!physics.world) {
            return -1.0f;
        }
        // One world ray serves all the shapes of a gather: the first call casts it and later calls
        // reuse the result without looking at `a` and `b`. Call GatherShapes again before testing
        // another segment.
        if (!rayValid) {
            const qvMathVec o = GetCurrentWorldOrigin();
            // The mask holds the group to five bits, 17 to 21, so it can't spill into higher ones:
            // group 3 gives (3 << 17) | 1 = 393217.
            const uint32_t word = ((static_cast<uint32_t>(physics.systemGroup) & 31u) << 17) | 1u;
            rayHit = RbRayHit{};
            rayHits = physics.world->CastRay(ToRb(Less(a, o)), ToRb(Less(b, o)), word, rayHit);
            rayValid = true;
        }
        // Only the object the ray meets first gets a fraction; a shape hidden behind it reads as
        // not hit. The comparison works because GatherShapes stored the owner pointer in the
        // shape.
        if (!rayHits || rayHit.object != shape.object) {
            return -1.0f;
        }
        if (normal) {
            *normal = qvMathVec{rayHit.normal.x, rayHit.normal.y, rayHit.normal.z, 0.0f};
        }
        return rayHit.fraction;
    }
    float HighestRoof(const qvMathVec& point, int32_t exceptSlot, float width, float length, float height,
                      qvMathVec* position) override {
        GServicePhysics& physics = GetPhysicsService();
        const qvMathVec o = GetCurrentWorldOrigin();
        const qvMathVec p = Less(point, o);
        // Roofs are compared as world heights, the origin's y added back: a roof at 1.5 with the
        // origin at 100 counts as 101.5. `position` is written only when a roof is found, so check
        // the result before using it. On equal heights the earlier vehicle stays.
        float best = kCameraNoHit;
        for (int32_t i = 0; physics.vehicles && i < physics.vehicleCount; ++i) {
            const qvPhysVehicle& v = physics.vehicles[i];
            if (!v.IsLive() || v.slotIndex == exceptSlot) {
                continue;
            }
            const float r = v.GetRoofHeightAt(p, length, width, height);
            if (r > kTerrainNoGround && r + o.y > best) {
                best = r + o.y;
                const qvMathVec& c = v.chassisMatrix.row[3];
                *position = qvMathVec{c.x + o.x, c.y + o.y, c.z + o.z, 1.0f};
            }
        }
        return best;
    }

    float CastRay(const qvMathVec& from, const qvMathVec& direction, float length) override {
        GServicePhysics& physics = GetPhysicsService();
        // Written as a negated comparison so that a NaN length is refused along with zero and
        // negative ones.
        if (!physics.world || !(length > 0.0f)) {
            return kCameraNoHit;
        }
        const float fraction = physics.CastRay(from, direction, length, 0, nullptr);
        // The service answers a fraction of the ray, the cameras want a distance: 0.25 along a ray
        // of 8 gives 2.
        return fraction <= kTerrainNoGround ? kCameraNoHit : fraction * length;
    }
    bool NearestRoadPoint(const qvMathVec& point, qvMathVec* road) override {
        qvMathVec across;
        // The base class has NearestRoadFrame call NearestRoadPoint; here the call runs the other
        // way. Both overrides must stay together, since dropping the frame one would make the two
        // call each other without end.
        return NearestRoadFrame(point, road, &across);
    }
    bool NearestRoadFrame(const qvMathVec& point, qvMathVec* road, qvMathVec* across) override {
        CRoadGraph* graph = CRoadGraph::GetGlobal();
        CRoad* nearest = graph ? graph->LocatePosition(point, true) : nullptr;
        CRoadData* data = nearest ? nearest->GetData() : nullptr;
        if (!data) {
            return false;
        }
        // The search takes a frame, not a point, so the point goes into the last row of an
        // identity matrix. From the frame found, row 3 becomes the road point (w 1) and row 0 the
        // across direction (w 0); neither output is touched on failure.
        qvMathMatrix probe;
        qvMathMat44Identity(probe);
        probe.row[3] = qvMathVec{point.x, point.y, point.z, 1.0f};
        CRoadPos found;
        qvMathMatrix frame;
        if (!CRoad::FindNearestPosition(data, probe, &found, &frame, false)) {
            return false;
        }
        *road = qvMathVec{frame.row[3].x, frame.row[3].y, frame.row[3].z, 1.0f};
        *across = qvMathVec{frame.row[0].x, frame.row[0].y, frame.row[0].z, 0.0f};
        return true;
    }
    // The installed sector's height where there is one, else the coarse height of the installed area
    // around the point; read under the physics lock, which the world's installs take.
    float WorldGroundHeight(const qvMathVec& point) override {
        GServiceWorld& service = GetWorldService();
        // Held until the return, so the fallback to the coarse height map is covered as well as
        // the sector lookup.
        qvSysMutexLock hold(GetPhysicsService().lock);
        float h = kWorldNoHeight;
        return service.GetGroundHeight(point, &h) ? h : CoarseGroundHeight(service.GetWorld(), point);
    }
    // The sectors of an area along X and Z: the pick keeps its ground point on the 11 by 9 areas.
    void WorldTiles(int32_t& alongX, int32_t& alongZ) override {
        const World* world = GetWorldService().GetWorld();
        alongX = world ? world->sectorColumnsPerArea : 0;
        alongZ = world ? world->sectorRowsPerArea : 0;
    }

private:
    // The ray cached between GatherShapes and CastAgainstShape. rayHit means something only while
    // rayValid and rayHits are both true. Since the game uses one shared query object, two users
    // interleaving their gathers would disturb each other's ray.
    bool rayValid = false;
    bool rayHits = false;
    RbRayHit rayHit;
};

// The player's controller: its change-view and look-back flags in the player vehicle's controls, and
// the time the camera button has been held.
const uint8_t* PlayerControlBytes() {
    // Fetched anew on each call because the player's vehicle can change or stop being live; the
    // flag readers below take null as not pressed.
    const qvPhysVehicle* v = GetPhysicsService().playerVehicle;
    return v && v->IsLive() ? v->controls : nullptr;
}
bool ChangeView() {
    const uint8_t* c = PlayerControlBytes();
    return c && c[kControlChangeView] != 0;
}
bool LookBack() {
    const uint8_t* c = PlayerControlBytes();
    return c && c[kControlLookBack] != 0;
}
float CameraHeldTime() { return GetPhysicsService().playerInputSource.shortPressTime; }
void SetCameraHeldTime(float seconds) { GetPhysicsService().playerInputSource.shortPressTime = seconds; }

// A missing device and a missing control both read as 0, so callers can combine several controls
// without testing each.
float ControlValue(qvDevDevice* device, const char* name) {
    const qvDevControl* c = device ? device->FindControlByName(name) : nullptr;
    return c ? c->value : 0.0f;
}
bool ControlHeld(qvDevDevice* device, const char* name) {
    const qvDevControl* c = device ? device->FindControlByName(name) : nullptr;
    return c && (qvDevStateHeld4(*c) & kDevStateBit4) != 0;
}

bool ReadMouse(CameraMouseState& out) {
    qvDevDevice* mouse = g_qvDev.FindDevice(QV_DEV_MOUSE, 0);
    // Cleared before the device test, so a false return leaves an empty state rather than last
    // frame's motion.
    out = CameraMouseState{};
    if (!mouse || !mouse->IsAttached()) {
        return false;
    }
    out.present = true;
    out.left = ControlValue(mouse, "LEFT");
    out.right = ControlValue(mouse, "RIGHT");
    out.up = ControlValue(mouse, "UP");
    out.down = ControlValue(mouse, "DOWN");
    // Opposite half-axes are joined into one signed value: left 3 and right 0 give -3. Down counts
    // as positive, and so does the wheel turned up.
    out.x = out.right - out.left;
    out.y = out.down - out.up;
    out.wheel = ControlValue(mouse, "WHEEL_UP") - ControlValue(mouse, "WHEEL_DOWN");
    out.buttons[0] = ControlHeld(mouse, "BUTTON_0");
    out.buttons[1] = ControlHeld(mouse, "BUTTON_1");
    out.buttons[2] = ControlHeld(mouse, "BUTTON_2");
    return true;
}

bool KeyHeld(int32_t key) {
    // The order must match CameraKey, which indexes this table: kCameraKeyPageUp is 4 and finds
    // "PAGE_UP". The range is tested before the lookup.
    static const char* const kKeyNames[kCameraKeyCount] = {"UP",      "DOWN",      "LEFT",     "RIGHT",
                                                           "PAGE_UP", "PAGE_DOWN", "PAD_PLUS", "PAD_MINUS"};
    return key >= 0 && key < kCameraKeyCount && ControlHeld(g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0), kKeyNames[key]);
}

// Looked up on every call, so a change of the service's padIndex takes effect at once.
qvDevDevice* Pad() { return g_qvDev.FindDevice(QV_DEV_GAME_CONTROLLER, GetCameraService().padIndex); }
bool PadPresent() { return Pad() != nullptr; }
bool PadControl(const char* name, float& value, bool& held) {
    qvDevDevice* pad = Pad();
    const qvDevControl* c = pad ? pad->FindControlByName(name) : nullptr;
    // On false `value` and `held` keep what the caller put there.
    if (!c) {
        return false;
    }
    value = c->value;
    held = (qvDevStateHeld4(*c) & kDevStateBit4) != 0;
    return true;
}

// The steadycam's devices: a named control with bit 7 held and bit 4 went down; the cars of the pool.
bool SteadyControl(int32_t device, const char* name, float& level, bool& bit7, bool& bit4) {
    // Any device code other than the pad and the mouse falls to the keyboard.
    qvDevDevice* found = device == kSteadyPad ? Pad()
                                              : g_qvDev.FindDevice(device == kSteadyMouse ? QV_DEV_MOUSE : QV_DEV_KEYBOARD, 0);
    const qvDevControl* c = found ? found->FindControlByName(name) : nullptr;
    if (!c) {
        return false;
    }
    // Read once, so that both bits describe the same moment.
    const uint8_t state = qvDevStateHeld7(*c);
    level = c->value;
    bit7 = (state & kDevStateBit7) != 0;
    bit4 = (state & kDevStateBit4) != 0;
    return true;
}
// The live vehicle of a pool slot of the car-state service that runs, or null.
qvPhysVehicle* SlotVehicle(int32_t slot) {
    GServiceCarState* cars = GetCarStateServicePtr();
    // The slot is confirmed in use before its car state is fetched; the callers below treat null
    // as a slot to pass over.
    qvPhysVehicle* v = cars && cars->IsInUse(slot) ? cars->GetCarState(slot).GetPhysVehicle() : nullptr;
    return v && v->IsLive() ? v : nullptr;
}
bool SteadyCar(int32_t slot, qvMathVec& position) {
    const qvPhysVehicle* v = SlotVehicle(slot);
    if (!v) {
        return false;
    }
    // The vehicle's own frame, as for the followed car: the car's copy lags an origin shift until the
    // next frame.
    const qvMathVec o = CameraWorldOrigin();
    const qvMathVec& p = v->chassisMatrix.row[3];
    position = qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
    return true;
}
// State 2 asks for a pause and any other value for a resume; a slot without a live vehicle is
// ignored.
void SteadyCarRunState(int32_t slot, int32_t state) {
    if (qvPhysVehicle* v = SlotVehicle(slot)) {
        if (state == 2) {
            v->RequestPause(0);
        } else {
            v->RequestResume(0);
        }
    }
}
void SteadyPlaceCar(int32_t slot, const qvMathMatrix& transform) {
    if (qvPhysVehicle* v = SlotVehicle(slot)) {
        // The reverse of SteadyCar: the origin is taken off the position row of a copy, while the
        // axes pass through because a shift doesn't turn them.
        qvMathMatrix local = transform;
        const qvMathVec o = CameraWorldOrigin();
        local.row[3] = qvMathVec{transform.row[3].x - o.x, transform.row[3].y - o.y, transform.row[3].z - o.z, 1.0f};
        v->RequestTransform(local, 1);
    }
}

// The showcase camera under the mouse: its three buttons choose rotate, roll and pan, its motion turns,
// the wheel zooms.
bool ShowCaseFromMouse(ShowCaseControls& out) {
    CameraMouseState mouse;
    if (!ReadMouse(mouse)) {
        return false;
    }
    out.mouseScheme = true;
    for (int32_t b = 0; b < 3; ++b) {
        out.modeButtons[b] = mouse.buttons[b];
    }
    out.yawAxis = mouse.x;
    out.pitchAxis = mouse.y;
    // Only the wheel's sign counts, so a still wheel sets neither zoom flag.
    out.zoomIn = mouse.wheel > 0.0f;
    out.zoomOut = mouse.wheel < 0.0f;
    return true;
}

void InstallCameraTypeLinks() {
    g_showCaseControls = &ShowCaseFromMouse;
    SteadyLinks& links = GetSteadyLinks();
    links.control = &SteadyControl;
    links.padConnected = &PadPresent;
    // The steadycam moves on the physics thread: its eye waits for the camera service's next update.
    links.streamingPosition = [](const qvMathVec& p) {
        GSCamera& cameras = GetCameraService();
        // The position and its flag change together under the lock that ApplyStreamingRequest
        // takes. There is a single slot, so of several requests before the next update only the
        // last is used.
        qvSysMutexLock hold(GetPhysicsService().lock);
        cameras.streamingRequest = p;
        cameras.streamingRequested = true;
    };
    links.carInSlot = &SteadyCar;
    links.slotCount = kCarStateCount;
    links.carRunState = &SteadyCarRunState;
    links.placeCar = &SteadyPlaceCar;
}

}  // namespace

// The receiving half of the steadycam's streaming link: it hands a waiting position to the world
// service once and clears the flag. The world service is called with the physics lock held.
void GSCamera::ApplyStreamingRequest() {
    qvSysMutexLock hold(GetPhysicsService().lock);
    if (streamingRequested) {
        streamingRequested = false;
        GetWorldService().SetStreamingPosition(streamingRequest);
    }
}

// Connects the camera service to the game. Input links not assigned here, such as lookAction and
// showCameraIcon, keep the value they had.
void GSCamera::InstallGameLinks() {
    InstallCameraTypeLinks();
    input.changeView = &ChangeView;
    input.lookBack = &LookBack;
    input.cameraHeldTime = &CameraHeldTime;
    input.setCameraHeldTime = &SetCameraHeldTime;
    input.mouse = &ReadMouse;
    input.keyHeld = &KeyHeld;
    input.padPresent = &PadPresent;
    input.padControl = &PadControl;
    // Static because the service keeps a pointer to it; calling this again reuses the same object.
    static PhysicsCameraQueries physicsQueries;
    queries = &physicsQueries;
    readVehicle = &ReadCarVehicle;
    carSetKey = &CarSetKey;
    playerCar = &PlayerCar;
    carReady = &CarReady;
    carVehicleId = &DatabaseIdOf;
}
