/*
 * Runs the slots of one particle file as a family that shares a single render batch. Load binds
 * the materials, gives each slot its own image and sizes the batch for all of them. Update then
 * steps the slots that are not idle and refills the batch, which Draw hands to the scene, so
 * Update has to come before Draw in a frame.
 */
#include "effects/PrtFileFamily.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "effects/PrtArena.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"

namespace {

// Values follow PrtNameEntry: PRT_BURN has id 0, 10 slots, alpha threshold 32 and budget 35.
constexpr PrtNameEntry kNameTable[] = {
    {"PRT_BURN", 0, 10, 32, 35},       {"PRT_SMOKE", 1, 10, 32, 40},     {"PRT_START", 3, 10, 0, -1},
    {"PRT_DUST", 2, 10, 16, 50},       {"PRT_GRASS", 4, 10, 0, -1},      {"PRT_GRAVEL", 5, 10, 0, -1},
    {"PRT_WOOD", 7, 4, 0, -1},         {"PRT_FEUILLE", 8, 4, 0, -1},     {"PRT_FLYING_LEAF", 9, 4, 0, -1},
    {"PRT_BUMPER", 10, 4, 0, -1},      {"PRT_GLASS", 11, 4, 0, -1},      {"PRT_PLASTIC", 12, 4, 0, -1},
    {"PRT_STONE", 13, 4, 0, -1},       {"PRT_METAL", 14, 4, 0, -1},      {"PRT_FACTORY", 15, 8, 32, 40},
    {"PRT_OLD", 16, 4, 0, -1},
};
constexpr PrtNameEntry kUnlisted{"", kPrtNoId, 4, 0, -1};

bool SphereVisible(const float centre[3], float radius, qvPrtRenderContext& context) {
    // The cast holds only because Update passes the family's own sprites as the context of the
    // system's Draw.
    const qvRenderCamera* camera = static_cast<PrtFamilySprites&>(context).camera;
    return !camera || camera->TestSphere(qvMathVec{centre[0], centre[1], centre[2], 1.0f}, radius) != 0;
}

}  // namespace

PrtNameEntry PrtLookUpName(const char* name) {
    for (const PrtNameEntry& entry : kNameTable) {
        if (name && strcmp(entry.name, name) == 0) {
            return entry;
        }
    }
    return kUnlisted;
}

int32_t PrtFamily::CountIn(int32_t state) {
    int32_t n = 0;
    for (int32_t i = 0; i < SlotCount(); ++i) {
        n += Slot(i)->state == state ? 1 : 0;
    }
    return n;
}

void PrtFamily::Draw(qvRenderScene* scene) {
    if (!scene || !batch.Created() || batch.SubBatchesUsed() == 0) {
        return;
    }
    // The scene's batch list is changed only under the library's render list mutex.
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    mutex.Lock();
    scene->AddBatch(&batch, true);
    mutex.Unlock();
}

bool PrtFamily::CreateBatch(const char* batchName, int32_t subBatches, int32_t vertices, int32_t indices) {
    // Indices are 16-bit, so the vertex count is capped; the index count is passed on as it came.
    vertices = std::min(vertices, kRenderBatchMaxVertices16);
    const uint32_t size = qvRenderBatch::GetMemorySize(subBatches, vertices, indices, nullptr, true);
    // One granule more than the reported size is allocated, and Create is told the enlarged size.
    batchMemory.assign(size + kRenderBatchMemoryGranule, 0);
    if (!batch.Create(batchMemory.data(), static_cast<uint32_t>(batchMemory.size()), subBatches, vertices, indices,
                      true, nullptr, batchName, true)) {
        QV_LOG_ERR(g_gameLibrary, "GSParticles: no batch \"%s\" for \"%s\" (%d vertices)", batchName, name, vertices);
        batchMemory.clear();
        return false;
    }
    return true;
}

void PrtFamily::DestroyBatch() {
    // The batch was created inside batchMemory, so it must be destroyed before that memory goes.
    if (batch.Created()) {
        batch.Destroy();
    }
    batchMemory.clear();
}

bool PrtFileFamily::Load(const char* fileName, uint8_t* image, uint32_t size, PrtArena& arena,
                         const qvPrtMaterialSet& materials) {
    // A longer file name is cut to 31 characters, and both the key and the table lookup use the
    // cut name.
    snprintf(name, sizeof name, "%s", fileName);
    key = qvRenderHashName(name);
    sprites.materials = &materials;
    // Binding comes before the copying loop, so the copies are taken from the image after it was
    // bound.
    if (!qvPrtSystem::BindMaterials(image, size, materials)) {
        QV_LOG_ERR(g_gameLibrary, "GSParticles: \"%s\" is no particle system: %s", name, qvPrtSystem::Check(image, size));
        return false;
    }
    const PrtNameEntry entry = PrtLookUpName(name);
    id = entry.id;
    alphaThreshold = entry.alphaThreshold;
    budget = entry.budget;
    const int32_t wanted = std::min(entry.slots, kPrtFamilySlotsMax);
    // The bank's image goes to the last slot, so it is still uninstalled whenever it is copied.
    // With 4 slots wanted, three take arena copies and the fourth the image. If the arena runs out
    // at the third, that slot takes the image and the family has 3.
    for (int32_t i = 0; i < wanted; ++i) {
        bool last = i == wanted - 1;
        uint8_t* copy = last ? nullptr : arena.Take(size);
        if (!last && !copy) {
            last = true;  // the arena is full: the bank's image makes the last slot
        }
        if (copy) {
            memcpy(copy, image, size);
        }
        auto slot = std::make_unique<PrtFileSlot>();
        slot->Adopt(last ? image : copy, size, alphaThreshold, budget);
        // The first slot that fails to install ends the loop; the slots before it are kept.
        if (!slot->system.Installed()) {
            break;
        }
        slots[static_cast<size_t>(slotCount++)] = std::move(slot);
        if (last) {
            break;
        }
    }
    if (slotCount == 0) {
        QV_LOG_ERR(g_gameLibrary, "GSParticles: \"%s\" does not install", name);
        return false;
    }
    // The batch has to hold every slot's particles at once, each as one quad. The minimum of 1
    // avoids a batch of size zero.
    int32_t particles = 0;
    int32_t renderers = 0;
    for (int32_t i = 0; i < slotCount; ++i) {
        particles += slots[static_cast<size_t>(i)]->system.Header()->particleCount;
        renderers += slots[static_cast<size_t>(i)]->system.Header()->rendererCount;
    }
    return CreateBatch("PrtFile", std::max(renderers, 1), kPrtQuadVertices * std::max(particles, 1),
                       kPrtQuadIndices * std::max(particles, 1));
}

void PrtFileFamily::Unload() {
    DestroyBatch();
    for (int32_t i = 0; i < slotCount; ++i) {
        slots[static_cast<size_t>(i)]->Unload();
        slots[static_cast<size_t>(i)].reset();
    }
    slotCount = 0;
}

void PrtFileFamily::Update(const PrtFrame& frame) {
    if (!batch.Created()) {
        return;
    }
    // Cleared even when all slots are idle, so the last frame's geometry is not drawn again.
    batch.Clear();
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    batch.SetTransform(identity);
    sprites.camera = frame.camera;
    for (int32_t i = 0; i < slotCount; ++i) {
        PrtFileSlot& slot = *slots[static_cast<size_t>(i)];
        if (slot.state == kPrtSlotIdle) {
            continue;
        }
        // Apply and the steps after it work on the current system, so this comes first for each
        // slot.
        qvPrtSystem::MakeCurrent(&slot.system);
        slot.Apply(frame.wind, frame.origin);
        slot.system.Update(frame.timeFactor * frame.dt);
        if (slot.state == kPrtSlotFinishing) {
            // Counts plain dt, not the scaled step, so slowed physics does not stretch the limit.
            slot.finishingTime += frame.dt;
            if (!slot.system.IsAlive() || slot.finishingTime >= kPrtFinishingLimit) {
                // The slot is still drawn below this once and skipped from the next frame on.
                slot.state = kPrtSlotIdle;
            }
        }
        slot.system.Draw(frame.view, frame.projection, SphereVisible, sprites);
    }
    qvPrtSystem::MakeCurrent(nullptr);
}
