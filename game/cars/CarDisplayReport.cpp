/*
 * Prints a text report about the displayed cars and draws a small marker for the sun direction
 * above the player's car. The text comes first and copes with a missing display service by showing
 * zero free slots and leaving out the model lists. The lighting is then refreshed if it is stale,
 * and the marker is drawn only when the display service, a player car and the line primitive all
 * exist. Nothing is kept between calls.
 */
#include "cars/CarDisplayReport.h"

#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "qvDebug/qvDebug.h"
#include "world/GSWeather.h"

namespace {

// Taking the pool by reference to an array of fixed size lets one body serve the car, bike and
// traffic models, and makes a pool of another size fail to compile.
template <class Model>
void PrintModels(qvDebug& debug, Model (&models)[kCarModelPoolSize], const char* format) {
    for (const Model& m : models) {
        const CarBankSlot* body = m.handles[0];
        // A model is listed only if it has a node, is enabled, is not waiting for release and has
        // a loaded body bank; the last two tests also guard the name lookup below.
        if (m.nodes[0].node != nullptr && !m.releasePending && m.enabled && body != nullptr && body->handle != nullptr) {
            qvDebugPrintLine(debug, format, m.lum, m.measuredEnv, body->handle->GetResourceName());
        }
    }
}

// One segment through the debug-draw line of the renderer, in world positions.
void DrawLine(qvDebugDrawPrimitive& line, const qvMathVec& a, const qvMathVec& b) {
    // The primitive takes its arguments by position: start, end, colour.
    qvDebugArgs args;
    args.count = 3;
    args.args[0].type = QV_DEBUG_ARG_VECTOR;
    args.args[0].vector = a;
    args.args[1].type = QV_DEBUG_ARG_VECTOR;
    args.args[1].vector = b;
    args.args[2].type = QV_DEBUG_ARG_COLOUR;
    // The constant is packed as ARGB while the argument wants red, green, blue, alpha, hence the
    // shifts 16, 8, 0, 24: 0xFFFF6464 becomes 255, 100, 100, 255.
    args.args[2].colour[0] = static_cast<uint8_t>(kDisplayReportColour >> 16);
    args.args[2].colour[1] = static_cast<uint8_t>(kDisplayReportColour >> 8);
    args.args[2].colour[2] = static_cast<uint8_t>(kDisplayReportColour);
    args.args[2].colour[3] = static_cast<uint8_t>(kDisplayReportColour >> 24);
    line.Execute(args);
}

qvMathVec Offset(const qvMathVec& p, float x, float y, float z) { return qvMathVec{p.x + x, p.y + y, p.z + z, 1.0f}; }

}  // namespace

int ShowDisplayReport(qvDebugHandle) {
    qvDebug& debug = qvDebugGetLibrary();
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    const CarDisplayTuning& tuning = GetCarDisplayTuning();
    auto freeSlots = [&](int32_t kind) { return display != nullptr ? display->CountFreeBankSlots(kind) : 0; };
    qvDebugPrintLineAt(debug, kDisplayReportX, kDisplayReportY, "CarDisplay menu\n");
    qvDebugPrintLine(debug, "FREE SLOT TRAFFIC:%d BODY:%d WHEEL:%d INTERIOR:%d", freeSlots(kBankSlotTraffic),
                     freeSlots(kBankSlotBody), freeSlots(kBankSlotRim), freeSlots(kBankSlotInterior));
    qvDebugPrintLine(debug, "Global Env values \t: %2.2f ", tuning.globalEnv);
    qvDebugPrintLine(debug, "Glass Dirt values \t: %2.2f ", tuning.glassDirt);
    if (display != nullptr) {
        qvDebugPrintLine(debug, "Car\n");
        PrintModels(debug, display->carModels, "Lum : %2.2f Env : %2.2f Name : %s ");
        qvDebugPrintLine(debug, "Bike\n");
        PrintModels(debug, display->bikeModels, "Lum : %2.2f Env : %2.2f  Name : %s ");
        qvDebugPrintLine(debug, "Traffic\n");
        PrintModels(debug, display->trafficModels, "Lum : %2.2f Env : %2.2f  Name : %s ");
    }
    GSWeather& weather = GetWeatherService();
    // The blend's sun direction is read further down, so stale lighting has to be brought up to
    // date first.
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* followed = cars != nullptr ? cars->GetPlayerCarState() : nullptr;
    qvDebugDrawPrimitive* line = qvDebugFindPrimitive(debug.registries, "3DLine");
    if (display == nullptr || followed == nullptr || line == nullptr) {
        return 0;
    }
    const qvMathVec origin = CarWorldOrigin();
    const qvMathVec& at = *followed->GetPosition();
    // The car's position is in physics space; adding the floating origin gives the world position
    // the line primitive needs, and the lift puts the marker 3 units above it.
    const qvMathVec p{at.x + origin.x, at.y + origin.y + kDisplayReportLift, at.z + origin.z, 1.0f};
    const qvMathVec& l = weather.GetLightingBlend().sunDirection;
    // One strip: the vertical tick, up to the light, the horizontal tick, back to the light.
    const qvMathVec strip[6] = {Offset(p, 0.0f, kDisplayReportTick, 0.0f), Offset(p, 0.0f, -kDisplayReportTick, 0.0f),
                                Offset(p, l.x, l.y, l.z),                   Offset(p, kDisplayReportTick, 0.0f, 0.0f),
                                Offset(p, -kDisplayReportTick, 0.0f, 0.0f), Offset(p, l.x, l.y, l.z)};
    // Six points make five joined segments; the condition i + 1 < 6 keeps the second index inside
    // the array.
    for (int32_t i = 0; i + 1 < 6; ++i) {
        DrawLine(*line, strip[i], strip[i + 1]);
    }
    return 0;
}
