#pragma once
// The user map on the local server (UDP 9005 by default): it takes each player's "e_update_user" (user
// id, team id, name, NAT type, uid, client type, x, z, level, car type, game id, car category, region)
// and prints one line for it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"

constexpr uint16_t kUserMapPort = 9005;

class UserMapResponder : public LocalResponder {
public:
    explicit UserMapResponder(uint16_t port = kUserMapPort, FILE* output = stdout) : port(port), output(output) {}
    const char* GetName() const override { return "usermap"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    struct Update {
        uint32_t userId = 0;
        std::string name;
        float x = 0.0f;
        float z = 0.0f;
        int32_t carType = 0;
        uint32_t region = 0;
    };
    std::vector<Update> updates;

private:
    uint16_t port;
    FILE* output;
};
