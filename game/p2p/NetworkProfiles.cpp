/*
 * Holds the one shared set of profiles, built on first use.
 */
#include "p2p/NetworkProfiles.h"

NetworkProfiles& GetNetworkProfiles() {
    static NetworkProfiles profiles;
    return profiles;
}
