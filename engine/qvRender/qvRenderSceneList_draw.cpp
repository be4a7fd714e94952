// How one camera scene draws: the renderer makes the scene current (targets, viewport and clears, view
// and projection), the scene's lists are walked, every visible instance posts the meshes of its chosen
// level into the render lists, and the render lists are drawn when the scene ends. Nothing here touches
// the device but the scene's set-up and the final draw of the lists.

#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLight.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kTagObject = qvRenderTag("OBJ.");
constexpr uint32_t kTagHeightMap = qvRenderTag("HMAP");
constexpr uint32_t kTagPrim = qvRenderTag("PRIM");
constexpr uint16_t kLayerMask = 63;  // a material's render layer is the low six bits of its first word
constexpr uint32_t kBindCopySource = 0x1;

// What a scene without a viewport record gets: its whole target, nothing cleared.
const qvRenderViewportClear kWholeTarget{};

float ReadF32(const uint8_t* p) { return qvSysReadLEFloat(p, 0); }

qvMathVec CentreOf(const uint8_t* body) {
    return qvMathVec{ReadF32(body + kObjectCentre), ReadF32(body + kObjectCentre + 4),
                     ReadF32(body + kObjectCentre + 8), 1.0f};
}

// The projection of a scene's view in the device's convention (depth 0 to 1, looking along -z), or of a
// screen scene (its screen word set) in screen units, moved onto the tile and sample of a capture in
// progress. Screen scenes are drawn without their camera's view.
qvMathMatrix ProjectionOf(const qvRenderScene& scene, int32_t width, int32_t height) {
    const qvRenderView& view = scene.view;
    const float n = view.nearDistance;
    const float f = view.farDistance;
    qvMathMatrix m{};
    if (scene.word != 0) {
        // Screen units: (0, 0) top left, (1, 1) bottom right; depth 0.5 + z / 2.
        m[0][0] = 2.0f;
        m[1][1] = -2.0f;
        m[2][2] = 0.5f;
        m[3][0] = -1.0f;
        m[3][1] = 1.0f;
        m[3][2] = 0.5f;
        m[3][3] = 1.0f;
    } else if (view.orthographic) {
        m[0][0] = 2.0f / view.width;
        m[1][1] = 2.0f / view.height;
        m[2][2] = 1.0f / (n - f);
        m[3][2] = n / (n - f);
        m[3][3] = 1.0f;
    } else {
        const float yScale = scene.camera && scene.camera->tanHalf > 0.0f ? 1.0f / scene.camera->tanHalf : 1.0f;
        m[0][0] = yScale * (scene.camera ? scene.camera->inverseAspect : 1.0f);
        m[1][1] = yScale;
        m[2][2] = f / (n - f);
        m[2][3] = -1.0f;
        m[3][2] = n * f / (n - f);
    }
    const qvRenderer& renderer = qvRenderGetRenderer();
    if (renderer.captureSide > 0 && width > 0 && height > 0) {
        const float side = static_cast<float>(renderer.captureSide);
        qvMathMatrix tile{};
        qvMathMat44Identity(tile);
        tile[0][0] = side;
        tile[1][1] = side;
        tile[3][0] = 2.0f * static_cast<float>(renderer.captureTileX) + 1.0f - side -
                     2.0f * renderer.captureOffsetX / static_cast<float>(width);
        tile[3][1] = side - 2.0f * static_cast<float>(renderer.captureTileY) - 1.0f +
                     2.0f * renderer.captureOffsetY / static_cast<float>(height);
        qvMathMatrixMultiply(m, m, tile);
    }
    return m;
}

// Binds the scene's targets: its array (a null first handle taking the default target), or the default
// target alone with the other indices unbound.
void BindTargets(qvRenderScene& scene) {
    const uint32_t bindFlags = (scene.flags & kRenderSceneCopySource) ? kBindCopySource : 0;
    GfxDevice* device = qvRenderGetRenderer().device;
    for (int32_t i = 0; i < kRenderSceneTargets && i < kGfxRenderTargets; ++i) {
        qvRenderTarget* target = scene.targets ? scene.targets[i] : nullptr;
        if (i == 0 && !target) {
            target = qvRenderGetDefaultTarget();
        }
        if (!target && qvRenderStateCache::GetRenderTarget(i) && device) {
            device->SetRenderTarget(i, GfxSurface{});
        }
        qvRenderStateCache::BindRenderTarget(i, target, scene.targets ? bindFlags : 0);
    }
}

void BeginCameraScene(qvRenderScene& scene) {
    qvRenderer& renderer = qvRenderGetRenderer();
    qvRenderDrawState& state = qvRenderGetDrawState();
    state.scene = &scene;
    state.layerMask = scene.layerMask;
    scene.view.camera = scene.camera;
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        qvRenderStateCache::SetTexture(stage, GfxTexture{});
    }
    BindTargets(scene);
    const qvRenderTarget* first = scene.targets && scene.targets[0] ? scene.targets[0] : qvRenderGetDefaultTarget();
    const int32_t width = first ? static_cast<int32_t>(first->width) : renderer.ScreenWidth();
    const int32_t height = first ? static_cast<int32_t>(first->height) : renderer.ScreenHeight();
    renderer.BeginViewport(scene.viewport ? *scene.viewport : kWholeTarget, width, height);
    if (scene.camera && scene.word == 0) {
        state.view = scene.camera->view;
    } else {
        qvMathMat44Identity(state.view);
    }
    state.projection = ProjectionOf(scene, width, height);
    renderer.transforms.SetView(state.view);
    renderer.transforms.SetProjection(state.projection);
    qvRenderFillActiveLights(qvRenderGetLightGroup());
}

void EndCameraScene(const qvRenderScene& scene) {
    DrawRenderLists();
    qvRenderStateCache::ResolveRenderTargets((scene.flags & kRenderSceneResolve) != 0);
    qvRenderGetDrawState().scene = nullptr;
}

// The material a mesh is drawn with: the override, or its number in the instance's index, or the
// default. Null when it is never drawn or its layer is not in the scene's mask.
uint8_t* DrawableMaterial(const qvRenderInstance& instance, const uint8_t* meshBody, uint8_t* override) {
    uint8_t* material = override;
    if (!material) {
        const uint16_t number = qvSysReadLE16(meshBody + kPrimMaterial);
        material = number != kRenderPrimNoMaterial ? const_cast<uint8_t*>(instance.Material(number)) : nullptr;
        material = material ? material : qvRenderDefaultMaterial();
    }
    const uint32_t layer = qvSysReadLE16(material) & kLayerMask;
    if ((qvSysReadLE32(material + kRenderMaterialFlags) & kRenderMaterialNeverDrawn) ||
        !(qvRenderGetDrawState().layerMask & (1ull << layer))) {
        return nullptr;
    }
    return material;
}

// A geometry chunk of the instance's image at an offset: a whole "PRIM" record, or null.
uint8_t* ResolveMesh(const qvRenderInstance& instance, uint32_t offset) {
    uint8_t* chunk = instance.image ? instance.image->ResolveChunk(offset) : nullptr;
    if (!chunk || qvSysReadLE32(chunk) != kTagPrim || qvSysReadLE32(chunk + kRenderChunkSize) < kRenderPrimChunkSize) {
        return nullptr;
    }
    return chunk;
}

bool Visible(const qvRenderScene& scene, const qvRenderInstance& instance, const uint8_t* body) {
    if (!(instance.flags & kRenderInstanceTestSphere)) {
        return true;
    }
    const qvMathVec world = qvMathMat44TransformPoint(CentreOf(body), instance.matrix);
    const qvMathVec centre = qvMathMat44TransformPoint(world, qvRenderGetDrawState().view);
    return scene.view.TestSphere(centre, ReadF32(body + kObjectRadius) * instance.scale) != 0;
}

void DrawObject(const qvRenderScene& scene, qvRenderInstance& instance, const uint8_t* chunk, uint8_t* override) {
    const uint8_t* body = chunk + kRenderChunkHeaderSize;
    if (!Visible(scene, instance, body)) {
        return;
    }
    const qvMathVec centre = CentreOf(body);
    const uint32_t meshes = qvSysReadLE32(body + kObjectMeshCount);
    uint32_t offset = qvSysReadLE32(body + kObjectFirst);
    for (uint32_t i = 0; i < meshes; ++i) {
        uint8_t* mesh = ResolveMesh(instance, offset);
        if (!mesh) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderScene: mesh %u of an object lies outside its image", i);
            return;
        }
        if (uint8_t* material = DrawableMaterial(instance, mesh + kRenderChunkHeaderSize, override)) {
            PostInstance(material, &instance, mesh + kRenderChunkHeaderSize, kRenderGeometryPlain, centre, nullptr);
        }
        offset += qvSysReadLE32(mesh + kRenderChunkSize);
    }
}

void DrawHeightMap(const qvRenderScene& scene, qvRenderInstance& instance, const uint8_t* chunk) {
    const uint8_t* body = chunk + kRenderChunkHeaderSize;
    if (!Visible(scene, instance, body)) {
        return;
    }
    uint8_t* ground = ResolveMesh(instance, qvSysReadLE32(body + kObjectFirst));
    if (!ground) {
        return;
    }
    if (uint8_t* material = DrawableMaterial(instance, ground + kRenderChunkHeaderSize, nullptr)) {
        PostInstance(material, &instance, ground + kRenderChunkHeaderSize, kRenderGeometryExtra, CentreOf(body),
                     instance.levels);
    }
}

// Draws the chosen level of an instance; with a material, only an "OBJ." level, every mesh with it.
void DrawInstance(const qvRenderScene& scene, qvRenderInstance* instance, uint8_t* override) {
    if (!instance || (instance->flags & kRenderInstanceHidden) || instance->levelCount == 0) {
        return;
    }
    if ((instance->flags & kRenderInstanceChooseLevel) && scene.camera) {
        instance->ChooseLevel(*scene.camera);
    }
    if (instance->level >= instance->levelCount || !instance->levels[instance->level].object) {
        return;
    }
    const uint8_t* chunk = instance->levels[instance->level].object;
    const uint32_t tag = qvSysReadLE32(chunk);
    if (tag == kTagObject) {
        DrawObject(scene, *instance, chunk, override ? override : instance->materialOverride);
    } else if (tag == kTagHeightMap && !override) {
        DrawHeightMap(scene, *instance, chunk);
    }
}

void DrawHierarchies(const qvRenderScene& scene, const qvRenderNodeList& list) {
    for (const qvRenderListNode* node = list.head; node; node = node->next) {
        const qvRenderInstanceNode* root = static_cast<const qvRenderInstanceNode*>(node->item);
        const qvRenderInstanceNode* member = root;
        for (int32_t i = 0; member && i <= root->descendants; ++i, member = member->next) {
            if (!(member->flags & kRenderInstanceHidden)) {  // a hidden node (and so its subtree) is skipped
                DrawInstance(scene, member->instance, nullptr);
            }
        }
    }
}

void DrawBatches(const qvRenderNodeList& list) {
    for (const qvRenderListNode* node = list.head; node; node = node->next) {
        static_cast<qvRenderBatch*>(node->item)->Draw();
    }
}

void DrawInstances(const qvRenderScene& scene, const qvRenderNodeList& list) {
    for (const qvRenderListNode* node = list.head; node; node = node->next) {
        DrawInstance(scene, static_cast<qvRenderInstance*>(node->item), nullptr);
    }
}

}  // namespace

void qvRenderDrawCameraScene(qvRenderScene& scene) {
    BeginCameraScene(scene);
    if (qvRenderListSet* set = scene.listSet) {
        DrawBatches(set->lists[kRenderListBatches]);
        DrawInstances(scene, set->lists[kRenderListInstances]);
        DrawHierarchies(scene, set->lists[kRenderListHierarchies]);
        DrawBatches(set->lists[kRenderListFrameBatches]);
        DrawInstances(scene, set->lists[kRenderListFrameInstances]);
        for (const qvRenderListNode* node = set->lists[kRenderListMaterialObjects].head; node; node = node->next) {
            DrawInstance(scene, static_cast<qvRenderInstance*>(node->item),
                         reinterpret_cast<uint8_t*>(qvRenderNodeList::Extra(node)));
        }
        for (const qvRenderListNode* node = set->lists[kRenderListInstanceArrays].head; node; node = node->next) {
            qvRenderInstance* const* array = static_cast<qvRenderInstance* const*>(node->item);
            for (uintptr_t i = 0; i < qvRenderNodeList::Extra(node); ++i) {
                DrawInstance(scene, array[i], nullptr);
            }
        }
        DrawHierarchies(scene, set->lists[kRenderListFrameHierarchies]);
    }
    if ((scene.flags & kRenderPassDepthOnly) != 0) {
        // A depth-only pass leaves its own depth and alpha-test states: the scene after it starts from
        // the plain ones, so that a draw setting none of its own (a mesh whose material has no image)
        // is depth tested and written as usual and shows.
        qvRenderSetDepthMode(0);
        qvRenderSetDepthWrite(0);
        qvRenderSetAlphaTest(1, 0);
    }
    EndCameraScene(scene);
}
