// The backend table and the null backend.

#include "ads/Ads.h"

#include <new>

#include "ads/AdsLocal.h"

namespace {

using ClientMaker = AdsClient* (*)();

struct BackendRow {
    const char* name;
    // Answers null when memory runs out, and AdsCreateClient passes that on.
    ClientMaker make;
};

constexpr BackendRow kBackends[] = {
    {"local cache", [] { return static_cast<AdsClient*>(new (std::nothrow) AdsLocalCacheClient()); }},
    {"null", [] { return static_cast<AdsClient*>(new (std::nothrow) AdsNullClient()); }},
};
// The backend's value is the row index, so rows must follow the enum's order; only their count is
// checked.
static_assert(sizeof kBackends / sizeof kBackends[0] == kAdsBackendCount, "one row per backend");

}  // namespace

int32_t AdsNullClient::Start(const char*) {
    // Failed starts count too, and a repeated start is not refused.
    ++startCalls;
    running = startResult == kAdsOk;
    return startResult;
}

void AdsNullClient::Stop() {
    ++stopCalls;
    running = false;
}

// The caller owns the client and deletes it.
AdsClient* AdsCreateClient(AdsBackend backend) {
    return backend >= 0 && backend < kAdsBackendCount ? kBackends[backend].make() : nullptr;
}

const char* AdsBackendName(AdsBackend backend) {
    return backend >= 0 && backend < kAdsBackendCount ? kBackends[backend].name : "";
}
