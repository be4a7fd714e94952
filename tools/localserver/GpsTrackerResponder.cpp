/*
 * Answers two tracker requests from the updates kept by a UserMapResponder, read through a const
 * pointer that may be null. OnCall picks the handler by message id; the handler reads the payload,
 * builds a datagram and sends it itself through SendOnce, so call.item.answer stays unwritten.
 * Returning true still tells the server that the call was taken.
 */
#include "localserver/GpsTrackerResponder.h"

#include <map>

#include "localserver/UserMapResponder.h"
#include "online/DiscoveryTexts.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetServiceHandlerAction.h"

namespace {

// One message back to the asker, once, from the tracker's own port.
void SendOnce(LocalCall& call, const qvStore& message) {
    qvNetServiceHandlerAction once("gpstracker_answer");
    once.UseService(call.item.GetService());
    once.CopyFrom(message);
    once.CallActionUnreliable(call.from);
    once.ReleaseService();
}

}  // namespace

bool GpsTrackerResponder::OnCall(LocalCall& call) {
    if (call.payload.id == kGpsRTrackUsers.id) {
        return TrackUsers(call);
    }
    if (call.payload.id == kGpsRDensityMapEx2Plus.id) {
        return DensityMap(call);
    }
    return false;
}

// Fields are popped in wire order, so the unused ones must be popped too in order to reach those
// after them. One error test after the last pop covers the whole read, and nothing is counted or
// sent before it passes.
bool GpsTrackerResponder::TrackUsers(LocalCall& call) {
    qvStore& in = call.payload;
    in.pop_ushort();  // client type
    const uint32_t asker = in.pop_uint();
    in.pop_uint();  // team
    in.pop_uint();  // game
    const uint32_t wanted = in.pop_uint();
    const float x = in.pop_float();
    in.pop_float();
    const float z = in.pop_float();
    // SendOnce sends through the item's service, so a call without one is refused here.
    if (in.has_error() || !call.item.GetService()) {
        return false;
    }
    ++requests;
    // Each other player once, where the user map heard it last.
    std::map<uint32_t, UserMapResponder::Update> last;
    if (userMap) {
        for (const UserMapResponder::Update& update : userMap->updates) {
            if (update.userId != asker) {
                // A later update overwrites an earlier one of the same user. The map is ordered by
                // user id, so the lowest ids are the ones sent when the list is cut.
                last[update.userId] = update;
            }
        }
    }
    const uint32_t limit = wanted < kGpsTrackedUsersMax ? wanted : kGpsTrackedUsersMax;
    // The count precedes the rows, so it is fixed here: 20 players with 40 wanted give a limit of
    // 16 and a count of 16, 3 players give 3, and 0 wanted gives 0.
    const uint8_t count = static_cast<uint8_t>(last.size() < limit ? last.size() : limit);
    qvStoreDatagram answer;
    answer.begin_write(kP2PGpsTrackUsersAnswer.id);
    answer.push_byte(count);
    uint8_t written = 0;
    for (const auto& [userId, update] : last) {
        if (written == count) {
            break;
        }
        answer.push_float(update.x);
        answer.push_float(0.0f);
        answer.push_float(update.z);
        answer.push_string(update.name.c_str());
        answer.push_uint(0);   // game id
        answer.push_byte(0);
        // A negative car type would wrap to a large unsigned value, so it goes out as 0.
        answer.push_ushort(static_cast<uint16_t>(update.carType < 0 ? 0 : update.carType));
        answer.push_byte(0);   // level
        answer.push_uint(userId);
        answer.push_ulonglong(0);
        answer.push_byte(0);   // friend
        answer.push_byte(0);   // same club
        ++written;
    }
    answer.end();
    SendOnce(call, answer);
    if (output) {
        fprintf(output, "r_track_users\t%u\t%.1f\t%.1f\t%u\n", asker, static_cast<double>(x), static_cast<double>(z),
                static_cast<unsigned>(count));
        fflush(output);
    }
    return true;
}

bool GpsTrackerResponder::DensityMap(LocalCall& call) {
    qvStore& in = call.payload;
    in.pop_ushort();  // client type
    const uint8_t level = in.pop_byte();
    in.pop_uint();  // filter
    if (in.has_error() || !call.item.GetService()) {
        return false;
    }
    ++requests;
    std::map<uint32_t, bool> players;
    if (userMap) {
        for (const UserMapResponder::Update& update : userMap->updates) {
            // The map serves as a set, so a user with many updates counts once. The asker is
            // counted too, unlike in TrackUsers.
            players[update.userId] = true;
        }
    }
    const uint8_t map[kGpsDensityMapBytes] = {};
    qvStoreDatagram answer;
    answer.begin_write(kP2PGpsDensityAnswer.id);
    answer.push_buffer(map, kGpsDensityMapBytes);
    answer.push_int(static_cast<int32_t>(players.size()));
    answer.push_uint(static_cast<uint32_t>(players.size()));
    answer.end();
    SendOnce(call, answer);
    if (output) {
        fprintf(output, "r_get_density_map\t%u\t%u\n", static_cast<unsigned>(level),
                static_cast<unsigned>(players.size()));
        fflush(output);
    }
    return true;
}
