#pragma once
// The client of the game server's back-end services: the table of their addresses (entry 0 the
// request-handler directory), which services are fixed by the local settings, the client name, the
// request-handler discovery that fills the table from the directory (every ORB_REFRESH_DT while the
// player is online, at once after the login's driver data), and the log server's two events (`Log`,
// `LogStat`). Requests take an action of the peer-to-peer service's pool and complete into the
// caller's handle.

#include <cstdint>

#include "online/CSysMessageRequest.h"
#include "online/CSysMessageRequestRanking.h"
#include "online/CSysMessageRequestResource.h"
#include "online/DiscoveryTexts.h"
#include "online/RankingTexts.h"
#include "qvNet/CActionList.h"
#include "qvNet/qvNetClient.h"
#include "qvNet/qvNetResourceORB.h"

// Sees every statistic as it is given, whether it is sent or dropped.
using LogStatObserver = void (*)(const char* section, const char* event, uint16_t status, uint32_t count);

// The services of the address table.
enum CSysService : int {
    kServiceRpcHandler = 0,  // the request-handler directory
    kServiceLog = 1,
    kServiceGameMaster = 2,
    kServiceUserMap = 3,
    kServiceGpsTracker = 4,
    kServiceUserDatabase = 5,
    kServiceTeam = 6,
    kServiceNews = 7,
    kServiceReplay = 8,
    kServiceCarDealer = 9,
    kServiceFirstStorage = 10,  // ten storage services, 10 to 19
    kServiceNetConfigStorage = 20,
    kServiceStats = 21,
    kServiceRanking = 22,
    kServiceCheck = 23,
    kServiceSaveGame = 24,
    kServiceCount = 25,
};

constexpr int kServiceStorageCount = 10;
constexpr const char* kDirectoryDefaultHost = "127.0.0.1";
constexpr uint16_t kDirectoryDefaultPort = 9000;
constexpr uint16_t kGpsTrackerPort = 9002;
constexpr int kClientNameSize = 32;  // 31 characters and the terminator
constexpr const char* kClientNameUndefined = "MRV-UNDEFINED";

// The extended discovery's handle: the 128 request ids asked and the addresses answered for them.
class CSysMessageRequestRPCHandlersEx : public CSysMessageRequest {
public:
    void Reset() override;
    bool Complete(bool ok, CActionItem* action) override;

    qvNetClient slots[kDiscoverySlots];
    uint16_t ids[kDiscoverySlots] = {};
    uint32_t startTick = 0;  // when the request went, for the "took" line
};

class GServiceOnline;

// The answer of the check and save-game services: answered, and the verdict (a non-zero byte).
class CSysMessageRequestVerdict : public CSysMessageRequest {
public:
    explicit CSysMessageRequestVerdict(uint16_t answerId) : answerId(answerId) {}
    bool Complete(bool ok, CActionItem* action) override;
    const uint16_t answerId;
    bool answered = false;
    bool verdict = false;
};

// The statistics service's time: eleven values in the answer's order.
class CSysMessageRequestServerTime : public CSysMessageRequest {
public:
    bool Complete(bool ok, CActionItem* action) override;
    uint32_t seconds = 0;
    uint8_t localParts[4] = {};
    uint32_t secondsGmt = 0;
    uint8_t gmtParts[4] = {};
    uint32_t last = 0;
};

constexpr uint32_t kNetConfigBytes = 4096;
constexpr uint32_t kNetConfigResourceType = 0x494707D4;
constexpr const char* kNetConfigName = "netconfig.xml";

// The plain discovery's handle: 16 request ids and their addresses.
class CSysMessageRequestRPCHandlers : public CSysMessageRequest {
public:
    void Reset() override;
    bool Complete(bool ok, CActionItem* action) override;
    qvNetClient slots[kDiscoveryPlainSlots];
    uint16_t ids[kDiscoveryPlainSlots] = {};
};

// One request's handler.
class CSysMessageRequestRPCHandler : public CSysMessageRequest {
public:
    bool Complete(bool ok, CActionItem* action) override;
    qvNetClient address;
};

// What the manager reaches above it: the player's name for the statistics and the alert pop-up (a
// database text). Missing hooks do nothing.
// The values of a user-map update that the player data and the world give.
struct UserMapValues {
    const char* name = "";
    int32_t level = 0;        // 0 to 5
    int32_t carType = -1;     // the current car's vehicle, -1 without one
    uint64_t carCategory = ~uint64_t{0};  // all bits: the car or its category unknown
    float x = 0.0f;           // the world's reference position
    float z = 0.0f;
    uint32_t region = 0;
};

struct CSysMessageHooks {
    const char* (*playerName)() = nullptr;  // null or empty: no current player
    void (*alert)(uint64_t textId) = nullptr;
    // False without a current player (no update goes).
    bool (*userMapValues)(UserMapValues& values) = nullptr;
};


constexpr uint64_t kOrbLostText = 6115604;  // the lost server connection
constexpr uint16_t kRpcMissingStatus = 404;

class CSysMessageMgr {
public:
    CSysMessageMgr();

    // One usage statistic (section, event, status, count) to the log server; false (dropped) when the
    // log server has no address or no transport runs.
    static bool LogStat(const char* section, const char* event, uint16_t status, uint32_t count);
    static LogStatObserver observer;  // null: nobody watches
    static CSysMessageHooks hooks;
    // A text to the log server ("MRV-Client", the client name, the text), without testing its address.
    static bool Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // ---- the request pattern ----
    // A pool action bound to the handle; none (the failure text logged, the handle done and failed)
    // when the pool has no free one.
    static CActionItem* BeginRequest(CSysMessageRequest& handle, const char* operation);
    // The availability test: false (the text logged, the handle done and failed) when the entry has no
    // address; `shortName` is "Check", "Savegame", "Stats" or "Ranking".
    bool TestAvailable(CSysMessageRequest& handle, int service, const char* operation, const char* shortName) const;

    // ---- the check, save-game and statistics services ----
    // The text checked for profanity; the save summary checked or uploaded (the user id, then the
    // summary's bytes); false at once (the handle done and failed) without the service or an action.
    bool CheckStringForProfanity(CSysMessageRequestVerdict& handle, uint32_t user, const char* text);
    bool SavegameCheck(CSysMessageRequestVerdict& handle, uint32_t user, const void* summary, uint32_t size);
    bool SavegameSave(CSysMessageRequestVerdict& handle, uint32_t user, const void* summary, uint32_t size);
    bool GetTime(CSysMessageRequestServerTime& handle);
    CSysMessageRequestVerdict profanity{kCheckACheckString.id};
    CSysMessageRequestVerdict savegameCheck{kSavegameACheck.id};
    CSysMessageRequestVerdict savegameSave{kSavegameASave.id};
    CSysMessageRequestServerTime serverTime;
    // ---- the directory's resources, the game master's ids, the statistics service's rank table ----
    // The resource after `currentId` whose name starts with the prefix, or the named resource, of a
    // type; asked of the directory (entry 0) with 500 ms between 2 retries.
    bool GetNextResource(CSysMessageRequestResource& handle, uint32_t currentId, const char* prefix, uint16_t type);
    bool GetResource(CSysMessageRequestResource& handle, const char* name, uint16_t type);
    // The game master's 64-bit id of a text (sent as the text's 16-bit id).
    bool GetID(CSysMessageRequestID& handle, const char* text);
    // No handle: false, without a log line, when the statistics service has no address; else whether
    // the reliable call started.
    bool SendStatsRankTableUpdate(uint32_t first, const char* text, uint32_t second, uint32_t third, bool flag,
                                  uint8_t last);

    // The ranking service's write answers (the writes themselves are the statistics requests').
    CSysMessageRequestRankingWrite rankingWriteSolo{kRankingAUpdateStatsSolo.id};
    CSysMessageRequestRankingWrite rankingWriteMulti{kRankingAUpdateStatsMulti.id};

    // The user-map event, sent once without reliability to the user map; nothing without its address.
    // True in both cases; the handle is not completed.
    bool UpdateUser(CSysMessageRequest& handle, uint32_t user, uint32_t teamId, const char* name, uint8_t natType,
                    const qvNetClient& address, float x, float z, int32_t level, int32_t carType, uint32_t gameId,
                    uint64_t carCategory, uint32_t region);
    CSysMessageRequest userUpdate;  // the user-map update's handle, whose completion does nothing
    int userUpdates = 0;            // sent

    // ---- discovery ----
    // Once a frame: rediscovery after a lost directory, then a discovery every ORB_REFRESH_DT while
    // the player is online.
    void RefreshRequestHandlers();
    void StartRequestHandlerDiscovery();
    bool GetRPCHandlersEx(CSysMessageRequestRPCHandlersEx& handle, uint32_t userId, uint64_t value,
                          const qvStore* context);
    // The discovery of the handle's 16 ids, and of one request's handler.
    bool GetRPCHandlers(CSysMessageRequestRPCHandlers& handle);
    bool GetRPCHandler(CSysMessageRequestRPCHandler& handle, uint16_t requestId);
    // After every completed request: the extended discovery's answer binds the table.
    void OnRequestComplete(CSysMessageRequest* handle);
    // The directory is lost: the table is dropped and a rediscovery waits for the connection.
    void OnORBLost();
    // The net configuration from the net configuration's storage service: a downloaded text replaces
    // the network configuration's values and the reliable calls' defaults. False when it could not
    // start (it then ends as failed).
    bool DownloadNetConfig(const char* name);
    void OnNetConfigDownloaded();
    void OnNetConfigDownloadFailed();
    // The transfer ended, either way (read by the login's seam).
    bool netConfigEnded = false;
    bool netConfigLoaded = false;

    // The pool goes: the manager's own handles forget their actions.
    // (the discovery's and the check, save-game and time handles)
    void DetachRequests();
    // Called by the extended handle's completion: the failed discovery's time-out.
    void OnDiscoveryAnswer(bool ok);

    // A directory host given (not empty) becomes entry 0 with its port.
    void Reset(const char* directoryHost, uint16_t directoryPort);
    // Reset, then the id bank learns the names of the requests this client and the user database
    // send and read (for the logs).
    void RegisterRequestIds(const char* directoryHost, uint16_t directoryPort);
    // Every service unavailable, the directory too.
    void ResetRequestHandlers();
    // The peer-to-peer service takes the servers' own messages from the game master, GPS tracker and
    // user database this table holds (after the local settings, a binding, a loss or a reset).
    void PublishAddresses() const;
    bool IsAvailable(int service) const;
    bool AreStorageServersAvailable() const;
    void SetClientName(const char* text);
    // The local user id a discovery sends (0 before the login's driver data).
    uint32_t userId = 0;
    GServiceOnline* owner = nullptr;  // the online service whose connection state a lost directory drops
    // The player data's online flag (read through the database hooks).
    static bool PlayerOnline();
    static void SetPlayerOnline(bool value);

    qvNetClient services[kServiceCount];
    char clientName[kClientNameSize] = {};
    // A fixed entry comes from the local settings; the directory's answers leave it alone.
    bool gameMasterFixed = false;
    bool gpsTrackerFixed = false;
    bool userDatabaseFixed = false;
    bool rediscoveryPending = false;
    bool quickRetry = false;
    // The matchmaking connection is back (none yet: a lost directory waits for it for ever).
    bool matchmakingConnected = false;
    uint32_t lastAttemptTick = 0;
    uint32_t attemptStartTick = 0;
    uint32_t lastAnswerTick = 0;
    CSysMessageRequestRPCHandlersEx discovery;

private:
    void Bind();

    // Hears the net configuration's transfer.
    class NetConfigListener : public qvNetResourceListener {
    public:
        void OnqvNetResourceOperationComplete(qvNetResourceInterface* transfer) override;
        bool OnqvNetResourceAllocationNeeded(qvNetResourceInterface*, uint32_t) override { return false; }
        void OnqvNetResourceError(qvNetResourceInterface*) override {}
        CSysMessageMgr* owner = nullptr;
    };
    qvNetResourceORB netConfigTransfer;
    NetConfigListener netConfigListener;
    uint8_t netConfigBuffer[kNetConfigBytes] = {};
};

// The binding's entry names, in the order their "NOT AVAILABLE" lines go.
const char* ServiceName(int service);
