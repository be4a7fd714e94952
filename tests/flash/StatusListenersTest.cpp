// The player's status on a screen's movie: renting and the current car, and the four listeners that
// keep money, the online state, renting and the current car written as the player's values change.

#include <string>

#include "../qvFlash/FlashTestHost.h"
#include "flash/FlashFormatters.h"
#include "flash/FlashStatusListeners.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"

namespace {

class StatusListeners : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        movie = Load(std::string(kMovieHead) + "frame\n");
        ASSERT_NE(movie, nullptr);
        ResetPlayer();
        ResetNumberLanguage();  // "us" without a configuration
    }
    void TearDown() override {
        ResetPlayer();
        GetPlayerDataService().online = false;
        ResetNumberLanguage();
        FlashTest::TearDown();
    }
    static void ResetPlayer() {
        CPlayerData& player = *GetPlayerDataService().GetPlayer();
        player.GetPlayerRecord()->Reset();
        player.GetGarage()->Reset(true);
    }
    static CPlayerGarage& Garage() { return *GetPlayerDataService().GetPlayer()->GetGarage(); }
    static CPlayerRecord& Record() { return *GetPlayerDataService().GetPlayer()->GetPlayerRecord(); }
    // A car in the place, counted as used.
    static void PutCar(int32_t place, uint8_t state) {
        CPlayerCarSlot& slot = Garage().places[place].slot;
        slot.SetCar(501, place + 1, -1, -1, -1);
        slot.SetState(state);
        Garage().RecountUsed();
    }

    qvFlashHandle movie = nullptr;
};

TEST_F(StatusListeners, RentingIsTheSpecialPlaceHoldingACarInTheRentingState) {
    const struct {
        uint8_t state;
        const char* renting;
    } cases[] = {{kCarSlotMission, "1"}, {kCarSlotTrial, "0"}, {kCarSlotOwned, "0"}, {kCarSlotFree, "0"}};
    for (const auto& c : cases) {
        ResetPlayer();
        if (c.state != kCarSlotFree) {
            PutCar(kGarageSpecialPlace, c.state);
        }
        UpdateRentingVar(movie);
        EXPECT_EQ(Var(movie, "/:state_Renting"), c.renting) << int(c.state);
        EXPECT_EQ(IsPlayerRenting(), c.renting[0] == '1');
    }
}

TEST_F(StatusListeners, PlayerCarTextsFollowTheCurrentPlace) {
    // No car and not renting: the car's name is emptied, the rest stays.
    qvFlashSetVariableString(movie, "/:player_car", "old");
    qvFlashSetVariableString(movie, "/:player_group", "old group");
    UpdatePlayerCarVars(movie);
    EXPECT_EQ(Var(movie, "/:player_car"), "");
    EXPECT_EQ(Var(movie, "/:player_group"), "old group");

    // A car owned but the current place free: nothing is written.
    PutCar(3, kCarSlotOwned);
    Record().SetCurrentCar(5);
    qvFlashSetVariableString(movie, "/:player_car", "old");
    UpdatePlayerCarVars(movie);
    EXPECT_EQ(Var(movie, "/:player_car"), "old");
    EXPECT_EQ(Var(movie, "/:player_cur_upgrade"), "<none>");

    // The current place used: its car's texts (a car the database does not list has none) and upgrade.
    Record().SetCurrentCar(3);
    UpdatePlayerCarVars(movie);
    EXPECT_EQ(Var(movie, "/:player_car"), "");
    EXPECT_EQ(Var(movie, "/:player_group"), "");
    EXPECT_EQ(Var(movie, "/:player_cur_upgrade"), "0");

    // Renting with no car of one's own: the rented car in the special place is the current one.
    ResetPlayer();
    PutCar(kGarageSpecialPlace, kCarSlotMission);  // not one of the player's own places
    ASSERT_EQ(Garage().CountCars(kGarageNoHouse), 0);
    Record().SetCurrentCar(kGarageSpecialPlace);
    qvFlashSetVariableString(movie, "/:player_car", "old");
    qvFlashSetVariableString(movie, "/:player_cur_upgrade", "old");
    UpdatePlayerCarVars(movie);
    EXPECT_EQ(Var(movie, "/:player_car"), "");
    EXPECT_EQ(Var(movie, "/:player_cur_upgrade"), "0");
}

TEST_F(StatusListeners, AttachedListenersWriteAtOnceAndOnEveryChangeUntilDetached) {
    Record().playerId = 7;  // a record with a value tells newcomers at once
    Record().SetMoney(1234567);
    const int32_t recordListeners = [] {
        int32_t n = 0;
        for (CListener* l : Record().listeners) {
            n += l != nullptr;
        }
        return n;
    }();
    {
        FlashStatusListeners status;
        status.Attach(movie);
        EXPECT_EQ(status.Movie(), movie);
        EXPECT_EQ(Var(movie, "/:money"), "1,234,567");
        EXPECT_EQ(Var(movie, "/:coupon"), "0");
        EXPECT_EQ(Var(movie, "/:state_Renting"), "0");
        EXPECT_EQ(Var(movie, "/:player_car"), "");

        Record().SetMoney(5);
        Record().SetCoupons(3);
        EXPECT_EQ(Var(movie, "/:money"), "5");
        EXPECT_EQ(Var(movie, "/:coupon"), "3");
        StatusSources sources;  // the online state as the running game reads it
        sources.isOnline = [] { return GetPlayerDataService().online; };
        SetStatusSources(sources);
        GetPlayerDataService().SetOnline(true);
        EXPECT_EQ(Var(movie, "/:state_Online"), "1");
        EXPECT_EQ(Var(movie, "/:state_FamilySettings"), "1");

        // Attached to another movie, the first hears no more.
        qvFlashHandle other = Load(std::string(kMovieHead) + "frame\n");
        status.Attach(other);
        Record().SetMoney(6000);
        EXPECT_EQ(Var(movie, "/:money"), "5");
        EXPECT_EQ(Var(other, "/:money"), "6,000");

        status.Detach();
        EXPECT_EQ(status.Movie(), nullptr);
        Record().SetMoney(9);
        EXPECT_EQ(Var(other, "/:money"), "6,000");
        status.Attach(movie);
    }
    // Gone with its screen: the record keeps only the listeners it had.
    int32_t after = 0;
    for (CListener* l : Record().listeners) {
        after += l != nullptr;
    }
    EXPECT_EQ(after, recordListeners);
    GetPlayerDataService().SetOnline(false);
    SetStatusSources(StatusSources());
}

// Three screens' status listeners at once (the world's screen, the map over it, a scene's screen) put ten
// listeners on the player record with the statistics: every screen's money and coupons follow it, and
// the record keeps only its own once they go.
TEST_F(StatusListeners, EveryScreensMoneyFollowsWithManyScreensAttached) {
    Record().playerId = 7;
    const int32_t before = Record().CountListeners();
    {
        FlashStatusListeners screens[3];
        qvFlashHandle movies[3] = {movie, Load(std::string(kMovieHead) + "frame\n"),
                                   Load(std::string(kMovieHead) + "frame\n")};
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_NE(movies[i], nullptr);
            screens[i].Attach(movies[i]);
        }
        EXPECT_EQ(Record().CountListeners(), before + 9);
        Record().SetMoney(1234567);
        Record().SetCoupons(12);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Var(movies[i], "/:money"), "1,234,567");
            EXPECT_EQ(Var(movies[i], "/:coupon"), "12");
        }
        // The map closes; the world's screen and the scene's still follow.
        screens[1].Detach();
        Record().SetMoney(42);
        EXPECT_EQ(Var(movies[0], "/:money"), "42");
        EXPECT_EQ(Var(movies[1], "/:money"), "1,234,567");
        EXPECT_EQ(Var(movies[2], "/:money"), "42");
    }
    EXPECT_EQ(Record().CountListeners(), before);
}

}  // namespace
