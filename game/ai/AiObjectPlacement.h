#pragma once
// Where each networked object stands on the road network: on a road (the nearest road whose
// projection falls inside it, within its half-width), in a junction (inside its outline), or off the
// network (near a junction or not); and the comparisons of two objects' road spans.

#include <cstdint>

#include "cars/NetworkedGameObject.h"

class AiRoadObjects;
class GameObjectDico;

constexpr float kAiPlacementJunctionReach = 100.0f;  // a junction's reference point at most this far
constexpr float kAiPlacementJunctionMargin = 3.0f;   // near a junction: within this of its outline
constexpr float kAiPlacementHeightBelow = -1.0f;     // the object at most 1 unit below the road
constexpr int32_t kAiPlacementRoadCandidates = 32;
constexpr int32_t kAiPlacementLocalSteps = 4;  // segments the previous road's search walks from the object's place

// Places the object: on its previous road while its projection stays inside it (unless force), else
// on the nearest road of the road grid's cells around it (a projection inside the outline of the road's
// end junction is not inside the road), else in a junction of those roads within
// 100 units whose outline holds it, else off-road (with the near-junction bit when an outline lies
// within 3 units).
void AiPlaceObjectNearCarStates(AiRoadObjects& index, bool force, NetworkedGameObject& object);
// The dictionary's placement hook, its context the road-object index.
void AiPlaceObjectHook(GameObjectDico& dico, NetworkedGameObject& object, void* index);

// Comparisons of two road spans (localisations). Two spans are on the same road when both are of kind
// 1 and name the same road.
namespace AiRoadSpan {
constexpr float kNoRelation = 1000000.0f;
bool IsMovingAcross(const CarLocalisation& a);  // on a road, V speed below -0.4 or above 0.4
bool IsSameRoad(const CarLocalisation& a, const CarLocalisation& b);
float GapAcross(const CarLocalisation& a, const CarLocalisation& b);
float GapAlong(const CarLocalisation& a, const CarLocalisation& b);
bool OverlapAcross(const CarLocalisation& a, const CarLocalisation& b);
// The U speeds (the along speeds over the road's length) in the same sense, by the two way bits.
bool IsSameMotion(const CarLocalisation& a, const CarLocalisation& b, float roadLength);
bool IsAhead(const CarLocalisation& a, const CarLocalisation& b);  // a ahead of b in b's way
}  // namespace AiRoadSpan
