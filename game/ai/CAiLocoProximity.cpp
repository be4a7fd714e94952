/*
 * Keeps a parked vehicle on its handbrake while a small state machine tracks how near the player's
 * car is. Update refreshes the state object, which calls back into Handle; Handle measures the
 * distance and requests the change of state. The input does not depend on that state: ComputeInput
 * gives the same answer in each one.
 */
#include "ai/CAiLocoProximity.h"

#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "qvDebug/qvDebug.h"

namespace {

// Larger than the far limit, so without a player an active vehicle goes inactive and an inactive
// one stays so.
constexpr float kNoPlayer = 1e10f;

// In world space, as the vehicle's matrix record (the car's own position is relative to the world origin).
bool PlayerCarPosition(qvMathVec& position) {
    CarState* player = GetCarStateService().GetPlayerCarState();
    if (!player) {
        return false;
    }
    position = AiCarWorldMatrix(*player).row[3];
    return true;
}

bool (*g_playerPosition)(qvMathVec&) = PlayerCarPosition;

}  // namespace

// Null restores the built-in source. The pointer is shared by all instances.
void CAiLocoProximity::SetPlayerPositionSource(bool (*source)(qvMathVec& position)) {
    g_playerPosition = source ? source : PlayerCarPosition;
}

// Handle is static, so the object is passed along as its context.
CAiLocoProximity::CAiLocoProximity() { state.Bind(&CAiLocoProximity::Handle, this); }

float CAiLocoProximity::PlayerDistanceSq() const {
    qvMathVec player;
    if (!owner || !g_playerPosition(player)) {
        return kNoPlayer;
    }
    const qvMathVec& p = owner->matrix.row[3];
    const float dx = p.x - player.x, dy = p.y - player.y, dz = p.z - player.z;
    return dx * dx + dy * dy + dz * dz;
}

bool CAiLocoProximity::Handle(void* context, int32_t event, int32_t current) {
    auto* self = static_cast<CAiLocoProximity*>(context);
    // Other events only ask whether the state is a known one; the distance test belongs to event
    // 0.
    if (event != 0) {
        return current >= kAiProximityInactive && current <= kAiProximityAttached;
    }
    switch (current) {
        case kAiProximityInactive:
            // The two limits lie apart so that a player hovering near one doesn't flip the state:
            // at 150 m the square is 22500, and either state is kept.
            if (self->PlayerDistanceSq() < kAiProximityNearSq) {
                self->state.Request(kAiProximityActive);
            }
            return true;
        case kAiProximityActive:
            if (self->PlayerDistanceSq() > kAiProximityFarSq) {
                self->state.Request(kAiProximityInactive);
            }
            return true;
        case kAiProximityAttached:
            // The car stays on its road entry: the object placement keeps it there.
            return true;
        default: return false;
    }
}

void CAiLocoProximity::Start(CAiVehicle* vehicle) {
    StartBase(vehicle);
    ResetBase();
    words[0] = words[1] = 0;
    state.Refresh(1);
    // Set before publishing, so that the published state already shows the vehicle as stopped. The
    // vehicle must not be null here.
    vehicle->stopped = 1;
    PublishVehicleState();
}

void CAiLocoProximity::Reset(bool full) {
    if (full) {
        ResetBase();
        // Written directly rather than through Request, so that no pending change outlives the
        // reset.
        state.current = kAiProximityInactive;
        state.pending = kAiProximityInactive;
        state.changed = 0;
    }
}

void CAiLocoProximity::Update(float, float) {
    state.Refresh(0);
    UpdateBase();
}

void CAiLocoProximity::PrintDebugInfo() {
    const char* text = state.current == kAiProximityInactive ? "state INACTIVE"
                       : state.current == kAiProximityActive ? "state ACTIVE"
                                                             : "unknown state";
    qvDebugPrintLine(qvDebugGetLibrary(), "%s", text);
}

void CAiLocoProximity::ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) {
    // Clears whatever the caller had in the input, leaving the handbrake as the one control set
    // here.
    input = AiVehicleInput{};
    input.handbrake = kAiProximityHandbrake;
}
