#pragma once
// The synchronisation object of a driving mode's race: how the mechanics see the players taking part,
// the state each one has reached and the local one, and how they hear of the session. A networked
// object lives per online session; offline every mode shares one solo object over its participant
// table, which answers that the race is not online and lets the local player go on at once.
// Main thread only.

#include <cstdint>

constexpr int32_t kSyncPlayers = 16;
constexpr int32_t kSyncStateNone = -1;
constexpr int32_t kSyncStateRanking = 5;  // Active_Ranking: the player has finished
constexpr int32_t kSyncStateRacing = 7;

// The game-session events the mechanics pass on to the peer-to-peer service.
constexpr int32_t kSessionEventKeepAlive = 153;
constexpr int32_t kSessionEventPrepare = 154;
constexpr int32_t kSessionEventInstallResources = 155;
constexpr int32_t kSessionEventResourcesInstalled = 156;
constexpr int32_t kSessionEventMapLoaded = 157;

// What the session tells the mechanics of an online race.
class CGameModeSyncListener {
public:
    virtual ~CGameModeSyncListener() = default;
    virtual void OnIncomingPlayer(int32_t player) {}
    virtual void OnLeavingPlayerBegin(int32_t player) {}
    virtual void OnGameMessage(int32_t player, const void* message) {}
    virtual void OnChatMessage(int32_t player, const char* text) {}
    virtual void OnSessionLost() {}
};

// A player of the race: its active flag, the state it has reached, its results and its car.
struct CSyncPlayer {
    bool active = false;
    int32_t state = kSyncStateNone;
    uint32_t result = 0;  // score x 100
    float ratio = 0.0f;   // penalty ratio
    int32_t level = 0;
    uint32_t carId = 0;
};

// The players of a mode's race, the local one first.
struct CSyncPlayerTable {
    CSyncPlayer players[kSyncPlayers];
    int32_t count = 0;
    // One entry: the local player, active.
    void ResetToLocalPlayer();
};

class CGameModeSync {
public:
    virtual ~CGameModeSync() = default;

    void SetListener(CGameModeSyncListener* next) { listener = next; }
    CGameModeSyncListener* GetListener() const { return listener; }

    virtual bool IsOnline() const = 0;
    // Declares the local player's state; true once the players are together in it.
    virtual bool SynchronizeToState(int32_t state) = 0;
    virtual void SendToState(int32_t state) = 0;
    virtual int32_t GetPlayerCount() const = 0;
    virtual int32_t CountActivePlayers() const = 0;
    virtual int32_t CountInState(int32_t state) const = 0;
    // The n-th player; null outside the table.
    virtual CSyncPlayer* GetPlayer(int32_t index) = 0;
    virtual int32_t GetLocalIndex() const = 0;
    CSyncPlayer* GetLocalPlayer() { return GetPlayer(GetLocalIndex()); }
    // A game-session event (153 to 157) for the peer-to-peer service; its answer.
    virtual bool GameSessionEvent(int32_t code) = 0;

private:
    CGameModeSyncListener* listener = nullptr;
};

// The offline object: the local player alone decides, nothing is sent, every session event is answered
// at once (there is no session to wait for).
class CSoloGameModeSync : public CGameModeSync {
public:
    // The participant table it answers from; null: no player at all.
    void SetTable(CSyncPlayerTable* next) { table = next; }
    CSyncPlayerTable* GetTable() const { return table; }

    bool IsOnline() const override { return false; }
    bool SynchronizeToState(int32_t state) override;
    void SendToState(int32_t state) override;
    int32_t GetPlayerCount() const override;
    int32_t CountActivePlayers() const override;
    int32_t CountInState(int32_t state) const override;
    CSyncPlayer* GetPlayer(int32_t index) override;
    int32_t GetLocalIndex() const override { return 0; }
    bool GameSessionEvent(int32_t code) override { return true; }

private:
    CSyncPlayerTable* table = nullptr;
};

// The solo object every mode shares.
CSoloGameModeSync& GetSoloGameModeSync();
