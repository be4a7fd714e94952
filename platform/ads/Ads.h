#pragma once
// The advertising layer: the kit client the advertising service starts and stops. The local-cache
// backend serves advertisements from a folder of the player's data and never goes on the network;
// the null backend answers a chosen start code and counts the calls, for tests.

#include <cstdint>

enum AdsBackend : int32_t {
    kAdsBackendLocalCache = 0,
    kAdsBackendNull = 1,
    kAdsBackendCount = 2,
};

// Start answers 0 or one of these failure codes.
enum AdsResult : int32_t {
    kAdsOk = 0,
    kAdsErrorRunning = 1,   // the client already runs
    kAdsErrorNoCache = 2,   // the cache folder is missing and cannot be made
    kAdsErrorNoFolder = 3,  // no cache folder was given
};

class AdsClient {
public:
    virtual ~AdsClient() = default;
    // Opens the cache under `folder`; 0 or a failure code.
    virtual int32_t Start(const char* folder) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};

// The null backend's client: Start answers startResult (kAdsOk unless a test sets it).
class AdsNullClient : public AdsClient {
public:
    int32_t Start(const char* folder) override;
    void Stop() override;
    bool IsRunning() const override { return running; }

    int32_t startResult = kAdsOk;
    int32_t startCalls = 0;
    int32_t stopCalls = 0;
    bool running = false;
};

// A client of the backend; null for a backend outside the table.
AdsClient* AdsCreateClient(AdsBackend backend);
const char* AdsBackendName(AdsBackend backend);
