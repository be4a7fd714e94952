/*
 * Looks up request ids in a map filled through Serve and writes where each one is served. The
 * services share the directory's single address, so the map holds only ports. Each request form
 * pops its ids first and checks for a read error once, so a short request returns false before an
 * answer is begun.
 */
#include "localserver/DirectoryResponder.h"

#include "online/DiscoveryTexts.h"

namespace {

// An unknown id still gets its triplet, with zeros for address and port, so the n-th triplet
// belongs to the n-th asked id.
void PushTriplet(qvStore& answer, uint16_t id, bool known, uint32_t address, uint16_t port) {
    answer.push_ushort(id);
    answer.push_uint(known ? address : 0);
    answer.push_ushort(known ? port : 0);
}

}  // namespace

bool DirectoryResponder::OnCall(LocalCall& call) {
    qvStore& in = call.payload;
    qvStore& answer = call.item.answer;
    if (in.id == kCoreRGetRequestHandler.id) {
        const uint16_t id = in.pop_ushort();
        if (in.has_error()) {
            return false;
        }
        const auto found = handlers.find(id);
        answer.begin_write(kCoreAGetRequestHandler.id);
        answer.push_uint(found != handlers.end() ? address : 0);
        answer.push_ushort(found != handlers.end() ? found->second : 0);
        return true;
    }
    if (in.id == kCoreRGetRequestHandlers.id) {
        uint16_t ids[kDiscoveryPlainSlots] = {};
        for (uint16_t& id : ids) {
            id = in.pop_ushort();
        }
        if (in.has_error()) {
            return false;
        }
        answer.begin_write(kCoreAGetRequestHandlers.id);
        for (uint16_t id : ids) {
            // Id 0 is taken as an empty position and not looked up, even if Serve had registered a
            // port for it.
            const auto found = id != 0 ? handlers.find(id) : handlers.end();
            PushTriplet(answer, id, found != handlers.end(), address, found != handlers.end() ? found->second : 0);
        }
        return true;
    }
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
    // Raised by this request form alone, and only once all its ids were read.
    ++discoveries;
    answer.begin_write(kCoreAGetRequestHandlersEx.id);
    for (uint16_t id : ids) {
        const auto found = id != 0 ? handlers.find(id) : handlers.end();
        PushTriplet(answer, id, found != handlers.end(), address, found != handlers.end() ? found->second : 0);
    }
    return true;
}
