/*
 * Moves one buffer between two peers, with the fetching side in charge of the pace. GetNetBuffer
 * only records the job; Refresh must be called regularly, as it sends the requests and counts the
 * time-outs. Each answer goes through OnRequest to OnAnswer, which appends the chunk and makes the
 * next request due, until Finish reports the result, acknowledges and leaves the service. The
 * serving side keeps no state per transfer: each request names its buffer and offset, and the
 * acknowledgement releases the buffer.
 */
#include "qvNet/qvNetServiceNetBuffer.h"

#include <cstring>
#include <iterator>

#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysTime.h"

qvNetServiceNetBuffer::qvNetServiceNetBuffer(const char* name_, const qvNetClient* filter_)
    : qvNetServiceHandler(name_ ? name_ : "qvNetServiceNetBuffer", filter_) {
    static constexpr const qvNetText* kBufferTexts[] = {&kTextRGetNetBuffer, &kTextAGetNetBuffer, &kTextEGetNetBufferAck};
    qvNetRegisterTexts(kBufferTexts, static_cast<int>(std::size(kBufferTexts)));
}

// Replaces whatever fetch was under way and sends nothing itself. A null destination forces the
// total to 0, so OnAnswer refuses every chunk and nothing is written through the null pointer.
void qvNetServiceNetBuffer::GetNetBuffer(const qvNetClient& peer_, uint32_t bufferid_, uint8_t* destination_,
                                         uint32_t total_) {
    NetLogPrintf("qvNetServiceNetBuffer::GetNetBuffer to %s buffer ID %d size %d", peer_.ToString(),
                 static_cast<int>(bufferid_), static_cast<int>(total_));
    transfer = kNetBufferFetching;
    peer.CopyFrom(peer_);
    haspeer = true;
    bufferid = bufferid_;
    destination = destination_;
    total = destination_ ? total_ : 0;
    received = 0;
    tries = 0;
    requesttime = 0;
}

int qvNetServiceNetBuffer::Refresh() {
    if (transfer != kNetBufferFetching) {
        return -1;
    }
    const uint32_t now = RefreshTick();
    // The signed difference keeps the test right when the tick wraps. With a request at 0xFFFFFF00
    // and a 500 ms time-out the deadline is 0x000000F4; at 0xFFFFFFF0 the difference is -260, so
    // it still waits, where a plain unsigned comparison would see it as overdue.
    if (static_cast<int32_t>(now - (requesttime + timeout)) <= 0) {
        return 0;
    }
    // The tries count requests since the last accepted chunk, so the limit applies to each chunk
    // and not to the whole transfer. After the tenth request one more time-out has to pass before
    // it fails.
    if (tries >= maxtries) {
        NetLogPrintf("**WARNING** qvNetServiceNetBuffer::GetNetBuffer(bufferID=%d,%s) FAILED:TIMEDOUT => OnTransferComplete(false)...",
                     static_cast<int>(bufferid), peer.ToString());
        Finish(false);
        return 0;
    }
    ++tries;
    requesttime = now;
    outgoing.begin_write(kTextRGetNetBuffer.id);
    outgoing.push_uint(bufferid);
    // The bytes received so far are the offset wanted next, so a repeated request asks for the
    // same chunk again.
    outgoing.push_uint(received);
    ServiceSend(peer, outgoing);
    return 0;
}

void qvNetServiceNetBuffer::SendAck() {
    outgoing.begin_write(kTextEGetNetBufferAck.id);
    outgoing.push_uint(bufferid);
    ServiceSend(peer, outgoing);
}

// The order matters: OnTransferComplete sees the completed or failed state, and the
// acknowledgement needs the service that is released next. The callback must not start another
// fetch on this handler, because the acknowledgement would name the new buffer and the last line
// would set the new fetch idle.
void qvNetServiceNetBuffer::Finish(bool success) {
    transfer = success ? kNetBufferCompleted : kNetBufferFailed;
    OnTransferComplete(success, bufferid);
    SendAck();
    ReleaseService();
    transfer = kNetBufferIdle;
}

int qvNetServiceNetBuffer::OnRequest(qvStore& store, const qvNetClient& from) {
    if (serving && store.id == kTextRGetNetBuffer.id) {
        return OnChunkRequest(store, from);
    }
    if (serving && store.id == kTextEGetNetBufferAck.id) {
        return OnAck(store, from);
    }
    // Answers are taken from the peer being fetched from and nobody else.
    if (store.id == kTextAGetNetBuffer.id && haspeer && peer.Equals(from)) {
        return OnAnswer(store, from);
    }
    return -1;
}

// Only the chunk that continues the transfer is taken: a late duplicate or a forged offset can
// neither write outside the destination nor finish the transfer with a hole.
int qvNetServiceNetBuffer::OnAnswer(qvStore& store, const qvNetClient& from) {
    if (transfer != kNetBufferFetching) {
        return -1;
    }
    store.rewind();
    const uint32_t id = store.pop_uint();
    const uint8_t errcode = store.pop_byte();
    if (store.has_error() || id != bufferid) {
        return -1;
    }
    // A refusal from the peer ends the transfer at once, without using up the remaining tries.
    if (errcode != kNetBufferErrOk) {
        NetLogPrintf("**WARNING** qvNetServiceNetBuffer::OnGetNetBufferAnswer(%s)=>bufferID=%d FAILED:errcode=%s => OnTransferComplete(false)...",
                     from.ToString(), static_cast<int>(id), "QVNETSERVICENETBUFFER_ERRCODE_FAILED");
        Finish(false);
        return 0;
    }
    const uint32_t offset = store.pop_uint();
    const uint32_t answerTotal = store.pop_uint();
    const uint16_t check = store.pop_ushort();
    if (store.has_error()) {
        return 0;
    }
    NetLogPrintf("qvNetServiceNetBuffer::OnGetNetBufferAnswer(%s)=>bufferID=%d errcode=%s Offset=%d/%d OK", from.ToString(),
                 static_cast<int>(id), "QVNETSERVICENETBUFFER_ERRCODE_OK", static_cast<int>(offset),
                 static_cast<int>(answerTotal));
    if (!store.can_read()) {
        return 0;
    }
    // The spare byte gives room for 1201 bytes, so the size test below can refuse a chunk over the
    // limit.
    uint8_t chunk[kNetBufferChunk + 1];
    const int length = store.pop_buffer_noalloc(chunk, sizeof chunk);
    const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
    // received never exceeds total, so the subtraction can't wrap. For 3000 bytes the offsets are
    // 0, 1200 and 2400, and at 2400 at most 600 bytes are accepted.
    if (store.has_error() || n == 0 || n > kNetBufferChunk || offset != received || answerTotal != total ||
        n > total - received || qvStoreCRC16(chunk, length) != check) {
        return 0;  // dropped: the time-out asks again
    }
    memcpy(destination + offset, chunk, n);
    received += n;
    if (received < total) {
        // A zero request time makes the next request due without waiting out the time-out: at tick
        // 10000 it is 9500 ms overdue. Progress gets the offset of the chunk just stored, not the
        // new byte count.
        requesttime = 0;
        tries = 0;
        NetLogPrintf("qvNetServiceNetBuffer::OnGetNetBufferAnswer(%s)=>bufferID=%d => OnTransferProgress(%d/%d)...",
                     from.ToString(), static_cast<int>(id), static_cast<int>(received), static_cast<int>(total));
        OnTransferProgress(offset, total);
        return 0;
    }
    NetLogPrintf("qvNetServiceNetBuffer::OnGetNetBufferAnswer(%s)=>bufferID=%d => OnTransferComplete(true)...%d byte total",
                 from.ToString(), static_cast<int>(id), static_cast<int>(total));
    Finish(true);
    return 0;
}

// The fields must be pushed in the order in which OnAnswer pops them: id, code, offset, total,
// check value, chunk.
int qvNetServiceNetBuffer::OnChunkRequest(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    const uint32_t offset = store.pop_uint();
    if (store.has_error()) {
        return -1;
    }
    qvStoreDatagram answer;
    answer.begin_write(kTextAGetNetBuffer.id);
    answer.push_uint(id);
    {
        // The inner block ends the lock's life before the answer is sent; by then the bytes have
        // been pushed into the answer. A refused request gets an empty lock and so the same reply
        // as a missing buffer.
        qvNetBufferLock found = AcceptRequest(from, id) ? qvNetBufferBank::main().FindBuffer(id)
                                                        : qvNetBufferLock(nullptr, nullptr);
        if (found && offset < found->size && found->data) {
            // The offset is below the size here, so left is at least 1. With 3000 bytes and offset
            // 2400 the last chunk is 600 bytes long.
            const uint32_t left = found->size - offset;
            const uint32_t length = left < kNetBufferChunk ? left : kNetBufferChunk;
            if (found->lifetime > 0) {
                found->SetLifetime(found->lifetime);
            }
            answer.push_byte(kNetBufferErrOk);
            answer.push_uint(offset);
            answer.push_uint(found->size);
            answer.push_ushort(qvStoreCRC16(found->data + offset, static_cast<int>(length)));
            answer.push_buffer(found->data + offset, static_cast<int>(length));
            NetLogPrintf("qvNetServiceNetBuffer::OnRequest(%s)=>bufferID=%d Offset=%d/%d  sent %d OK", from.ToString(),
                         static_cast<int>(id), static_cast<int>(offset), static_cast<int>(found->size),
                         static_cast<int>(length));
        } else {
            answer.push_byte(kNetBufferErrFailed);
            answer.push_uint(offset);
            NetLogPrintf("qvNetServiceNetBuffer::OnRequest(%s)=>bufferID=%d Offset=%d ERROR Buffer not found",
                         from.ToString(), static_cast<int>(id), static_cast<int>(offset));
        }
    }
    ServiceSend(from, answer);
    return 0;
}

// Finish acknowledges failed fetches as well as completed ones, so the buffer is released in both
// cases.
int qvNetServiceNetBuffer::OnAck(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    if (store.has_error()) {
        return -1;
    }
    NetLogPrintf("qvNetServiceNetBuffer::OnRequest(CRC_E_GET_QVNETBUFFER_ACK,%s)=>bufferID=%u", from.ToString(), id);
    qvNetBufferBank::main().ReleaseBuffer(id);
    return 0;
}
