/*
 * Turns the names in a cut-scene into actor kinds and lets the car and figure actors act on short
 * text commands. The cinematic player starts a car actor, passes it its commands and then its path
 * state, so a reset command already affects the move of the same frame. The car reaches the game
 * through the cinematic hooks: Start makes it keyframed and ReleaseCar must undo that. Door,
 * window and engine commands only change fields of the actor.
 */
#include "scenaric/SCCinematicActors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "qvCinematic/qvCinematic.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCCinematicHooks.h"
#include "scenaric/SCCinematicPlayer.h"

namespace {

constexpr size_t kCommandCodeLength = 4;

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The seconds after a four-character command ("opda 1.5"); 0 when absent.
float CommandDuration(const char* text) {
    if (strlen(text) <= kCommandCodeLength) {
        return 0.0f;
    }
    // strtof skips the space, so "opda 1.5" gives 1.5; text that is no number, or a negative one,
    // gives 0, which Command takes as an instant move.
    const float seconds = strtof(text + kCommandCodeLength, nullptr);
    return seconds > 0.0f ? seconds : 0.0f;
}

}  // namespace

SCCinematicActorKind SCCinematicActorKindOf(const char* name) {
    if (name == nullptr) {
        return SCCinematicActorKind::kNone;
    }
    if (strcmp(name, "Avatar") == 0) {
        return SCCinematicActorKind::kPlayerAvatar;
    }
    // Matches anywhere in the name, unlike the prefix tests below; the exact "Avatar" has to be
    // tested apart because it lacks the underscore.
    if (strstr(name, "Avatar_") != nullptr) {
        return SCCinematicActorKind::kAvatarProxy;
    }
    if (StartsWith(name, "PLAYER_CAR")) {
        return SCCinematicActorKind::kPlayerCar;
    }
    if (StartsWith(name, "TRAFFICCAR")) {
        return SCCinematicActorKind::kTrafficCar;
    }
    return SCCinematicActorKind::kNone;
}

void SCCinematicDoor::Command(int32_t newDirection, float newDuration) {
    if (newDuration <= 0.0f) {
        progress = 0.0f;  // at its end at once: no time left to move
        duration = 0.0f;
        direction = newDirection;
        return;
    }
    // An element that moved instantly (no old duration) is at its end: it starts from there.
    float rescaled = duration > 0.0f ? progress * newDuration / duration : newDuration;
    // Reversing mirrors the progress so the element keeps its place: at 0.5 of 2 seconds, a
    // reverse over 1 second rescales to 0.25 and becomes 0.75. A direction of 0 has nothing to
    // mirror.
    if (direction != 0 && direction != newDirection) {
        rescaled = newDuration - rescaled;
    }
    progress = rescaled;
    duration = newDuration;
    direction = newDirection;
}

// ---- the car actor ----

SCCinematicCar::SCCinematicCar(const char* actorName) {
    snprintf(name, sizeof name, "%s", actorName != nullptr ? actorName : "");
    qvMathMat44Identity(pathMatrix);
    qvMathMat44Identity(physicsMatrix);
}

bool SCCinematicCar::HandleCommand(const char* text, void*) {
    if (text == nullptr || strlen(text) < kCommandCodeLength) {
        return false;
    }
    const float seconds = CommandDuration(text);
    struct DoorCode {
        const char* code;
        bool window;
        int32_t direction;
        int32_t side;  // 0 left, 1 right, 2 both
    };
    static constexpr DoorCode kDoorCodes[] = {
        {"opda", false, 1, 2}, {"opdl", false, 1, 0}, {"opdr", false, 1, 1},
        {"clda", false, -1, 2}, {"cldl", false, -1, 0}, {"cldr", false, -1, 1},
        {"opwa", true, 1, 2},  {"opwl", true, 1, 0},  {"opwr", true, 1, 1},
        {"clwa", true, -1, 2}, {"clwl", true, -1, 0}, {"clwr", true, -1, 1},
    };
    for (const DoorCode& door : kDoorCodes) {
        // Only the four letters are compared, since a duration may follow them.
        if (strncmp(text, door.code, kCommandCodeLength) != 0) {
            continue;
        }
        SCCinematicDoor* elements = door.window ? windows : doors;
        for (int32_t side = 0; side < 2; ++side) {
            if (door.side == 2 || door.side == side) {
                elements[side].Command(door.direction, seconds);
            }
        }
        return true;
    }
    if (StartsWith(text, "moon") || StartsWith(text, "moof")) {
        engineOn = text[2] == 'o' && text[3] == 'n';
        return true;
    }
    // The mark lasts until the next UpdateWorldMatrix, which jumps the car and clears it.
    if (StartsWith(text, "rspo")) {
        resetMark = true;
        return true;
    }
    return false;
}

void SCCinematicCar::Start(void*, void*) {
    if (started) {
        return;
    }
    started = true;
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    if (hooks.setPlayerCarKeyframed != nullptr) {
        hooks.setPlayerCarKeyframed(true);
    }
}

bool SCCinematicCar::IsEnabled() {
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    return hooks.playerCarReady == nullptr || hooks.playerCarReady();
}

void SCCinematicCar::UpdateWorldMatrix(const qvCinObjState& state, SCCinematicPlayer& player) {
    qvMathMatrix local;
    qvMathQuatToMatrix(state.heading, local);
    local.row[3] = qvMathVec{state.position.x, state.position.y, state.position.z, 1.0f};
    // The placement already has the world origin taken off; without one it is subtracted here, so
    // x 1050 with an origin at 1000 becomes 50.
    if (const qvMathMatrix* placement = player.GetOwner().GetPlacement()) {
        qvMathMatrixMultiply(pathMatrix, local, *placement);
    } else {
        const qvMathVec origin = CActorDisplay::GetOrigin();
        pathMatrix = local;
        pathMatrix.row[3].x -= origin.x;
        pathMatrix.row[3].y -= origin.y;
        pathMatrix.row[3].z -= origin.z;
    }
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    const bool jump = resetMark || teleport;
    bool moved = false;
    if (state.hasPosition && hooks.movePlayerCar != nullptr) {
        hooks.movePlayerCar(pathMatrix, player.FrameTime(), jump);
        moved = true;
    }
    // Read after the move, because cameras relative to the car use this matrix; the path stands in
    // when the hook is missing or has no matrix to give.
    if (hooks.playerCarMatrix == nullptr || !hooks.playerCarMatrix(physicsMatrix)) {
        physicsMatrix = pathMatrix;
    }
    if (jump) {
        // A jump that found no position to go to stays pending through teleport, so the first
        // later state with a position still jumps.
        teleport = !moved;
        resetMark = false;
    }
}

void SCCinematicCar::ReleaseCar() {
    // A car that was never started must not switch keyframed motion off, and a second call does
    // nothing.
    if (!started) {
        return;
    }
    started = false;
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    if (hooks.setPlayerCarKeyframed != nullptr) {
        hooks.setPlayerCarKeyframed(false);
    }
}

// ---- the avatar proxy ----

bool SCCinematicAvatarProxy::HandleCommand(const char* text, void*) {
    // The prefix test comes first, so text[3] is at worst the terminator, which fails the range
    // test.
    if (text == nullptr || strncmp(text, "avm", 3) != 0 || text[3] < '1' || text[3] > '4') {
        return false;
    }
    pose = text[3] - '0';
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    // Another figure only stores its pose, yet the command counts as handled and is not offered
    // again.
    if (player && hooks.seatPlayerAvatar != nullptr) {
        hooks.seatPlayerAvatar(pose);
    }
    return true;
}
