// Where a car stands on the road network, as the road code localised it.

#include "cars/CarState.h"
#include "world/CRoadPos.h"
#include "world/RoadNetwork.h"

bool CarState::IsOnTallRoadProfile() const {
    if ((localisation.flags & kCarLocalisationCodeMask) != kCarLocalisationOnRoad) {
        return false;
    }
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph != nullptr ? graph->GetRoad(localisation.road) : nullptr;
    CRoadData* data = road != nullptr ? road->GetData() : nullptr;
    if (data == nullptr) {
        return false;
    }
    CRoadPos position(road, 0, 0, 1, 0.0f);
    CRoad::UToSegmentPos(data, localisation.along[0], &position);
    const CRoadProfile* profile = position.GetProfile();
    return profile != nullptr && profile->IsTall();
}
