// A display model fading as a whole through the car-alpha pass: its slot, the stencil stamp on every
// instance it draws, and the opacity and screen rectangle the slot's composite is drawn with.

#include <algorithm>
#include <cfloat>

#include "cars/VehicleDisplayModel.h"
#include "frame/CarAlphaPass.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysBytes.h"
#include "world/WorldRenderScene.h"

// Fades a model by holding a slot in the car-alpha pass for as long as its alpha is below one.
// UpdateFade drives this: it takes or frees the slot, stamps the instances through ApplyAlphaPass,
// then sends the opacity and the rectangle from ComputeScreenRect. The instance list is gathered
// once per slot and shared by the stamping and the rectangle. The sink given to the pass with the
// slot leads back to OnAlphaReset, which returns the model to full opacity.
bool AlphaResetSink::OnEvent(int32_t) {
    model->OnAlphaReset();
    return true;
}

void VehicleDisplayModel::CollectInstances() {
    collectedCount = 0;
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    qvRenderInstanceNode* node = root;
    // The bound is inclusive because the root comes first and its descendants follow it along
    // next; going further would reach nodes outside this model.
    for (int32_t i = 0; node && i <= root->descendants; ++i, node = node->next) {
        qvRenderInstance* instance = node->instance;
        // Lamps are left out of the stamp, since UpdateFade fades them separately through
        // SetLightsAlpha.
        if (!instance || std::find(std::begin(lightInstances), std::end(lightInstances), instance) !=
                             std::end(lightInstances)) {
            continue;
        }
        if (std::find(collectedInstances, collectedInstances + collectedCount, instance) !=
            collectedInstances + collectedCount) {
            continue;
        }
        if (collectedCount == kCollectedInstanceMax) {
            break;
        }
        collectedInstances[collectedCount++] = instance;
    }
    // Set even when nothing was found, so an empty model is not walked again on each call.
    collected = 1;
}

// Uses alphaSlot for both setting and clearing, so the stamp must be cleared before the slot is
// freed or forgotten.
void VehicleDisplayModel::ApplyAlphaPass(bool enable) {
    CarAlphaPass* pass = GetCarAlphaPass();
    if (!pass) {
        return;
    }
    if (!collected) {
        CollectInstances();
    }
    for (int32_t i = 0; i < collectedCount; ++i) {
        pass->ApplyStencil(*collectedInstances[i], alphaSlot, enable);
    }
}

// Gives left, top, width and height as fractions of the screen, from the cubes that enclose the
// instances' bounding spheres. It reads the collected list and does not build it.
void VehicleDisplayModel::ComputeScreenRect(float out[4]) const {
    const qvRenderScene* scene = GetWorldRenderScene();
    const qvRenderCamera* camera = scene ? scene->camera : nullptr;
    if (!camera || collectedCount == 0) {
        out[0] = out[1] = 0.0f;
        out[2] = out[3] = kCarAlphaMinimumSize;
        return;
    }
    qvMathMatrix viewProjection;
    qvMathMatrixMultiply(viewProjection, camera->view, scene->view.matrix);
    // Starts inverted so that the first corner sets both bounds. If no instance has an object they
    // stay inverted, which the test after the loop detects.
    float low[2] = {FLT_MAX, FLT_MAX};
    float high[2] = {-FLT_MAX, -FLT_MAX};
    for (int32_t i = 0; i < collectedCount; ++i) {
        const qvRenderInstance* instance = collectedInstances[i];
        const uint16_t level = instance->level < kRenderInstanceLevels ? instance->level : 0;
        const uint8_t* object = instance->levels[level].object;
        if (!object) {
            continue;
        }
        const uint8_t* body = object + kRenderChunkHeaderSize;
        const qvMathVec centre{qvSysReadLEFloat(body, kObjectCentre), qvSysReadLEFloat(body, kObjectCentre + 4),
                               qvSysReadLEFloat(body, kObjectCentre + 8), 1.0f};
        const float radius = qvSysReadLEFloat(body, kObjectRadius) * instance->scale;
        const qvMathVec world = qvMathMat44TransformPoint(centre, instance->matrix);
        for (int32_t corner = 0; corner < 8; ++corner) {
            const qvMathVec p{world.x + ((corner & 1) ? radius : -radius), world.y + ((corner & 2) ? radius : -radius),
                              world.z + ((corner & 4) ? radius : -radius), 1.0f};
            float clip[4];
            for (int32_t c = 0; c < 4; ++c) {
                clip[c] = p.x * viewProjection.row[0][c] + p.y * viewProjection.row[1][c] +
                          p.z * viewProjection.row[2][c] + viewProjection.row[3][c];
            }
            // One such corner settles the result, as dividing by a w of zero or less would give no
            // usable screen position.
            if (clip[3] <= 0.0f) {
                // The camera is among the instances: the model may cover any part of the screen.
                out[0] = out[1] = 0.0f;
                out[2] = out[3] = 1.0f;
                return;
            }
            // Maps -1..1 to 0..1, so 0.5 becomes 0.75. The y factor is negative because the
            // screen's y runs downwards: 1 becomes 0, the top.
            const float x = clip[0] / clip[3] * 0.5f + 0.5f;
            const float y = clip[1] / clip[3] * -0.5f + 0.5f;
            low[0] = std::min(low[0], x);
            low[1] = std::min(low[1], y);
            high[0] = std::max(high[0], x);
            high[1] = std::max(high[1], y);
        }
    }
    if (low[0] > high[0]) {
        out[0] = out[1] = 0.0f;
        out[2] = out[3] = kCarAlphaMinimumSize;
        return;
    }
    // Not clipped to the screen: a model partly off the left edge gives a negative left.
    out[0] = low[0];
    out[1] = low[1];
    out[2] = std::max(high[0] - low[0], 0.0f);
    out[3] = std::max(high[1] - low[1], 0.0f);
}

void VehicleDisplayModel::UpdateFade() {
    CarAlphaPass* pass = GetCarAlphaPass();
    if (!pass) {
        return;
    }
    // Fully opaque again: the stencil is removed while the slot number is still valid, then the
    // slot goes back.
    if (alpha >= 1.0f && alphaSlot != -1) {
        ApplyAlphaPass(false);
        pass->FreeSlot(alphaSlot);
        alphaSlot = -1;
        SetLightsAlpha(1.0f);
        SetShadowAlpha(1.0f);
    }
    if (alpha < 1.0f && alphaSlot == -1) {
        alphaSlot = pass->AllocSlot(&alphaSink);
        if (alphaSlot != -1) {
            collected = 0;  // the instances as they are now
        }
    }
    // With no slot free, the model keeps drawing without the fade and the next call tries again.
    if (alphaSlot == -1) {
        return;
    }
    // Must come before ComputeScreenRect, because this call gathers the instances after a new slot
    // cleared the collected flag.
    ApplyAlphaPass(true);
    pass->SetSlotAlpha(alphaSlot, alpha);
    SetLightsAlpha(alpha);
    SetShadowAlpha(alpha);
    float rect[4];
    ComputeScreenRect(rect);
    pass->SetSlotRect(alphaSlot, rect[0], rect[1], std::max(rect[2], kCarAlphaMinimumSize),
                      std::max(rect[3], kCarAlphaMinimumSize));
}

void VehicleDisplayModel::OnAlphaReset() {
    CarAlphaPass* pass = GetCarAlphaPass();
    if (alphaSlot != -1 && pass) {
        ApplyAlphaPass(false);
        pass->FreeSlot(alphaSlot);
    }
    alphaSlot = -1;
    collected = 0;
    collectedCount = 0;
    // Without this, the next UpdateFade would see an alpha below one and take a slot again
    // straight away.
    alpha = 1.0f;
    SetLightsAlpha(1.0f);
    SetShadowAlpha(1.0f);
}
