#pragma once
// One player slot of a peer-to-peer session: who the player is, the car it drives and how it looks,
// its statistics for the session, the link statistics and the last motion messages it sent. The
// serialised player record is what players exchange when they join.

#include <cstdint>

#include "p2p/CExtendedInfoGamespy.h"
#include "p2p/CP2PLinkStats.h"
#include "qvMath/qvMathTypes.h"
#include "qvNet/qvNetClient.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysMutex.h"

class CP2PGameService;

constexpr int kP2PSlots = 16;
constexpr int kP2PMaxPlayers = 8;
constexpr int kP2PNameBytes = 17;  // 16 characters and the terminator
constexpr int kP2PGroupNameBytes = 5;

// Player state flags.
constexpr uint8_t kP2PFlagPaused = 0x01;
constexpr uint8_t kP2PFlagLobby = 0x02;
constexpr uint8_t kP2PFlagPlaying = 0x04;
constexpr uint8_t kP2PFlagMaster = 0x08;
constexpr uint8_t kP2PFlagReady = 0x10;
constexpr uint8_t kP2PFlagExtra = 0x80;
constexpr int kP2PNatStrict = 3;

// The car's install state.
constexpr int kP2PCarNone = -1;
constexpr int kP2PCarLoading = 0;
constexpr int kP2PCarInstalled = 1;
constexpr int kP2PCarUninstallWhenLoaded = 2;

class CP2PPlayer {
public:
    CP2PPlayer();
    virtual ~CP2PPlayer() = default;
    CP2PPlayer(const CP2PPlayer&) = delete;
    CP2PPlayer& operator=(const CP2PPlayer&) = delete;

    virtual bool IsActive() const { return active != 0; }
    virtual bool IsMaster() const { return (stateFlags & kP2PFlagMaster) != 0; }
    virtual bool IsLobby() const { return (stateFlags & kP2PFlagLobby) != 0; }
    virtual void Unused3() {}
    virtual void Pause();
    virtual uint32_t GetPlayerState() const { return playerState; }
    virtual void SetPlayerState(uint32_t state) { playerState = state; }
    virtual const char* GetName() const { return name; }
    virtual void* GetCarState() const { return carState; }
    virtual bool IsPlaying() const { return (stateFlags & kP2PFlagPlaying) != 0; }
    virtual bool IsPaused() const { return (stateFlags & kP2PFlagPaused) != 0; }
    virtual bool IsReady() const { return (stateFlags & kP2PFlagReady) != 0; }
    virtual bool GetExtraFlag() const { return (stateFlags & kP2PFlagExtra) != 0; }
    virtual int GetNatType() const { return natType; }
    virtual bool IsPeerConfirmed() const { return peerConfirmed != 0; }
    virtual void SetMaster(bool on) { SetFlag(kP2PFlagMaster, on); }
    virtual void SetPlaying(bool on) { SetFlag(kP2PFlagPlaying, on); }
    virtual void SetLobby(bool on) { SetFlag(kP2PFlagLobby, on); }
    virtual void SetPaused(bool on) { SetFlag(kP2PFlagPaused, on); }
    virtual void SetReady(bool on) { SetFlag(kP2PFlagReady, on); }
    virtual void SetExtraFlag(bool on) { SetFlag(kP2PFlagExtra, on); }

    void Activate(const qvNetClient& from, bool isMaster, uint32_t nowMs);
    void Deactivate();
    // The player record into the store (begun and ended here).
    void Serialize(qvStore& store) const;
    // Reads a record (the store's id first); false for another id or a truncated record (the slot
    // then unchanged). The matrix rebuilt from the record goes to matrixOut when given.
    bool Unserialize(qvStore& store, qvMathMatrix* matrixOut);
    void SetName(const char* text);
    void SetMatrix(const qvMathMatrix& m);
    void ClearMotionStores();
    // Copies a whole message into the retime or minimal-update store, under the slot's mutex.
    void StoreRetime(const qvStore& message, uint32_t nowMs);
    void StoreMinimal(const qvStore& message, uint32_t nowMs);
    // The state flags as words: "Paused Lobby Playing Master Ready " for those set.
    static const char* FlagsText(uint8_t flags, char* out, int size);

    CP2PGameService* owner = nullptr;
    int slotIndex = 0;
    int recordIndex = -1;
    uint8_t active = 0;
    uint8_t isLocal = 0;
    uint8_t needsNatNegotiation = 0;
    uint8_t peerConfirmed = 0;
    uint8_t carInstallable = 0;
    uint8_t muted = 0;
    qvNetClient address;
    uint16_t clientKind = 0;
    uint32_t playerState = 0;
    uint8_t stateFlags = 0;
    int natType = 1;
    uint32_t userId = 0;
    char name[kP2PNameBytes] = {};
    uint8_t carStateFlags = 0;
    int dbCarId = -1;
    int tyreId = -1;
    int color = -1;
    int rim = -1;
    int interior = -1;
    uint8_t paint = 0;
    uint8_t colours[4][3] = {};
    uint64_t packHashcode = 0;
    uint8_t hasDriver = 0;
    qvStoreSmall driver;  // the driver's avatar configuration record, as received
    void* carState = nullptr;  // the installed car's state: none here until network driving lands
    int carInstallState = kP2PCarNone;
    int carInstallRequests = 0;  // asynchronous installs asked for this slot
    float matrix[16] = {};
    float position[4] = {};
    uint8_t playerByte = 0;  // field 23 of the record, carried unchanged
    uint8_t level = 0;
    int32_t score = 0;
    char groupName[kP2PGroupNameBytes] = {};
    uint8_t upgrade = 255;
    int64_t icr = 0;
    uint32_t lobbyScore = 0;
    uint32_t kitValue = 0;
    uint8_t lockTable[8] = {};
    int32_t lockValues[16] = {};
    int zoneIndex = -1;
    int racePosition = -1;
    uint32_t hornUntil = 0;
    uint8_t hornOn = 0;
    int windowDirection = 0;
    uint8_t positionJustSet = 0;
    uint8_t farFlag = 0;
    uint32_t ghostUntil = 0;
    uint32_t lastHeard = 0;
    int probeAnswers = 0;
    uint32_t lastProbeSent = 0;
    uint32_t lastCheckSent = 0;
    uint32_t activationTick = 0;
    uint32_t viewpointTick = 0;
    float viewpoint[3] = {};
    float lastReceive = 0.0f;
    float receivedTotal = 0.0f;
    float receivedPeriod = 0.0f;
    float sentTotal = 0.0f;
    float sentPeriod = 0.0f;
    CExtendedInfoGamespy extended;
    CP2PLinkStats link;
    qvSysMutex mutex;
    qvStoreSmall retimeStore;
    uint32_t retimeTime = 0;
    qvStoreSmall minimalStore;
    uint32_t minimalTime = 0;

private:
    void SetFlag(uint8_t flag, bool on) { stateFlags = on ? (stateFlags | flag) : (stateFlags & ~flag); }
    void ReadCar(qvStore& store);
};

// Race points of the finishing positions 0..7: 10, 8, 6, 5, 4, 3, 2, 1; 0 otherwise.
int P2PRacePoints(int position);
// Far-car update interval (seconds) from a squared distance, and the correction factor from a distance.
float P2PFarUpdateInterval(float squaredDistance);
float P2PCorrectionFactor(float distance);
