#pragma once
// The requests to the user database: the login, the driver data, the garage requests, the adverts and
// radios lists and the two older ranking messages. A request has no handle: each send returns the
// request id of its reliable call (-1 when nothing was sent) and the answer reaches one registered
// listener. Every completed action of the peer-to-peer service's pool passes through
// OnActionComplete, which reads the answers; answers that announce a net buffer start the transfer of
// the player's driver data (identity and garage) through the garage transfer handler.

#include <cstdint>
#include <vector>

#include "qvNet/CActionList.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetServiceNetBuffer.h"

// What a transfer or an answer does to the player data, which this layer cannot see: the application
// installs it. A missing hook does nothing (and the driver data is not taken).
struct CDatabasePlayerHooks {
    // The player data's online flag (its listeners hear 0 when it changes).
    bool (*isOnline)() = nullptr;
    void (*setOnline)(bool value) = nullptr;
    // The driver data after its identity: the player's identity and garage are taken from the store
    // and the garage's listeners hear the transfer kind; false when it could not be read.
    bool (*takeDriverData)(qvStore& store, uint32_t userId, const char* name, uint32_t teamId,
                           int64_t teamSpotHash, int32_t kind) = nullptr;
    // The garage's listeners hear this value (a failed transfer: 0).
    void (*notifyGarage)(int32_t value) = nullptr;
    // The player data's profile set up again (a lost directory).
    void (*createProfile)() = nullptr;
    // The player's new-game-requested byte.
    void (*setNewGameRequested)(bool value) = nullptr;
};

class CDatabaseListener {
public:
    virtual ~CDatabaseListener() = default;
    virtual void OnAnswer(uint16_t answerId, uint8_t result, int requestId) = 0;
    virtual void OnFailure(uint16_t messageId, int requestId) = 0;
};

// The transfer kinds the garage's listeners hear.
constexpr int32_t kGarageTransferUpdate = 0;
constexpr int32_t kGarageTransferSaleOffer = 3;
constexpr int32_t kGarageTransferLogin = 5;
constexpr uint32_t kGarageLoginTimeoutMs = 7000;
constexpr uint32_t kGarageSaleTimeoutMs = 10000;
constexpr uint32_t kGarageTimeoutMs = 5000;
// The largest driver data: the garage's places as the save writes them with their market status.
constexpr uint32_t kDriverDataMaxBytes = 64 * 1024;
constexpr int kLoginTextSize = 64;

// The other driver a driver-infos answer names.
struct CDatabaseDriverInfo {
    uint32_t userId = 0;
    char name[33] = {};
    uint32_t teamId = 0;
    int64_t teamSpotHash = 0;
};

// One row of the adverts answer.
struct CDatabaseAdvert {
    uint16_t id = 0;
    char first[51] = {};
    char second[51] = {};
};

// Receives the player's driver data from the user database.
class qvNetServiceNetBufferGarage : public qvNetServiceNetBuffer {
public:
    qvNetServiceNetBufferGarage();
    ~qvNetServiceNetBufferGarage() override;
    void OnTransferComplete(bool ok, uint32_t id) override;
    // The receive buffer joins the bank (once) so that a driver data announcement finds room.
    void AddReceiveBuffer();
    void RemoveReceiveBuffer();

    int32_t pendingKind = kGarageTransferUpdate;
    const uint8_t* received = nullptr;  // the bank's buffer being filled, during a transfer
    uint32_t receivedSize = 0;
    uint32_t receivedBufferId = 0;

private:
    std::vector<uint8_t> storage;
    qvNetBuffer receiveBuffer;
    bool inBank = false;
};

class CActionListDatabase {
public:
    static int SendLogin(const qvNetClient& to, const char* name, const char* password, uint8_t flag);
    static int SendLoginChanged(const qvNetClient& to, const char* text);
    static int SendNewGame(const qvNetClient& to, uint32_t userId);
    static int SendDriverData(const qvNetClient& to, uint32_t userId);
    static int SendGetDriverInfos(const qvNetClient& to, int32_t userId);
    static int SendNewCurrentCar(const qvNetClient& to, uint32_t userId, uint16_t slot);
    static int SendDeleteCar(const qvNetClient& to, int32_t userId, uint16_t slot);
    static int SendDirectSellVehicule(const qvNetClient& to, uint32_t userId, uint16_t slot);
    static int SendBuyVehicule(const qvNetClient& to, uint32_t userId, uint16_t slot, uint32_t a, uint32_t b,
                               uint32_t c, uint32_t d);
    static int SendExchange(const qvNetClient& to, uint32_t a, const qvStore& first, uint32_t b, const qvStore& second);
    static int SendRanking(const qvNetClient& to, uint32_t a, uint32_t b, int32_t userId);
    static int SendSetRankingData(const qvNetClient& to, uint32_t a, uint32_t b, const void* bytes, int n);
    static int SendRadios(const qvNetClient& to, uint32_t userId);
    static int SendAdverts(const qvNetClient& to, uint32_t userId);

    // Every completed action of the pool.
    static void OnActionComplete(CActionItem* action);
    // A call from a peer on the pool's list: a repeat whose answer the list's cache holds is logged as
    // a cache hit. Always false: the cache itself answers it.
    static bool OnIncomingAction(CActionList& list, const qvNetClient& from, const qvStore& payload,
                                 uint32_t requestid);

    // Clears the listener, the flags, the login text and the transfer (tests and a new login).
    static void Reset();

    static CDatabaseListener* listener;
    static CDatabasePlayerHooks hooks;
    static qvNetServiceNetBufferGarage& GetGarageHandler();
    // Read by the login mode: the driver data arrived; the login ended, well or not.
    static bool loginDataReceived;
    static bool loginFinished;
    // Sent with the login; the login mode may set it.
    static char loginText[kLoginTextSize];
    // Who answered the login and when: the server's seconds and the local milliseconds then.
    static uint32_t serverTimeSeconds;
    static uint64_t serverClockLocalMs;
    // The identity the last driver data gave.
    static uint32_t userId;
    static uint32_t teamId;
    static int64_t teamSpotHash;
    // The answers the player data keeps once it reads them: the other driver, the adverts' rows and the
    // rankings record's image.
    static CDatabaseDriverInfo otherDriver;
    static std::vector<CDatabaseAdvert> adverts;
    static std::vector<uint8_t> rankings;
    // Called at the end of a good transfer: the request-handler discovery starts (none: nothing).
    static void (*onDriverDataReceived)();

private:
    static void StartGarageTransfer(CActionItem* action, int32_t kind, uint32_t timeoutMs, const char* noBufferText);
    static void FinishLogin(bool online);
};
