// The game's database login against the local server's user database over real loopback UDP: the
// online service sends the login, the answer fetches the driver data by a net buffer of kind 5, and
// the player's garage reads it with the account's car; a wrong password ends the login offline; the
// sample's accounts file reads.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "localserver/LocalServer.h"
#include "localserver/UserDatabaseResponder.h"
#include "net/NetUdp.h"
#include "online/CActionListDatabase.h"
#include "online/CLobbyNetworkService.h"
#include "online/GServiceOnline.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "player/PlayerDriverData.h"
#include "qvSys/qvSysTime.h"

namespace userdatabase {

struct Taken {
    uint32_t userId = 0;
    std::string name;
    int32_t kind = -1;
    int32_t firstVehicle = -1;
    int usedPlaces = 0;
    std::vector<bool> online;
};
Taken g_taken;

class UserDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetUdpSelectBackend(kNetUdpBackendPosix);
        CActionListDatabase::Reset();
        g_taken = Taken{};
        CDatabasePlayerHooks hooks;
        hooks.setOnline = [](bool value) { g_taken.online.push_back(value); };
        hooks.takeDriverData = [](qvStore& store, uint32_t userId, const char* name, uint32_t, int64_t, int32_t kind) {
            auto garage = std::make_unique<CPlayerGarage>();
            if (!ReadDriverGarage(store, *garage)) {
                return false;
            }
            g_taken.userId = userId;
            g_taken.name = name;
            g_taken.kind = kind;
            g_taken.firstVehicle = garage->places[0].slot.GetVehicle();
            g_taken.usedPlaces = garage->usedCount;
            return true;
        };
        CActionListDatabase::hooks = hooks;

        // A port the system calls free for the user database.
        const NetSocket probe = NetUdpListenOn(kNetLoopback, 0);
        port = NetUdpLocalPort(probe);
        NetUdpClose(probe);
        ASSERT_NE(port, 0);
        database = std::make_unique<UserDatabaseResponder>(port);
        LocalAccount account;
        account.name = "driver";
        account.password = "marovane";
        account.userId = 1001;
        account.house = "EPH_L3A_F";
        account.vehicles = {223};
        database->AddAccount(account);
        server = std::make_unique<LocalServer>(kNetLoopback, nullptr);
        ASSERT_TRUE(server->Register(database.get()));
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override {
        online.Term();
        server.reset();
        database.reset();
        CActionListDatabase::Reset();
        CActionListDatabase::hooks = CDatabasePlayerHooks{};
        GetP2PGameService().Reset();
        GetP2PServiceHooks() = CP2PServiceHooks{};
    }
    // Frames of the game and passes of the server until the login ends (at most 10 s).
    void RunLogin(const char* password) {
        online.SetServer("127.0.0.1", port);
        online.SetLogin("driver", password);
        ASSERT_TRUE(online.Init(nullptr));
        ASSERT_TRUE(online.ConnectToGameServer(0));
        EXPECT_EQ(online.loginState, 4u);
        const uint32_t deadline = qvSysTickCount() + 10000;
        while (!CActionListDatabase::loginFinished && static_cast<int32_t>(qvSysTickCount() - deadline) < 0) {
            online.Update(0.016f, 0.0f);
            server->Poll();
            qvSysSleep(1);
        }
    }
    uint16_t port = 0;
    std::unique_ptr<UserDatabaseResponder> database;
    std::unique_ptr<LocalServer> server;
    GServiceOnline online;
};

TEST_F(UserDatabaseTest, TheLoginReceivesTheAccountsGarage) {
    RunLogin("marovane");
    ASSERT_TRUE(CActionListDatabase::loginFinished);
    EXPECT_TRUE(CActionListDatabase::loginDataReceived);
    EXPECT_EQ(database->Logins(), 1);
    EXPECT_EQ(g_taken.userId, 1001u);
    EXPECT_EQ(g_taken.name, "driver");
    EXPECT_EQ(g_taken.kind, kGarageTransferLogin);
    EXPECT_EQ(g_taken.firstVehicle, 223);
    EXPECT_EQ(g_taken.usedPlaces, 1);
    EXPECT_EQ(CActionListDatabase::userId, 1001u);
    EXPECT_NE(CActionListDatabase::serverTimeSeconds, 0u);
    EXPECT_TRUE(g_taken.online.empty());
    EXPECT_FALSE(online.ConnectToGameServer(0)) << "one login at a time";
}

TEST_F(UserDatabaseTest, AWrongPasswordEndsTheLoginOffline) {
    RunLogin("guess");
    ASSERT_TRUE(CActionListDatabase::loginFinished);
    EXPECT_FALSE(CActionListDatabase::loginDataReceived);
    EXPECT_EQ(database->Logins(), 0);
    EXPECT_EQ(g_taken.online, std::vector<bool>{false});
    EXPECT_EQ(g_taken.kind, -1) << "no driver data";
}

TEST(LocalServerAccounts, TheSampleAccountsRead) {
    UserDatabaseResponder database;
    ASSERT_TRUE(database.LoadAccounts(MRV_SAMPLE_SOURCES "/localserver/accounts.txt"));
    const LocalAccount* driver = database.FindAccount(1001);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->name, "driver");
    EXPECT_EQ(driver->vehicles, std::vector<int32_t>{223});
    EXPECT_NE(database.FindAccount(1002), nullptr);
    EXPECT_EQ(database.FindAccount(1003), nullptr);
    EXPECT_FALSE(database.LoadAccounts("/nonexistent/accounts.txt"));
}

}  // namespace userdatabase
