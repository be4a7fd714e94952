// Each command names a value of one timing profile; its second argument is the value.

#include <cstring>

#include "p2p/NetworkProfileCommands.h"

#include "frame/GConfigCommand.h"
#include "p2p/NetworkProfiles.h"

namespace {

// Profile and field are template arguments, so each pair becomes a plain function that fits the
// command table and needs no user pointer. With lan and retimeDt it writes
// GetNetworkProfiles().lan.retimeDt.
template <NetworkProfile NetworkProfiles::*Profile, float NetworkProfile::*Field>
void SetProfileValue(void*, qvScriptArgs& args) {
    (GetNetworkProfiles().*Profile).*Field = args[2].floatValue;
}

// The same for the int32_t fields, which read the argument's integer form instead of its float
// form.
template <NetworkProfile NetworkProfiles::*Profile, int32_t NetworkProfile::*Field>
void SetProfileCount(void*, qvScriptArgs& args) {
    (GetNetworkProfiles().*Profile).*Field = args[2].intValue;
}

// Only the exact text "TRUE" switches the loopback on; "true" or "1" switches it off.
template <NetworkProfile NetworkProfiles::*Profile>
void SetProfileLoopback(void*, qvScriptArgs& args) {
    (GetNetworkProfiles().*Profile).drivingLoopbackActive = strcmp(args[2].text, "TRUE") == 0;
}

using P = NetworkProfile;
using N = NetworkProfiles;

}  // namespace

// Both profiles offer the same seven values, so a new field of NetworkProfile needs a row in each
// group. The setter must match the field's type, or the template does not compile.
void RegisterNetworkProfileCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"LAN_QOSRETIME", SetProfileValue<&N::lan, &P::qosRetime>, 2},
        {"LAN_QOSGAMEOBJECTS", SetProfileValue<&N::lan, &P::qosGameObjects>, 2},
        {"LAN_CORRECTION_ACTIVE", SetProfileCount<&N::lan, &P::correctionActive>, 2},
        {"LAN_CORRECTION_DT", SetProfileValue<&N::lan, &P::correctionDt>, 2},
        {"LAN_RETIME_DT", SetProfileValue<&N::lan, &P::retimeDt>, 2},
        {"LAN_DRIVING_LOOPBACK_ACTIVE", SetProfileLoopback<&N::lan>, 2},
        {"LAN_DRIVING_LOOPBACK_SIZE", SetProfileCount<&N::lan, &P::drivingLoopbackSize>, 2},
        {"NET512_QOSRETIME", SetProfileValue<&N::net512, &P::qosRetime>, 2},
        {"NET512_QOSGAMEOBJECTS", SetProfileValue<&N::net512, &P::qosGameObjects>, 2},
        {"NET512_CORRECTION_ACTIVE", SetProfileCount<&N::net512, &P::correctionActive>, 2},
        {"NET512_CORRECTION_DT", SetProfileValue<&N::net512, &P::correctionDt>, 2},
        {"NET512_RETIME_DT", SetProfileValue<&N::net512, &P::retimeDt>, 2},
        {"NET512_DRIVING_LOOPBACK_ACTIVE", SetProfileLoopback<&N::net512>, 2},
        {"NET512_DRIVING_LOOPBACK_SIZE", SetProfileCount<&N::net512, &P::drivingLoopbackSize>, 2},
    });
}
