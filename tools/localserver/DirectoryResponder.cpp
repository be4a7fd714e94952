#include "localserver/DirectoryResponder.h"

#include "online/DiscoveryTexts.h"

bool DirectoryResponder::OnCall(LocalCall& call) {
    qvStore& in = call.payload;
    if (in.id != kCoreRGetRequestHandlersEx.id) {
        return false;
    }
    in.pop_uint();       // user id
    in.pop_ulonglong();  // session
    uint16_t ids[kDiscoverySlots] = {};
    for (uint16_t& id : ids) {
        id = in.pop_ushort();
    }
    if (in.has_error()) {
        return false;  // too short: no answer
    }
    ++discoveries;
    qvStore& answer = call.item.answer;
    answer.begin_write(kCoreAGetRequestHandlersEx.id);
    for (uint16_t id : ids) {
        const auto found = id != 0 ? handlers.find(id) : handlers.end();
        const bool known = found != handlers.end();
        answer.push_ushort(id);
        answer.push_uint(known ? address : 0);
        answer.push_ushort(known ? found->second : 0);
    }
    return true;
}
