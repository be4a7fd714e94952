// The level bank's announcements to the road network's owner.

#include "world/RoadNetworkSeam.h"

#include "data/GSBankFile.h"

namespace {

CRoadNetworkOwner* g_owner = nullptr;
GSBankFile* g_levelBank = nullptr;

}  // namespace

void RoadNetworkSetOwner(CRoadNetworkOwner* owner) { g_owner = owner; }

CRoadNetworkOwner* RoadNetworkGetOwner() { return g_owner; }

void RoadNetworkLevelBankOpened(GSBankFile* levelBank) {
    // Stored before the tests, so a bank announced with no owner registered can still be fetched
    // later through RoadNetworkGetLevelBank.
    g_levelBank = levelBank;
    if (g_owner && levelBank && levelBank->IsOpen()) {
        g_owner->OnLevelBankOpened(*levelBank);
    }
}

void RoadNetworkLevelUnload() {
    if (g_owner) {
        g_owner->OnLevelUnload();
    }
    // Cleared after the callback, so the owner can still ask for the bank while it handles
    // OnLevelUnload.
    g_levelBank = nullptr;
}

GSBankFile* RoadNetworkGetLevelBank() { return g_levelBank && g_levelBank->IsOpen() ? g_levelBank : nullptr; }
