#pragma once
// The GPS tracker on the local server (UDP 9002, the port the game gives a GPS tracker named by its
// script): it answers "r_track_users" with "a_track_users", the players the user map last heard other
// than the asker (at most as many as asked, 16 at most), and the density map's
// "r_get_density_map_by_level_ex2_plus" with an empty map and the number of players heard. Both answers
// go back once, without reliability, as the game's requests come; one line is printed per request.

#include <cstdint>
#include <cstdio>

#include "localserver/LocalServer.h"

class UserMapResponder;

constexpr uint16_t kGpsTrackerServicePort = 9002;
constexpr int kGpsTrackedUsersMax = 16;
constexpr int kGpsDensityMapBytes = 1353;

class GpsTrackerResponder : public LocalResponder {
public:
    explicit GpsTrackerResponder(const UserMapResponder* userMap, uint16_t port = kGpsTrackerServicePort,
                                 FILE* output = stdout)
        : userMap(userMap), port(port), output(output) {}
    const char* GetName() const override { return "gpstracker"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;
    int Requests() const { return requests; }

private:
    bool TrackUsers(LocalCall& call);
    bool DensityMap(LocalCall& call);
    const UserMapResponder* userMap;
    uint16_t port;
    FILE* output;
    int requests = 0;
};
