/*
 * Holds one pointer per renderer, null until published. Publishing overwrites the old pointer
 * without freeing it, so null has to be published before a renderer is destroyed.
 */
#include "effects/WorldRenderers.h"

namespace {

RoadNetworkRenderer* g_roadNetwork = nullptr;
WaterRenderer* g_water = nullptr;
ShadowRenderer* g_shadow = nullptr;

}  // namespace

RoadNetworkRenderer* GetRoadNetworkRenderer() { return g_roadNetwork; }
void PublishRoadNetworkRenderer(RoadNetworkRenderer* renderer) { g_roadNetwork = renderer; }
WaterRenderer* GetWaterRenderer() { return g_water; }
void PublishWaterRenderer(WaterRenderer* renderer) { g_water = renderer; }
ShadowRenderer* GetShadowRenderer() { return g_shadow; }
void PublishShadowRenderer(ShadowRenderer* renderer) { g_shadow = renderer; }
