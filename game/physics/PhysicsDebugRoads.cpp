/*
 * Draws each road section as one centre-line strip followed by a strip across the road at each
 * listed curve parameter. PhysicsDebugRoadSections looks up the section's phantom, sets the colour
 * from its state and lets Strip send the points through the shared debug matrix.
 */
#include "physics/PhysicsDebugRoads.h"

#include "physics/PhysicsDebugDraw.h"
#include "physics/RoadPhantomManager.h"
#include "physics/RoadSection.h"
#include "qvRender/qvRenderBatch.h"

namespace {

bool Strip(qvRenderBatch& batch, int32_t count, const RoadSection& section, float t, bool across) {
    if (!batch.Begin(kGfxLineStrip, count)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Across, the index is a lateral position at fixed t; along, it becomes the curve
        // parameter, 0 to 1 in 17 points.
        const qvMathVec p = across ? section.SurfaceAt(t, i)
                                   : section.FrameAt(static_cast<float>(i) / kRoadDebugCentreSteps, 0.0f);
        PhysicsDebugVertex(batch, p.x, p.y, p.z);
    }
    return batch.End() >= 0;
}

}  // namespace

uint32_t PhysicsDebugRoadColour(const RoadPhantom* phantom) {
    if (phantom && !phantom->overlaps.empty()) {
        return kRoadDebugOccupiedColour;
    }
    return phantom && phantom->inWorld ? kRoadDebugInWorldColour : kRoadDebugOutColour;
}

int32_t PhysicsDebugRoadSections(qvRenderBatch& batch, const std::vector<RoadSection>& sections,
                                 const RoadPhantomManager& phantoms) {
    int32_t drawn = 0;
    for (const RoadSection& section : sections) {
        const int32_t slot = phantoms.FindPhantomByKey(section.Id());
        // A failed lookup leaves null, which gets the out-of-world colour.
        const RoadPhantom* phantom =
            slot >= 0 && slot < static_cast<int32_t>(phantoms.phantoms.size()) ? phantoms.phantoms[slot] : nullptr;
        PhysicsDebugSetColourWord(batch, PhysicsDebugRoadColour(phantom));
        if (!Strip(batch, kRoadDebugCentreSteps + 1, section, 0.0f, false)) {
            // A section cut short is not counted, though its finished strips remain in the batch.
            return drawn;
        }
        for (float t : kRoadDebugCrossAt) {
            if (!Strip(batch, static_cast<int32_t>(section.Count()), section, t, true)) {
                return drawn;
            }
        }
        ++drawn;
    }
    return drawn;
}
