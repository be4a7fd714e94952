// The user database's answers as the pool hands them back: the login's outcomes, the driver data's
// transfer and its kind, the failed login, the adverts, the driver information, and the sends that
// refuse a user id of -1. No server: each answer is written into a pool action as the transport would.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "online/CActionListDatabase.h"
#include "online/DatabaseTexts.h"
#include "online/DriverIdentity.h"
#include "online/GServiceOnline.h"
#include "p2p/CP2PGameService.h"
#include "qvNet/qvNetBufferBank.h"

namespace databaserequests {

// Everything the database code reports outwards, one list for each route: online and garage
// through the player hooks, answers and failures through the listener. Lists keep the count and
// the order, so a test can ask for exactly one report or for none.
struct Heard {
    std::vector<bool> online;
    std::vector<int32_t> garage;
    std::vector<std::string> answers;
    std::vector<std::string> failures;
};
// At namespace scope because the hook lambdas capture nothing and can reach it only there. It
// outlives a test, so SetUp replaces it with an empty one.
Heard g_heard;

class Listener : public CDatabaseListener {
public:
    void OnAnswer(uint16_t answerId, uint8_t result, int requestId) override {
        // Written as answer id, result and request id with slashes between, so one string
        // comparison checks all three: a delete-car answer with result 1 on an action without a
        // request id ends in "/1/0".
        g_heard.answers.push_back(std::to_string(answerId) + "/" + std::to_string(result) + "/" +
                                  std::to_string(requestId));
    }
    void OnFailure(uint16_t id, int requestId) override {
        g_heard.failures.push_back(std::to_string(id) + "/" + std::to_string(requestId));
    }
};

class DatabaseRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureNetLog();
        // The hooks and the listener are static and are installed after the Reset. The login test
        // resets again for each row and sets only the listener anew, yet still expects online
        // reports, so the hooks have to outlive a Reset.
        CActionListDatabase::Reset();
        g_heard = Heard{};
        CDatabasePlayerHooks hooks;
        hooks.setOnline = [](bool value) { g_heard.online.push_back(value); };
        hooks.notifyGarage = [](int32_t value) { g_heard.garage.push_back(value); };
        CActionListDatabase::hooks = hooks;
        CActionListDatabase::listener = &listener;
    }
    void TearDown() override {
        CActionListDatabase::Reset();
        // This also removes hooks a single test adds, such as takeDriverData, whose lambda would
        // otherwise stay installed after its test.
        CActionListDatabase::hooks = CDatabasePlayerHooks{};
        SetLogHook(nullptr);
    }
    // An answered action carrying the request and the answer, announcing a net buffer when asked.
    static void Answer(CActionItem& item, uint16_t requestId, uint16_t answerId, std::vector<uint8_t> bytes,
                       uint32_t bufferId = 0, uint32_t bufferSize = 0) {
        item.begin_write(requestId);
        item.end();
        item.answer.begin_write(answerId);
        // The bytes go in one by one as given, so the caller decides the wire order and can stop
        // in the middle of a field.
        for (uint8_t b : bytes) {
            item.answer.push_byte(b);
        }
        item.netbufferid = bufferId;
        item.netbuffersize = bufferSize;
        item.target = qvNetClient(0x7F000001u, 4000);
    }
    Listener listener;
};

// The login answer's bytes: result, then the server time and has-data.
std::vector<uint8_t> LoginAnswer(uint8_t result, uint8_t hasData) {
    if (result != 1) {
        return {result};
    }
    // The four time bytes are most significant first: 5F 00 00 10 is read back as 0x5F000010.
    return {1, 0x5F, 0x00, 0x00, 0x10, hasData};
}

TEST_F(DatabaseRequestsTest, TheLoginAnswerEndsTheLoginOrStartsTheDriverDataTransfer) {
    // A refused or unreadable answer reports online as false once; an accepted one reports nothing
    // at this point. The size 3u << 30 is 3221225472 bytes, the number in the expected log line,
    // and when the bank cannot hold it the login ends without its data instead of waiting.
    const struct Case {
        const char* what;
        std::vector<uint8_t> answer;
        uint32_t bufferSize;
        bool finished;
        bool transfer;
        std::vector<bool> online;
        const char* logged;
    } cases[] = {
        {"refused", LoginAnswer(0, 0), 0, true, false, {false}, nullptr},
        {"no data", LoginAnswer(1, 0), 0, true, false, {}, nullptr},
        {"data", LoginAnswer(1, 1), 2000, false, true, {}, nullptr},
        {"data with no room in the bank", LoginAnswer(1, 1), 3u << 30, true, false, {},
         "CRC_A_LOGIN no available buffer bank for size 3221225472"},
        {"cut short", {1, 0x5F}, 0, true, false, {false}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionListDatabase::Reset();
        CActionListDatabase::listener = &listener;
        g_heard = Heard{};
        g_netLog.clear();
        CActionItem item;
        Answer(item, kDbRLoginPc.id, kDbALogin.id, c.answer, c.bufferSize ? 9 : 0, c.bufferSize);
        CActionListDatabase::OnActionComplete(&item);
        EXPECT_EQ(CActionListDatabase::loginFinished, c.finished);
        // False even in the row with data: the answer only starts the transfer, and the flag waits
        // for the transfer's completion.
        EXPECT_FALSE(CActionListDatabase::loginDataReceived);
        const qvNetServiceNetBufferGarage& garage = CActionListDatabase::GetGarageHandler();
        // Compared as a yes or no, so the rows without a transfer also check that the handler is
        // not left fetching.
        EXPECT_EQ(garage.transfer == kNetBufferFetching, c.transfer);
        if (c.transfer) {
            EXPECT_EQ(garage.pendingKind, kGarageTransferLogin);
            EXPECT_EQ(garage.bufferid, 9u);
            EXPECT_EQ(garage.total, c.bufferSize);
            EXPECT_EQ(CActionListDatabase::serverTimeSeconds, 0x5F000010u);
        }
        EXPECT_EQ(g_heard.online, c.online);
        if (c.logged) {
            EXPECT_EQ(NetLogged(c.logged), 1);
        }
        EXPECT_TRUE(g_heard.answers.empty()) << "the login is not reported";
    }
}

TEST_F(DatabaseRequestsTest, TwoGarageAnswersStartTwoTransfersAndTheLastKindStays) {
    CActionItem login;
    Answer(login, kDbRLoginPc.id, kDbALogin.id, LoginAnswer(1, 1), 4, 1500);
    CActionListDatabase::OnActionComplete(&login);
    ASSERT_EQ(CActionListDatabase::GetGarageHandler().pendingKind, kGarageTransferLogin);
    CActionItem deleted;
    Answer(deleted, kDbRDeleteCar.id, kDbADeleteCar.id, {1}, 5, 1800);
    CActionListDatabase::OnActionComplete(&deleted);
    // The handler has room for one pending transfer, so the second answer overwrites the first:
    // buffer 4 of 1500 bytes with kind login becomes buffer 5 of 1800 with kind update. Both
    // fetches were still asked for, as the two log lines show.
    const qvNetServiceNetBufferGarage& garage = CActionListDatabase::GetGarageHandler();
    EXPECT_EQ(garage.pendingKind, kGarageTransferUpdate);
    EXPECT_EQ(garage.bufferid, 5u);
    EXPECT_EQ(garage.total, 1800u);
    EXPECT_EQ(NetLogged("GetNetBuffer to"), 2);
    ASSERT_EQ(g_heard.answers.size(), 1u);
    EXPECT_EQ(g_heard.answers[0], std::to_string(kDbADeleteCar.id) + "/1/0");
}

TEST_F(DatabaseRequestsTest, TheDriverDataEndsTheLoginWithItsIdentityOrWithout) {
    // Static so that the lambda can use it without a capture, and cleared by hand because a static
    // keeps its contents if the test runs again in the same process.
    static std::vector<int32_t> kinds;
    kinds.clear();
    CActionListDatabase::hooks.takeDriverData = [](qvStore& store, uint32_t, const char*, uint32_t, int64_t,
                                                   int32_t kind) {
        kinds.push_back(kind);
        // The marker was written straight after the identity, so reading 0xCAFE here proves that
        // the identity, and no more than it, was taken from the store before the hook was called.
        return store.pop_uint() == 0xCAFE;
    };
    static int discoveries = 0;
    discoveries = 0;
    CActionListDatabase::onDriverDataReceived = [] { ++discoveries; };

    DriverIdentity identity;
    identity.userId = 1001;
    snprintf(identity.name, sizeof identity.name, "%s", "driver");
    identity.teamId = 7;
    identity.teamSpotHash = -2;
    qvStore image;
    WriteDriverIdentity(image, identity);
    image.push_uint(0xCAFE);
    image.end();

    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "received" : "failed");
        // The second pass begins with what the first left. Without this the finished check below
        // could pass on the old value. loginDataReceived is not put back, so the failed pass also
        // proves that the code itself clears it.
        CActionListDatabase::loginFinished = false;
        g_heard.garage.clear();
        CActionItem login;
        Answer(login, kDbRLoginPc.id, kDbALogin.id, LoginAnswer(1, 1), 3, static_cast<uint32_t>(image.size));
        CActionListDatabase::OnActionComplete(&login);
        qvNetServiceNetBufferGarage& garage = CActionListDatabase::GetGarageHandler();
        // An ASSERT because the next step writes through this pointer.
        ASSERT_NE(garage.received, nullptr);
        // The test plays the transport and fills the receive buffer itself, hence the const_cast.
        // The login answer announced image.size bytes, so the copy is exactly as long as the
        // announced transfer.
        memcpy(const_cast<uint8_t*>(garage.received), image.data, static_cast<size_t>(image.size));
        garage.OnTransferComplete(ok, 3);
        EXPECT_TRUE(CActionListDatabase::loginFinished);
        EXPECT_EQ(CActionListDatabase::loginDataReceived, ok);
        EXPECT_EQ(garage.received, nullptr) << "the buffer goes back to the bank";
        if (ok) {
            EXPECT_EQ(CActionListDatabase::userId, 1001u);
            EXPECT_EQ(CActionListDatabase::teamId, 7u);
            EXPECT_EQ(CActionListDatabase::teamSpotHash, -2);
            EXPECT_EQ(kinds, std::vector<int32_t>{kGarageTransferLogin});
            EXPECT_TRUE(g_heard.garage.empty()) << "the garage's own read tells its listeners";
            EXPECT_EQ(discoveries, 1);
        } else {
            // After a failure the garage reads nothing and so cannot tell its listeners; the hook
            // is called with 0 in its place.
            EXPECT_EQ(g_heard.garage, std::vector<int32_t>{0});
            EXPECT_EQ(NetLogged("OnTransferComplete transfer failed"), 1);
            EXPECT_EQ(discoveries, 1) << "no discovery after a failed transfer";
        }
    }
    // This callback is not one of the hooks, so the assignment in TearDown does not cover it.
    CActionListDatabase::onDriverDataReceived = nullptr;
}

TEST_F(DatabaseRequestsTest, AFailedLoginCallEndsTheLoginAndReachesTheListener) {
    CActionItem items[1];
    // A list of one action that hands its completions to the database's static handler, so the
    // failure travels the path from SendAction and is not a direct call.
    struct Forward : CActionList {
        void OnActionComplete(CActionItem* item) override { CActionListDatabase::OnActionComplete(item); }
    } forward;
    forward.Setup(nullptr, items, 1);
    CActionItem* item = forward.AllocAction();
    ASSERT_NE(item, nullptr);
    item->begin_write(kDbRLoginPc.id);
    item->push_string("driver");
    // The failure is delivered inside SendAction, so the results can be checked on the next lines
    // without stepping the list.
    EXPECT_NE(item->SendAction(qvNetClient(0x7F000001u, 4000)), 0) << "no transport: it fails at once";
    EXPECT_TRUE(CActionListDatabase::loginFinished);
    EXPECT_EQ(g_heard.online, std::vector<bool>{false});
    ASSERT_EQ(g_heard.failures.size(), 1u);
    // Only the start is compared, since the request id after the slash is given out by the list.
    // rfind with position 0 finds a match at the very beginning or none.
    EXPECT_EQ(g_heard.failures[0].rfind(std::to_string(kDbRLoginPc.id) + "/", 0), 0u);
    forward.Release();
}

TEST_F(DatabaseRequestsTest, AdvertsAndDriverInformationAreKept) {
    CActionItem empty;
    Answer(empty, kDbRAdverts.id, kDbAAdverts.id, {});
    CActionListDatabase::OnActionComplete(&empty);
    EXPECT_TRUE(CActionListDatabase::adverts.empty());
    EXPECT_TRUE(g_heard.answers.empty()) << "adverts are not reported";
    EXPECT_EQ(NetLogged("received CRC_A_ADVERTS"), 1);

    CActionItem rows;
    rows.begin_write(kDbRAdverts.id);
    rows.answer.begin_write(kDbAAdverts.id);
    // A row is an id and two strings, with no count of rows in front, so reading goes on until a
    // row fails. Row 12 is whole and is kept, its second string cut from 80 characters to 50; row
    // 13 has only its id.
    rows.answer.push_ushort(12);
    rows.answer.push_string("Garage sale");
    rows.answer.push_string(std::string(80, 'x').c_str());  // longer than a row keeps
    rows.answer.push_ushort(13);                              // a row cut short is dropped
    CActionListDatabase::OnActionComplete(&rows);
    ASSERT_EQ(CActionListDatabase::adverts.size(), 1u);
    EXPECT_EQ(CActionListDatabase::adverts[0].id, 12);
    EXPECT_STREQ(CActionListDatabase::adverts[0].first, "Garage sale");
    EXPECT_EQ(strlen(CActionListDatabase::adverts[0].second), 50u);

    CActionItem infos;
    infos.begin_write(kDbRGetDriverInfos.id);
    infos.answer.begin_write(kDbAGetDriverInfos.id);
    infos.answer.push_byte(1);
    infos.answer.push_uint(1002);
    infos.answer.push_string("rookie");
    infos.answer.push_uint(3);
    infos.answer.push_longlong(99);
    CActionListDatabase::OnActionComplete(&infos);
    // The answer fills otherDriver, which is separate from the userId and team fields that the
    // player's own login data sets. Unlike adverts, it is also reported to the listener.
    EXPECT_EQ(CActionListDatabase::otherDriver.userId, 1002u);
    EXPECT_STREQ(CActionListDatabase::otherDriver.name, "rookie");
    EXPECT_EQ(CActionListDatabase::otherDriver.teamSpotHash, 99);
    ASSERT_EQ(g_heard.answers.size(), 1u);
    EXPECT_EQ(g_heard.answers[0], std::to_string(kDbAGetDriverInfos.id) + "/1/0");
}

TEST_F(DatabaseRequestsTest, SendsRefuseAMissingUser) {
    const qvNetClient server(0x7F000001u, 4000);
    EXPECT_EQ(CActionListDatabase::SendDeleteCar(server, -1, 2), -1);
    EXPECT_EQ(CActionListDatabase::SendGetDriverInfos(server, -1), -1);
    EXPECT_EQ(CActionListDatabase::SendRanking(server, 1, 2, -1), -1);
    // The refusal comes before an action is taken from the game service's list, so a refused send
    // uses up no slot and leaves nothing to release.
    EXPECT_EQ(GetP2PGameService().GetActionList().ActiveCount(), 0) << "no action taken";
}

TEST_F(DatabaseRequestsTest, AnOfflineServerConnectsWithoutSending) {
    // A service of its own, so the server names set here do not reach the shared one.
    GServiceOnline online;
    online.SetServer("offline", 0);
    EXPECT_FALSE(online.NamesUserDatabase());
    // Connecting counts as a success although nothing is sent, so callers need no special case for
    // playing offline; the log is what tells the two apart.
    EXPECT_TRUE(online.ConnectToGameServer(0));
    EXPECT_EQ(online.loginState, 0u);
    EXPECT_EQ(NetLogged("Offline mode - no connection to databases."), 1);
    EXPECT_EQ(NetLogged("SendLogin"), 0);
    online.SetServer("none", 0);
    EXPECT_FALSE(online.NamesUserDatabase());
    online.SetServer("127.0.0.1", 4000);
    EXPECT_TRUE(online.NamesUserDatabase());
}

TEST_F(DatabaseRequestsTest, ARepeatTheAnswerCacheHoldsIsLoggedAsACacheHit) {
    CActionList list;
    ASSERT_TRUE(list.listener.SetupAnswerCache(4));
    const qvNetClient peer(0x7F000001u, 9300);
    ASSERT_NE(list.listener.StoreAnswer(peer, 7, 5000), nullptr);
    qvStoreSmall payload;
    payload.begin_write(kDbRLoginPc.id);
    const struct Case {
        const char* what;
        qvNetClient from;
        uint32_t requestid;
        int hits;
    } cases[] = {
        {"the cached repeat", peer, 7, 1},
        {"another request", peer, 8, 0},
        {"no request id", peer, 0, 0},
        {"another sender", qvNetClient(0x7F000001u, 9301), 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_netLog.clear();
        // False in every row, the hit included, so the return value does not tell a repeat from a
        // new request; only the log line does.
        EXPECT_FALSE(CActionListDatabase::OnIncomingAction(list, c.from, payload, c.requestid));
        char line[128];
        snprintf(line, sizeof line,
                 "CActionListDatabase::OnIncomingAction() => Cache Hit(from=127.0.0.1:9300,crc=0x%08X,reqid=7)",
                 static_cast<unsigned>(kDbRLoginPc.id));
        EXPECT_EQ(NetLogged(line), c.hits);
        // The exact line is counted first, then the bare words, so a hit logged with another
        // sender or request id would fail here too.
        EXPECT_EQ(NetLogged("Cache Hit"), c.hits);
    }
}

}  // namespace databaserequests
