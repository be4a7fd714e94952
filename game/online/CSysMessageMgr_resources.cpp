// The directory's resource listing, the game master's id of a text and the statistics service's
// rank-table event.

#include "online/CSysMessageMgr.h"

#include "online/CoreRequestTexts.h"
#include "p2p/CP2PGameService.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreCRC.h"

namespace {

// Shared by the two resource requests and the rank-table event; GetID sets neither value and keeps
// whatever its action came with.
constexpr uint32_t kListingIntervalMs = 500;
constexpr uint32_t kListingRetries = 2;

}  // namespace

// Sends the id, prefix and type, and leaves the answer to the handle's Complete. False means no
// action was obtained and nothing was sent.
bool CSysMessageMgr::GetNextResource(CSysMessageRequestResource& handle, uint32_t currentId, const char* prefix,
                                     uint16_t type) {
    handle.Reset();
    // Reset leaves answerId alone and ReadAnswer opens the answer by it, so it is set before
    // sending. GetResource uses the same handle type with another id.
    handle.answerId = kCoreAGetNextResource.id;
    CActionItem* item = BeginRequest(handle, "GetNextResource");
    if (!item) {
        return false;
    }
    item->interval = kListingIntervalMs;
    item->retries = kListingRetries;
    item->begin_write(kCoreRGetNextResource.id);
    item->push_uint(currentId);
    // Null goes out as an empty string, so the message keeps its order of uint, string, ushort.
    item->push_string(prefix ? prefix : "");
    item->push_ushort(type);
    item->end();
    item->SendAction(services[kServiceRpcHandler]);
    return true;
}

bool CSysMessageMgr::GetResource(CSysMessageRequestResource& handle, const char* name, uint16_t type) {
    handle.Reset();
    handle.answerId = kCoreAGetResource.id;
    CActionItem* item = BeginRequest(handle, "GetResource");
    if (!item) {
        return false;
    }
    item->interval = kListingIntervalMs;
    item->retries = kListingRetries;
    item->begin_write(kCoreRGetResource.id);
    item->push_string(name ? name : "");
    item->push_ushort(type);
    item->end();
    item->SendAction(services[kServiceRpcHandler]);
    return true;
}

// Only the text's 16-bit CRC is sent, so two texts with the same CRC make the same request. The
// handle's id changes only on a successful answer; an earlier value outlives this Reset.
bool CSysMessageMgr::GetID(CSysMessageRequestID& handle, const char* text) {
    handle.Reset();
    CActionItem* item = BeginRequest(handle, "GetID");
    if (!item) {
        return false;
    }
    item->begin_write(kCoreRGetId.id);
    item->push_ushort(qvStoreCRC16Text(text ? text : ""));
    item->end();
    item->SendAction(services[kServiceGameMaster]);
    return true;
}

bool CSysMessageMgr::SendStatsRankTableUpdate(uint32_t first, const char* text, uint32_t second, uint32_t third,
                                              bool flag, uint8_t last) {
    // No handle takes part, so availability and allocation are checked here instead of through
    // BeginRequest.
    if (!IsAvailable(kServiceStats)) {
        return false;
    }
    CActionItem* item = GetP2PGameService().AllocAction();
    if (!item) {
        NetLogPrintf("CSysMessageMgr::SendStatsRankTableUpdate() =>FAILED no more Action Available");
        return false;
    }
    item->interval = kListingIntervalMs;
    item->retries = kListingRetries;
    item->begin_write(kStatsERankTableUpdate.id);
    item->push_uint(first);
    item->push_string(text ? text : "");
    item->push_uint(second);
    item->push_uint(third);
    item->push_byte(flag ? 1 : 0);
    item->push_byte(last);
    item->end();
    // SendAction's 0 becomes true; no answer is awaited.
    return item->SendAction(services[kServiceStats]) == 0;
}
