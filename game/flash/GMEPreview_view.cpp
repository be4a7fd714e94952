// The preview's render view "GMEPreview": a camera scene of its own at the end of the frame, over the
// preview's rectangle cleared with the background colour, seeing the selected object's model (an
// instance from the world's common object banks) turn in front of its framing camera.

#include <algorithm>

#include "flash/GMEPreview.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "world/GServiceWorld.h"
#include "world/SectorContent.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

Preview* g_preview = nullptr;
GMEPreviewLighting g_lighting[2];

constexpr qvMathVec kLookAhead{0.0f, 0.0f, -1.0f, 0.0f};
constexpr qvMathVec kKeyDirection{-0.4f, -0.8f, -0.45f, 0.0f};
// Each record: the key light's colour and the ambient light's. The second is the dimmer, cooler one.
constexpr qvMathVec kLightColours[2][2] = {
    {{1.0f, 1.0f, 1.0f, 1.0f}, {0.35f, 0.35f, 0.35f, 1.0f}},
    {{0.55f, 0.6f, 0.8f, 1.0f}, {0.2f, 0.2f, 0.25f, 1.0f}},
};

void FillLighting(int32_t which) {
    GMEPreviewLighting& record = g_lighting[which];
    record.key.light = qvRenderLight{};
    record.key.light.type = kRenderLightDirectional;
    record.key.light.direction = kKeyDirection;
    record.key.light.colourA = kLightColours[which][0];
    record.ambient.light = qvRenderLight{};
    record.ambient.light.type = kRenderLightAmbient;
    record.ambient.light.colourA = kLightColours[which][1];
    record.group.RemoveAll();
    record.group.Add(&record.ambient);
    record.group.Add(&record.key);  // the key light is published first
}

}  // namespace

bool g_gmePreviewSecondLighting = false;

GMEPreviewLighting& GetGMEPreviewLighting(int32_t which) { return g_lighting[which == 1 ? 1 : 0]; }

Preview::Preview() { g_preview = this; }

// Leave and Exit give the instance back; a preview destroyed without them leaves it to the world's
// instance set, which takes its instances back with its banks.
Preview::~Preview() {
    ReleaseView();
    if (g_preview == this) {
        g_preview = nullptr;
    }
}

Preview* Preview::Instance() { return g_preview; }

const PlacementObject* Preview::FindModel(uint64_t key) {
    World* world = key ? GetWorldService().GetWorld() : nullptr;
    WorldLevel* level = world ? world->level.get() : nullptr;
    if (!level) {
        return nullptr;
    }
    if (!models) {
        models = std::make_unique<SectorObjects>();
    }
    if (models->GetShared() != &level->common[0]) {
        ReleaseInstance();
        models->Bind(nullptr, nullptr, &level->common[0]);
    }
    return models->Find(key);
}

void Preview::ReleaseInstance() {
    if (instance && models) {
        models->FreeInstance(instance);
    }
    instance = nullptr;
    instanceModel = nullptr;
}

bool Preview::SetUpView() {
    viewport = qvRenderViewportClear{};
    viewport.clearFlags = kPreviewClearFlags;
    camera = qvRenderCamera{};
    {
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        if (!scene.Setup(&camera, &viewport, nullptr, 0, kPreviewViewName, 0, true, nullptr)) {
            viewRefused = true;  // logged by the scene; not asked again every frame
            return false;
        }
    }
    scene.InitView();
    scene.view.camera = &camera;
    FillLighting(0);
    FillLighting(1);
    lighting = -1;
    viewSetUp = true;
    return true;
}

void Preview::ReleaseView() {
    if (!viewSetUp) {
        return;
    }
    viewSetUp = false;
    viewRefused = false;
    if (!qvRenderGetLibrary().initialised) {
        return;  // the scene list went with the library
    }
    {
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        scene.Destroy();
    }
    for (GMEPreviewLighting& record : g_lighting) {
        record.group.RemoveAll();
    }
    lighting = -1;
}

void Preview::UseLighting(int32_t which) {
    if (lighting == which) {
        return;
    }
    if (lighting >= 0) {
        scene.objects.Remove(&g_lighting[lighting].group);
    }
    scene.AddObject(&g_lighting[which].group);
    lighting = which;
}

// The framing camera looks along -z at the view centre; the projection follows the rectangle's shape
// on the screen, and the depth range holds the whole bounding sphere.
void Preview::PlaceCamera() {
    const qvRenderer& renderer = qvRenderGetRenderer();
    const float width = rect[2] * static_cast<float>(std::max(renderer.ScreenWidth(), 1));
    const float height = rect[3] * static_cast<float>(std::max(renderer.ScreenHeight(), 1));
    camera.SetProjection(viewParameters[1], height > 0.0f ? width / height : 1.0f);
    camera.LookAt(Eye(), kLookAhead);
    cameraMatrix = camera.frame;
    scene.view.camera = &camera;
    const float radius = current ? current->radius : 0.0f;
    scene.view.SetNearFar(viewParameters[0], std::max(viewParameters[0] + 1.0f, distance + 2.0f * radius));
    viewport.x = rect[0];
    viewport.y = rect[1];
    viewport.width = rect[2];
    viewport.height = rect[3];
    std::copy(background, background + 4, viewport.colour);
}

void Preview::Draw() {
    if (viewSetUp) {
        scene.enabled = 0;  // nothing shown: the movie stays uncovered
    }
    if (!current || current->model == 0 || !qvRenderGetLibrary().initialised) {
        return;
    }
    const PlacementObject* model = FindModel(current->model);
    if (!model) {
        return;
    }
    if (instance && instanceModel != model) {
        ReleaseInstance();
    }
    if (!instance) {
        instance = models->CreateInstance(*model, TurnMatrix());
        instanceModel = instance ? model : nullptr;
    }
    if (!instance || (!viewSetUp && (viewRefused || !SetUpView()))) {
        return;
    }
    UseLighting(g_gmePreviewSecondLighting ? 1 : 0);
    PlaceCamera();
    instance->matrix = TurnMatrix();
    instance->UpdateFromMatrix();
    scene.enabled = 1;
    qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
    scene.AddInstance(instance, true);
}

void Preview::Leave() {
    ReleaseView();
    ReleaseInstance();
    viewRefused = false;
    chosenIndex = -1;
    chosenResolved = false;
    if (current == &chosen || pending == &chosen) {
        current = pending = nullptr;
    }
}

void Preview::Exit() { Leave(); }
