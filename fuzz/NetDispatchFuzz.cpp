// Arbitrary datagrams dispatched by one transport to the engine's handlers: an action list with a
// call in flight and an answer cache, a net-buffer handler fetching and serving, the clock, a blob
// receiver that takes every blob and a blob sender with a blob on its way to the peer. The
// input is a run of datagrams, each a 16-bit big-endian length and its bytes, all from one peer.
// Nothing may read past a datagram, and every call stays in a state the protocol knows.

#include <memory>
#include <vector>

#include "FuzzHarness.h"
#include "net/NetUdp.h"
#include "qvNet/CActionList.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerBlob.h"
#include "qvNet/qvNetServiceHandlerDataset.h"
#include "qvNet/qvNetServiceNetBuffer.h"
#include "qvNet/qvNetTexts.h"

namespace {

// Builds a host transport on the loopback backend, hangs the handlers on it and gives them work in
// progress, then sends the input's datagrams from a second socket. The host and the action list
// are stepped after each datagram, so what one message changes is in place for the next. At the
// end the states are checked, the handlers let go of the host, and the process-wide buffer bank
// and socket backend are put back. The seed is one run of framed messages in the same form.
constexpr uint16_t kHostPort = 9500;
constexpr uint16_t kPeerPort = 9501;

// Answers a call as soon as it arrives and hands the item to CacheAnswer with the sender and the
// request number. The answer has the payload's id and a single number, the payload's size, with a
// size of zero or below sent as 0.
class AnsweringList : public CActionList {
public:
    bool OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                          uint32_t timeout) override {
        item->answer.begin_write(payload.id);
        item->answer.push_uint(payload.size > 0 ? static_cast<uint32_t>(payload.size) : 0u);
        CacheAnswer(item, from, requestid, timeout);
        return true;
    }
};

// Takes every blob the handler lets through, into the handler's own block.
class TakingBlobs : public qvNetServiceHandlerBlob {
public:
    bool OnIncomingBlob(const qvNetClient&, uint16_t, const char*, int32_t, int32_t, int32_t, uint32_t) override {
        return true;
    }
};

// The fragment index may be -1 or any index below the fragment count. With a count of 3, -1 to 2
// pass; with a count of zero or less the limit becomes 1, so -1 and 0 still pass.
bool KnownBlobState(const qvNetServiceHandlerBlob& blob) {
    const bool known = blob.state == kBlobIdle || blob.state == kBlobSending || blob.state == kBlobReceiving ||
                       blob.state == kBlobTimedOut || blob.state == kBlobSendFailed ||
                       blob.state == kBlobNoTransport;
    return known && blob.fragment >= -1 && blob.fragment < (blob.fragmentcount > 0 ? blob.fragmentcount : 1);
}

bool KnownState(uint32_t state) {
    return state == kActionIdle || state == kActionWaiting || state == kActionAnswered || state == kActionTimedOut ||
           state == kActionSendFailed || state == kActionNoTransport;
}

}  // namespace

bool FuzzNetDispatch(const uint8_t* data, size_t size) {
    if (size > 0xFFFFF) {
        return false;
    }
    // Selected before either socket is made, so that both the host and the peer are opened on the
    // loopback backend.
    NetUdpSelectBackend(kNetUdpBackendLoopback);
    // The main bank outlives a single input, so it is emptied here and again at the end; otherwise
    // buffers from one input would change how the next one runs.
    qvNetBufferBank::main().Clear();
    const qvNetClient peerAddress(kNetLoopback, kPeerPort);
    auto host = std::make_unique<qvNetServiceUDP>(kHostPort);
    FUZZ_CHECK(host->Open(), "the transport did not open");
    const QVSOCKET peer = ListenUDPPort(kPeerPort);
    // The list works on these four items through a raw pointer. They are declared before the list,
    // so they are destroyed after it.
    auto items = std::make_unique<CActionItem[]>(4);
    auto list = std::make_unique<AnsweringList>();
    list->Setup(host.get(), items.get(), 4);
    list->listener.SetupAnswerCache(8);
    // One call is sent before any input is read, so that an answer in the input can meet a call in
    // flight.
    CActionItem* call = list->AllocAction();
    call->begin_write(0x1111);
    call->push_uint(1);
    call->SendAction(peerAddress);
    auto fetcher = std::make_unique<qvNetServiceNetBuffer>("fetcher");
    fetcher->serving = true;
    fetcher->UseService(host.get());
    // The fetcher is given a raw pointer to this block, which must keep its size and stay alive
    // until the fetcher is released.
    std::vector<uint8_t> destination(3000);
    fetcher->GetNetBuffer(peerAddress, 1, destination.data(), static_cast<uint32_t>(destination.size()));
    qvNetBuffer offered(2500);
    offered.size = 2500;
    // The bank is handed the address of a local, so it has to be cleared before this function
    // returns.
    qvNetBufferBank::main().AddBuffer(&offered);
    qvNetBufferBank::main().GetBuffer(100);
    auto clock = std::make_unique<qvNetClock>("Clock");
    clock->UseService(host.get());
    auto receiver = std::make_unique<TakingBlobs>();
    receiver->UseService(host.get());
    auto sender = std::make_unique<qvNetServiceHandlerBlob>("blobSender");
    sender->UseService(host.get());
    std::vector<uint8_t> blob(3000, 0x5A);
    sender->CallBlob(peerAddress, 1, "blob", blob.data(), static_cast<int32_t>(blob.size()), 0);

    bool sent = false;
    // A length needs two bytes, so a single byte left at the end is ignored. A zero length sends
    // an empty datagram, and the loop still moves on by two.
    for (size_t at = 0; at + 2 <= size;) {
        // The high byte comes first: 0x01 then 0x02 gives 258.
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        // A length beyond the end of the input is cut to what is left. With 500 announced and 20
        // bytes remaining, 20 are sent and the loop ends.
        const size_t taken = length < size - at ? length : size - at;
        SendTo(peer, kNetLoopback, kHostPort, data + at, static_cast<int>(taken));
        at += taken;
        sent = true;
        host->Update(0.0f);
        list->Refresh(0.0f);
    }
    // The items are read directly and not through the list, so slots that no call used are checked
    // as well.
    for (int i = 0; i < 4; ++i) {
        FUZZ_CHECK(KnownState(items[i].GetState()), "a call in an unknown state");
    }
    FUZZ_CHECK(fetcher->received <= fetcher->total, "more fetched than asked");
    FUZZ_CHECK(KnownBlobState(*receiver) && KnownBlobState(*sender), "a blob exchange in an unknown state");
    // Each handler took the host's pointer in UseService, so they let go of it while the host
    // still exists.
    receiver->ReleaseService();
    sender->ReleaseService();
    fetcher->ReleaseService();
    clock->ReleaseService();
    list->Release();
    qvNetBufferBank::main().Clear();
    CloseUDPSocket(peer);
    // The backend choice is process-wide, so it is set back for whatever runs next.
    NetUdpSelectBackend(kNetUdpBackendPosix);
    return sent;
}

void SeedNetDispatch(FuzzSeeds& out) {
    // Puts a message behind its length, high byte first, as the loop in FuzzNetDispatch reads it.
    // Two bytes hold at most 65535, so a longer message would be framed with a wrong length. The
    // bytes are copied, which lets the one message store be rewritten for the next frame.
    auto frame = [](FuzzBytes& input, const qvStore& message) {
        input.push_back(static_cast<uint8_t>(message.size >> 8));
        input.push_back(static_cast<uint8_t>(message.size));
        input.insert(input.end(), message.data, message.data + message.size);
    };
    FuzzBytes input;
    qvStoreSmall payload;
    payload.begin_write(0x2222);
    payload.push_uint(7);
    qvStoreDatagram message;
    message.begin_write(kTextRCallAction.id);
    message.push_uint(5);
    message.push_uint(5000);
    message.push_object(payload);
    frame(input, message);
    // The same call again, byte for byte, so the list also meets a repeated request after it has
    // answered the first.
    frame(input, message);
    message.begin_write(kTextECallActionAck.id);
    message.push_uint(5);
    frame(input, message);
    message.begin_write(kTextACallAction.id);
    message.push_uint(1);
    frame(input, message);
    message.begin_write(kTextRGetNetBuffer.id);
    message.push_uint(1);
    message.push_uint(1200);
    frame(input, message);
    message.begin_write(kTextAGetNetBuffer.id);
    message.push_uint(1);
    message.push_byte(1);
    message.push_uint(0);
    message.push_uint(3000);
    const uint8_t chunk[4] = {1, 2, 3, 4};
    message.push_ushort(0);
    message.push_buffer(chunk, 4);
    frame(input, message);
    qvStoreSmall image;
    image.begin_write(kTextClockLayout.id);
    image.push_float(100.0f);
    message.begin_write(kTextRSetDataset.id);
    message.push_uint(3);
    message.push_object(image);
    message.push_byte(1);
    frame(input, message);
    message.begin_write(kTextRGetDataset.id);
    message.push_uint(4);
    frame(input, message);
    message.begin_write(kTextRSendBlob.id);
    message.push_ushort(1);
    message.push_string("blob");
    // The numbers agree with each other: 1300 bytes in pieces of 1280 make 2 fragments, the second
    // holding the remaining 20.
    message.push_int(1300);
    message.push_int(1280);
    message.push_int(2);
    message.push_uint(0);
    frame(input, message);
    const uint8_t fragment[20] = {9};
    message.begin_write(kTextRSendBlobFragment.id);
    message.push_uint(2);
    // Index 1 is the second fragment, and its 20 bytes are what 1300 leaves after the first 1280.
    message.push_int(1);
    message.push_buffer(fragment, 20);
    frame(input, message);
    message.begin_write(kTextASendBlob.id);
    message.push_uint(7);
    message.push_byte(0);
    frame(input, message);
    message.begin_write(kTextASendBlobFragment.id);
    message.push_uint(7);
    message.push_int(0);
    frame(input, message);
    out.push_back({"every_message", input});
}
