// The session master link against a game master played by the test: the requests it sends, their
// re-sends, the answers it hands to the callbacks, and the answers it drops.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NetTestClock.h"
#include "net/NetTcp.h"
#include "net/NetUdp.h"
#include "qvNet/CActionList.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "qvStore/qvStoreCRC.h"

namespace netsessionmaster {

constexpr uint16_t kMasterPort = 9001;
// The message ids are the CRC16 of each call's text, worked out here at compile time from texts
// written in the test itself. The handler has to produce the same ids on its own for a message to
// be recognised.
constexpr uint16_t kGetInfos = qvStoreCRC16Text("SessionMaster::r_GetSessionInfos(uint)");
constexpr uint16_t kGetInfosAnswer = qvStoreCRC16Text("SessionMaster::a_GetSessionInfos(uint,object=NULL)");
constexpr uint16_t kSearch = qvStoreCRC16Text("SessionMaster::r_Search(string,uint)");
constexpr uint16_t kSearchAnswer = qvStoreCRC16Text("SessionMaster::a_Search(uint,object)");
constexpr uint16_t kDelete = qvStoreCRC16Text("SessionMaster::r_Delete(uint)");
constexpr uint16_t kCreateOrJoinAnswer =
    qvStoreCRC16Text("SessionMaster::a_createorjoin_freeride(byte errcode,[object qvNetSessionFreeRide])");
constexpr uint16_t kCreateOrJoinEx = qvStoreCRC16Text(
    "SessionMaster::r_createorjoin_freeride_ex(object qvNetSessionClient,object qvNetSessionMasterBlackList,object "
    "qvNetSessionFreeRide,object extraproperties=NULL)");
// The text is hashed exactly as spelled. Changing one character gives another id, and the test
// would no longer find the message.
constexpr uint16_t kSpotDensity =
    qvStoreCRC16Text("SessioMaster::e_update_spotdensity_by_id(qvU64 hashcode, int nbPlayer)");

// Filled by a log hook that captures nothing, so it has to live at namespace scope.
std::vector<std::string> g_log;

// The game master: records every call it hears (payload bytes) and never answers them; it calls the
// player with the answers the test writes.
class Master : public CActionList {
public:
    // The action list works on the slots it is handed here, which are a member and so live as long
    // as the list does.
    explicit Master(qvNetService* transport) { Setup(transport, items, 4); }
    bool OnIncomingAction(CActionItem*, const qvNetClient& from, qvStore& payload, uint32_t, uint32_t) override {
        // The sender's address is kept as the target for Call, so the player must have been heard
        // once before the master can address it.
        player = from;
        heard.emplace_back(payload.data, payload.data + payload.size);
        return answerCalls;  // a game master that never answers: the requests are sent again
    }
    // Sends a ready-made payload, message id included, as an action of the master's own. That lets
    // a test send answers nobody asked for or that cannot be read.
    void Call(const std::vector<uint8_t>& payload) {
        // Null when all slots are busy; the ASSERT then ends this call and fails the test.
        CActionItem* item = AllocAction();
        ASSERT_NE(item, nullptr);
        item->clear();
        item->reserve_buffer(static_cast<int>(payload.size()));
        memcpy(item->data, payload.data(), payload.size());
        // The bytes were copied in rather than pushed, so the read position is set up and moved
        // behind the last byte before the action is sent.
        item->begin_read();
        item->seek_end();
        item->SendAction(player);
    }
    CActionItem items[4];
    qvNetClient player;
    std::vector<std::vector<uint8_t>> heard;
    bool answerCalls = false;
};

// What the callbacks saw. The game id starts at 99 and the code at -1, values no answer in these
// tests carries, so a callback that delivers 0 can be told from one that was not called.
struct Results {
    int infos = 0;
    uint32_t infosGameId = 99;
    bool infosSession = false;
    int createOrJoin = 0;
    int code = -1;
    std::string createName;
    int searches = 0;
    uint32_t searchValue = 0;
    std::string searchName;
};

// Two transports on loopback: the link under test on the player's side, the played master on the
// other. Requests go out through `link`, are recorded in `heard`, and answers sent with Call come
// back to the static callbacks, which fill `results`.
class NetSessionMasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        SetLogHook([](const char* text) { g_log.emplace_back(text); });
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        masterTransport = std::make_unique<qvNetServiceUDP>(kMasterPort);
        ASSERT_TRUE(masterTransport->Open());
        master = std::make_unique<Master>(masterTransport.get());
        playerTransport = std::make_unique<qvNetServiceUDP>(0);
        ASSERT_TRUE(playerTransport->Open());
        link = std::make_unique<qvNetServiceHandlerSessionMaster>();
        link->UseService(playerTransport.get());
    }
    // The link and the master go before the transports they were set up with, and the store bank
    // is reset once all of them are gone.
    void TearDown() override {
        link.reset();
        master.reset();
        playerTransport.reset();
        masterTransport.reset();
        qvStoreBank::Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // Each step updates both sides at the current time and then advances the clock, so Run(50) is
    // one frame. The player goes first, so the master can hear a request in the frame that sends
    // it; Refresh then drives the master's own actions.
    void Run(uint32_t total, uint32_t step = 50) {
        for (uint32_t t = 0; t < total; t += step) {
            playerTransport->Update(clock.Seconds());
            masterTransport->Update(clock.Seconds());
            master->Refresh(0.0f);
            clock.Advance(step);
        }
    }
    static int Logged(const std::string& fragment) {
        int count = 0;
        for (const std::string& line : g_log) {
            count += line.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    int HeardOf(uint16_t id) const {
        int count = 0;
        for (const auto& bytes : master->heard) {
            // The id travels high byte first in the first two bytes; shorter payloads are skipped
            // before they are indexed.
            count += bytes.size() >= 2 && (bytes[0] << 8 | bytes[1]) == id ? 1 : 0;
        }
        return count;
    }
    // The callbacks are plain functions, so the test's Results arrives through `user`, which must
    // be the pointer given with the request. `session` may be null, and whether it was is all that
    // is noted.
    static void OnInfos(void* user, uint32_t gameId, const qvNetSessionFreeRide* session) {
        Results& r = *static_cast<Results*>(user);
        ++r.infos;
        r.infosGameId = gameId;
        r.infosSession = session != nullptr;
    }
    static void OnCreateOrJoin(void* user, uint8_t code, const qvNetSessionFreeRide& session) {
        Results& r = *static_cast<Results*>(user);
        ++r.createOrJoin;
        r.code = code;
        r.createName = session.name;
    }
    static void OnSearch(void* user, uint32_t value, const qvNetSession& session) {
        Results& r = *static_cast<Results*>(user);
        ++r.searches;
        r.searchValue = value;
        r.searchName = session.name;
    }

    NetTestClock clock;
    std::unique_ptr<qvNetServiceUDP> masterTransport;
    std::unique_ptr<Master> master;
    std::unique_ptr<qvNetServiceUDP> playerTransport;
    std::unique_ptr<qvNetServiceHandlerSessionMaster> link;
    qvNetClient masterAddress{kNetLoopback, kMasterPort};
    Results results;
};

// Takes a copy of what has been written, so that one store can be rewritten for the next message.
std::vector<uint8_t> Bytes(const qvStore& store) { return std::vector<uint8_t>(store.data, store.data + store.size); }

// The request goes out at 0 ms. The runs end at 50, 950, 1150, 2150 and 3150 ms: nothing is
// repeated by 950, the second copy has been sent by 1150, the third by 2150, and by 3150 the
// action has ended as failed without a fourth.
TEST_F(NetSessionMasterTest, LostSessionInfoAnswerIsSentAgainAfterASecondAndFailsAfterTwoRetries) {
    ASSERT_EQ(link->GetSessionInfos(masterAddress, 1234, &OnInfos, &results), 0);
    Run(50);
    ASSERT_EQ(HeardOf(kGetInfos), 1);
    Run(900);
    EXPECT_EQ(HeardOf(kGetInfos), 1);
    Run(200);
    EXPECT_EQ(HeardOf(kGetInfos), 2);
    Run(1000);
    EXPECT_EQ(HeardOf(kGetInfos), 3);
    // The third copy is still waiting for its answer here, so the failure must not be logged yet.
    EXPECT_EQ(Logged("qvNetServiceHandlerSessionMaster::OnActionComplete()"), 0);
    Run(1000);
    EXPECT_EQ(HeardOf(kGetInfos), 3);
    EXPECT_EQ(Logged("qvNetServiceHandlerSessionMaster::OnActionComplete()=>"), 1);
    EXPECT_EQ(Logged("(CRC_R_GETSESSIONINFOS)"), 1);
    // The request carried the game id.
    const std::vector<uint8_t>& heard = master->heard[0];
    ASSERT_EQ(heard.size(), 6u);
    // The id is followed by the game id, high byte first: 1234 is 0x04D2 and travels as 00 00 04
    // D2.
    EXPECT_EQ(heard[2] << 24 | heard[3] << 16 | heard[4] << 8 | heard[5], 1234);
    // A request that runs out of retries ends in the log; the caller's callback is not called.
    EXPECT_EQ(results.infos, 0);
}

TEST_F(NetSessionMasterTest, RequestsRefusedWithoutAddressOrFreeAction) {
    // A default-made address names no peer, and each kind of request refuses it with -1.
    const qvNetClient nowhere;
    EXPECT_EQ(link->GetSessionInfos(nowhere, 1, &OnInfos, &results), -1);
    EXPECT_EQ(link->Search(nowhere, "x", 1, &OnSearch, &results), -1);
    EXPECT_EQ(link->Delete(nowhere, 1), -1);
    EXPECT_EQ(link->UpdateSpotSessionInfo(nowhere, 1, 1), -1);
    // Every Delete holds one action of the pool, and no frame runs in between to free any. The
    // pool is therefore full after kSessionMasterPool calls and the next one is refused.
    for (int i = 0; i < kSessionMasterPool; ++i) {
        EXPECT_EQ(link->Delete(masterAddress, static_cast<uint32_t>(i + 1)), 0) << i;
    }
    EXPECT_EQ(link->Delete(masterAddress, 99), -1);
    Run(50);
    // An exact match also shows that the refused calls sent nothing.
    EXPECT_EQ(HeardOf(kDelete), kSessionMasterPool);
}

TEST_F(NetSessionMasterTest, AnswersReachTheirCallbacks) {
    // The requests come first for two reasons: they hand the link the callbacks and `user`
    // pointers, and they let the master learn the player's address before it calls.
    ASSERT_EQ(link->GetSessionInfos(masterAddress, 5, &OnInfos, &results), 0);
    ASSERT_EQ(link->Search(masterAddress, "Harbour", 7, &OnSearch, &results), 0);
    qvNetSessionClient member;
    member.SetName("Me");
    qvNetSessionMasterBlackList blackList;
    qvNetSessionFreeRide area;
    area.SetName("Harbour");
    area.SetGameName("freeride");
    qvStore noExtra;
    ASSERT_EQ(link->CreateOrJoinFreeRideRequest(masterAddress, member, blackList, area, noExtra, &OnCreateOrJoin,
                                                &results),
              0);
    Run(100);
    ASSERT_EQ(HeardOf(kCreateOrJoinEx), 1);

    // What `results` must hold after the payload. The counts add up over the rows and the values
    // stay from earlier ones, so the order of the rows matters.
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        int infos, infosGameId, creates, code, searches;
    };
    qvStore image;
    // a_GetSessionInfos with the id 0: the callback with 0 and no session.
    image.begin_write(kGetInfosAnswer);
    image.push_uint(0);
    const std::vector<uint8_t> infosZero = Bytes(image);
    // A game id with a readable session.
    qvNetSessionFreeRide known;
    known.SetName("Docks");
    known.SetGameName("freeride");
    known.gameId = 5;
    // Serialize writes the fields into the session's own store, which GetStore then hands out;
    // without it the fields set above would not be in the message.
    known.Serialize();
    image.begin_write(kGetInfosAnswer);
    image.push_uint(5);
    image.push_object(known.GetStore());
    const std::vector<uint8_t> infosFive = Bytes(image);
    // A game id whose session is unreadable: 0 and no session.
    image.begin_write(kGetInfosAnswer);
    image.push_uint(6);
    // Three bytes framed as a buffer stand where the object should be, too few for a session.
    image.push_buffer("\x01\x02\x03", 3);
    const std::vector<uint8_t> infosBad = Bytes(image);
    // The code alone.
    image.begin_write(kCreateOrJoinAnswer);
    image.push_byte(0);
    const std::vector<uint8_t> codeOnly = Bytes(image);
    // A code with an unreadable object: no callback.
    image.begin_write(kCreateOrJoinAnswer);
    image.push_byte(1);
    image.push_buffer("\x01\x02\x03", 3);
    const std::vector<uint8_t> codeBad = Bytes(image);
    image.begin_write(kCreateOrJoinAnswer);
    image.push_byte(2);
    image.push_object(known.GetStore());
    const std::vector<uint8_t> codeJoin = Bytes(image);
    qvNetSession found;
    found.SetName("Lobby");
    found.SetGameName("spot");
    found.Serialize();
    image.begin_write(kSearchAnswer);
    // Differs from the 7 given to Search, so the check below shows that the callback gets the
    // value from the answer.
    image.push_uint(77);
    image.push_object(found.GetStore());
    const std::vector<uint8_t> search = Bytes(image);

    // One GetSessionInfos request is followed by three answers and each reaches the callback, so
    // it stays in place after the first. The unreadable session is reported as game id 0 although
    // its payload says 6. A code alone still calls back, while a code with an unreadable object
    // leaves both count and code untouched.
    const Case cases[] = {
        {"infos with id 0", infosZero, 1, 0, 0, -1, 0},
        {"infos with a session", infosFive, 2, 5, 0, -1, 0},
        {"infos unreadable", infosBad, 3, 0, 0, -1, 0},
        {"code only", codeOnly, 3, 0, 1, 0, 0},
        {"code with an unreadable object", codeBad, 3, 0, 1, 0, 0},
        {"join", codeJoin, 3, 0, 2, 2, 0},
        {"search", search, 3, 0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        master->Call(c.payload);
        Run(100);
        EXPECT_EQ(results.infos, c.infos);
        EXPECT_EQ(results.infosGameId, static_cast<uint32_t>(c.infosGameId));
        EXPECT_EQ(results.createOrJoin, c.creates);
        EXPECT_EQ(results.code, c.code);
        EXPECT_EQ(results.searches, c.searches);
    }
    EXPECT_EQ(results.createName, "Docks");
    EXPECT_EQ(results.searchValue, 77u);
    EXPECT_EQ(results.searchName, "Lobby");
}

TEST_F(NetSessionMasterTest, SpotDensityCountTravelsAsOneByte) {
    ASSERT_EQ(link->UpdateSpotSessionInfo(masterAddress, 0x1122334455667788ull, 300), 0);
    Run(50);
    ASSERT_EQ(HeardOf(kSpotDensity), 1);
    // Eleven bytes: two of id, eight of hash code with the high byte first, and one for the count.
    // 300 is 0x12C, so just 0x2C (44) travels, and counts above 255 wrap.
    const std::vector<uint8_t> expected = {static_cast<uint8_t>(kSpotDensity >> 8), static_cast<uint8_t>(kSpotDensity),
                                           0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 300 & 0xFF};
    EXPECT_EQ(master->heard[0], expected);
}

}  // namespace netsessionmaster
