#pragma once
// Where the streamed world is drawn: the render scene its pieces push their lists into every frame, and
// whose camera culls their terrain tiles and chooses their placements' levels of detail. The render
// service sits above the world and fills both in once its passes exist (and clears them before they
// go); without a scene the world culls nothing and draws nothing.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderCamera;
class qvRenderModel;
class qvRenderScene;

// A new scene (or none) first takes back what the world registered in the old one's lists.
void SetWorldRenderScene(qvRenderScene* scene);
qvRenderScene* GetWorldRenderScene();
// The scenes of the render service's pass table by index (the world scene is kWorldRenderSceneIndex);
// a drawer that renders somewhere else for a while (a fading car) finds its scene there. Null without
// the render service or for an index it does not have.
constexpr int32_t kWorldRenderSceneIndex = 43;  // "NEAR"
using RenderSceneLookup = qvRenderScene* (*)(int32_t index);
void SetRenderSceneLookup(RenderSceneLookup lookup);
qvRenderScene* GetRenderSceneAt(int32_t index);
// The world scene's camera (physics space); null without a scene or a camera.
const qvRenderCamera* GetWorldRenderCamera();
// The camera's position in world units (its physics position plus the current origin); false without one.
bool GetWorldCameraPosition(qvMathVec* out);

// The renderer's second view: the scene whose camera shows the rider's helmet in front of the first
// view (the render service fills it in with its passes; null without them).
void SetHelmetRenderScene(qvRenderScene* scene);
qvRenderScene* GetHelmetRenderScene();

// The shader class of a terrain material is picked by the render service; none installed: unchanged.
using WorldMaterialClassifier = void (*)(const qvRenderModel* material);
void SetWorldMaterialClassifier(WorldMaterialClassifier classifier);
void ClassifyWorldMaterial(const qvRenderModel* material);

// The material the world's debug lines draw with, from the render service; none installed: null (the
// renderer's default material).
using WorldDebugMaterialSource = uint8_t* (*)();
void SetWorldDebugMaterialSource(WorldDebugMaterialSource source);
uint8_t* GetWorldDebugMaterial();
