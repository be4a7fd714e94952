/*
 * Answers one request with the current time, split into local and UTC parts, and refuses every
 * other id.
 */
#include "localserver/StatsResponder.h"

#include <ctime>

#include "online/DiscoveryTexts.h"

namespace {

void PushParts(qvStore& answer, const tm& parts) {
    answer.push_byte(static_cast<uint8_t>(parts.tm_hour));
    answer.push_byte(static_cast<uint8_t>(parts.tm_min));
    answer.push_byte(static_cast<uint8_t>(parts.tm_mday));
    // tm_mon counts from 0, so December, 11 in tm, goes out as 12.
    answer.push_byte(static_cast<uint8_t>(parts.tm_mon + 1));
}

}  // namespace

bool StatsResponder::OnCall(LocalCall& call) {
    if (call.payload.id != kStatsRGetServerTime.id) {
        return false;
    }
    const time_t now = fixedTime != 0 ? static_cast<time_t>(fixedTime) : time(nullptr);
    tm local{};
    tm gmt{};
    // Both conversions start from the same value, so the two sets of parts describe one instant.
    localtime_r(&now, &local);
    gmtime_r(&now, &gmt);
    qvStore& answer = call.item.answer;
    answer.begin_write(kStatsAGetServerTime.id);
    answer.push_uint(static_cast<uint32_t>(now));
    PushParts(answer, local);
    answer.push_uint(static_cast<uint32_t>(now));
    PushParts(answer, gmt);
    answer.push_uint(static_cast<uint32_t>(gmt.tm_year + 1900));
    return true;
}
