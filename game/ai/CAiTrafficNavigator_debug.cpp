// The traffic navigator's debug output: the lines of the AI debug print and the label above the car,
// whose content the AI menu's "Car Status" chooses.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ai/AiDebugMenu.h"
#include "ai/AiNet.h"
#include "ai/CAiTrafficNavigator.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "qvDebug/qvDebug.h"
#include "render/qvDebugDraw.h"
#include "world/CWorldPosTracker.h"

namespace {

// Turns the navigator's state into text for two outputs: lines on the AI debug print and a label
// drawn in the world above the car. The drawing step reads the menu's level once and passes the
// same value to the formatter and to the colour choice, so the two agree. Names come from tables
// indexed by the raw state or reason number, with the range checked in the lookup functions. The
// label is built by repeated appends to one fixed buffer, which has to start out as an empty
// string.
constexpr float kLabelHeight = 2.0f;  // metres above the car
// Indexed by the ownership class: red without a network id, green when owned here, blue when
// another player owns the car.
constexpr uint32_t kOwnerColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};  // red, green, blue
constexpr uint32_t kLabelWhite = 0xFFFFFFFFu;
constexpr uint32_t kLabelYellow = 0xFFFFFF00u;
constexpr int32_t kPoliceBehavior = 0;

// The index is the state number, so the order must follow the enum. Numbers 3 and 7 have no state,
// yet keep a slot so that the later names stay in place. The junction wait ends in ": " because
// its reason is appended to it.
const char* const kStateLabels[kAiTrafficStateCount] = {
    "LOST",          "ON ROAD",           "URGENT BRAKE",      "unknown state",     "JUNC APPROACH",
    "JUNC WAIT: ",   "ON JUNCTION",       "unknown state",     "NO PLANE",          "LANE CHANGE",
    "ON BACK-OVERTAKE1", "ON BACK-OVERTAKE2", "ON BACK-OVERTAKE3", "ON BACK-OVERTAKE4", "CANCEL BACK-OTK",
    "URGENT TURN",   "URGENT TURN 2"};
const char* const kWaitReasonLabels[kAiWaitReasonCount] = {"CONTINUE",  "VEH AHEAD", "JUNC OCC.", "DEST OCC.",
                                                           "PRIORITY",  "RED LIGHT", "COURTESY"};
// Each text ends its own line, so the state name that follows starts on the next one.
const char* const kBubbleClasses[4] = {"IN SPHERE 1\n", "IN FOV\n", "IN SPHERE 2\n", "OUTSIDE\n"};

// Appends to a text of the given size, keeping its end.
__attribute__((format(printf, 3, 4))) void Append(char* text, int32_t size, const char* format, ...) {
    // The write position is found by the terminator, so the text must already be a valid string
    // before the first append.
    const int32_t used = static_cast<int32_t>(std::strlen(text));
    // Output that does not fit is cut and still terminated: with 250 of 256 bytes used, five more
    // characters go in before the terminator.
    if (used < size - 1) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text + used, static_cast<size_t>(size - used), format, args);
        va_end(args);
    }
}

// 0 without a network owner, 1 owned here, 2 owned by another player.
int32_t OwnershipClass(const NetworkedGameObject& object) {
    if (object.netId == 0) {
        return 0;
    }
    return AiNet::IsLocallyOwned(object) ? 1 : 2;
}

}  // namespace

const char* AiTrafficStateLabel(int32_t state) {
    return state >= 0 && state < kAiTrafficStateCount ? kStateLabels[state] : "unknown state";
}

const char* AiTrafficWaitReasonLabel(int32_t reason) {
    return reason >= 0 && reason < kAiWaitReasonCount ? kWaitReasonLabels[reason] : "";
}

void CAiTrafficNavigator::PrintDebugInfo() {
    qvDebug& library = qvDebugGetLibrary();
    qvDebugPrintLine(library, "nav     Max Speed    : %.2f", followMaxSpeed);
    qvDebugPrintLine(library, "nav     Target Speed : %.2f", targetSpeed);
    qvDebugPrintLine(library, "nav     Real Speed   : %.2f", owner ? owner->speed : 0.0f);
    qvDebugPrintLine(library, "nav     Speed Coef   : %.2f", speedCoefficient);
    qvDebugPrintLine(library, "nav     Sec Dist Coef: %.2f", securityCoefficient);
    qvDebugPrintLine(library, "traffic TTC : %.2f", timeToCollision);
    if (state.current == kAiTrafficJunctionWait) {
        qvDebugPrintLine(library, "%s%s", AiTrafficStateText(state.current), AiTrafficWaitReasonText(waitReason));
    } else {
        qvDebugPrintLine(library, "%s", AiTrafficStateText(state.current));
    }
}

void CAiTrafficNavigator::FormatLabel(int32_t level, char* text, int32_t size) const {
    if (size <= 0) {
        return;
    }
    // Done before the early return below, so level 0 or a missing car yields an empty string and
    // not old buffer content.
    text[0] = '\0';
    if (level == kAiCarStatusNothing || !owner || !owner->car) {
        return;
    }
    const CarState& car = *owner->car;
    Append(text, size, "#%03d ", car.GetSlot());
    switch (level) {
        case kAiCarStatusNavState:
            // A scheduled removal takes the place of the culling line, so the label shows one or
            // the other.
            if (owner->removalScheduled) {
                // A negative time stands for a removal without a set moment; a moment already past
                // is shown as 0.0 s.
                if (owner->removalTime >= 0.0f) {
                    Append(text, size, "TO REMOVE IN %0.1f s\n", std::max(owner->removalTime - CAiVehicle::Now(), 0.0f));
                } else {
                    Append(text, size, "TO BE REMOVED\n");
                }
            } else if (const CarState* player = GetCarStateService().GetPlayerCarState()) {
                // The car's position is classified against the player's matrix; without a player
                // car this line is left out. The clamp keeps the result inside the four texts.
                const int32_t bubble =
                    GetAIService().culling.Classify(AiCarWorldMatrix(*player), AiCarWorldMatrix(car).row[3]);
                Append(text, size, "%s", kBubbleClasses[std::clamp(bubble, 0, 3)]);
            }
            Append(text, size, "%s", AiTrafficStateLabel(state.current));
            if (state.current == kAiTrafficJunctionWait) {
                Append(text, size, "%s", AiTrafficWaitReasonLabel(waitReason));
            }
            Append(text, size, "\nTTC: %.2f", timeToCollision);
            break;
        case kAiCarStatusVisibility:
        case kAiCarStatusRemoteVisibility:
            // Just the low 16 bits of the network id are shown, as four hex digits: 0x00012ABC
            // prints as 2abc.
            Append(text, size, "VIS: %0.2f, GOID: %04x", owner->visibility, car.netId & 0xFFFFu);
            break;
        case kAiCarStatusAvoidingPolice:
            if (yieldMode) {
                Append(text, size, "AVOID POLICE");
            }
            break;
        case kAiCarStatusZone: {
            const AiConfig& config = GetAIService().config;
            const qvMathVec at = AiCarWorldMatrix(car).row[3];
            // Without a start road no zone is looked up, and -1 ends in the unknown text below.
            const int32_t zone = owner->startRoad.road ? GS_AI::GetZoneAt(&at) : -1;
            if (zone < 0 || zone >= kAiZoneCount || car.carId < 0) {
                Append(text, size, "ZONE UNKNOWN");
            } else if (!(config.zones[zone].trafficPerLaneKm > 0.0f)) {
                // The negated comparison also brings a density that is not a number here.
                Append(text, size, "EMPTY ZONE");
            } else if (config.GetZoneFrequency(zone, car.carId) > 0.0f || owner->behaviorValue == kPoliceBehavior) {
                // A police car passes even where its model has no frequency in the zone.
                Append(text, size, "ZONE OK");
            } else {
                Append(text, size, "INCOR. ZONE");
            }
            break;
        }
        default:
            break;
    }
}

uint32_t CAiTrafficNavigator::GetLabelColour(int32_t level) const {
    // The range test relies on the status levels between these two being adjacent in their enum.
    if (level >= kAiCarStatusNavState && level <= kAiCarStatusRemoteVisibility && owner && owner->car) {
        return kOwnerColours[OwnershipClass(*owner->car)];
    }
    return level == kAiCarStatusAvoidingPolice ? kLabelYellow : kLabelWhite;
}

void CAiTrafficNavigator::DebugDraw(qvRenderBatch* batch) {
    const int32_t level = GetAiDebugSwitches().carStatus;
    if (level != kAiCarStatusNothing && owner && owner->car) {
        char text[256];
        FormatLabel(level, text, sizeof text);
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        const qvMathVec p = AiCarWorldMatrix(*owner->car).row[3];
        // The label is placed relative to the tracker's origin, so the origin is subtracted from
        // the world position; the height is added on y.
        qvDebugDraw3DText({p.x - origin.x, p.y - origin.y + kLabelHeight, p.z - origin.z, 1.0f}, text,
                          GetLabelColour(level));
    }
    // Outside the condition on purpose of order: the path is drawn even when the label is switched
    // off.
    path.DebugDraw(batch);
}
