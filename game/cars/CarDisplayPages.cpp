/*
 * Registers three pages of the debug menu and fills each one with items when its fill function is
 * called with a menu handle. Registration only hands the function pointers to the page table; the
 * items are built later, by the fill functions. Each item gets a pointer straight into the one
 * global tuning object, so an edit in the menu changes the value the display code reads, with no
 * apply step. That object has static storage, which keeps the pointers valid for as long as the
 * menu holds them.
 */
#include "cars/CarDisplayPages.h"

#include "cars/CarDisplayReport.h"
#include "cars/CarDisplayTuning.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

constexpr float kConstantMax = 1000.0f;  // flare, satin and glass-dirt values
constexpr float kConstantStep = 0.01f;

// Builds a temporary item around the caller's pointer and adds it to the menu; the pointer has to
// outlive the menu, which the fields of the global tuning object do.
void Float(qvDebugMenu& menu, const char* label, float* value, float min, float max, float step) {
    qvDebugMenuFloatItem(label, value, min, max, step).AddTo(menu);
}

}  // namespace

void CarDisplayRegisterPages() {
    // Static storage keeps the entries alive after this function returns.
    static const qvDebugMenuPage kPages[] = {
        {"Sun settings", kCarDisplayMenu, FillSunSettingsPage},
        {"FX", kCarDisplayMenu, FillFxPage},
        {"Helmet", kCarDisplayMenu, FillHelmetPage},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page is looked up by parent and name first, so a second call adds nothing and the menu
        // shows no duplicates.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}

void FillSunSettingsPage(qvDebugHandle handle) {
    // A handle that yields no menu leaves the page empty; the same guard opens the other two fill
    // functions.
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    CarDisplayTuning& t = GetCarDisplayTuning();
    Float(*menu, "LOD FACTOR", &t.lodFactor, 0.0f, 2000.0f, 1.0f);
    Float(*menu, "GLOBAL FACTOR", &t.globalFactor, 0.0f, 200.0f, 1.0f);
    Float(*menu, "GLOBAL ENV", &t.globalEnv, 0.0f, 2.0f, 1.0f);
    Float(*menu, "LUM MIN", &t.lumMin, -1.0f, 1.0f, 0.1f);
    Float(*menu, "LUM MAX", &t.lumMax, -1.0f, 1.0f, 0.1f);
    Float(*menu, "AMBIANT FACTOR", &t.ambientFactor, -1.0f, 1.0f, 0.1f);
    Float(*menu, "DIFFUSE FACTOR", &t.diffuseFactor, -1.0f, 1.0f, 0.1f);
    Float(*menu, "SPECULAR FACTOR", &t.specularFactor, -1.0f, 1.0f, 0.1f);
    Float(*menu, "REFLECTION FACTOR", &t.reflectionFactor, -1.0f, 1.0f, 0.1f);
    Float(*menu, "Smooth", &t.smooth, -1.0f, 1.0f, 0.1f);
    // Edits the same field as "GLOBAL ENV" above, here in steps of 0.1 between -1 and 1, so a
    // change through either item shows in both.
    Float(*menu, "Global env", &t.globalEnv, -1.0f, 1.0f, 0.1f);
    qvDebugMenuBoolItem("WHEEL ATT.", &t.wheelAttenuation).AddTo(*menu);
    Float(*menu, "MIN WHEEL ATT.", &t.minWheelAttenuation, 0.0f, 1.0f, 0.05f);
    Float(*menu, "FLARE SCALE START [METERS]", &t.flareScaleStart, 0.0f, kConstantMax, 0.1f);
    Float(*menu, "FLARE SCALE LENGTH [METERS]", &t.flareScaleLength, 0.0f, kConstantMax, 0.1f);
    Float(*menu, "FLARE SCALE RATIO [METERS]", &t.flareScaleRatio, 0.0f, kConstantMax, 0.1f);
    Float(*menu, "FLARE ZBIAS RATIO", &t.flareZBiasRatio, 0.0f, kConstantMax, 0.1f);
    Float(*menu, "NOISE SCALE FOR SATIN", &t.satinNoiseScale, 0.0f, kConstantMax, kConstantStep);
    Float(*menu, "NOISE RATE FOR SATIN", &t.satinNoiseRate, 0.0f, kConstantMax, kConstantStep);
    Float(*menu, "SPECULAR EXP FOR SATIN", &t.satinSpecularExp, 0.0f, kConstantMax, kConstantStep);
    Float(*menu, "GLASS DIRT COEFF START", &t.glassDirtStart, 0.0f, kConstantMax, kConstantStep);
    Float(*menu, "GLASS DIRT COEFF MAX", &t.glassDirtMax, 0.0f, kConstantMax, kConstantStep);
    Float(*menu, "GLASS DIRT COEFF TIME", &t.glassDirtTime, 0.0f, kConstantMax, kConstantStep);
    Float(*menu, "GLASS DIRT ALPHA COEFF", &t.glassDirtAlpha, 0.0f, kConstantMax, kConstantStep);
    // The upper bound is 1 here, unlike the neighbouring glass-dirt items that run to
    // kConstantMax.
    Float(*menu, "GLASS DIRT FRESNEL COEFF", &t.glassDirtFresnel, 0.0f, 1.0f, kConstantStep);
    Float(*menu, "GLASS DIRT FRESNEL POWER", &t.glassDirtFresnelPower, 0.0f, kConstantMax, kConstantStep);
    // The only item that runs a function instead of editing a value.
    qvDebugMenuCallbackItem("DISPLAY", &ShowDisplayReport).AddTo(*menu);
}

void FillFxPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    CarDisplayTuning& t = GetCarDisplayTuning();
    qvDebugMenuBoolItem("Enable FX", &t.enableFx).AddTo(*menu);
    Float(*menu, "Burn Min Temp.", &t.burnMinTemp, 0.0f, 1.0f, 0.005f);
    Float(*menu, "Smoke Min Omega", &t.smokeMinOmega, 0.0f, 10.0f, 0.1f);
    Float(*menu, "Smoke Min Speed Longitudinal", &t.smokeMinSpeedLong, 0.0f, 100.0f, 0.1f);
    Float(*menu, "Smoke Min Slip Angle", &t.smokeMinSlipAngle, 0.0f, 5.0f, 0.1f);
    Float(*menu, "Smoke Min Slip Ratio", &t.smokeMinSlipRatio, 0.0f, 5.0f, 0.1f);
}

void FillHelmetPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    CarDisplayTuning& t = GetCarDisplayTuning();
    const char* labels[3] = {"X Offset", "Y Offset", "Z Offset"};
    for (int32_t i = 0; i < 3; ++i) {
        // Each item points at one element of the offset array, so the label order must match the
        // array's X, Y, Z order.
        Float(*menu, labels[i], &t.helmetOffset[i], -1.0f, 1.0f, 0.01f);
    }
}
