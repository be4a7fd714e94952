/*
 * Runs the speedometer and rev counter of the gauges movie, whose dial and needle pictures come
 * from a texture bank loaded for the car. Update is called once a frame and moves a state machine
 * through Step: car changed, loadable, loading, needle, ready. SetUpDials registers draw hooks on
 * the dial clips, and through them the movie calls back into DrawDial, which paints the bank's
 * textures. The hooks and the movie's needle bitmap both refer to bank textures, so hooks are
 * removed and the needle restored before the bank is released. A car change while dials are hooked
 * therefore waits for a draw hook to acknowledge it.
 */
#include "hud/HudGauges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/CCameraBase.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashRender.h"
#include "flash/GServiceFlash.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr const char* kExteriorDial = "/HUD/compteur_ext";
constexpr const char* kInteriorDial = "/HUD/compteur_int";
constexpr const char* kRoot = "/hud";
constexpr const char* kHookExterior = "c_ext";
constexpr const char* kHookSpeed = "c_int_sp";
constexpr const char* kHookRevs = "c_int_rpm";
// These extents are the far texture corner of the dial's quad, which starts at 0, 0; the rest of
// the texture is not drawn.
constexpr float kLowResRevExtent = 0.8359375f;   // "EXT_RPM" of a low-resolution bank
constexpr float kLowResIntExtentU = 0.703125f;   // the interior dials of a low-resolution bank
constexpr float kLowResIntExtentV = 0.6953125f;
constexpr float kAlphaPercent = 0.01f;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Units, tens, hundreds: the order in which HudDigits writes its digits.
const char* const kDigitNames[kHudDigitCount] = {"Speed_u", "Speed_d", "Speed_c"};
const char* const kGearLetters[] = {"R", "N", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

void SetDial(HudDial& dial, uint32_t texture, float u, float v) {
    dial.texture = texture;
    dial.u = u;
    dial.v = v;
}

}  // namespace

// Index 0 is reverse and 1 neutral, so forward gears sit one higher: gear 3 shows "2". Values
// outside the table show "N".
const char* HudGearLetter(int32_t gear) {
    constexpr int32_t count = static_cast<int32_t>(sizeof kGearLetters / sizeof kGearLetters[0]);
    return gear >= 0 && gear < count ? kGearLetters[gear] : "N";
}

HudGauges::HudGauges() = default;

HudGauges::~HudGauges() { Exit(); }

// Ties every text and needle to the movie and starts over as after a car change, so the next
// updates release the old bank and load anew. SetUnits comes after the binding because it writes
// the unit text into the new movie and removes hooks left from before.
void HudGauges::Bind(qvFlashHandle gaugesMovie, int32_t unitSetting, float width) {
    if (gaugesMovie != movie) {
        needleSaved = false;  // the saved picture is the other movie's
    }
    movie = gaugesMovie;
    screenWidth = width;
    digits.Bind(movie, "", kDigitNames);
    km.Bind(movie);
    tenths.Bind(movie);
    extRpm.Bind(movie, "/hud/compteur_ext", "aiguille");
    intRpm.Bind(movie, "/hud/compteur_int", "aiguille_rpm");
    speed.Bind(movie, "/hud/compteur_int", "aiguille_speed");
    if (movie) {
        qvSysMutexLock hold(GetFlashService().flashLock);
        qvFlashSetVariableString(movie, "/:Gear", "0");
    }
    SetUnits(unitSetting);
    state = kHudGaugesCarChanged;
}

// Only marks the change; Step or the next dial drawn acts on it. Without a bound movie there is
// nothing to reload.
void HudGauges::CarChanged() {
    if (state != kHudGaugesUnbound) {
        state = kHudGaugesCarChanged;
    }
}

void HudGauges::SetUnits(int32_t unitSetting) {
    units = unitSetting;
    // SetUpDials chooses the speed dial's texture only when it registers the hooks, so they are
    // removed here to make it choose again for the new unit.
    UnhookDials();
    speed.Calibrate(units == kUnitsImperial ? mphSet : kmhSet);
    WriteUnitText();
}

void HudGauges::WriteUnitText() {
    if (!movie) {
        return;
    }
    const bool imperial = units == kUnitsImperial;
    const char* text = GetDatabaseService().GetCachedText(imperial ? kDbCachedTextMph : kDbCachedTextKmh);
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableString(movie, "/:SpeedUnit", text ? text : (imperial ? "mph" : "km/h"));
}

// Keeps the frames the two dials are heading for, which StepNeedleBitmap waits to see. A dial that
// is not found stays at -1, which no clip's frame matches.
void HudGauges::OnGaugeStyle(const char* label) {
    extStyle = intStyle = -1;
    if (!movie || !label) {
        return;
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    int32_t* styles[2] = {&extStyle, &intStyle};
    const char* paths[2] = {kExteriorDial, kInteriorDial};
    for (int32_t i = 0; i < 2; ++i) {
        qvFlashClipHandle clip;
        if (qvFlashGetTarget(&clip, movie, paths[i])) {
            // The move happens at the movie's next step: the style is the label's frame.
            const int32_t frame = qvFlashClipGotoLabel(clip, label, false);
            *styles[i] = frame > 0 ? frame : qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame);
        }
    }
}

// Both speed calibrations are kept whatever the current unit, so that SetUnits can switch between
// them later; only the current one is applied at once. Other names are ignored.
void HudGauges::OnAddHud(const char* name, const float (&values)[6]) {
    const HudNeedleCalibration c{values[0], values[1], values[2], values[3], values[4], values[5]};
    if (!name) {
        return;
    }
    if (strcmp(name, "interior_kmh") == 0) {
        kmhSet = c;
        if (units != kUnitsImperial) {
            speed.Calibrate(c);
        }
    } else if (strcmp(name, "interior_mph") == 0) {
        mphSet = c;
        if (units == kUnitsImperial) {
            speed.Calibrate(c);
        }
    } else if (strcmp(name, "interior_rpm") == 0) {
        intRpm.Calibrate(c);
    } else if (strcmp(name, "exterior_rpm") == 0) {
        extRpm.Calibrate(c);
    }
}

void HudGauges::Update(const HudGaugesFrame& frame) {
    if (!movie) {
        return;
    }
    {
        qvSysMutexLock hold(GetFlashService().flashLock);
        qvFlashSetVariableString(movie, "/:Gear", HudGearLetter(frame.gear));
    }
    Step(frame);
    // Ready only says that the needle step is over, so the bank's own state is checked as well.
    if (state == kHudGaugesReady && bank.State() == kHudBankLoaded && !frame.suppressed) {
        Show(frame);
    } else if (state != kHudGaugesCarChanged) {
        SetVisible(kRoot, false);
    }
    const float shownSpeed = units == kUnitsImperial ? frame.speedKmh * kHudKmhPerMph : frame.speedKmh;
    digits.Set(static_cast<int32_t>(shownSpeed));
    // The distance is split into a whole part and a tenth: 12.75 shows 12 and 7. Negative
    // distances read as 0, and the cap keeps the cast within int32_t.
    const float whole = std::floor(std::max(frame.distance, 0.0f));
    km.Set(static_cast<int32_t>(std::min(whole, 99999999.0f)));
    tenths.Set(static_cast<int32_t>((std::max(frame.distance, 0.0f) - whole) * 10.0f));
    extRpm.Set(frame.rpm);
    intRpm.Set(frame.rpm);
    {
        qvSysMutexLock hold(GetFlashService().flashLock);
        qvFlashSetVariableInt(movie, "/:Rpm", static_cast<int32_t>(frame.rpm));
    }
    speed.Set(shownSpeed);
}

// Takes at most one step per update. Loading is left through OnBankLoaded instead, and ready
// through CarChanged or Bind.
void HudGauges::Step(const HudGaugesFrame& frame) {
    switch (state) {
    case kHudGaugesCarChanged:
        if (interiorHooked || exteriorHooked) {
            return;  // the next dial hook drawn lets the bank go
        }
        ReleaseBank();
        state = kHudGaugesLoadable;
        return;
    case kHudGaugesReleasing:
        // The hooks go first, since they draw with the textures the bank is about to drop.
        UnhookDials();
        ReleaseBank();
        state = kHudGaugesLoadable;
        return;
    case kHudGaugesLoadable: {
        qvFlashClipHandle clip;
        bool dials = false;
        {
            qvSysMutexLock hold(GetFlashService().flashLock);
            dials = qvFlashGetTarget(&clip, movie, kExteriorDial);
        }
        // If the car, the dial clip or the bank name is not there yet, the state stays as it is
        // and the next update asks again.
        if (frame.hasCar && dials && frame.bankName) {
            // Set before the call, so that a callback made from inside StartLoad would not be
            // overwritten.
            state = kHudGaugesLoading;
            bank.StartLoad(frame.bankName, screenWidth, this, &HudGauges::OnBankLoaded, this);
        }
        return;
    }
    case kHudGaugesNeedle:
        StepNeedleBitmap();
        return;
    default:
        return;
    }
}

// Changes only the state; the work on the movie's needle is left to the next Step.
void HudGauges::OnBankLoaded(void* self) { static_cast<HudGauges*>(self)->state = kHudGaugesNeedle; }

// The dials must stand at the style the script chose before the needle is looked at.
void HudGauges::StepNeedleBitmap() {
    // A missing clip gives -1 and also keeps the state waiting, so the needle is not looked up in
    // a dial still standing at its former style.
    const int32_t ext = ClipFrame(kExteriorDial);
    const int32_t in = ClipFrame(kInteriorDial);
    if (ext < 0 || in < 0 || ext != extStyle || in != intStyle) {
        return;
    }
    uint32_t id = 0;
    if (NeedleCharacter(id)) {
        const uint32_t texture = bank.FindTexture("NEEDLE");
        if (texture) {
            SwapNeedle(id, texture);
        } else {
            // This bank brings no needle, so the movie's own picture goes back in place of any
            // earlier swap.
            RestoreNeedle();
        }
    }
    state = kHudGaugesReady;
}

// The bitmap of the first needle clip the dials hold.
bool HudGauges::NeedleCharacter(uint32_t& characterId) const {
    // Inner clips are listed before the clips that contain them, because an outer one would be
    // found first and hide the inner. The first path that exists decides, even if it holds no
    // bitmap.
    static const char* const kNeedles[] = {
        "/HUD/compteur_ext/aiguille/aiguille_speed",      "/HUD/compteur_int/aiguille_rpm/aiguille_speed",
        "/HUD/compteur_int/aiguille_speed/aiguille_speed", "/HUD/compteur_ext/aiguille",
        "/HUD/compteur_int/aiguille_rpm",                  "/HUD/compteur_int/aiguille_speed"};
    qvSysMutexLock hold(GetFlashService().flashLock);
    for (const char* path : kNeedles) {
        qvFlashClipHandle clip;
        if (movie && qvFlashGetTarget(&clip, movie, path)) {
            return qvFlashClipGetBitmapCharacter(clip, &characterId);
        }
    }
    return false;
}

// The needle's bitmap shows the whole texture in the place of the movie's picture.
void HudGauges::SwapNeedle(uint32_t characterId, uint32_t texture) {
    qvSysMutexLock hold(GetFlashService().flashLock);
    // Only one original is kept, so a different character gets its own picture back before the new
    // one is saved.
    if (needleSaved && needleId != characterId) {
        qvFlashSetBitmapCharacter(movie, needleId, needleOwn);
        needleSaved = false;
    }
    // Saved once per character: reading it again after a swap would take the bank's texture for
    // the movie's own picture.
    if (!needleSaved) {
        if (!qvFlashGetBitmapCharacter(movie, characterId, &needleOwn)) {
            return;
        }
        needleSaved = true;
        needleId = characterId;
    }
    qvFlashBitmapCharacter swapped = needleOwn;
    swapped.uMin = swapped.vMin = 0.0f;
    swapped.uMax = swapped.vMax = 1.0f;
    swapped.texture = texture;
    qvFlashSetBitmapCharacter(movie, characterId, swapped);
}

// The saved copy stays valid afterwards, so a later swap of the same character uses it without
// reading the movie again.
void HudGauges::RestoreNeedle() {
    if (!needleSaved || !movie) {
        return;
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetBitmapCharacter(movie, needleId, needleOwn);
}

// The needle must not keep pointing at a texture the bank lets go.
void HudGauges::ReleaseBank() {
    RestoreNeedle();
    bank.Release();
}

int32_t HudGauges::ClipFrame(const char* path) const {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle clip;
    if (!movie || !qvFlashGetTarget(&clip, movie, path)) {
        return -1;
    }
    return qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame);
}

// Picks one of three displays: the cockpit one, also used for a hood camera with an interior
// model, else the interior or the exterior dials. The dials are set up even while the speedometer
// is hidden.
void HudGauges::Show(const HudGaugesFrame& frame) {
    if (!frame.keepRootVisible) {
        SetVisible(kRoot, true);
    }
    const bool cockpit = (frame.cameraFlags & IS_COCKPIT) != 0 || ((frame.cameraFlags & IS_HOOD) != 0 && frame.interiorModel);
    const bool interior = (frame.cameraFlags & IS_INTERN) != 0;
    SetUpDials(interior);
    const bool show = frame.showSpeedometer;
    SetVisible("/HUD/speed_cokpit", show && cockpit);
    SetVisible("/HUD/speed_cokpit_sh", show && cockpit);
    SetVisible(kInteriorDial, show && interior && !cockpit);
    SetVisible(kExteriorDial, show && !interior && !cockpit);
}

// Called each frame. The screen rectangles are refreshed every time, so the dials follow their
// clips, while textures are chosen only when hooks are registered. Both views share revDial, so
// the other view's hooks are removed before its contents are replaced.
void HudGauges::SetUpDials(bool interior) {
    GServiceFlash& flash = GetFlashService();
    const bool lowRes = screenWidth <= static_cast<float>(kHudGaugesLowResWidth);
    if (interior) {
        if (exteriorHooked) {
            flash.UnregisterDrawHookByName(kHookExterior, &HudGauges::DrawRevDial);
            exteriorHooked = false;
        }
        ClipRect("/HUD/compteur_int/c_int_sp", speedDial);
        ClipRect("/HUD/compteur_int/c_int_rpm", revDial);
        if (interiorHooked) {
            return;
        }
        const char* speedName = units == kUnitsImperial ? "INT_MPH" : "INT_KMH";
        uint32_t rev = 0;
        if (lowRes) {
            // The extents go with the texture found, not with the view: an exterior picture
            // standing in on the interior dial keeps the exterior extents.
            if ((rev = bank.FindTexture("INT_RPM")) != 0) {
                SetDial(revDial, rev, kLowResIntExtentU, kLowResIntExtentV);
            } else if ((rev = bank.FindTexture("EXT_RPM")) != 0) {
                SetDial(revDial, rev, kLowResRevExtent, kLowResRevExtent);
            }
            SetDial(speedDial, bank.FindTexture(speedName), kLowResIntExtentU, kLowResIntExtentV);
        }
        // Reached with 0 on wider screens, where the whole texture is shown, or when the bank has
        // neither rev picture; the texture is then 0 and DrawDial skips the dial.
        if (!rev) {
            rev = bank.FindTexture("INT_RPM");
            SetDial(revDial, rev ? rev : bank.FindTexture("EXT_RPM"), 1.0f, 1.0f);
            SetDial(speedDial, bank.FindTexture(speedName), 1.0f, 1.0f);
        }
        flash.RegisterDrawHook(kHookSpeed, &HudGauges::DrawSpeedDial, this);
        flash.RegisterDrawHook(kHookRevs, &HudGauges::DrawRevDial, this);
        interiorHooked = true;
        return;
    }
    if (interiorHooked) {
        flash.UnregisterDrawHookByName(kHookSpeed, &HudGauges::DrawSpeedDial);
        flash.UnregisterDrawHookByName(kHookRevs, &HudGauges::DrawRevDial);
        interiorHooked = false;
    }
    ClipRect("/HUD/compteur_ext/c_ext", revDial);
    if (exteriorHooked) {
        return;
    }
    uint32_t rev = 0;
    // The same choice as for the interior, with the exterior picture preferred.
    if (lowRes) {
        if ((rev = bank.FindTexture("EXT_RPM")) != 0) {
            SetDial(revDial, rev, kLowResRevExtent, kLowResRevExtent);
        } else if ((rev = bank.FindTexture("INT_RPM")) != 0) {
            SetDial(revDial, rev, kLowResIntExtentU, kLowResIntExtentV);
        }
    }
    if (!rev) {
        rev = bank.FindTexture("EXT_RPM");
        SetDial(revDial, rev ? rev : bank.FindTexture("INT_RPM"), 1.0f, 1.0f);
    }
    flash.RegisterDrawHook(kHookExterior, &HudGauges::DrawRevDial, this);
    exteriorHooked = true;
}

void HudGauges::UnhookDials() {
    GServiceFlash& flash = GetFlashService();
    if (exteriorHooked) {
        flash.UnregisterDrawHookByName(kHookExterior, &HudGauges::DrawRevDial);
    }
    if (interiorHooked) {
        flash.UnregisterDrawHookByName(kHookSpeed, &HudGauges::DrawSpeedDial);
        flash.UnregisterDrawHookByName(kHookRevs, &HudGauges::DrawRevDial);
    }
    exteriorHooked = interiorHooked = false;
}

// When the clip is not found, the dial keeps its last rectangle.
bool HudGauges::ClipRect(const char* path, HudDial& dial) const {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle clip;
    if (!movie || !qvFlashGetTarget(&clip, movie, path)) {
        return false;
    }
    qvFlashRect r{};
    qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
    dial.x = r.x;
    dial.y = r.y;
    dial.width = r.width;
    dial.height = r.height;
    return true;
}

void HudGauges::SetVisible(const char* path, bool visible) {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle clip;
    if (movie && qvFlashGetTarget(&clip, movie, path)) {
        qvFlashClipSetFlag(clip, kFlashPropVisible, visible);
    }
}

// Called while the movie is being drawn. Hooks are registered by clip name, so calls for another
// player are turned away.
void HudGauges::DrawDial(const HudDial& dial, qvFlashRenderContext* context, qvFlashHandle player) {
    if (!movie || player != movie || !context || !context->batch) {
        return;
    }
    // Answers a pending car change: from here on Step may unhook the dials and release the bank,
    // which is not done in the middle of drawing.
    if (state == kHudGaugesCarChanged || state == kHudGaugesReleasing) {
        state = kHudGaugesReleasing;  // the bank goes at the next update, no dial is drawn meanwhile
        return;
    }
    if (state == kHudGaugesLoading || state == kHudGaugesNeedle || !dial.texture) {
        return;
    }
    float alpha = 255.0f;
    qvFlashClipHandle clip;
    if (qvFlashGetTarget(&clip, movie, "/HUD")) {
        // The clip's alpha is in percent: 50 gives 127.5, cut to 127 in the colour's top byte.
        // Without the clip the dial is opaque.
        alpha = qvFlashClipGetProperty(clip, kFlashPropAlpha) * 255.0f * kAlphaPercent;
    }
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    context->batch->SetTexture(dial.texture);
    context->batch->SetColour(a << 24 | (kOpaqueWhite & 0x00FFFFFFu));
    const qvFlashSettings* settings = qvFlashGetSettings(movie);
    FlashRender::DrawQuad(*context, settings ? settings->renderMode : FlashRender::kFilled, 0.0f, 0.0f, dial.u, dial.v,
                          dial.x, dial.y, dial.x + dial.width, dial.y + dial.height);
}

// The hook takes a plain function, so the object comes back through the pointer given at
// registration.
void HudGauges::DrawSpeedDial(qvFlashRenderContext* context, float, qvFlashBatch*, void* self, qvFlashHandle player,
                              const FlashDrawHook&) {
    auto* gauges = static_cast<HudGauges*>(self);
    gauges->DrawDial(gauges->speedDial, context, player);
}

// Serves the exterior hook and the interior rev hook alike, as both draw revDial.
void HudGauges::DrawRevDial(qvFlashRenderContext* context, float, qvFlashBatch*, void* self, qvFlashHandle player,
                            const FlashDrawHook&) {
    auto* gauges = static_cast<HudGauges*>(self);
    gauges->DrawDial(gauges->revDial, context, player);
}

// Blanks the dials without removing hooks or bank; since textures are chosen only on hooking, they
// stay blank until the hooks are registered anew.
void HudGauges::Leave() {
    revDial.texture = 0;
    speedDial.texture = 0;
}

// The hooks hold a pointer to this object, so they go first. The bank is released while the movie
// is still set, because restoring the needle needs it; only then is everything unbound. The
// destructor may repeat the call, as the flags are cleared by then.
void HudGauges::Exit() {
    UnhookDials();
    if (needleSaved && GetFlashService().GetPlayerByName("GAUGES") != movie) {
        needleSaved = false;  // the movie went, and its picture with it
    }
    ReleaseBank();
    needleSaved = false;
    movie = nullptr;
    digits.Unbind();
    km.Unbind();
    tenths.Unbind();
    extRpm.Unbind();
    intRpm.Unbind();
    speed.Unbind();
}
