// The running game's peer-to-peer service: while the game runs its transport is open and the id bank
// names every message of the service's name table; once the game has ended the names are gone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvStore/qvStoreBank.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace runningpeertopeer {

// The names of the table that the id bank does not hold under their own id and name.
std::vector<std::string> MissingNames() {
    std::vector<std::string> missing;
    for (const qvNetText* text : kP2PNameTable) {
        const qvStoreBankEntry* entry = qvStoreBank::Find(text->id);
        if (entry == nullptr || std::string(entry->name) != text->name) {
            missing.emplace_back(text->name);
        }
    }
    return missing;
}

class PeerToPeerWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Peer-to-peer service"; }

    void Update(float, float) override {
        if (seen) {
            return;
        }
        seen = true;
        port = GetP2PGameService().GetPort();
        missingWhileRunning = MissingNames();
        GameModeSetQuitRequested(true);
    }
    void AfterRun() override {
        for (const qvNetText* text : kP2PNameTable) {
            leftAfterRun += qvStoreBank::Find(text->id) != nullptr ? 1 : 0;
        }
    }

    bool seen = false;
    uint16_t port = 0;
    std::vector<std::string> missingWhileRunning;
    int leftAfterRun = 0;
};

const int32_t kPeerToPeer = SampleFreeRideRun().Join<PeerToPeerWatcher>();

using RunningPeerToPeerTest = SampleGameFixture;

TEST_F(RunningPeerToPeerTest, TheIdBankNamesTheServicesMessagesWhileTheGameRuns) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PeerToPeerWatcher& s = run.Seen<PeerToPeerWatcher>(kPeerToPeer);
    ASSERT_TRUE(s.seen);
    EXPECT_NE(s.port, 0) << "the transport is open";
    std::string missing;
    for (const std::string& name : s.missingWhileRunning) {
        missing += name + " ";
    }
    EXPECT_TRUE(s.missingWhileRunning.empty()) << "missing: " << missing;
    EXPECT_EQ(s.leftAfterRun, 0) << "the service's Stop removes its names";
}

}  // namespace runningpeertopeer
