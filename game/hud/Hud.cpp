/*
 * Drives the head-up display through a Flash movie: Update binds the movie when needed, reads the
 * player's car and pushes the gauges, minimap, police panel, speed text and telemetry into it. The
 * minimap's list is cleared early in Update, filled in UpdateMinimap and submitted in Draw;
 * without a ready list Draw traces the GPS track instead. The clip and variable helpers take the
 * Flash lock themselves and do nothing without a movie. Exit undoes the hooks and bindings, after
 * which the next Update looks the movie up again.
 */
#include "hud/Hud.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AiCopMng.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GameModeNames.h"
#include "online/CSysMessageMgr.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "frame/HudSettings.h"
#include "hud/HudSimuPanel.h"
#include "hud/Rental.h"
#include "physics/GServicePhysics.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/World.h"
#include "frame/GraphicsOptions.h"
#include "flash/FlashRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "world/Area.h"
#include "world/RoadNetwork.h"
#include "world/WorldLevel.h"
#include "cars/VehicleDisplayModel.h"

namespace {

// The HUD that GetHud hands out: the first one built while none is registered.
Hud* g_hud = nullptr;

// Runs fn on the movie's clip at path under the Flash lock; false without a movie or such a clip.
template <typename Fn>
bool WithClip(qvFlashHandle movie, const char* path, Fn&& fn) {
    if (!movie) {
        return false;
    }
    // The lock covers both the lookup and fn, so fn calls the qvFlash functions on the clip
    // without locking again.
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle clip;
    if (!qvFlashGetTarget(&clip, movie, path)) {
        return false;
    }
    fn(clip);
    return true;
}

constexpr int32_t kHudModeLayer = 1;
constexpr int32_t kHudHiddenReason = 1;  // the hidden flag's bit 2
constexpr float kHudWideRatio = 1.5f;    // wider than 3:2 counts as 16:9
constexpr float kHudPaintNameTime = 2.0f;
constexpr int32_t kHudSimuRemoteRunMode = 5;

const char* HudMovieName(int32_t modeId) {
    switch (modeId) {
    case GAME_MODE_FREERIDE: return "HUD";
    case GAME_MODE_EDITOR: return "GMEDITOR";
    case GAME_MODE_INTRO: return "INTRO";
    case GAME_MODE_INSTANTCHALLENGE: return "ICE";
    default: return "HUD_CHA";
    }
}

}  // namespace

// GaugesFrame marks the gauges suppressed while either of these two is non-zero, so clearing one
// is not enough while the other is set.
uint8_t g_hudGaugesSuppressed = 0;
uint8_t g_hudGaugesSuppressedOnline = 0;

Hud* GetHud() { return g_hud; }

Hud::Hud() {
    // A second HUD built while one is registered skips all of this. The width is read once, so a
    // HUD built before the render service has started gets 0.
    if (!g_hud) {
        g_hud = this;
        screenWidth = static_cast<float>(GetGraphicsOptions().displayWidth);
        mapRotation = GetPlayerDataService().options.gpsRotation != 0;
    }
}

// The police manager's result page goes to the live HUD.
static void ShowLivePursuitResult(const AiPursuitResult& result) {
    // The police manager's callback carries no HUD, so the target is looked up when the result
    // arrives; a result that comes after the HUD is gone is dropped.
    if (Hud* hud = GetHud()) {
        hud->ShowPursuitResult(result);
    }
}

void Hud::Init() {
    // The script's trace length is read here, so it has to be set before Init to count.
    minimap.SetTrailCapacity(GetHudSettings().traceSize);
    minimap.CreateList();
    gps.Init();
    // An unregistered HUD leaves the callback alone, since the callback would not reach it anyway.
    if (GetHud() == this) {
        GetAiCopMng().resultPage = &ShowLivePursuitResult;
    }
}

Hud::~Hud() {
    // A HUD that never registered must not clear the pointer to the one that did.
    if (g_hud == this) {
        g_hud = nullptr;
    }
}

// Each movie of the mode's layer shows or hides by the filter (all show without one).
static void ApplyMovieFilter(GServiceFlash& flash, bool (*filter)(qvFlashHandle)) {
    const int32_t count = flash.CountMovies(kHudModeLayer);
    for (int32_t n = 0; n < count; ++n) {
        const bool shown = !filter || filter(flash.GetMoviePlayer(n, kHudModeLayer));
        flash.SetMovieStateOne(n, kHudModeLayer, kFlashMaskHide, kHudHiddenReason, shown);
    }
}

// Looks up the mode's movie and the dashboard "GAUGES" by name and connects the parts that write
// to them. When the mode's movie is not found the answer is false, but the filter has been applied
// and a dashboard that was found has its format by then.
bool Hud::BindMovies() {
    GServiceFlash& flash = GetFlashService();
    ApplyMovieFilter(flash, movieFilter);
    qvFlashHandle found = flash.GetPlayerByName(HudMovieName(CurrentModeId()));
    if (found != movie) {
        objectives.Forget();  // the ring's dots are read from the new movie
    }
    movie = found;
    qvFlashHandle dashboard = flash.GetPlayerByName("GAUGES");
    const GraphicsOptions& display = GetGraphicsOptions();
    // The height is tested first because it is 0 until the render service has started; the format
    // is then "4_3". 1920 x 1080 gives 1.78 and "16_9", 1280 x 1024 gives 1.25 and "4_3"; exactly
    // 1.5 still counts as "4_3".
    const bool wide = display.displayHeight > 0 &&
                      static_cast<float>(display.displayWidth) / static_cast<float>(display.displayHeight) > kHudWideRatio;
    for (qvFlashHandle each : {movie, dashboard}) {
        if (each) {
            qvSysMutexLock hold(flash.flashLock);
            qvFlashSetVariableString(each, "/:WhatFormat", wide ? "16_9" : "4_3");
        }
    }
    if (!movie) {
        return false;
    }
    if (GServiceCarState* cars = GetCarStateServicePtr()) {
        currentCar = cars->GetPlayerCarState();
    }
    // The dashboard can still be null here; Update binds the gauges again once it is found.
    gauges.Bind(dashboard, GetPlayerDataService().options.units, screenWidth);
    cursor.Bind(movie, "/hud/minimap", "cursor");
    log.Bind(movie);
    for (HudCounter& counter : chronometers) {
        counter.Bind(movie);
        counter.Set(0);
    }
    cursor.Calibrate(HudNeedleCalibration{0.0f, kHudFullTurn, 0.0f, 360.0f, -1.0f, -1.0f});
    return true;
}

// The order of the steps counts: the angles feed ComputeView, and the view it leaves is read for
// the cursor's place and by MinimapContent when it picks cars. Fill comes last, when the view, the
// trail and the used part of the target are up to date.
void Hud::UpdateMinimap(const CarState& car, float dt) {
    if (const World* world = GetWorldService().GetWorld(); world && world->grid && world->grid->sectorsPerArea) {
        // Index 1 of sectorsPerArea goes with the columns and index 0 with the rows: 4 area
        // columns of 8 sectors make a world 32 sectors wide. Without a grid the size set earlier
        // stays.
        const WorldAreaGrid& grid = *world->grid;
        minimap.SetWorldSize(static_cast<float>(grid.areaColumns * grid.sectorsPerArea[1]) * kSectorSize,
                             static_cast<float>(grid.areaRows * grid.sectorsPerArea[0]) * kSectorSize);
    }
    minimap.Advance(dt);
    const qvMathMatrix& m = *car.GetWorldTransform();
    HudMinimap::HeadingAngles(m.row[2], minimap.Level(), minimap.PreviousLevel(), minimap.Blend(), mapRotation,
                              &cursorAngle, &mapAngle);
    // The car's transform is relative to the tracker's origin. Adding the origin gives world
    // coordinates, which the view, the trail and the area pictures share.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const float px = m.row[3].x + origin.x, pz = m.row[3].z + origin.z;
    HudScreenRect rect;
    // The clip's rectangle is in fractions of the screen, so both sides are scaled to pixels
    // first: 0.2 x 0.2 on 1280 x 720 is 256 x 144 pixels, height over width 0.5625. A hidden clip,
    // a zero width or a zero height ends as 1.
    const float aspect = ClipScreenRect("/HUD/minimap", &rect) && rect.width > 0.0f
                             ? rect.height * static_cast<float>(GetGraphicsOptions().displayHeight) /
                                   (rect.width * static_cast<float>(std::max(GetGraphicsOptions().displayWidth, 1)))
                             : 1.0f;
    minimap.ComputeView(px, pz, aspect > 0.0f ? aspect : 1.0f, mapAngle, mapRotation);
    minimap.RecordTrail(px, pz);
    cursor.Set(cursorAngle);
    // Sets how much of the target is used, so it has to run before Fill.
    PlaceMinimapLure();
    qvFlashRect r{};
    WithClip(movie, "/hud/minimap/cursor", [&](qvFlashClipHandle clip) {
        // The map's window in the minimap clip's own pixels.
        qvFlashClipHandle window;
        if (qvFlashGetTarget(&window, movie, kHudMinimapLurePath)) {
            r = qvFlashRect{qvFlashClipGetProperty(window, kFlashPropX), qvFlashClipGetProperty(window, kFlashPropY),
                            qvFlashClipGetProperty(window, kFlashPropWidth),
                            qvFlashClipGetProperty(window, kFlashPropHeight)};
        }
        // cursorU and cursorV are fractions of the window: with the window at x 10 and 200 wide, a
        // cursorU of 0.5 puts the cursor at x 110. Without the window clip r stays zero and the
        // cursor goes to 0, 0.
        qvFlashClipSetProperty(clip, kFlashPropX, r.x + r.width * minimap.View().cursorU);
        qvFlashClipSetProperty(clip, kFlashPropY, r.y + r.height * minimap.View().cursorV);
    });
    objectives.ClearReachedFinish(qvMathVec{px, m.row[3].y + origin.y, pz, 1.0f}, CurrentModeId());
    objectives.Update(movie, minimap, r.width, r.height);
    BindCockpitScreen(car);
    minimap.Fill(MinimapContent());
}

// Gives the minimap's texture to the GPS screen inside the player's car, once per model.
// cockpitBound remembers the model that has it, so later frames skip the call.
void Hud::BindCockpitScreen(const CarState& car) {
    qvRenderTexture* texture = minimap.TargetTexture();
    VehicleDisplayModel* model = car.GetCarDisplayModel();
    auto* detailed = dynamic_cast<DetailedDisplayModel*>(model);
    // The cast also yields null for a null model. Forgetting the model while its interior is not
    // installed makes the texture get bound again once the interior is back.
    if (!detailed || !detailed->interiorInstalled) {
        cockpitBound = nullptr;
        return;
    }
    // While there is no texture cockpitBound stays unchanged, so a model not yet bound is tried
    // again next frame.
    if (!texture || cockpitBound == model) {
        return;
    }
    detailed->BindGpsScreen(texture);
    cockpitBound = model;
}

void Hud::ReleaseCockpitScreen() {
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    VehicleDisplayModel* model = car ? car->GetCarDisplayModel() : nullptr;
    auto* detailed = dynamic_cast<DetailedDisplayModel*>(model);
    // cockpitBound is compared and not followed, because the player may have changed cars since.
    // Only a model that still belongs to the player's car and still has its interior is told to
    // let the texture go.
    if (detailed && model == cockpitBound && detailed->interiorInstalled) {
        detailed->BindGpsScreen(nullptr);
    }
    cockpitBound = nullptr;
}

// The placeholder's rectangle gives the used part of the map's target; the hook draws the target there
// while the clip exists.
void Hud::PlaceMinimapLure() {
    HudScreenRect rect;
    const bool found = HasClip(kHudMinimapLurePath) && ClipScreenRect(kHudMinimapLurePath, &rect);
    GServiceFlash& flash = GetFlashService();
    // A hidden or missing placeholder, or a minimap without a list, takes the hook out, so nothing
    // is drawn there until both are back.
    if (!found || !minimap.ListReady()) {
        if (lureHooked) {
            flash.UnregisterDrawHookByName(kHudMinimapLureHook, &Hud::DrawMinimapLure);
            lureHooked = false;
        }
        return;
    }
    // Kept for the draw hook, which is called later from the movie's drawing.
    lureRect = rect;
    const GraphicsOptions& display = GetGraphicsOptions();
    const float size = static_cast<float>(kHudMapTargetSize);
    // The map is drawn at the size it has on screen. Were the target 512 pixels wide, a clip of a
    // quarter of a 1280 pixel screen would need 320 pixels, a used part of 0.625. The cap at 1
    // keeps a larger clip within the target, which is then stretched.
    minimap.SetUsedPart(std::min(static_cast<float>(display.displayWidth) * rect.width / size, 1.0f),
                        std::min(static_cast<float>(display.displayHeight) * rect.height / size, 1.0f));
    // lureHooked keeps the hook registered once, however many frames pass, and tells Exit whether
    // there is one to remove.
    if (!lureHooked) {
        flash.RegisterDrawHook(kHudMinimapLureHook, &Hud::DrawMinimapLure, this);
        lureHooked = true;
    }
}

// The hook PlaceMinimapLure registers; self is the HUD it passed. Calls for another player than
// the HUD's own movie are ignored, as lureRect was measured in that movie.
void Hud::DrawMinimapLure(qvFlashRenderContext* context, float, qvFlashBatch*, void* self, qvFlashHandle player,
                          const FlashDrawHook&) {
    Hud* hud = static_cast<Hud*>(self);
    if (!context || !hud->movie || player != hud->movie) {
        return;
    }
    float alpha = 255.0f;
    qvFlashClipHandle clip;
    if (qvFlashGetTarget(&clip, hud->movie, "/HUD")) {
        // The clip's alpha is a percentage: 50 becomes 127.5 on the scale to 255. Without a "/HUD"
        // clip the map is drawn at full strength.
        alpha = qvFlashClipGetProperty(clip, kFlashPropAlpha) * 255.0f * 0.01f;
    }
    const qvFlashSettings* settings = qvFlashGetSettings(hud->movie);
    const HudScreenRect& r = hud->lureRect;
    hud->minimap.DrawLure(*context, settings ? settings->renderMode : FlashRender::kFilled, alpha, r.x, r.y, r.width,
                          r.height);
}

// The pictures of the world and of the areas around the player, the roads, and the other cars.
HudMapContent Hud::MinimapContent() const {
    HudMapContent content;
    content.trail = trailShown;
    // This method is const, while the content takes a pointer to a GPS manager that may be
    // changed.
    content.gps = const_cast<MngGPS*>(&gps);
    content.player = GetPlayerDataService().playerObject;
    content.roads = CRoadGraph::GetGlobal();
    if (const World* world = GetWorldService().GetWorld()) {
        if (world->level) {
            content.island = FindMinimapPicture(world->level->common[0].textures, world->level->common[0].textureCount);
        }
        if (world->areaRing && world->grid) {
            const float side = static_cast<float>(kAreaSectorsPerSide) * kSectorSize;
            for (const std::unique_ptr<Area>& slot : world->areaRing->slots) {
                // Empty slots and areas not yet installed are passed over, and the count test
                // keeps the writes inside the picture array.
                if (!slot || !slot->IsInstalled() || content.areaCount >= kHudMapAreaPictures) {
                    continue;
                }
                uint8_t* bitmap = FindMinimapPicture(slot->content.textures.data(), slot->content.textureCount);
                if (bitmap) {
                    // The cell's index times the side of an area gives its corner in world units:
                    // cell 3 reaches from 3 to 4 sides.
                    const float x0 = static_cast<float>(slot->cell.x) * side, z0 = static_cast<float>(slot->cell.z) * side;
                    content.areas[content.areaCount++] = HudMapAreaPicture{bitmap, x0, z0, x0 + side, z0 + side};
                }
            }
        }
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    if (!cars) {
        return content;
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const HudMapWindow& view = minimap.View();
    // Distances are taken from the middle of the view, which need not be where the player is.
    const float cx = 0.5f * (view.x0 + view.x1), cz = 0.5f * (view.z0 + view.z1);
    const float radius = minimap.Radius();
    // The scan ends once the marker array is full, so cars in lower slots take precedence.
    for (int32_t slot = 0; slot < kCarStateCount && content.markerCount < kHudMapMarkers; ++slot) {
        if (!cars->IsInUse(slot)) {
            continue;
        }
        CarState& car = cars->GetCarState(slot);
        const qvMathVec& p = car.GetWorldTransform()->row[3];
        const float x = p.x + origin.x, z = p.z + origin.z;
        // Both sides are squared, which saves the root; a car exactly on the radius is kept.
        if ((x - cx) * (x - cx) + (z - cz) * (z - cz) > radius * radius) {
            continue;
        }
        HudMapCar seen;
        seen.slot = slot;
        seen.controllerKind = car.phys.controllerKind;
        seen.remote = car.IsRemoteOfSession();
        seen.shown = car.displayModel && car.displayModel->visible && !car.displayModel->hidden;
        // A colour of 0 means the car gets no marker.
        if (const uint32_t colour = HudMinimap::MarkerColour(seen, GetHudSettings().minimapNetPlayer)) {
            content.markers[content.markerCount++] = HudMapMarker{x, z, colour};
        }
    }
    return content;
}

// Finds a picture by the hash of its name; textures without a bitmap are skipped and null means
// none matched. The pointer is the texture's own bitmap, not a copy, so it is good only while that
// texture keeps it.
uint8_t* Hud::FindMinimapPicture(qvRenderTexture* textures, int32_t count) {
    const uint64_t key = qvRenderHashName(kHudMinimapPicture);
    for (int32_t i = 0; i < count; ++i) {
        if (textures[i].bitmap && qvRenderBitmap::Key(textures[i].bitmap) == key) {
            return textures[i].bitmap;
        }
    }
    return nullptr;
}

void Hud::RefreshUnits() { gauges.SetUnits(GetPlayerDataService().options.units); }

// Collects what the gauges need from the options, the camera and the car. Without a car the part
// that does not depend on one is still filled in.
HudGaugesFrame Hud::GaugesFrame(const CarState* car) const {
    HudGaugesFrame frame;
    frame.suppressed = g_hudGaugesSuppressed != 0 || g_hudGaugesSuppressedOnline != 0;
    const Rental* rental = Rental::Current();
    // A rental hides the root only while it is present and not moving.
    frame.keepRootVisible = !rental || rental->IsMoving();
    const GPlayerOptions& options = GetPlayerDataService().options;
    frame.showSpeedometer = options.displayOption4 != 0;
    if (const CCameraBase* camera = GetCameraService().GetCurrentCamera()) {
        frame.cameraFlags = camera->Flags;
    }
    if (!car) {
        return frame;
    }
    frame.hasCar = true;
    // The sign is dropped, so reversing reads as a positive speed: -10 m/s gives 36 km/h.
    frame.speedKmh = std::fabs(car->motion.speed) * kHudKmhPerMetrePerSecond;
    frame.rpm = car->phys.engineSpeed * kHudRpmPerRadianPerSecond;
    frame.gear = car->phys.gearDisplay;
    const float km = car->phys.odometerMetres * 0.001f;
    frame.distance = options.units == kUnitsImperial ? km * kHudKmhPerMph : km;
    if (GetDatabaseService().FindVehicle(car->carId)) {
        frame.bankName = kHudGaugesDefaultBank;  // the vehicle rows name no gauge bank of their own yet
    }
    return frame;
}

void Hud::Update(float dt, float t) {
    // A disabled HUD returns before everything else, so the name timers below stand still too. The
    // cinematic viewer's mode keeps its layer's movies as they are; elsewhere the layer is hidden.
    if (!enabled) {
        if (CurrentModeId() != GAME_MODE_CINVIEWER) {
            GetFlashService().SetMovieState(kHudModeLayer, kFlashMaskHide, kHudHiddenReason, false);
        }
        return;
    }
    // Cleared before the movie and the car are known, so that a frame without either does not
    // submit the map of the frame before.
    minimap.ClearList();
    // Tried again on each enabled frame until the mode's movie is found.
    if (!movie) {
        BindMovies();
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    if (movie && !gauges.Movie()) {
        // The dashboard's movie may come ready a frame after the HUD's.
        if (qvFlashHandle dashboard = GetFlashService().GetPlayerByName("GAUGES")) {
            gauges.Bind(dashboard, GetPlayerDataService().options.units, screenWidth);
        }
    }
    if (movie && car) {
        const HudGaugesFrame frame = GaugesFrame(car);
        gauges.Update(frame);
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableInt(movie, "/:Rpm", static_cast<int32_t>(frame.rpm));
    }
    // The Flash lock above ended with its block; the minimap's helpers take it themselves.
    if (movie && car) {
        UpdateMinimap(*car, dt);
        UpdatePolicePanel(*cars->GetPlayerCarState());
    }
    gps.Update(dt, t);
    UpdateSpeedText();
    if (movie) {
        log.Update(t);
    }
    // A negative timer means there is nothing to clear. The step that takes it below 0 clears the
    // name once, and the timer then rests there.
    if (carNameTimer >= 0.0f) {
        carNameTimer -= dt;
        if (carNameTimer < 0.0f) {
            ClearCarName();
        }
    }
    // Runs like the car name's timer. From 2 seconds with steps of 0.5 it passes 1.5, 1.0, 0.5 and
    // 0, and the fifth step clears the text.
    if (paintNameTimer >= 0.0f) {
        paintNameTimer -= dt;
        if (paintNameTimer < 0.0f) {
            SetVariableString("/:PaintName", "");
        }
    }
    if (movie && car) {
        UpdateSimuPanel(*car);
    }
}

// The telemetry panel from the player car's read-back.
void Hud::UpdateSimuPanel(const CarState& car) {
    HudSimuFrame frame;
    frame.simulation = GetPlayerDataService().options.simulationDriving != 0;
    // With the option off the movie's panel is not written at all and stays as it was.
    if (!frame.simulation) {
        return;
    }
    GServicePhysics& physics = GetPhysicsService();
    frame.telemetry = physics.telemetry != 0;
    {
        // The run mode is shared under this mutex, which is held for this one read.
        std::lock_guard<std::mutex> hold(physics.runModeMutex);
        frame.remoteRoot = physics.runMode == kHudSimuRemoteRunMode;
    }
    frame.hasVehicle = car.GetPhysVehicle() != nullptr;
    const qvPhysCarRecord& r = car.phys;
    frame.longitudinal = r.motionAccelSmoothed.z;
    frame.lateral = r.motionAccelSmoothed.x;
    frame.throttle = r.throttleShown;
    frame.brake = r.brakeShown;
    // Capped at what the panel has room for: a vehicle with more wheels shows its first ones.
    frame.wheelCount = std::min(r.wheelCount, kHudSimuWheels);
    for (int32_t i = 0; i < frame.wheelCount; ++i) {
        frame.wheels[i].load = r.wheelLoad[i];
        frame.wheels[i].slide[0] = r.wheelSlip[i][0];
        frame.wheels[i].slide[1] = r.wheelSlip[i][1];
        frame.wheels[i].steering = r.wheelSteering[i];
        frame.wheels[i].suspension = r.wheelSuspension[i];
        frame.wheels[i].limitA = r.wheelSuspensionLimits[i][0];
        frame.wheels[i].limitB = r.wheelSuspensionLimits[i][1];
    }
    frame.referenceLoad = r.referenceWheelLoad;
    HudSimuPanel::Update(movie, frame);
}

// Without thresholds (the police record not filled) there is no police to show.
void Hud::UpdatePolicePanel(CarState& car) {
    const AiConfig::PolicePanel& levels = GetAIService().config.policePanel;
    copParameters = HudCopParameters{levels.t1, levels.t2, levels.t3, levels.detectionRadius, levels.farDistance,
                                     levels.nearDistance};
    // The negated test also stops on a threshold that is not a number, which a plain "<= 0" would
    // let through.
    if (!(copParameters.t1 > 0.0f)) {
        return;
    }
    HudCopFrame frame;
    frame.hasCar = true;
    const int32_t mode = CurrentModeId();
    // In the other modes the frame still goes to the panel's update, with the permission off.
    frame.panelAllowed = mode == GAME_MODE_FREERIDE || mode == GAME_MODE_TESTCAR;
    frame.level = car.infringement.GetLevel();
    HudCopState::TakePolice(*car.GetWorldTransform(), GetAiCopMng(), frame);
    cop.Update(movie, copParameters, frame);
}

void Hud::ShowPursuitResult(const AiPursuitResult& result) { HudCopState::ShowPursuitResult(movie, result); }

void Hud::ShowPaintName(const char* name) {
    // The timer starts only when a movie took the text. A new name during the countdown starts it
    // again, and a null name is written as an empty text.
    if (SetVariableString("/:PaintName", name)) {
        paintNameTimer = kHudPaintNameTime;
    }
}

// With a list the map reaches the screen through its target, which DrawMinimapLure places in the
// movie. Without one the track is drawn straight over the minimap clip, provided that clip and its
// "gps_track" are both visible.
void Hud::Draw() {
    if (minimap.ListReady()) {
        minimap.Submit();
        return;
    }
    HudScreenRect rect;
    if (ClipScreenRect("/HUD/minimap", &rect) && IsClipVisible("/HUD/minimap/gps_track")) {
        minimapTrack.Draw(gps, minimap, rect, trailShown);
    }
}

void Hud::Exit() {
    // The callback is removed only if it is still the one Init installed, so a page set by someone
    // else since then stays.
    if (GetHud() == this && GetAiCopMng().resultPage == &ShowLivePursuitResult) {
        GetAiCopMng().resultPage = nullptr;
    }
    gauges.Exit();
    log.Bind(nullptr);
    for (HudCounter& counter : chronometers) {
        counter.Unbind();
    }
    gps.Exit();
    minimapTrack.Release();
    if (lureHooked) {
        GetFlashService().UnregisterDrawHookByName(kHudMinimapLureHook, &Hud::DrawMinimapLure);
        lureHooked = false;
    }
    // Comes before ReleaseList, so the car's screen lets go of the minimap's texture first.
    ReleaseCockpitScreen();
    minimap.ReleaseList();
    objectives.Forget();
    // A null movie is what makes a later Update bind everything again.
    movie = nullptr;
    currentCar = nullptr;
    // With no remembered text, the next speed counts as changed and is written to the new movie.
    speedText[0] = '\0';
}

void Hud::FormatSpeed(float metresPerSecond, bool imperial, char (&out)[kHudSpeedTextSize]) {
    const float factor = imperial ? kHudMphPerMetrePerSecond : kHudKmhPerMetrePerSecond;
    // The fraction is cut off, not rounded: 10.2 m/s is 36.72 and shows as 36 km/h. The cap keeps
    // the number to four digits and the cast within range.
    const int32_t speed = static_cast<int32_t>(std::min(std::fabs(metresPerSecond) * factor, 9999.0f));
    const char* unit = GetDatabaseService().GetCachedText(imperial ? kDbCachedTextMph : kDbCachedTextKmh);
    // The fixed unit names step in when the database has no text for the unit.
    snprintf(out, sizeof out, "%d %s", speed, unit ? unit : (imperial ? "mph" : "km/h"));
}

void Hud::UpdateSpeedText() {
    if (!movie) {
        return;
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    // Without a car the text stays empty, which wipes the last speed from the movie.
    char text[kHudSpeedTextSize] = {};
    if (car) {
        FormatSpeed(car->motion.speed, GetPlayerDataService().options.units == kUnitsImperial, text);
    }
    // An unchanged text returns here, without taking the Flash lock or writing to the movie.
    if (strcmp(text, speedText) == 0) {
        return;
    }
    memcpy(speedText, text, sizeof speedText);
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableString(movie, "/:Speed", speedText);
}

bool Hud::HasClip(const char* path) const {
    // The empty function turns WithClip into a plain test for the clip.
    return WithClip(movie, path, [](qvFlashClipHandle) {});
}

// Answers false for a hidden clip as well as for a missing one, and then leaves out untouched. The
// rectangle is in fractions of the screen, as its users multiply it by the display size.
bool Hud::ClipScreenRect(const char* path, HudScreenRect* out) const {
    bool shown = false;
    qvFlashRect rect{};
    WithClip(movie, path, [&](qvFlashClipHandle clip) {
        shown = qvFlashClipGetFlag(clip, kFlashPropVisible);
        qvFlashClipGetRect(clip, kFlashPropScreenRect, &rect);
    });
    if (!shown) {
        return false;
    }
    *out = HudScreenRect{rect.x, rect.y, rect.width, rect.height};
    return true;
}

bool Hud::HasButton(const char* path) const {
    if (!movie) {
        return false;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    // A negative state stands for a button the movie does not have.
    return qvFlashButtonStateOf(movie, path, 0) >= 0;
}

bool Hud::IsClipVisible(const char* path) const {
    // Stays false when the movie or the clip is missing, so a caller cannot tell that from a
    // hidden clip.
    bool visible = false;
    WithClip(movie, path, [&](qvFlashClipHandle clip) { visible = qvFlashClipGetFlag(clip, kFlashPropVisible); });
    return visible;
}

void Hud::SetClipVisible(const char* path, bool visible) {
    WithClip(movie, path, [&](qvFlashClipHandle clip) { qvFlashClipSetFlag(clip, kFlashPropVisible, visible); });
}

void Hud::GotoLabel(const char* label, bool play) {
    if (!movie) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    // The label is looked up on the root timeline; GotoClipLabel does the same for a single clip.
    qvFlashGotoLabel(movie, label, "/", play);
}

// True says that there was a movie to write to, not that the movie has such a variable.
bool Hud::SetVariableInt(const char* path, int32_t value) {
    if (!movie) {
        return false;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableInt(movie, path, value);
    return true;
}

void Hud::GotoClipLabel(const char* path, const char* label, bool play) {
    WithClip(movie, path, [&](qvFlashClipHandle clip) { qvFlashClipGotoLabel(clip, label, play); });
}

void Hud::GotoClipFrame(const char* path, int32_t frameIndex) {
    WithClip(movie, path, [&](qvFlashClipHandle clip) { qvFlashClipGotoFrame(clip, frameIndex, false); });
}

int32_t Hud::ClipFrame(const char* path) const {
    // -1 is the answer without a movie or clip; real frames count from 0.
    int32_t frame = -1;
    WithClip(movie, path, [&](qvFlashClipHandle clip) {
        frame = qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame) - 1;  // the property counts from 1
    });
    return frame;
}

bool Hud::SetVariableString(const char* path, const char* text) {
    if (!movie) {
        return false;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    // A null text is written as an empty one, so callers can pass on a name they may not have.
    qvFlashSetVariableString(movie, path, text ? text : "");
    return true;
}

// Answers true to any command but null and acts on none of them.
bool Hud::OnCommand(const char* command) { return command != nullptr; }

void Hud::FormatCarName(int32_t carId, char (&out)[kHudCarNameMovieSize + 1]) {
    // Set first, so a car the database does not know leaves an empty string and not an unset
    // buffer.
    out[0] = '\0';
    const GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = db.FindVehicle(carId);
    if (!row) {
        return;
    }
    GDatabaseCarSheet sheet;
    db.GetCarSheet(row, sheet);
    const char* model = db.GetModelText(row);
    // A model text that starts with '?' gives way to the version text, which then stands behind
    // the brand. A missing text or brand is left blank, and a name too long for the buffer is cut.
    if (model && model[0] == '?') {
        model = db.GetVersionText(row);
    }
    snprintf(out, sizeof out, "%s %s", sheet.brandName ? sheet.brandName : "", model ? model : "");
}

// Announces the player's car when it differs from the one named last. Calls with the same id
// return at once, so the name, the gauges' notice and the statistic come once per change.
void Hud::ShowCarName(const CarState* car) {
    // A car shown with another model than its own is not named.
    if (!car || car->overrideModel || !GetDatabaseService().FindVehicle(car->carId) || car->carId == shownCarId) {
        return;
    }
    shownCarId = car->carId;
    gauges.CarChanged();
    currentCar = car;
    char name[kHudCarNameMovieSize + 1];
    FormatCarName(car->carId, name);
    SetCarNameText(name);
    // Logged whether or not a movie was there to take the name.
    CSysMessageMgr::LogStat("CARSELECT", name, kHudStatCarSelect, 1);
}

void Hud::SetCarNameText(const char* text) {
    if (!movie) {
        return;
    }
    {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(movie, "/:CarName", text);
    }
    // Update counts this down and then calls ClearCarName; another name in the meantime starts it
    // afresh.
    carNameTimer = kHudCarNameTime;
}

// Wipes the text but leaves shownCarId alone, so the same car is not announced again after its
// name has gone.
void Hud::ClearCarName() {
    if (!movie) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableString(movie, "/:CarName", "");
}
