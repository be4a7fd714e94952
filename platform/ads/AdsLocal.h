#pragma once
// The backends' clients, for the backend table only.

#include "ads/Ads.h"

class AdsLocalCacheClient : public AdsClient {
public:
    int32_t Start(const char* folder) override;
    void Stop() override;
    bool IsRunning() const override { return running; }

private:
    bool running = false;
};
