#pragma once
// The statistics service on the local server (UDP 9007 by default): only the server's time
// ("r_getservertime": the seconds and the hour, minute, day and month of local time, the same of UTC,
// and the year).

#include <cstdint>

#include "localserver/LocalServer.h"

constexpr uint16_t kStatsServicePort = 9007;

class StatsResponder : public LocalResponder {
public:
    explicit StatsResponder(uint16_t port = kStatsServicePort) : port(port) {}
    const char* GetName() const override { return "stats"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;
    uint32_t fixedTime = 0;  // the time answered (0: the system's)

private:
    uint16_t port;
};
