// The online road of the running game, in one start: the game script that scripts/play --local-server
// gives the game names the local server, whose responders run in the test over real loopback UDP. LOGIN
// logs in with the sample's account, receives its garage, binds the services by discovery and downloads
// the net configuration, then free ride follows, where the user map hears the player; the end runs the
// online service's Term.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "app/GGameApplication.h"
#include "flash/Flash.h"
#include "flash/GMLoginPC.h"
#include "frame/GApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "localserver/CheckResponder.h"
#include "localserver/DirectoryResponder.h"
#include "localserver/FileResponder.h"
#include "localserver/LocalServer.h"
#include "localserver/LogResponder.h"
#include "localserver/RankingResponder.h"
#include "localserver/StatsResponder.h"
#include "localserver/UserDatabaseResponder.h"
#include "localserver/UserMapResponder.h"
#include "net/NetUdp.h"
#include "online/CActionListDatabase.h"
#include "online/DiscoveryTexts.h"
#include "online/GServiceOnline.h"
#include "p2p/NETCONFIG.h"
#include "player/GServicePlayerData.h"
#include "qvNet/qvNetResourceTexts.h"

#include "RunningGameFixture.h"

namespace onlinelogin {

constexpr uint32_t kServedUserMapPeriodMs = 300;  // the served net configuration's USERMAP_REFRESH_DT
constexpr int32_t kAccountCar = 223;              // the sample account's car
constexpr int32_t kGameFramesAtMost = 3000;       // in free ride, before the player gives up waiting

uint16_t FreePort() {
    const NetSocket probe = NetUdpListenOn(kNetLoopback, 0);
    const uint16_t free = NetUdpLocalPort(probe);
    NetUdpClose(probe);
    return free;
}

// The local server of the test: the responders the online road reaches, on free ports of the loopback.
struct TestServer {
    explicit TestServer(const std::string& files)
        : database(FreePort()), log(FreePort(), nullptr), directory(kNetLoopback, FreePort()),
          fileService(files.c_str(), FreePort()), userMap(FreePort(), nullptr), check(FreePort()), stats(FreePort()),
          ranking(FreePort(), nullptr), server(kNetLoopback, nullptr) {}
    bool Start() {
        if (!database.LoadAccounts(MRV_LOCAL_SERVER_SAMPLE "/accounts.txt")) {
            return false;
        }
        directory.Serve(kCoreRLog.id, log.GetPort());
        directory.Serve(kDbRLoginPc.id, database.GetPort());
        directory.Serve(kResourceROpenFile.id, fileService.GetPort());
        directory.Serve(kCoreEUpdateUser.id, userMap.GetPort());
        directory.Serve(kCheckRCheckString.id, check.GetPort());
        directory.Serve(kStatsRGetServerTime.id, stats.GetPort());
        directory.Serve(kRankingRReadGlobalRank.id, ranking.GetPort());
        LocalResponder* const all[] = {&database, &log, &directory, &fileService, &userMap, &check, &stats, &ranking};
        for (LocalResponder* responder : all) {
            if (!server.Register(responder)) {
                return false;
            }
        }
        return server.Start();
    }
    UserDatabaseResponder database;
    LogResponder log;
    DirectoryResponder directory;
    FileResponder fileService;
    UserMapResponder userMap;
    CheckResponder check;
    StatsResponder stats;
    RankingResponder ranking;
    LocalServer server;
};

// A player who leaves the login for free ride as its movie's button does ("gofr") and drives until the
// user map has heard it twice; the server answers on the game's frames.
class OnlinePlayer : public GService {
public:
    explicit OnlinePlayer(TestServer& server) : server(server) {}
    const char* GetName() override { return "Test : Online player"; }
    void Update(float, float) override {
        server.server.Poll();
        GServiceOnline& online = GetOnlineService();
        if (GMLoginPC* login = GMLoginPC::GetCurrent()) {
            if (login->State == LOGIN_STATE_REQUEST && !requested) {
                requested = true;
                // The directory of this server: "-orb" would name its host on port 9000.
                online.SetORB("127.0.0.1", server.directory.GetPort());
                online.requests.Reset(online.endpoints.orbHost, online.endpoints.orbPort);
                Flash screen;
                screen.OnCommand("gofr", nullptr);
            }
            return;
        }
        if (!requested || ended) {
            return;
        }
        if (++gameFrames == 1) {
            loginFinished = CActionListDatabase::loginFinished;
            loginDataReceived = CActionListDatabase::loginDataReceived;
            playerOnline = GetPlayerDataService().online;
            if (const CPlayerData* player = GetPlayerDataService().GetPlayer()) {
                const CPlayerGarage& garage = *const_cast<CPlayerData*>(player)->GetGarage();
                garageCars = garage.usedCount;
                firstCar = garage.places[0].slot.GetVehicle();
            }
        }
        netConfigLoaded = online.requests.netConfigLoaded;
        userMapPeriod = GetNetConfig().Int(USERMAP_REFRESH_DT);
        if (server.userMap.updates.size() >= 2 || gameFrames >= kGameFramesAtMost) {
            ended = true;
            GameModeSetQuitRequested(true);
        }
    }

    TestServer& server;
    bool requested = false;
    bool ended = false;
    int32_t gameFrames = 0;
    bool loginFinished = false;
    bool loginDataReceived = false;
    bool playerOnline = false;
    int32_t garageCars = -1;
    int32_t firstCar = -1;
    bool netConfigLoaded = false;
    uint32_t userMapPeriod = 0;
};

class OnlineGame : public GGameApplication {
public:
    OnlineGame(TestServer& server, int32_t wordCount, char** words)
        : GGameApplication(Desc(wordCount, words)), player(server) {
        forcedModeId = GAME_MODE_LOGIN;
    }
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&player); }
    static GApplicationDesc Desc(int32_t wordCount, char** words) {
        GApplicationDesc desc;
        desc.wordCount = wordCount;
        desc.words = words;
        return desc;
    }
    OnlinePlayer player;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, from.size(), to);
    return true;
}

using RunningOnlineLoginTest = SampleGameFixture;

TEST_F(RunningOnlineLoginTest, TheLoginGoesOnlineAgainstTheLocalServerAndFreeRideFollows) {
    OwnProfileHome home;
    if (!home.ready) {
        GTEST_SKIP() << "the test's storage is XDG_DATA_HOME's: without it the player's own saves would go";
    }
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "onlinelogin";
    std::filesystem::create_directories(folder / "files", error);
    // The sample's net configuration, its user map period shortened: the served value reaches the game.
    std::string netconfig = ReadWhole(MRV_LOCAL_SERVER_SAMPLE "/files/netconfig.xml");
    ASSERT_TRUE(ReplaceOnce(netconfig, "<USERMAP_REFRESH_DT value=\"10000\"/>",
                            "<USERMAP_REFRESH_DT value=\"" + std::to_string(kServedUserMapPeriodMs) + "\"/>"));
    std::ofstream(folder / "files" / "netconfig.xml", std::ios::binary) << netconfig;
    TestServer server((folder / "files").string());
    ASSERT_TRUE(server.Start());
    // The local server's game script, with this server's user database port.
    std::string script = ReadWhole(MRV_LOCAL_SERVER_SCRIPT);
    ASSERT_TRUE(ReplaceOnce(script, "SERVER \"127.0.0.1\" 4000",
                            "SERVER \"127.0.0.1\" " + std::to_string(server.database.GetPort())));
    const std::string scriptPath = (folder / "LocalServerGame.ini").string();
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::string gameSwitch = "-game";
    std::string scriptWord = scriptPath;
    char* words[] = {gameSwitch.data(), scriptWord.data()};

    CaptureNetLog();
    {
        OnlineGame game(server, 2, words);
        game.Run();
        ASSERT_FALSE(game.StartFailed());
        const OnlinePlayer& seen = game.player;
        ASSERT_TRUE(seen.requested) << "the login never reached its request state";
        ASSERT_GE(seen.gameFrames, 1) << "free ride never followed";
        EXPECT_TRUE(seen.loginFinished);
        EXPECT_TRUE(seen.loginDataReceived);
        EXPECT_TRUE(seen.playerOnline) << "the player's online flag";
        EXPECT_EQ(server.database.Logins(), 1);
        EXPECT_EQ(seen.garageCars, 1) << "the account's garage replaced the career's";
        EXPECT_EQ(seen.firstCar, kAccountCar);
        EXPECT_TRUE(seen.netConfigLoaded);
        EXPECT_EQ(NetLogged("**NetConfig Downloaded**"), 1);
        EXPECT_EQ(seen.userMapPeriod, kServedUserMapPeriodMs) << "the served value reaches the net configuration";
        EXPECT_GE(server.userMap.updates.size(), 2u) << "the user map hears the player in free ride";
        if (!server.userMap.updates.empty()) {
            EXPECT_EQ(server.userMap.updates[0].userId, 1001u);
            EXPECT_EQ(server.userMap.updates.back().carType, kAccountCar) << "the player drives the account's car";
        }
        EXPECT_GE(server.directory.Discoveries(), 1);
        const std::vector<std::string>& texts = server.log.texts;
        EXPECT_NE(std::find(texts.begin(), texts.end(), "===> Starting application : GetRPCHandlersEx() Complete"),
                  texts.end());
        for (const char* bound : {"USERDATABASE", "USERMAP", "PTS_STORAGE", "STATS_SERVER", "RANKING_SERVER",
                                  "CHECK_SERVER", "SAVEGAME_SERVER"}) {
            EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("===>  ") + bound + " NOT AVAILABLE"), 0)
                << bound;
        }
    }
    EXPECT_EQ(NetLogged("===============Dumping MutexList"), 2) << "the end runs the online service's Term";
    SetLogHook(nullptr);
    // What the run left in the online service and the net configuration goes for the next tests.
    GServiceOnline& online = GetOnlineService();
    online.endpoints.orbHost[0] = '\0';
    online.endpoints.orbPort = 0;
    online.ClearLoginState();
    GetNetConfig().Reset();
    std::filesystem::remove_all(folder, error);
}

}  // namespace onlinelogin
