#pragma once
// Where the world meets the owner of the road network. The network lives in the AI service, which is
// built above the world: the world announces its level bank here when the bank has opened and before
// it releases it, and the owner registers to hear it (and may ask for the open bank later).

class GSBankFile;

class CRoadNetworkOwner {
public:
    virtual ~CRoadNetworkOwner() = default;
    virtual void OnLevelBankOpened(GSBankFile& levelBank) = 0;
    virtual void OnLevelUnload() = 0;
};

void RoadNetworkSetOwner(CRoadNetworkOwner* owner);  // null: nobody listens
CRoadNetworkOwner* RoadNetworkGetOwner();
// The world calls these: after its level bank has opened, and before it releases the level.
void RoadNetworkLevelBankOpened(GSBankFile* levelBank);
void RoadNetworkLevelUnload();
GSBankFile* RoadNetworkGetLevelBank();  // the open level bank the world announced, null when none
