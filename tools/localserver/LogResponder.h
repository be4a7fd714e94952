#pragma once
// The log server on the local server (UDP 9003 by default): it prints each "r_log" (server name, host,
// text) and "r_logstat" (client, application, section, event, status, count), one line each.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"

constexpr uint16_t kLogServerPort = 9003;

class LogResponder : public LocalResponder {
public:
    explicit LogResponder(uint16_t port = kLogServerPort, FILE* output = stdout) : port(port), output(output) {}
    const char* GetName() const override { return "log"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    std::vector<std::string> texts;  // each r_log's text
    std::vector<std::string> stats;  // each r_logstat as "section/event/status/count"

private:
    uint16_t port;
    FILE* output;
};
