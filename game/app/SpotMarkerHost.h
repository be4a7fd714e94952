#pragma once
// The spot markers of free ride as scenaric spot meshes: their templates are the "SPTM" objects of the
// loaded scenaric banks, and each marker is made in the actor manager of the sector whose spot data
// lists its spot.

#include "world/SpotHooks.h"

class SCSpotMesh;

class SpotMarkerHost : public SpotActorHost {
public:
    int32_t GetTemplateCount() override;
    void GetTemplateKind(int32_t index, uint8_t& type, uint8_t& subType) override;
    bool CreateMarker(Sector* sector, int32_t templateIndex, const SpotMarkerPlacement& placement) override;
    void DestroyMarkers(Sector* sector) override;
    void ApplyFilter(bool (*keep)(const CSpot* spot)) override;
};

// The spot meshes' view of the game: a spot is open while it is available, the player's car is the car
// state service's, the spot handler the current world mode's.
void InstallSpotMeshHooks();

// The "SPTM" template of that index in the loaded banks (slot order, then object order); null past them.
SCSpotMesh* FindSpotMarkerTemplate(int32_t index);
