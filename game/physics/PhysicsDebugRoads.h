#pragma once
// The road sections of the road phantoms as wireframes: each section's centre line and its cross
// sections over the lateral positions at the curve parameters of its sample points and at its ends,
// coloured by the section's state (a body inside, in the world, out of it).

#include <cstdint>
#include <vector>

class qvRenderBatch;
class RoadPhantomManager;
class RoadSection;
struct RoadPhantom;

constexpr int32_t kRoadDebugCentreSteps = 16;
constexpr int32_t kRoadDebugCrossCount = 5;
constexpr float kRoadDebugCrossAt[kRoadDebugCrossCount] = {0.0f, 0.2f, 0.4f, 0.6f, 1.0f};
constexpr uint32_t kRoadDebugOccupiedColour = 0xff7f0000;  // a body inside
constexpr uint32_t kRoadDebugInWorldColour = 0xff007f00;
constexpr uint32_t kRoadDebugOutColour = 0xff3f3f3f;

// The colour of a section by its phantom (none: out of the world).
uint32_t PhysicsDebugRoadColour(const RoadPhantom* phantom);
// Every section, coloured by its phantom in the manager; the number of sections drawn (stops when the
// batch is full).
int32_t PhysicsDebugRoadSections(qvRenderBatch& batch, const std::vector<RoadSection>& sections,
                                 const RoadPhantomManager& phantoms);
