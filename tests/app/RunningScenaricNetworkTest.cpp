// The peer-to-peer session's lobby events reach "Service : Scenaric" in the running game, through the
// hooks the game installs: a remote player's ready flag lands on his slot, his car change is checked
// against the sample database (the player's own car) before his slot takes it, and a slot event naming
// the local player shows its popup. The events go in as messages of the session, from the remote player's address.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GameMode.h"
#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvStore/qvStore.h"
#include "scenaric/GServiceScenaric.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace runningscenaricnetwork {

// The two slots must differ: the popup check sends the same event naming first the remote slot,
// then the local one, and expects only the second to show anything.
constexpr int32_t kLocalSlot = 0;
constexpr int32_t kRemoteSlot = 3;
const qvNetClient kRemoteAddress(0x7F000001u, 9713);
constexpr int32_t kWaitFramesAtMost = 600;  // for the player's car, whose database car is announced
// Must name no car of the sample database, or the second car change would be accepted.
constexpr uint32_t kUnknownCar = 77777;
constexpr uint8_t kNoColour = 0xFF;

// A lobby event as the session receives it: sender's slot, event, five words, two 64-bit values, an int.
struct LobbyEvent {
    uint16_t sender = kRemoteSlot;
    uint16_t event = 0;
    uint32_t words[5] = {};
    uint64_t text = 0;
    uint64_t more = 0;
    int32_t level = 0;
};

// The fields are pushed in the order LobbyEvent declares them, and begin_read turns the finished
// message round for reading. The session's handler is called directly rather than through a
// socket, so callers read the slot or the popup as soon as this returns.
void Deliver(const LobbyEvent& e) {
    qvStoreDatagram m;
    m.begin_write(kP2PDeclareEvent.id);
    m.push_ushort(e.sender);
    m.push_ushort(e.event);
    for (uint32_t word : e.words) {
        m.push_uint(word);
    }
    m.push_ulonglong(e.text);
    m.push_ulonglong(e.more);
    m.push_int(e.level);
    m.end();
    m.begin_read();
    GetP2PGameService().OnIncomingAction(nullptr, kRemoteAddress, m, 0, 0);
}

// The low byte of words[1] holds the first colour: colour 0 gives 0xFFFF00, and kNoColour gives
// 0xFFFFFF. The text is packed with its first character in the lowest byte, 0x53 being 'S'. The
// level is expected back as the slot's upgrade.
LobbyEvent CarChange(uint32_t car, uint8_t colour) {
    LobbyEvent e;
    e.event = kScenaricNetCarChanged;
    e.words[0] = car;
    e.words[1] = colour | 0xFFFF00u;  // the second and third colours: none
    e.text = 0x00000000004B4C53ull;    // "SLK"
    e.level = 2;
    return e;
}

// Does all its work in a single Update, once the player's car is known, and copies each result
// into a field, since the session is reset before the test body looks at them.
class ScenaricNetworkWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Scenaric network events"; }

    void Update(float, float) override {
        if (seen) {
            return;
        }
        const CarState* player = GetCarStateService().GetPlayerCarState();
        // The counter only advances while the car is missing. The 600th such frame falls through
        // with sampleCar possibly -1, so a car that never arrives ends in failed expectations, not
        // an endless run.
        if ((player == nullptr || player->carId < 0) && ++frames < kWaitFramesAtMost) {
            return;
        }
        seen = true;
        sampleCar = player != nullptr ? player->carId : -1;
        CP2PGameService& session = GetP2PGameService();
        // Both slots have to be set up before the first event; the remote one is bound to the same
        // address that Deliver passes as the sender.
        session.InstallPlayer(kLocalSlot, true);
        session.ActivateSlot(kRemoteSlot, kRemoteAddress, false);
        CP2PPlayer& remote = *session.GetSlot(kRemoteSlot);

        LobbyEvent ready;
        ready.event = kScenaricNetPlayerReady;
        ready.words[0] = 1;
        Deliver(ready);
        remoteReady = remote.IsReady();

        // Colours count from 0, so the count itself is the first index past the end: with 4
        // colours, 0 to 3 exist and 4 must be refused. The count has to stay below 255, where the
        // cast value would equal kNoColour.
        sampleColours = GetDatabaseService().CountCarColors(sampleCar);
        const struct {
            uint32_t car;
            uint8_t colour;
        } changes[] = {{static_cast<uint32_t>(sampleCar), 0},
                       {kUnknownCar, 0},
                       {static_cast<uint32_t>(sampleCar), static_cast<uint8_t>(sampleColours)},
                       {static_cast<uint32_t>(sampleCar), kNoColour}};
        for (const auto& change : changes) {
            // Each change starts from values that an accepted one overwrites, so a refused change
            // shows as -1, 5 and kP2PCarNone. The upgrade and group name are not reset, which is
            // why the test compares them only for accepted changes.
            remote.dbCarId = -1;
            remote.color = 5;
            remote.carInstallState = kP2PCarNone;
            Deliver(CarChange(change.car, change.colour));
            cars.push_back({remote.dbCarId, remote.color, remote.carInstallState, remote.upgrade, remote.groupName});
        }

        // Kept here and put back after the popup is closed, so that the events leave the mode's
        // input as it was for the rest of the shared run.
        GameMode* mode = GetCurrentGameMode();
        const bool inputFlag = mode != nullptr && mode->inputFlag;
        FlashPopup& popup = GetFlashService().popup;
        popup.textId = 0;
        LobbyEvent kick;
        kick.event = kScenaricNetPlayerSlot;
        // The remote slot goes first: after the local one, the text id would already be set and
        // could not show that nothing happened.
        kick.words[0] = kRemoteSlot;  // not the local player: no popup
        Deliver(kick);
        remotePopup = popup.textId;
        kick.words[0] = kLocalSlot;
        Deliver(kick);
        localPopup = popup.textId;
        if (popup.state != kPopupNone) {
            popup.ClosePopup();
        }
        if (mode != nullptr) {
            mode->inputFlag = inputFlag;
        }
        session.ResetSession();
        GameModeSetQuitRequested(true);
    }

    // A copy of the remote slot after one change, needed because the next change reuses the same
    // slot.
    struct Car {
        int carId;
        int colour;
        int installState;
        uint8_t upgrade;
        std::string code;
    };
    bool seen = false;
    int32_t frames = 0;
    int32_t sampleCar = -1;
    bool remoteReady = false;
    int32_t sampleColours = 0;
    std::vector<Car> cars;
    // Both popup fields start at values the test rejects, so neither check can pass unless Update
    // has filled them.
    uint64_t remotePopup = 1;
    uint64_t localPopup = 0;
};

// Joined during static initialisation, so the watcher is part of the shared run before a test
// starts it; the value finds it again in Seen.
const int32_t kScenaricNetwork = SampleFreeRideRun().Join<ScenaricNetworkWatcher>();

using RunningScenaricNetworkTest = SampleGameFixture;

TEST_F(RunningScenaricNetworkTest, LobbyEventsReachTheScenaricServiceThroughTheInstalledHooks) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const ScenaricNetworkWatcher& s = run.Seen<ScenaricNetworkWatcher>(kScenaricNetwork);
    ASSERT_TRUE(s.seen);
    EXPECT_TRUE(s.remoteReady) << "the ready flag lands on the sender's slot";
    ASSERT_GT(s.sampleColours, 0) << "the player's car " << s.sampleCar << " has colours in the sample database";
    // Checked first because the loop indexes the expected rows by position; they follow the order
    // of the changes in Update.
    ASSERT_EQ(s.cars.size(), 4u);
    const struct {
        const char* what;
        bool replaced;
        int colour;
    } expected[] = {{"a colour of the car", true, 0},
                    {"an unknown car", false, 5},
                    {"a colour beyond the car's", false, 5},
                    {"no colour", true, -1}};
    for (size_t i = 0; i < s.cars.size(); ++i) {
        SCOPED_TRACE(expected[i].what);
        const ScenaricNetworkWatcher::Car& car = s.cars[i];
        EXPECT_EQ(car.carId, expected[i].replaced ? s.sampleCar : -1);
        EXPECT_EQ(car.colour, expected[i].colour);
        EXPECT_EQ(car.installState, expected[i].replaced ? kP2PCarLoading : kP2PCarNone) << "installed again";
        if (expected[i].replaced) {
            EXPECT_EQ(car.upgrade, 2);
            EXPECT_EQ(car.code, "SLK");
        }
    }
    EXPECT_EQ(s.remotePopup, 0u) << "a slot event for another player shows nothing here";
    EXPECT_EQ(s.localPopup, kScenaricPopupPlayerSlot);
}

}  // namespace runningscenaricnetwork
