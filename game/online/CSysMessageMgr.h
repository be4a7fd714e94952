#pragma once
// The client of the game server's back-end services: the table of their addresses (entry 0 the
// request-handler directory), which services are fixed by the local settings, the client name, and
// the usage statistics sent to the log server (`LogStat`).
// Not built yet: the discovery that fills the table from the directory and the requests themselves,
// so the log server never has an address and every statistic is dropped silently.

#include <cstdint>

#include "qvNet/qvNetClient.h"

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

class CSysMessageMgr {
public:
    CSysMessageMgr();

    // One usage statistic (section, event, status, count); false when it was not sent.
    static bool LogStat(const char* section, const char* event, uint16_t status, uint32_t count);
    static LogStatObserver observer;  // null: nobody watches

    // A directory host given (not empty) becomes entry 0 with its port.
    void Reset(const char* directoryHost, uint16_t directoryPort);
    // Every service unavailable, the directory too.
    void ResetRequestHandlers();
    bool IsAvailable(int service) const;
    bool AreStorageServersAvailable() const;
    void SetClientName(const char* text);

    qvNetClient services[kServiceCount];
    char clientName[kClientNameSize] = {};
    // A fixed entry comes from the local settings; the directory's answers leave it alone.
    bool gameMasterFixed = false;
    bool gpsTrackerFixed = false;
    bool userDatabaseFixed = false;
};
