/*
 * Turns keyboard, mouse, pad or action input into a free camera pose, once per Update. Toggles are
 * read first, then the inputs, which are smoothed into the state shared between steadycams. The
 * position then moves either by flying along the view axes or by steering a physics body. After
 * the move the view rotation is rebuilt, and target, roll, eye, field of view and planes follow
 * from it, so the order of the steps matters. The game is reached through optional links that are
 * tested before use, and the walk body is handled under the physics lock.
 */
#include "camera/CCameraSteady.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPiInverse = 0.63661975f;  // 2 / pi
constexpr float kDegrees = 0.017453292f;
// Scales the share of the gap that Smooth closes per call. Retentions of 0.9, 0.95 and 0.975 close
// about 11.1, 5.6 and 2.8 percent.
constexpr float kSmoothing = 1.1111112f;
constexpr float kRetain = 0.95f;
constexpr float kRetainSlow = 0.975f;
constexpr float kRetainEye = 0.9f;
constexpr float kZoomInput = 0.0075f;
constexpr float kSpeedChange = 0.025f;
constexpr float kSpeedMin = 0.01f;
constexpr float kSpeedMax = 100.0f;
constexpr float kClearance = 0.15f;
constexpr float kFallClearance = 1.0f;
constexpr float kFallDrop = 0.01f;
constexpr float kWalkSpeed = 0.5f;
constexpr float kWalkScale = 1.15f;
constexpr float kRunScale = 2.0f;
constexpr float kPhaseRate = 5.0f;
constexpr float kStepWindow = 0.1f;
constexpr float kStepBob = 0.25f;
constexpr float kEyeHeight = 1.8f;
constexpr float kCrouchHeight = 0.8f;
constexpr float kBodyToEye = 1.4f;
constexpr float kJumpSpeed = 3.5f;
constexpr float kGravity = 9.81f;
constexpr float kPitchLimit = 1.2217305f;  // 70 degrees
constexpr float kMoveRate = 90.0f;
constexpr float kStrafeRate = 0.75f;
constexpr float kClimbRate = 0.5f;
constexpr float kBodyPush = 5000.0f;
constexpr float kBodyWalkShare = 0.1f;
constexpr float kBodyWeight = 2.0f;
constexpr float kBodyJump = 25000.0f;
constexpr float kBodyRadius = 0.4f;
constexpr float kBodyMass = 80.0f;
constexpr float kBodyUprightInertia = 1.0e9f;
constexpr uint32_t kBodyWord = 3;  // the layer of moving objects
constexpr float kPadPitch = 5.0f;
constexpr float kPadTurn = 0.2f;
constexpr float kActionPitch = 10.0f;
constexpr float kActionTurn = 0.2f;
constexpr float kPitchTurnScale = 0.1f;
constexpr float kBankRoll = 9.0f;
constexpr float kWalkRoll = 0.25f;
constexpr float kWalkSway = 5.0f;
constexpr float kFreeRoll = 0.5f;
constexpr float kFollowFocus = 50.0f;
constexpr float kMinFollowFov = 1.0f * kDegrees;
constexpr float kCarryAhead = 20.0f;
constexpr float kCarryAside = 5.0f;
constexpr float kFar = 40000.0f;

// Moves value a fixed share towards input per call, without regard to dt, so the pace follows the
// update rate. From 0 towards 1 with retention 0.95 the first call gives about 0.056.
float Smooth(float value, float input, float retention) { return value + (input - value) * (1.0f - retention) * kSmoothing; }

float PadLevel(float v) {
    if (v < kSteadyDeadZone) {
        return 0.0f;
    }
    return std::min(v, 1.0f);
}

// Unlike PadLevel, this subtracts the dead zone, so the value starts from 0 at its edge (0.7 gives
// 0.5), and it sets no upper cap.
float ActionLevel(float v) { return v < kSteadyDeadZone ? 0.0f : v - kSteadyDeadZone; }

struct Control {
    float level = 0.0f;
    bool bit7 = false;
    bool bit4 = false;
};

// The link's return value is not looked at: what it leaves in the three outputs counts, and with
// no link the defaults read as a released control.
Control Read(int32_t device, const char* name) {
    Control c;
    const SteadyLinks& links = GetSteadyLinks();
    if (links.control) {
        links.control(device, name, c.level, c.bit7, c.bit4);
    }
    return c;
}
float Level(int32_t device, const char* name) { return Read(device, name).level; }
// Each side passes the dead zone before the subtraction, so a small level on one side cannot
// offset the other.
float PadPair(const char* plus, const char* minus) {
    return PadLevel(Level(kSteadyPad, plus)) - PadLevel(Level(kSteadyPad, minus));
}

struct Action {
    float value = 0.0f;
    bool pressed = false;
};
Action ReadAction(int32_t id) {
    Action a;
    const SteadyLinks& links = GetSteadyLinks();
    if (links.action) {
        links.action(id, a.value, a.pressed);
    }
    a.value = ActionLevel(a.value);
    return a;
}
float ActionPair(int32_t plus, int32_t minus) { return ReadAction(plus).value - ReadAction(minus).value; }

// A value of the second source replaces the keyboard's and the mouse's when it gives one.
void Take(float& value, float other) {
    if (other != 0.0f) {
        value = other;
    }
}

// A row of the view matrix as a direction: row 0 is the side axis, row 1 up, row 2 forward. Its w
// is 0, while Along returns a point with w 1.
qvMathVec Axis(const qvMathMatrix& m, int32_t row) { return qvMathVec{m.row[row].x, m.row[row].y, m.row[row].z, 0.0f}; }

qvMathVec Along(const qvMathVec& p, const qvMathVec& d, float k) {
    return qvMathVec{p.x + d.x * k, p.y + d.y * k, p.z + d.z * k, 1.0f};
}

}  // namespace

SteadyLinks& GetSteadyLinks() {
    static SteadyLinks links;
    return links;
}

// One static object, so speeds, roll and the repeat timer outlive a camera and carry over to the
// next steadycam.
SteadyShared& GetSteadyShared() {
    static SteadyShared shared;
    return shared;
}

void CSteadyContactFilter::FlattenNormal(float normal[3]) {
    // A normal at or above 0.75, a slope of up to about 41 degrees, stays as it is and can carry
    // the walker.
    if (normal[1] >= kSteadyUprightNormal) {
        return;
    }
    const float length = std::sqrt(normal[0] * normal[0] + normal[2] * normal[2]);
    normal[1] = 0.0f;
    // The horizontal part is brought back to length 1: (0.8, 0.6, 0) becomes (1, 0, 0). A vertical
    // normal has no such part, and the test avoids a division by zero.
    if (length > 0.0f) {
        normal[0] /= length;
        normal[2] /= length;
    }
}

void CSteadyContactFilter::ContactAdded(RbContactEvent& event) {
    // The rule reads the normal as it pushes the walker: from the other object towards the body.
    const float sign = event.objectB == Body ? -1.0f : 1.0f;
    // The copy is turned to the walker's side before the test and turned back when stored. With
    // the body as objectB, a floor stored as (0, -1, 0) is tested as (0, 1, 0) and kept; without
    // the sign it would count as a wall.
    float n[3] = {event.point.normal[0] * sign, event.point.normal[1] * sign, event.point.normal[2] * sign};
    FlattenNormal(n);
    for (int32_t k = 0; k < 3; ++k) {
        event.point.normal[k] = n[k] * sign;
    }
}

CCameraSteady::CCameraSteady() {
    qvMathMat44Identity(ViewRotation);
    const SteadyLinks& links = GetSteadyLinks();
    InvertLook = links.invertLook && links.invertLook();
}

// Clearing the toggle makes SyncWalkBody take its removal branch, so the body and its listener do
// not outlive the camera.
CCameraSteady::~CCameraSteady() {
    WalkToggle = 0;
    SyncWalkBody();
}

void CCameraSteady::ReadOffsetsFromView() {
    const qvMathVec dir = qvMathVec3Sub(Target, Eye);
    const float length = std::sqrt(qvMathVec3DotScalar(dir, dir));
    // Written as a negated test so that NaN is caught as well as zero length; the old offsets then
    // stay.
    if (!(length > 0.0f)) {
        return;
    }
    PitchOffset = kHalfPiInverse * (dir.y / length);
    // Heading 0 looks along +z and a quarter turn along +x, as atan2 takes x first.
    HeadingOffset = std::atan2(dir.x, dir.z);
}

void CCameraSteady::Activate() {
    const SteadyLinks& links = GetSteadyLinks();
    if (links.cameraFlag) {
        links.cameraFlag(true);
    }
    if (links.pauseFlash) {
        links.pauseFlash(true);
    }
    if (links.scenaricHold) {
        links.scenaricHold(true);
    }
    // The current view goes into the offsets, and Pitch and Heading then restart at 0 as changes
    // on top of them.
    ReadOffsetsFromView();
    Pitch = Heading = 0.0f;
    // Both positions start at the present eye; otherwise the smoothed eye would glide in from its
    // old place.
    MovedPosition = EyePosition = qvMathVec{Eye.x, Eye.y, Eye.z, 1.0f};
    if (links.mouseLevel) {
        links.mouseLevel(kSteadyMouseExclusive);
    }
}

// Gives back what Activate claimed, but leaves the toggles and the walk body alone. The body goes
// at the next SyncWalkBody with walking off, or in the destructor.
void CCameraSteady::Deactivate() {
    const SteadyLinks& links = GetSteadyLinks();
    if (links.cameraFlag) {
        links.cameraFlag(false);
    }
    if (links.pauseFlash) {
        links.pauseFlash(false);
    }
    if (links.scenaricHold) {
        links.scenaricHold(false);
    }
    if (links.mouseLevel) {
        links.mouseLevel(kSteadyMouseShared);
    }
}

// Flips the toggle when its key is down and the common repeat timer has run below zero. The timer
// serves every toggle, so after one flip the others are refused too for half a second, and a held
// key flips again once that time is over.
bool CCameraSteady::Toggle(bool down, int32_t& toggle) {
    SteadyShared& shared = GetSteadyShared();
    if (!down || shared.repeatTimer >= 0.0f) {
        return false;
    }
    toggle = !toggle;
    shared.repeatTimer = kSteadyToggleRepeat;
    return true;
}

void CCameraSteady::ReadToggles(float dt) {
    SteadyShared& shared = GetSteadyShared();
    Toggle(Read(kSteadyKeyboard, "PAD_1").bit7, BankToggle);
    Toggle(Read(kSteadyKeyboard, "PAD_2").bit7, FallToggle);
    Toggle(Read(kSteadyKeyboard, "PAD_DOT").bit7, WalkToggle);
    if (Toggle(Read(kSteadyKeyboard, "PAD_3").bit7, ZoomFollowToggle) && !ZoomFollowToggle) {
        ReadOffsetsFromView();
    }
    // A throwaway toggle: it borrows the repeat guard so that a held key steps one car at a time.
    // FollowCar wraps the index and passes over unused slots.
    int32_t step = 0;
    if (Toggle(Read(kSteadyKeyboard, "PAD_0").bit7, step)) {
        ++FollowedCar;
    }
    Toggle(Read(kSteadyKeyboard, "PAD_MUL").bit7, PadModeToggle);
    // The run state is sent on a flip, not on each update, and under the physics lock, as the link
    // requires.
    if (Toggle(Read(kSteadyKeyboard, "B").bit7, FreezeToggle)) {
        const SteadyLinks& links = GetSteadyLinks();
        if (links.carRunState) {
            GServicePhysics& physics = GetPhysicsService();
            physics.Lock();
            links.carRunState(FollowedCar, FreezeToggle ? 2 : 1);
            physics.Unlock();
        }
    }
    if (Read(kSteadyKeyboard, "PAD_DIV").bit4) {
        shared.rollState = 0.0f;
    }
    const SteadyLinks& links = GetSteadyLinks();
    // Runs after the PAD_MUL toggle, so pad mode cannot be switched off while a pad is connected.
    if (links.padConnected && links.padConnected()) {
        PadModeToggle = 1;
    }
    // Counted down after the toggles above, so a flip made in this update has already lost dt when
    // ReadInputs tests crouch and run.
    shared.repeatTimer -= dt;
}

// Reads keyboard and mouse first, then lets the pad or the action map replace single values
// through Take. A source at rest gives 0 and so leaves the keyboard and mouse in charge. Opposite
// controls are subtracted and cancel when held together.
SteadyInputs CCameraSteady::ReadInputs() {
    SteadyInputs in;
    in.forward = Level(kSteadyKeyboard, "PAD_8") - Level(kSteadyKeyboard, "PAD_5");
    in.pitch = Level(kSteadyMouse, "DOWN") - Level(kSteadyMouse, "UP");
    in.turn = Level(kSteadyMouse, "LEFT") - Level(kSteadyMouse, "RIGHT");
    in.roll = Level(kSteadyKeyboard, "PAD_7") - Level(kSteadyKeyboard, "PAD_9");
    in.strafe = Level(kSteadyKeyboard, "PAD_4") - Level(kSteadyKeyboard, "PAD_6");
    in.climb = Level(kSteadyMouse, "BUTTON_1") - Level(kSteadyMouse, "BUTTON_0");
    in.speedChange = (Read(kSteadyMouse, "WHEEL_UP").bit4 ? 1.0f : 0.0f) - (Read(kSteadyMouse, "WHEEL_DOWN").bit4 ? 1.0f : 0.0f);
    in.zoom = Level(kSteadyKeyboard, "PAD_MINUS") - Level(kSteadyKeyboard, "PAD_PLUS");
    in.jump = Read(kSteadyMouse, "BUTTON_1").bit7;
    bool crouch = Read(kSteadyMouse, "BUTTON_0").bit7;
    bool run = Read(kSteadyMouse, "WHEEL_UP").bit7;
    const SteadyLinks& links = GetSteadyLinks();
    // The toggle alone is not enough: with the pad unplugged the action map is read instead.
    const bool pad = PadModeToggle && links.padConnected && links.padConnected();
    if (pad) {
        Take(in.forward, PadPair("STICK_1_UP", "STICK_1_DOWN"));
        // Looking with the stick grows with the travel speed: a deflection of 0.5 at SpeedScale 1
        // gives a pitch input of 2.5.
        Take(in.pitch, PadPair("STICK_0_UP", "STICK_0_DOWN") * SpeedScale * kPadPitch);
        Take(in.turn, PadPair("STICK_0_LEFT", "STICK_0_RIGHT") * SpeedScale * kPadTurn);
        Take(in.roll, PadPair("LEFT", "RIGHT"));
        Take(in.strafe, PadPair("STICK_1_LEFT", "STICK_1_RIGHT"));
        // Assigned without Take: in pad mode the mouse buttons do not climb, even when the pad's
        // buttons are at rest.
        in.climb = PadPair("BUTTON_7", "BUTTON_6");
        Take(in.speedChange, PadPair("UP", "DOWN"));
        Take(in.zoom, PadPair("BUTTON_4", "BUTTON_5"));
        in.jump = in.jump || Read(kSteadyPad, "BUTTON_0").bit7;
        crouch = crouch || Read(kSteadyPad, "BUTTON_2").bit7;
        run = run || Read(kSteadyPad, "BUTTON_3").bit7;
        if (links.physicsPadFlag) {
            links.physicsPadFlag(true);
        }
    } else {
        Take(in.forward, ActionPair(33, 34));
        // The action's dead zone is already taken off: a raw 0.7 against 0 gives 0.5, and so a
        // pitch input of 5.
        Take(in.pitch, ActionPair(11, 12) * kActionPitch);
        Take(in.turn, ActionPair(3, 4) * kActionTurn);
        Take(in.roll, ActionPair(46, 47));
        Take(in.strafe, ActionPair(31, 32));
        Take(in.speedChange, ActionPair(48, 49));
        Take(in.zoom, ActionPair(27, 26));
        crouch = crouch || ReadAction(14).pressed;
        run = run || ReadAction(48).pressed;
        if (links.physicsPadFlag) {
            links.physicsPadFlag(false);
        }
    }
    // Done after the source was chosen, so it holds for mouse, pad and actions alike.
    if (InvertLook) {
        in.pitch = -in.pitch;
    }
    // Crouch is asked before run, and its flip starts the common timer; pressed together, crouch
    // wins.
    in.crouchToggle = Toggle(crouch, CrouchToggle);
    in.runToggle = Toggle(run, RunToggle);
    return in;
}

// Brings the body in line with WalkToggle by comparing the two, so calling it on each update is
// harmless. A creation that fails leaves WalkBody null and is tried again at the next call.
void CCameraSteady::SyncWalkBody() {
    GServicePhysics& physics = GetPhysicsService();
    if (WalkToggle && !WalkBody) {
        if (!physics.world) {
            return;
        }
        // Its lowest point 1.4 below its centre: the eye stands 1.8 above the ground.
        RbShape* shape =
            RbShape::CreateCapsule(RbVec3{0.0f, kBodyRadius - kBodyToEye, 0.0f}, RbVec3{0.0f, kBodyRadius, 0.0f}, kBodyRadius);
        if (!shape) {
            return;
        }
        RbBodyDesc desc;
        desc.shape = shape;
        desc.mass = kBodyMass;
        // The centre starts 1.0 above the eye, which puts the capsule's lowest point 0.4 below the
        // eye.
        desc.position = RbVec3{EyeLocal.x, EyeLocal.y + 1.0f, EyeLocal.z};
        // Kept upright: no turn builds up, and each update stands the body straight again.
        for (int32_t r = 0; r < 3; ++r) {
            desc.inertia[r][r] = kBodyUprightInertia;
        }
        desc.maxAngularSpeed = 0.0f;
        desc.restitution = 0.0f;
        desc.filterWord = kBodyWord;
        physics.Lock();
        WalkBody = RbBody::Create(desc);
        // Drops the reference held by this function, whether or not the body could be created.
        shape->RemoveReference();
        if (WalkBody) {
            // The listener is attached before the body enters the world, so the first contacts are
            // filtered too.
            ContactFilter = new CSteadyContactFilter(WalkBody);
            WalkBody->AddCollisionListener(ContactFilter);
            physics.world->AddBody(WalkBody, true);
        }
        physics.Unlock();
    } else if (!WalkToggle && WalkBody) {
        physics.Lock();
        // Removal runs in reverse: the listener is detached before it is deleted, and the body
        // leaves its world before the reference is dropped.
        WalkBody->RemoveCollisionListener(ContactFilter);
        delete ContactFilter;
        ContactFilter = nullptr;
        if (WalkBody->GetWorld()) {
            WalkBody->GetWorld()->RemoveBody(WalkBody);
        }
        WalkBody->RemoveReference();
        WalkBody = nullptr;
        physics.Unlock();
    }
}

// Steers the body by changing its velocity and then reads the camera position back from it; the
// physics step does the actual moving and collision. Without a body the positions stay as they
// were.
void CCameraSteady::MoveWalking(const SteadyInputs& in, float dt, float forwardSpeed, float sideSpeed,
                                float eyeHeight) {
    SyncWalkBody();
    if (!WalkBody) {
        return;
    }
    const qvMathVec forward = Axis(ViewRotation, 2);
    const qvMathVec right = Axis(ViewRotation, 0);
    // The axes are flattened and brought back to length 1, so looking up or down neither slows the
    // walk nor lifts the walker.
    const qvMathVec flatForward = qvMathVecNormalize(qvMathVec{forward.x, 0.0f, forward.z, 0.0f});
    const qvMathVec flatRight = qvMathVecNormalize(qvMathVec{right.x, 0.0f, right.z, 0.0f});
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    const RbVec3 at = WalkBody->GetPosition();
    // The transform is rebuilt from the position alone, which drops any tilt; the spin is cleared
    // next.
    RbMatrix upright;
    upright.m[3][0] = at.x;
    upright.m[3][1] = at.y;
    upright.m[3][2] = at.z;
    WalkBody->SetTransform(upright);
    WalkBody->SetAngularVelocity(RbVec3{});
    const RbVec3 v = WalkBody->GetLinearVelocity();
    const qvMathVec velocity{v.x, v.y, v.z, 0.0f};
    const float along = qvMathVec3DotScalar(velocity, flatForward);
    const float side = qvMathVec3DotScalar(velocity, flatRight);
    const float mass = WalkBody->GetMass();
    // The push is proportional to the gap between wanted and present speed, so it fades at the
    // wanted speed and brakes when the input is released. With mass 80 and dt 0.01, a gap of 1
    // changes the velocity by 0.625.
    qvMathVec force = qvMathVec3Add(qvMathVec3Scale(flatForward, (kBodyWalkShare * forwardSpeed - along) * kBodyPush),
                                    qvMathVec3Scale(flatRight, (kBodyWalkShare * sideSpeed - side) * kBodyPush));
    // Multiplied by the mass that is divided out below, so this adds a downward acceleration of 2
    // for any mass.
    force.y -= kBodyWeight * mass;
    // The velocity test keeps a held button from adding the push again while the body rises. With
    // mass 80 and dt 0.01 one push adds 3.125 to the upward speed.
    if (in.jump && v.y < 0.01f && !CrouchToggle) {
        force.y += kBodyJump;
    }
    // The force over this frame as a change of velocity.
    const qvMathVec dv = qvMathVec3Scale(force, mass > 0.0f ? dt / mass : 0.0f);
    WalkBody->SetLinearVelocity(RbVec3{v.x + dv.x, v.y + dv.y, v.z + dv.z});
    WalkBody->Activate();
    const RbVec3 p = WalkBody->GetPosition();
    physics.Unlock();
    if (!Skip) {
        const qvMathVec o = CameraWorldOrigin();
        // The body's position is relative to the world origin, the camera's is not, so the origin
        // is added. Standing, the eye is 0.4 above the body's centre; crouching, it is 0.6 below.
        EyePosition = qvMathVec{p.x + o.x, p.y + (eyeHeight - kBodyToEye) + o.y, p.z + o.z, 1.0f};
        // Kept equal so that flying resumes from here when walking is switched off.
        MovedPosition = EyePosition;
    }
}

// Moves along the view's own axes, lifts the result above ground, and lets the eye trail behind
// it.
void CCameraSteady::MoveFlying(float dt, float forwardSpeed, float sideSpeed, float clearance) {
    SteadyShared& shared = GetSteadyShared();
    qvMathVec p = MovedPosition;
    p = Along(p, Axis(ViewRotation, 2), forwardSpeed * dt);
    p = Along(p, Axis(ViewRotation, 0), sideSpeed * dt);
    p = Along(p, Axis(ViewRotation, 1), kClimbRate * shared.verticalSpeed * dt);
    CameraQueries* queries = GetCameraService().queries;
    if (!Skip && queries) {
        // kCameraNoHit marks that nothing was found. It has to lie below real heights, since the
        // max further down compares it with the ray's result when there is no terrain.
        float lowest = kCameraNoHit;
        const float terrain = queries->GetTerrainHeight(p, nullptr);
        if (terrain != kCameraNoHit) {
            lowest = terrain + clearance;
        }
        const float ray = queries->CastVerticalRay(p, nullptr, false, true);
        if (ray != kCameraNoHit) {
            // The higher of the two surfaces counts: terrain at 10 and a ray hit at 12 give 12.15
            // with the usual clearance, or 13 when falling.
            lowest = std::max(lowest, ray + clearance);
        }
        if (lowest != kCameraNoHit && p.y < lowest) {
            p.y = lowest;
            // Without this the speed gathered while falling would go on growing on the ground.
            shared.verticalSpeed = 0.0f;
        }
    }
    MovedPosition = p;
    // MovedPosition jumps to the new place at once, while the eye closes about a ninth of the gap
    // per update.
    EyePosition = qvMathVec{Smooth(EyePosition.x, p.x, kRetainEye), Smooth(EyePosition.y, p.y, kRetainEye),
                            Smooth(EyePosition.z, p.z, kRetainEye), 1.0f};
}

// Searches from FollowedCar for a slot in use, trying each slot at most once. With 32 slots and
// slot 31 empty, the index reaches 32 and wraps to 0 on the next pass. If no car is found the
// target stays where it was.
void CCameraSteady::FollowCar() {
    const SteadyLinks& links = GetSteadyLinks();
    const int32_t slots = std::max(links.slotCount, 1);
    qvMathVec car;
    bool found = false;
    for (int32_t tried = 0; tried < slots; ++tried) {
        if (FollowedCar >= slots || FollowedCar < 0) {
            FollowedCar = 0;
        }
        if (links.carInSlot && links.carInSlot(FollowedCar, car)) {
            found = true;
            break;
        }
        ++FollowedCar;
    }
    if (FollowedCar >= slots) {
        FollowedCar = 0;
    }
    if (found) {
        TargetPosition = qvMathVec{Smooth(TargetPosition.x, car.x, kRetainEye),
                                   Smooth(TargetPosition.y, car.y, kRetainEye),
                                   Smooth(TargetPosition.z, car.z, kRetainEye), 1.0f};
    }
}

// Picks the roll to aim for by mode: the step sway when walking, the turn input when banking, the
// roll keys otherwise. With no input the first two settle back to level, while free roll keeps its
// angle.
void CCameraSteady::ApplyRoll(const SteadyInputs& in) {
    SteadyShared& shared = GetSteadyShared();
    float target = 0.0f;
    if (WalkToggle) {
        target = kWalkRoll * shared.rollInput;
    } else if (BankToggle) {
        target = kBankRoll * shared.turn;
    } else {
        shared.rollInput = Smooth(shared.rollInput, in.roll, kRetainSlow);
        // The target is relative to the present roll, so it adds up: a settled input of 1 turns
        // about 0.014 radians per update.
        target = kFreeRoll * shared.rollInput + shared.roll;
    }
    shared.roll = Smooth(shared.roll, target, kRetainSlow);
    const qvMathVec up = Axis(ViewRotation, 1);
    const qvMathVec right = Axis(ViewRotation, 0);
    // Mixes the side and up axes, so the result stays at right angles to the view direction.
    Up = qvMathVecNormalize(qvMathVec3Add(qvMathVec3Scale(right, std::sin(shared.roll)),
                                          qvMathVec3Scale(up, std::cos(shared.roll))));
}

void CCameraSteady::ApplyFieldOfView() {
    SteadyShared& shared = GetSteadyShared();
    if (ZoomFollowToggle) {
        // In follow mode the zoom keys change the factor rather than the angle, so the framing
        // adjusts while distance still sets the zoom.
        shared.zoomFollow *= shared.zoom;
        const float distance = std::sqrt(qvMathVec3DotScalar(qvMathVec3Sub(TargetPosition, Eye),
                                                             qvMathVec3Sub(TargetPosition, Eye)));
        // The angle narrows with distance: with a factor of 75 it is about 43 degrees at distance
        // 2 and 8.6 at distance 10, never under 1. It needs the Eye of this update, so SetEye
        // comes first.
        const float f = std::max((kPi * 0.5f - std::atan(distance * kFollowFocus)) * shared.zoomFollow, kMinFollowFov);
        FieldOfView = Smooth(FieldOfView, f / kDegrees, kRetain);
    } else {
        // The factor rests at 1 and a full input settles at 1.0075, which widens 60 degrees to
        // 60.45 in one update.
        FieldOfView *= shared.zoom;
    }
    FieldOfView = std::clamp(FieldOfView, kSteadyFovMin, kSteadyFovMax);
    fov = FieldOfView * kDegrees;
    RefreshProjection();
}

void CCameraSteady::CarryCar() {
    const SteadyLinks& links = GetSteadyLinks();
    if (!FreezeToggle || !links.placeCar || !links.carInSlot) {
        return;
    }
    qvMathVec car;
    // This asks whether the slot is in use; the position it returns is not needed.
    if (!links.carInSlot(FollowedCar, car)) {
        return;
    }
    qvMathMatrix m = ViewRotation;
    // The car takes the view's rotation and stands 20 ahead of the eye and 5 along the side axis.
    // It is placed again on each update while frozen.
    m.row[3] = Along(Along(Eye, Axis(ViewRotation, 2), kCarryAhead), Axis(ViewRotation, 0), kCarryAside);
    links.placeCar(FollowedCar, m);
}

bool CCameraSteady::Update(bool, float dt, int32_t arg) {
    // A skipped camera does nothing unless arg is set; then it runs, but without the ground test
    // and the streaming position.
    if (Skip && !arg) {
        return true;
    }
    // Catches zero, negative and NaN steps, so the divisions and timers below get a positive time.
    if (!(dt > 0.0f)) {
        dt = kSteadyNoTime;
    }
    SteadyShared& shared = GetSteadyShared();
    // Has to precede ReadInputs, which relies on the pad mode settled here.
    ReadToggles(dt);
    SteadyInputs in = ReadInputs();
    // 1. Walking.
    if (WalkToggle) {
        // Walking fixes the speed, so the wheel's speed change is dropped; WHEEL_UP serves as the
        // run key as well.
        shared.speedMultiplier = kWalkSpeed;
        BankToggle = 0;
        in.speedChange = 0.0f;
        in.forward *= RunToggle && !CrouchToggle ? kRunScale : kWalkScale;
    }
    // 2. Smoothing.
    if (!WalkToggle && !FallToggle) {
        // Climb input drives the vertical speed in free flight alone; smoothing it in the other
        // modes would pull against the fall.
        shared.verticalSpeed = Smooth(shared.verticalSpeed, in.climb, kRetain);
    }
    shared.forward = Smooth(shared.forward, in.forward, kRetain);
    shared.strafe = Smooth(shared.strafe, in.strafe, kRetain);
    shared.turn = Smooth(shared.turn, in.turn, kRetain);
    shared.pitch = Smooth(shared.pitch, in.pitch, kRetain);
    // Aims at a factor around 1, not 0, because the field of view is multiplied by it.
    shared.zoom = Smooth(shared.zoom, kZoomInput * in.zoom + 1.0f, kRetainSlow);
    // 3. Speed.
    shared.speedMultiplier = std::clamp(shared.speedMultiplier * (kSpeedChange * in.speedChange + 1.0f), kSpeedMin,
                                        kSpeedMax);
    SpeedScale = Smooth(SpeedScale, shared.speedMultiplier, kRetain);
    // 4. Falling and walking.
    float clearance = kClearance;
    float eyeHeight = kEyeHeight;
    if (FallToggle) {
        clearance = kFallClearance;
        // A fixed amount per update, not scaled by dt.
        shared.verticalSpeed -= kFallDrop;
    }
    if (WalkToggle) {
        // The phase advances by 5 radians per second at a forward input of 1, and the wrap keeps
        // it within one turn either way.
        shared.walkPhase = std::fmod(shared.walkPhase + kPhaseRate * shared.forward * dt, kTwoPi);
        // Near multiples of pi the roll swings one way, and near the quarter turns between them
        // the other way, which gives the sway of the steps.
        if (std::fabs(std::sin(shared.walkPhase)) < kStepWindow) {
            shared.rollInput = -kStepBob * shared.forward;
            shared.verticalSpeed += kStepBob * shared.forward;
        }
        if (std::fabs(std::cos(shared.walkPhase)) < kStepWindow) {
            shared.verticalSpeed += kStepBob * shared.forward;
            shared.rollInput = kStepBob * shared.forward;
        }
        eyeHeight = CrouchToggle ? kCrouchHeight : kEyeHeight;
        if (in.jump && shared.verticalSpeed < 0.01f && !CrouchToggle) {
            shared.verticalSpeed += kJumpSpeed;
        }
        shared.verticalSpeed -= kGravity * dt;
        Pitch = std::clamp(Pitch, -kPitchLimit, kPitchLimit);
    }
    // 5. Speeds.
    const float forwardSpeed = SpeedScale * shared.forward * kMoveRate;
    // Strafing runs at three quarters of forward speed: a SpeedScale of 0.1 with full input gives
    // 6.75 against 9.
    const float sideSpeed = SpeedScale * kStrafeRate * shared.strafe * kMoveRate;
    // 6 to 8. Moving.
    if (WalkToggle) {
        MoveWalking(in, dt, forwardSpeed, sideSpeed, eyeHeight);
    } else {
        // Needed when flying too: it removes the body left over from walking.
        SyncWalkBody();
        MoveFlying(dt, forwardSpeed, sideSpeed, clearance);
    }
    // 9. Orientation.
    const bool padMode = PadModeToggle && GetSteadyLinks().padConnected && GetSteadyLinks().padConnected();
    // With a pad the stick's position is the pitch, so letting go returns the view to PitchOffset;
    // otherwise the input adds up.
    Pitch = padMode ? kPitchTurnScale * shared.pitch : kPitchTurnScale * shared.pitch + Pitch;
    if (WalkToggle) {
        Pitch = std::clamp(Pitch, -kPitchLimit, kPitchLimit);
    }
    Heading += kPitchTurnScale * shared.turn;
    qvMathMatrix rx;
    qvMathMatrix ry;
    qvMathMatrixSetRotationX(rx, Pitch + PitchOffset);
    qvMathMatrixSetRotationY(ry, Heading + HeadingOffset);
    // Rebuilt after the move, so the move used the axes of the previous update, while target, roll
    // and the carried car use the new ones.
    qvMathMatrixMultiply(ViewRotation, rx, ry);
    // 10. The target: the followed car, or ahead of the moved position.
    if (ZoomFollowToggle) {
        FollowCar();
    } else {
        TargetPosition = Along(MovedPosition, Axis(ViewRotation, 2), 1.0f);
    }
    // 11. Roll, then 12. the pose.
    ApplyRoll(in);
    qvMathVec eye = EyePosition;
    if (WalkToggle) {
        // The sway goes into a local copy, so it does not build up in EyePosition.
        eye = Along(eye, Axis(ViewRotation, 0), kWalkSway * shared.roll);
    }
    SetTarget(TargetPosition);
    SetEye(eye);
    // 13. Field of view and the view.
    ApplyFieldOfView();
    LookAtTarget();
    // 14. Carrying the frozen car.
    CarryCar();
    // 15. Planes.
    NearPlane = std::clamp(0.1f + (FieldOfView - 60.0f) * 0.9f / (45.0f - 60.0f), 0.1f, 1.0f);
    // The near plane above depends on the field of view: 0.1 from 60 degrees upwards, 0.55 at
    // 52.5, and 1.0 from 45 downwards.
    FarPlane = kFar;
    PublishPlanes();
    // 16. Streaming.
    const SteadyLinks& links = GetSteadyLinks();
    if (!Skip && links.streamingPosition) {
        links.streamingPosition(Eye);
    }
    return true;
}
