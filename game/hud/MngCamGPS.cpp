/*
 * Derives the look of the map view from the map camera's altitude: world detail, sky dome, sea,
 * clip plane, fade, stars and lighting. Update takes a snapshot of the camera, reads the sea and
 * the view-projection matrix, lets Step work out the results into members, then pushes them to the
 * dome, the sea and the fade quad; Draw posts quads by the flags Step left. Enter hooks the
 * weather's lighting and Leave unhooks it and resets the look, while Init and Exit bound the life
 * of the noise, the quads and the render-list hook.
 */
#include "hud/MngCamGPS.h"

#include <algorithm>
#include <cmath>

#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "effects/BackGround.h"
#include "effects/MngOcean.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/Area.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/GSWeather.h"
#include "world/World.h"
#include "world/WeatherConfig.h"

namespace {

MngCamGPS* g_camGps = nullptr;

constexpr float kGpsRadiansToDegrees = 57.29577951f;
constexpr float kSpinDeadZone = 0.00001f;
constexpr float kOceanMapBlend[4] = {160.0f, 0.081f, 0.65f, 2.64f};  // entries 2, 10, 15 and 16

float GpsClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float GpsLerp(float a, float b, float t) { return a + (b - a) * t; }

// A view's altitude index: 0 for the fixed view, 6 - v otherwise.
int32_t GpsAltitudeIndex(int32_t view) { return view == 0 ? 0 : 6 - view; }

// A ring's draw pair: on, drawing and no request to stop; off, a request to stop drawing.
void SetLevelDrawPair(uint8_t& draw, uint8_t& drawOffRequest, bool on) {
    // Switching off leaves draw as it is and only raises the request.
    if (on) {
        draw = 1;
        drawOffRequest = 0;
    } else {
        drawOffRequest = 1;
    }
}

World* MapWorld() { return GetWorldService().GetWorld(); }

}  // namespace

MngCamGPS* MngCamGPSInstance() { return g_camGps; }

MngCamGPS::MngCamGPS() {
    std::copy(std::begin(kMapOceanDefaultBlock), std::end(kMapOceanDefaultBlock), oceanBlock);
    g_camGps = this;
}

MngCamGPS::~MngCamGPS() {
    // An older instance destroyed after a newer one was made must not unregister the newer one.
    if (g_camGps == this) {
        g_camGps = nullptr;
    }
}

// ---- the rules ----

MapWorldLevels MngCamGPS::AltitudeBand(float h) {
    // Detail is dropped from fine to coarse as h grows: sectors first, then areas, then the world
    // level. The limits are inclusive, so a height of exactly kMapSectorBand still keeps the
    // defaults.
    MapWorldLevels levels;
    if (h <= kMapSectorBand) {
        return levels;
    }
    levels.sectors = false;
    levels.streamSectors = false;
    if (h <= kMapAreaBand) {
        return levels;
    }
    levels.areas = false;
    levels.streamAreas = false;
    if (h <= kMapWorldBand) {
        return levels;
    }
    levels.world = false;
    return levels;
}

// Both ends are kept: 180 and -180 stay as they are, while 190 becomes -170.
float MngCamGPS::WrapHeading(float degrees) {
    while (degrees > 180.0f) {
        degrees -= 360.0f;
    }
    while (degrees < -180.0f) {
        degrees += 360.0f;
    }
    return degrees;
}

// Works in degrees per second, since Step multiplies the result by dt. Equal inputs fall in the
// dead zone and give the idle spin.
float MngCamGPS::SpinRate(float a, float b) {
    const float rate = (a - b) * kMapSpinInput;
    return std::fabs(rate) <= kSpinDeadZone ? kMapIdleSpin : rate;
}

// A triangle over the transition: 0 at progress 0 and 1, and half of kMapBlurPeak at 0.5. The max
// keeps progress outside 0..1 from going negative.
float MngCamGPS::BlurStrength(float progress) {
    return std::max(0.0f, (0.5f - std::fabs(progress - 0.5f)) * kMapBlurPeak);
}

// Opaque up to h0 and gone from h1 on. With h0 = 100 and h1 = 300, an altitude of 250 gives 0.25;
// heights that do not increase give 1, which also avoids dividing by zero.
float MngCamGPS::SkyDomeAlpha(float altitude, float h0, float h1) {
    return h1 > h0 ? GpsClamp01((h1 - altitude) / (h1 - h0)) : 1.0f;
}

void MngCamGPS::FillSpaceNoise(std::vector<uint16_t>& texels) {
    texels.resize(static_cast<size_t>(kSpaceNoiseSize) * kSpaceNoiseSize);
    for (uint16_t& texel : texels) {
        // Stretches draws of 0..32767 over the 16-bit range: 32767 gives 65535 and 16383 gives
        // 32766.
        texel = static_cast<uint16_t>(static_cast<float>(qvCRand()) / 32767.0f * 65535.0f);
    }
}

MapWorldLevels MngCamGPS::BandsFor(const MapCameraState& camera) const {
    // The bands are measured from the lowest view distance, not from zero altitude.
    MapWorldLevels levels = AltitudeBand(camera.altitude - camera.heights[0]);
    if (forceSectorStreaming) {
        levels.streamSectors = true;
        levels.streamAreas = true;
    }
    // Forces drawing only; the streaming flags keep what the band or the override above gave them.
    if (forceFullDetail) {
        levels.sectors = levels.areas = levels.world = true;
    }
    return levels;
}

void MngCamGPS::ScrollNoise(float dt) {
    noiseStart += noiseSpeed * dt;
    // The window bounces between 0 and 1. With width 0.1, start 0.88, speed 0.2 and dt 0.2 the
    // start would be 0.92 and the end 1.02, so the start is set to 0.9 and the speed turns to
    // -0.2.
    if (noiseStart + noiseWidth > 1.0f) {
        noiseStart = 1.0f - noiseWidth;
        noiseSpeed = -noiseSpeed;
    } else if (noiseStart < 0.0f) {
        noiseStart = 0.0f;
        noiseSpeed = -noiseSpeed;
    }
}

void MngCamGPS::BlendOcean(const MapCameraState& camera) {
    const float* h = camera.heights;
    // The blend is 0 at the first view distance and 1 at the second; distances that do not
    // increase give the full map look.
    const float f = h[1] > h[0] ? GpsClamp01((camera.altitude - h[0]) / (h[1] - h[0])) : 1.0f;
    oceanFade = 1.0f - f;
    fadeAlpha = f * 255.0f;
    fadeQueued = true;
    // Restarting from the defaults keeps the blend from building up over frames and resets the
    // entries not touched below.
    std::copy(std::begin(kMapOceanDefaultBlock), std::end(kMapOceanDefaultBlock), oceanBlock);
    // Entries are counted from 1: 1, 3, 4, 5 towards the map colours; 2, 10, 15, 16 towards fixed values.
    const int32_t colourEntries[4] = {1, 3, 4, 5};
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t e = colourEntries[i] - 1;
        oceanBlock[e] = GpsLerp(kMapOceanDefaultBlock[e], mapOceanColours[i], f);
    }
    const int32_t fixedEntries[4] = {2, 10, 15, 16};
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t e = fixedEntries[i] - 1;
        oceanBlock[e] = GpsLerp(kMapOceanDefaultBlock[e], kOceanMapBlend[i], f);
    }
    // The sea's detail by view: entries 6 and 7 take two neighbouring values, 8 and 9 their weights.
    float detail[6];
    std::copy(std::begin(kMapOceanDetail), std::end(kMapOceanDetail), detail);
    // The table is indexed by altitude index. Its first two places come from the default block,
    // the larger value first.
    detail[0] = std::max(kMapOceanDefaultBlock[5], kMapOceanDefaultBlock[6]);
    detail[1] = std::min(kMapOceanDefaultBlock[5], kMapOceanDefaultBlock[6]);
    if (!camera.inTransition) {
        // View 2 gives index 4, so the entries take detail[4] and detail[3] at full weight. The
        // max makes index 0 use detail[0] twice instead of reading before the table.
        const int32_t index = GpsAltitudeIndex(camera.view);
        oceanBlock[5] = detail[index];
        oceanBlock[6] = detail[std::max(index - 1, 0)];
        oceanBlock[7] = oceanBlock[8] = 1.0f;
    } else {
        int32_t low = 0;
        // Stopping at 4 keeps low + 1 within the six heights and the six detail values, even above
        // the highest view.
        while (low < 4 && camera.altitude > h[low + 1]) {
            ++low;
        }
        const float span = h[low + 1] - h[low];
        float position = span > 0.0f ? GpsClamp01((camera.altitude - h[low]) / span) : 0.0f;
        // Position has to run along the direction of travel, so it is turned round when the target
        // view has the lower altitude index.
        if (GpsAltitudeIndex(camera.view) < GpsAltitudeIndex(camera.previousView)) {
            position = 1.0f - position;  // moving down
        }
        oceanBlock[5] = detail[low];
        oceanBlock[6] = detail[low + 1];
        // One weight is at 1 throughout while the other ramps: position 0.25 gives 1 and 0.5, 0.5
        // gives 1 and 1, and 0.75 gives 0.5 and 1.
        oceanBlock[7] = position < 0.5f ? 1.0f : 2.0f * (1.0f - position);
        oceanBlock[8] = position < 0.5f ? 2.0f * position : 1.0f;
    }
    // Is 0 at an altitude of h[1] and 1 at h[0] + kMapClipBand; PlaceClipPlane uses it to choose
    // the plane's depth.
    const float g = GpsClamp01((camera.altitude - h[1]) / (h[0] + kMapClipBand - h[1]));
    PlaceClipPlane(g);
    clipPlaneActive = camera.altitude <= h[0] + kMapClipBand ? 1 : 0;
    clipPlaneShown = clipPlaneActive;
}

// A horizontal plane below the waves, taken to clip space by the inverse transpose of the
// view-projection matrix.
void MngCamGPS::PlaceClipPlane(float g) {
    // The margin under the wave troughs grows from 0.1 to 7.5 with g. For sea level 0 and wave
    // height 2, the plane lies at -1.1 when g is 0 and at -8.5 when g is 1.
    const float height = seaLevel - waveHeight * 0.5f - 7.5f * g - 0.1f * (1.0f - g);
    const float plane[4] = {0.0f, 1.0f, 0.0f, -height};
    qvMathMatrix inverse;
    // With no inverse the plane is stored untransformed, so clipPlane still holds defined values.
    if (!qvMathMatrixInverse(viewProjection, inverse)) {
        std::copy(std::begin(plane), std::end(plane), clipPlane);
        return;
    }
    // (M^-1)^T p: column i of M^-1 dotted with p.
    for (int32_t i = 0; i < 4; ++i) {
        // For this plane the sum reduces to inverse.row[i].y - height * inverse.row[i].w.
        const float column[4] = {inverse.row[i].x, inverse.row[i].y, inverse.row[i].z, inverse.row[i].w};
        clipPlane[i] = column[0] * plane[0] + column[1] * plane[1] + column[2] * plane[2] + column[3] * plane[3];
    }
}

// ---- a frame ----

void MngCamGPS::Step(float dt, const MapCameraState& camera) {
    // Must be read before justLeftMap changes below. In the first frame away from the map it is
    // still 0, so Update pushes the defaults once more and then lets go.
    lookOwned = camera.current || justLeftMap == 0;
    if (camera.current) {
        ApplyBands(camera);
    }
    ScrollNoise(dt);
    // These limits have to be current before the visibility test further down uses starFadeIn.
    // Away from the map they keep their last values.
    if (camera.current) {
        starFadeIn = camera.heights[4] + kMapStarFadeIn;
        starFadeOut = starFadeIn + kMapStarFadeOut;
    }
    // Equal inputs select the idle spin, so the settled Space view turns by itself; Update passes
    // the new heading to the camera afterwards.
    if (camera.current && camera.view == kGpsViewSpace && !camera.inTransition) {
        heading = WrapHeading(heading + SpinRate(0.0f, 0.0f) * dt);
    }
    blurMask = camera.current ? kMapBlurMask : kWorldBlurMask;
    if (camera.current && camera.inTransition) {
        blurStrength = BlurStrength(camera.progress);
        blurCentre[0] = camera.focusOnScreen.x;
        blurCentre[1] = camera.focusOnScreen.y;
    } else {
        blurStrength = 0.0f;
        blurCentre[0] = blurCentre[1] = 0.5f;
    }
    // Sky dome.
    if (camera.current) {
        skyAlpha = SkyDomeAlpha(camera.altitude, camera.heights[0], camera.heights[1]);
        // The dome is hidden from the altitude at which its alpha reaches 0.
        skyShown = camera.altitude < camera.heights[1];
    } else {
        skyAlpha = 1.0f;
        skyShown = true;
    }
    // The sea.
    fadeQueued = false;
    spaceInvolved = camera.current && camera.SpaceInvolved();
    if (!camera.current) {
        std::copy(std::begin(kMapOceanDefaultBlock), std::end(kMapOceanDefaultBlock), oceanBlock);
        oceanVisible = true;
        clipPlaneShown = 0;
        justLeftMap = 1;
        clipPlaneActive = 0;
    } else {
        justLeftMap = 0;
        const bool space = camera.SpaceInvolved();
        // Once Space is involved the sea stays visible only during a transition, and only below
        // the start of the stars' fade.
        oceanVisible = !space || (camera.inTransition && camera.altitude < starFadeIn);
        if (!oceanVisible) {
            clipPlaneShown = 0;
        } else {
            BlendOcean(camera);
        }
    }
    {
        // The hook reads the plane while lists are drawn; the lock makes plane and switch change
        // together.
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        seaClip.Set(clipPlane, clipPlaneShown != 0);
    }
    // The star field: posted above H4 while Space is involved.
    starFieldDrawn = false;
    starAlpha[0] = starAlpha[1] = 1.0f;
    if (spaceBackground && camera.current && camera.SpaceInvolved()) {
        starFieldDrawn = camera.altitude >= camera.heights[4];
        if (camera.inTransition && starFadeIn > camera.heights[4]) {
            // With heights[4] = 1000, starFadeIn = 1200 and starFadeOut = 1600, a transition at
            // 1100 gives 0.5 for both values. At 1400 the first is clamped to 1 and the second,
            // set below, becomes 0.5.
            starAlpha[0] = starAlpha[1] = GpsClamp01((camera.altitude - camera.heights[4]) / (starFadeIn - camera.heights[4]));
        }
        if (camera.altitude > starFadeIn && starFadeOut > starFadeIn) {
            starAlpha[1] = GpsClamp01((starFadeOut - camera.altitude) / (starFadeOut - starFadeIn));
        }
    }
}

void MngCamGPS::ApplyBands(const MapCameraState& camera) {
    // With the bands switched off the world's flags are left as they are, not reset.
    if (!altitudeBands) {
        return;
    }
    if (World* world = MapWorld()) {
        ApplyToWorld(*world, BandsFor(camera));
    }
}

void MngCamGPS::ApplyToWorld(World& world, const MapWorldLevels& levels) {
    SetLevelDrawPair(world.drawSectors, world.drawOffRequest, levels.sectors);
    if (world.areaRing) {
        SetLevelDrawPair(world.areaRing->draw, world.areaRing->drawOffRequest, levels.areas);
        world.areaRing->streamAreas = levels.streamAreas ? 1 : 0;
    }
    world.drawWorldLevel = levels.world ? 1 : 0;
    // The old value has to be taken before the next line overwrites it, because the refresh is
    // wanted only when streaming goes from off to on.
    const bool wasStreaming = world.streamSectors != 0;
    world.streamSectors = levels.streamSectors ? 1 : 0;
    if (levels.streamSectors && !wasStreaming) {
        GetWorldPosTracker().Update();  // the streaming position is refreshed
    }
}

void MngCamGPS::RestoreWorld() {
    if (World* world = MapWorld()) {
        // Default levels are what AltitudeBand returns near the ground, so this undoes the map's
        // reductions.
        ApplyToWorld(*world, MapWorldLevels{});
    }
}

MapCameraState MngCamGPS::ReadCamera(CCameraGPS* camera) {
    MapCameraState state;
    if (!camera) {
        // Without a camera the default state goes back to the caller.
        return state;
    }
    state.current = GetCameraService().GetCurrentCamera() == camera;
    state.altitude = camera->GetHeight();
    // View, transition and progress are copied under one lock so that they belong to the same
    // moment; callers then work on the copy without holding it.
    qvSysMutexLock hold(*camera);
    state.view = camera->View;
    state.previousView = camera->PreviousView;
    state.inTransition = camera->InTransition;
    state.progress = camera->RawProgress;
    std::copy(std::begin(camera->ViewDistances), std::end(camera->ViewDistances), state.heights);
    return state;
}

void MngCamGPS::ApplySky() {
    BackGround* background = BackGround::Current();
    if (background) {
        background->SetDomeVisible(skyShown);
    }
}

void MngCamGPS::ReadSea() {
    // Without a sea the last level and amplitude are kept.
    if (const MngOcean* ocean = MngOcean::Current()) {
        seaLevel = ocean->seaHeight;
        waveHeight = ocean->amplitude;
    }
}

void MngCamGPS::ReadViewProjection() {
    GSRender& render = GetRenderService();
    // Without a main scene the previous matrix stays, and the clip plane is placed with it.
    if (const qvRenderScene* main = render.Scene(kPassNear)) {
        qvMathMatrixMultiply(viewProjection, render.GetCurrentCamera().view, main->view.matrix);
    }
}

void MngCamGPS::ApplyOcean() {
    if (MngOcean* ocean = MngOcean::Current()) {
        ocean->visible = oceanVisible;
    }
}

// ---- the manager's slots ----

void MngCamGPS::Init() {
    // The texels must exist before Build copies them into the texture.
    FillSpaceNoise(spaceNoise);
    space.Build(spaceNoise, kSpaceNoiseSize);  // logs its failure: the map then shows no star field
    std::copy(std::begin(kMapOceanDefaultBlock), std::end(kMapOceanDefaultBlock), oceanBlock);
    if (!seaClip.Install()) {
        QV_LOG_WARN(g_gameLibrary, "MngCamGPS: the render lists hold another hook: the sea is not clipped on the map");
    }
}

void MngCamGPS::Draw() {
    // The fade is posted ahead of the stars, which are to be drawn over it.
    if (fadeQueued) {
        space.PostFade();
    }
    if (spaceBackground && spaceInvolved) {
        space.SetStarField(noiseStart, noiseStart + noiseWidth, kMapStarFieldContrast);
        if (starFieldDrawn) {
            space.PostStarField();
        }
    }
}

void MngCamGPS::Enter() {
    const MapCameraState camera = ReadCamera(GetMapCamera());
    // If the map camera is already current, the levels change now instead of at the next Update.
    if (camera.current) {
        ApplyBands(camera);
    }
    GetWeatherService().SetLightingHook(&MngCamGPS::OnLighting);
}

void MngCamGPS::BlendTowardsMap(WeatherConfig& lighting, const WeatherConfig& map, float f) {
    auto blend = [f](qvMathVec& v, const qvMathVec& to) {
        v.x = GpsLerp(v.x, to.x, f);
        v.y = GpsLerp(v.y, to.y, f);
        v.z = GpsLerp(v.z, to.z, f);
        v.w = GpsLerp(v.w, to.w, f);
    };
    blend(lighting.fogColor, map.fogColor);
    blend(lighting.sunAmbientColor, map.sunAmbientColor);
    blend(lighting.sunDiffuseColor, map.sunDiffuseColor);
    blend(lighting.sunSpecularColor, map.sunSpecularColor);
    blend(lighting.sunDirection, map.sunDirection);
    // Mixing two directions shortens the result: halfway between (1, 0, 0) and (0, 1, 0) the
    // length is about 0.707, so it is scaled back to 1. Opposite directions can cancel out, and a
    // zero vector is left alone to avoid the division.
    const qvMathVec& d = lighting.sunDirection;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0f) {
        lighting.sunDirection = qvMathVec{d.x / length, d.y / length, d.z / length, 0.0f};
    }
    blend(lighting.globalAmbientColor, map.globalAmbientColor);
}

// Called by the weather while it builds the lighting: towards "MAP" while the map camera is current.
void MngCamGPS::OnLighting(WeatherConfig& lighting) {
    const MapCameraState camera = ReadCamera(GetMapCamera());
    const WeatherConfig* map = GetWeatherService().GetConfigByName("MAP");
    if (!camera.current || !map) {
        return;
    }
    const float* h = camera.heights;
    // The same blend factor as in BlendOcean, which keeps light and sea colours in step.
    const float f = h[1] > h[0] ? GpsClamp01((camera.altitude - h[0]) / (h[1] - h[0])) : 1.0f;
    BlendTowardsMap(lighting, *map, f);
}

void MngCamGPS::Update(float dt, float) {
    CCameraGPS* camera = GetMapCamera();
    const MapCameraState state = ReadCamera(camera);
    // The heading follows the camera except in the settled Space view. There Step advances it and
    // the camera is set from it further down, so reading Yaw here would mix the two directions of
    // control.
    if (camera && !(state.current && state.view == kGpsViewSpace && !state.inTransition)) {
        qvSysMutexLock hold(*camera);
        heading = camera->Yaw * kGpsRadiansToDegrees;
    }
    ReadSea();
    // Has to precede Step, whose clip plane is built from this matrix.
    ReadViewProjection();
    Step(dt, state);
    if (camera && state.current && state.view == kGpsViewSpace && !state.inTransition) {
        camera->SetHeading(heading);
    }
    // Away from the map the dome and the sea are the weather's, the debug pages' and the checks' to set.
    if (lookOwned) {
        ApplySky();
        ApplyOcean();
    }
    if (fadeQueued) {
        space.FillFade(mapFadeColour, fadeAlpha);
    }
}

void MngCamGPS::Leave() {
    GetWeatherService().SetLightingHook(nullptr);  // the weather's only lighting hook is the map's
    oceanFade = 1.0f;
    std::copy(std::begin(kMapOceanDefaultBlock), std::end(kMapOceanDefaultBlock), oceanBlock);
    // The members are reset first because ApplySky and ApplyOcean below push them directly,
    // without waiting for another Update.
    skyAlpha = 1.0f;
    skyShown = true;
    oceanVisible = true;
    clipPlaneShown = 0;
    {
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        seaClip.Set(clipPlane, false);
    }
    ApplySky();
    ApplyOcean();
    // With these cleared, a Draw after Leave posts nothing.
    fadeQueued = false;
    spaceInvolved = false;
    starFieldDrawn = false;
}

void MngCamGPS::Exit() {
    // The hook goes first, so the render lists no longer point at seaClip during the rest of the
    // teardown.
    seaClip.Remove();
    space.Release();
    spaceNoise.clear();
    // clear alone keeps the vector's capacity; this asks for the texel memory to be given back.
    spaceNoise.shrink_to_fit();
    if (restoreWorldOnExit) {
        RestoreWorld();
    }
}
