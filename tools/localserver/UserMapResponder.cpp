/*
 * Turns each position update it accepts into a record in `updates` and, when an output stream is
 * set, one tab-separated line, flushed at once. A call with another id is declined before a field
 * is read.
 */
#include "localserver/UserMapResponder.h"

#include "online/DiscoveryTexts.h"

bool UserMapResponder::OnCall(LocalCall& call) {
    qvStore& in = call.payload;
    if (in.id != kCoreEUpdateUser.id) {
        return false;
    }
    Update update;
    // The fields carry no names, so the pops must keep the message's order; unused ones are popped
    // just to reach the next.
    update.userId = in.pop_uint();
    const uint32_t teamId = in.pop_uint();
    char name[64] = {};
    in.pop_string_noalloc(name, static_cast<int>(sizeof name) - 1);
    update.name = name;
    in.pop_byte();       // NAT type
    in.pop_ulonglong();  // uid
    in.pop_ushort();     // client type
    update.x = in.pop_float();
    update.z = in.pop_float();
    const int32_t level = in.pop_int();
    update.carType = in.pop_int();
    const uint32_t gameId = in.pop_uint();
    in.pop_ulonglong();  // car category
    update.region = in.pop_uint();
    // One check covers all the pops above: a failed read leaves neither a record nor a line.
    if (in.has_error()) {
        return false;
    }
    updates.push_back(update);
    if (output) {
        fprintf(output, "e_update_user\t%u\t%u\t%s\t%.1f\t%.1f\t%d\t%d\t%u\t%u\n", update.userId, teamId, name,
                static_cast<double>(update.x), static_cast<double>(update.z), level, update.carType, gameId,
                update.region);
        fflush(output);
    }
    return true;
}
