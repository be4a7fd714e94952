// The peer-to-peer service's statistics page: the timing values, the byte rates, the session's id
// and clock, then a few lines per active player (its NAT kind and state, its rates and its round-trip
// and clock-offset figures).

#include <cstdarg>
#include <cstdio>

#include "p2p/CP2PGameService.h"
#include "p2p/NETCONFIG.h"
#include "qvDebug/qvDebug.h"

namespace {

// Formats one line in the manner of printf and hands it straight to the callback. The text lives
// in a 256-byte stack buffer, so a longer line is cut at 255 characters and the callback must copy
// what it wants to keep.
struct PageWriter {
    CP2PGameService::StatisticsLine line;
    void* user;
    // The hidden this counts as argument 1, so the format string is 2 and its values start at 3.
    [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        line(user, text);
    }
};

// Values 0 and 1 both read as Open, 2 as Moder and 3 as Stric; a value outside the table, such as
// -1 or 4, also falls back to Open.
const char* NatKind(int nat) {
    static constexpr const char* kKinds[] = {"Open", "Open", "Moder", "Stric"};
    return nat >= 0 && nat < 4 ? kKinds[nat] : "Open";
}

}  // namespace

void CP2PGameService::WriteStatistics(StatisticsLine line, void* user) const {
    const PageWriter out{line, user};
    const NETCONFIG& config = GetNetConfig();
    out("QOS_BANDWIDTH_RETIME_MINIMAL %f", static_cast<double>(config.Float(QOS_BANDWIDTH_RETIME_MINIMAL)));
    out("QOS_BANDWIDTH_GAMEOBJECTS    %f", static_cast<double>(config.Float(QOS_BANDWIDTH_GAMEOBJECTS)));
    out("PHYSMODEL CORRECTION DT      %f", static_cast<double>(config.Float(CORRECTION_DT)));
    out("PHYSMODEL RETIME DT          %f", static_cast<double>(config.Float(RETIME_DT)));
    out("PHYSMODEL CORRECTION RANGE   %f", 0.0);
    // These totals add up active slots only, so figures left in an idle slot do not count.
    float in = 0.0f;
    float outRate = 0.0f;
    float objectsIn = 0.0f;
    float objectsOut = 0.0f;
    float received = 0.0f;
    for (const CP2PPlayer& slot : slots) {
        if (slot.active) {
            in += slot.link.second.inRate;
            outRate += slot.link.second.outRate;
            objectsIn += slot.link.objectsSecond.inRate;
            objectsOut += slot.link.objectsSecond.outRate;
            received += slot.receivedTotal;
        }
    }
    // The lobby share is a fixed 0.0, so the total and the P2P figure show the same sum.
    out("NB RECV(B/s) %.1f (P2P %.1f + lobby %.1f)", static_cast<double>(in), static_cast<double>(in), 0.0);
    out("NB RECV(B/s) gameobject %.1f", static_cast<double>(objectsIn));
    out("NB SENT(B/s) %.1f (P2P %.1f + lobby %.1f)", static_cast<double>(outRate), static_cast<double>(outRate), 0.0);
    out("NB SENT(B/s) gameobject %.1f", static_cast<double>(objectsOut));
    out("NB Bytes RECV %d", static_cast<int>(received));
    // 3725000 ms gives 3725 s, which prints as 1h 2mn 5s.
    const uint32_t seconds = GetNetTimeMs() / 1000;
    out("GAME ID %d NETTIME %.3f(%dh %dmn %ds)", static_cast<int>(gameId), static_cast<double>(GetNetTime()),
        static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    for (int i = 0; i < kP2PSlots; ++i) {
        const CP2PPlayer& slot = slots[i];
        if (!slot.active) {
            continue;
        }
        // A flag that is off adds nothing to the line: kind 2, confirmed and ready with car 7
        // gives "ModerP2POk:Rdy::dbCID=7".
        out("%s%s%s%s%s%s:dbCID=%d", NatKind(slot.natType), slot.peerConfirmed ? "P2POk:" : "P2PNo!",
            slot.IsReady() ? "Rdy:" : "", slot.IsLobby() ? "Lob:" : "", slot.IsPlaying() ? "Play:" : "",
            slot.IsPaused() ? "Paus:" : "", slot.dbCarId);
        out("%d:%s:%s:%s:%s %s B/s=In%.1f Out%.1f (%s) speed=%.1f", i, slot.name, slot.IsMaster() ? "M" : "-",
            i == localIndex ? "L" : "R", GetPlayerStateName(slot.playerState), slot.address.ToString(),
            static_cast<double>(slot.link.second.inRate), static_cast<double>(slot.link.second.outRate),
            slot.muted ? "muted" : "", 0.0);
        // The figures come from the local player's link, at the entry for player i: with
        // localIndex 2 and i 5, slots[2].link.roundTrips[5]. Without a local player (a negative
        // index) the slot's own link is read instead, which keeps the index in range.
        const CP2PRoundTrip& trip = slots[localIndex >= 0 ? localIndex : i].link.roundTrips[i];
        out("-rtd=%.3f et=%.3f var=%.3f / clk=%.3f et=%.3f var=%.3f   VP=%.3f %.3f %.3f",
            static_cast<double>(trip.tripMean), static_cast<double>(trip.tripSpread), static_cast<double>(trip.tripSquare),
            static_cast<double>(trip.offsetMean), static_cast<double>(trip.offsetSpread),
            static_cast<double>(trip.offsetSquare), static_cast<double>(slot.viewpoint[0]),
            static_cast<double>(slot.viewpoint[1]), static_cast<double>(slot.viewpoint[2]));
    }
    out("NB InstallVehicle %d, UninstallVehicle %d", static_cast<int>(asyncInstalls), static_cast<int>(uninstalls));
}

// The lambda captures nothing and gets the library back through the user pointer. The finished
// text goes out as a "%s" argument, so a percent sign in a player's name is not taken for a
// format.
void CP2PGameService::PrintStatistics(qvDebug& library) const {
    WriteStatistics([](void* user, const char* text) { qvDebugPrintLine(*static_cast<qvDebug*>(user), "%s", text); },
                    &library);
}
