// The blob exchange: the sender's announcement, fragments and re-sends, the receiver's checks and
// acknowledgements.

#include "qvNet/qvNetServiceHandlerBlob.h"

#include <cstdio>
#include <cstring>

#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"

namespace {

// The warnings of a failed send, by what was being sent.
constexpr const char* kWarnCall =
    "**WARNING** in qvNetServiceHandlerBlob::CallBlob=>ServiceSend() returned QVSOCKET_ERROR";
constexpr const char* kWarnFirstFragment =
    "**WARNING** in qvNetServiceHandlerBlob::OnRequest=>ServiceSend() CRC_A_SENDBLOB returned QVSOCKET_ERROR";
constexpr const char* kWarnFragment =
    "**WARNING** in qvNetServiceHandlerBlob::OnRequest=>ServiceSend() CRC_A_SENDBLOB_FRAGMENT returned QVSOCKET_ERROR";
constexpr const char* kWarnAnswer =
    "**WARNING** in qvNetServiceHandlerBlob::OnRequest=>ServiceSend() CRC_R_SENDBLOB returned QVSOCKET_ERROR";
constexpr const char* kWarnFragmentAnswer =
    "**WARNING** in qvNetServiceHandlerBlob::OnRequest=>ServiceSend() CRC_R_SENDBLOB_FRAGMENT returned QVSOCKET_ERROR";

}  // namespace

qvNetServiceHandlerBlob::qvNetServiceHandlerBlob(const char* name_, const qvNetClient* filter_)
    : qvNetServiceHandler(name_ ? name_ : "blobName", filter_) {
    state = kBlobIdle;
}

bool qvNetServiceHandlerBlob::OnIncomingBlob(const qvNetClient&, uint16_t, const char*, int32_t, int32_t, int32_t,
                                             uint32_t) {
    return false;
}

float qvNetServiceHandlerBlob::Now() const {
    const qvNetService* transport = GetService();
    return transport ? transport->lastupdate : 0.0f;
}

// The state is written before the callback runs, so the callback can read the reason from the
// handler. None of the failure values counts as busy, which is why a failed handler can take or
// start another exchange. A receiving time-out comes through here too.
void qvNetServiceHandlerBlob::Fail(uint32_t failure) {
    state = failure;
    senttime = 0.0f;
    if (oncomplete) {
        oncomplete(this, target);
    }
}

// Every fragment is full except possibly the last. With 3000 bytes in fragments of 1280, indexes 0
// and 1 give 1280 and index 2 gives 3000 - 2560 = 440. The index must lie below fragmentcount,
// since beyond it the result is zero or negative. The product is taken in 64 bits so that a large
// index cannot overflow.
int32_t qvNetServiceHandlerBlob::FragmentLength(int32_t index) const {
    const int64_t start = static_cast<int64_t>(index) * fragmentsize;
    const int64_t left = static_cast<int64_t>(size) - start;
    return static_cast<int32_t>(left < fragmentsize ? left : fragmentsize);
}

// Sends whatever `outgoing` holds. A failure ends the exchange through Fail, so callers need not
// clean up after a -1.
int qvNetServiceHandlerBlob::SendOutgoing(const char* warning) {
    if (ServiceSend(target, outgoing) < 0) {
        NetLogPrintf("%s", warning);
        Fail(kBlobSendFailed);
        return -1;
    }
    // Refresh measures the sender's re-sends and the receiver's silence from this moment, so it
    // moves with each new message that goes out.
    senttime = Now();
    return 0;
}

int32_t qvNetServiceHandlerBlob::CallBlob(const qvNetClient& to, uint16_t type_, const char* name_,
                                          const uint8_t* data_, int32_t size_, uint32_t checkvalue_,
                                          qvNetBlobCompletion oncomplete_) {
    // A missing transport is the one early refusal that reports through the callback, which runs
    // before this call returns.
    if (!GetService()) {
        oncomplete = oncomplete_;
        target.CopyFrom(to);
        Fail(kBlobNoTransport);
        return kBlobCallFailed;
    }
    // This refusal leaves every field alone and calls nothing back, so a transfer under way goes
    // on undisturbed.
    if (!data_ || size_ <= 0 || IsBusy()) {
        return kBlobCallFailed;
    }
    state = kBlobSending;
    sendcount = 0;
    // The missing id marks the announcement as unanswered. OnRequest lets an announcement answer
    // through only while it is missing.
    blobid = kBlobNoId;
    fragment = -1;
    target.CopyFrom(to);
    requestkind = kTextRSendBlob.id;
    oncomplete = oncomplete_;
    snprintf(blobname, sizeof blobname, "%s", name_ ? name_ : "");
    type = type_;
    data = const_cast<uint8_t*>(data_);  // only read on the sending side
    size = size_;
    checkvalue = checkvalue_;
    fragmentsize = kBlobFragmentSize;
    // Rounds up: 3000 bytes give 4279 / 1280 = 3 fragments, and exactly 2560 give 3839 / 1280 = 2.
    fragmentcount = (size_ + kBlobFragmentSize - 1) / kBlobFragmentSize;
    // OnAnnouncement pops these fields in the same order, so the two must change together.
    outgoing.begin_write(kTextRSendBlob.id);
    outgoing.push_ushort(type);
    outgoing.push_string(blobname);
    outgoing.push_int(size);
    outgoing.push_int(fragmentsize);
    outgoing.push_int(fragmentcount);
    outgoing.push_uint(checkvalue);
    return SendOutgoing(kWarnCall);
}

// Replaces the message in `outgoing`, so from here on Refresh re-sends this fragment, with a full
// set of tries because sendcount restarts. The bytes are read from the caller's block at this
// point, not copied when the transfer starts.
int qvNetServiceHandlerBlob::SendFragment(int32_t index) {
    outgoing.begin_write(kTextRSendBlobFragment.id);
    outgoing.push_uint(blobid);
    outgoing.push_int(index);
    outgoing.push_buffer(data + static_cast<int64_t>(index) * fragmentsize, FragmentLength(index));
    sendcount = 0;
    return SendOutgoing(index == 0 ? kWarnFirstFragment : kWarnFragment);
}

int qvNetServiceHandlerBlob::Refresh() {
    // A negative interval switches off both the re-sends and the sender's time-out.
    if (state == kBlobSending && interval >= 0.0f) {
        // senttime stays at the first send, so the limits are multiples of the interval from
        // there. At 0.25 s, re-sends fall due after 0.25, 0.5 and so on up to 5.0 s, and the
        // give-up comes after 21 * 0.25 = 5.25 s.
        if (Now() > senttime + static_cast<float>(sendcount + 1) * interval) {
            if (sendcount >= maxtries) {
                Fail(kBlobTimedOut);
                OnBlobTransferEnd();
                // The failure value lasts just long enough for the callback and OnBlobTransferEnd
                // to read it.
                state = kBlobIdle;
            } else {
                ++sendcount;
                // The result is not looked at: a re-send that fails merely uses up one try. Going
                // through SendOutgoing would end the transfer and move senttime.
                ServiceSend(target, outgoing);
            }
        }
        return 0;
    }
    // Each answer sent renews senttime, so this is 20 * 0.25 = 5 s of silence since the last one.
    if (state == kBlobReceiving && Now() > senttime + static_cast<float>(maxtries) * interval) {
        // With the last fragment in, the blob was already reported by OnFragment, and the silence
        // means the sender needs no more acknowledgements. The handler goes idle without reporting
        // a failure.
        if (fragment == fragmentcount - 1) {
            state = kBlobIdle;
        } else {
            Fail(kBlobTimedOut);
            OnBlobTransferEnd();
            state = kBlobIdle;
        }
        return 0;
    }
    return -1;
}

int qvNetServiceHandlerBlob::OnRequest(qvStore& store, const qvNetClient& from) {
    // A failed exchange leaves its state to be read; it does not keep the handler from the next one.
    if (store.id == kTextRSendBlob.id && !IsBusy()) {
        return OnAnnouncement(store, from);
    }
    // Only the peer of the exchange under way is heard.
    if (!IsBusy() || !target.Equals(from)) {
        return -1;
    }
    if (store.id == kTextRSendBlobFragment.id && state == kBlobReceiving) {
        return OnFragment(store, from);
    }
    // Once an id is set, a second answer is ignored. Taking it would set the transfer back to
    // fragment 0.
    if (store.id == kTextASendBlob.id && state == kBlobSending && blobid == kBlobNoId) {
        return OnAnnouncementAnswer(store, from);
    }
    if (store.id == kTextASendBlobFragment.id && state == kBlobSending) {
        return OnFragmentAnswer(store, from);
    }
    return -1;
}

// An announcement that cannot describe a sound transfer (no bytes, a fragment size outside 1..1280,
// a count that does not cover the size) is refused like one the taker does not want.
int qvNetServiceHandlerBlob::OnAnnouncement(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint16_t type_ = store.pop_ushort();
    char name_[kBlobNameSize + 1] = {};
    store.pop_string_noalloc(name_, kBlobNameSize);
    const int32_t size_ = store.pop_int();
    const int32_t fragmentsize_ = store.pop_int();
    const int32_t fragmentcount_ = store.pop_int();
    const uint32_t checkvalue_ = store.pop_uint();
    if (store.has_error()) {
        NetLogPrintf("from %s %s CRC_R_SENDBLOB refused: truncated announcement", from.ToString(), name);
        return -1;
    }
    // Just one count passes for a given size. For 3000 bytes in 1280s, 3 passes (2560 < 3000 <=
    // 3840), 2 covers too little and 4 has an empty last fragment. This keeps FragmentLength
    // within 1 to fragmentsize for every index OnFragment accepts. The sign tests come first
    // because the products rely on them.
    if (size_ <= 0 || fragmentsize_ <= 0 || fragmentsize_ > kBlobFragmentSize || fragmentcount_ <= 0 ||
        static_cast<int64_t>(fragmentcount_ - 1) * fragmentsize_ >= size_ ||
        static_cast<int64_t>(fragmentcount_) * fragmentsize_ < size_) {
        NetLogPrintf("from %s %s CRC_R_SENDBLOB refused: size %d fragment size %d fragments %d", from.ToString(), name,
                     size_, fragmentsize_, fragmentcount_);
        return -1;
    }
    // Cleared before the hook, so that a pointer left from an earlier transfer is not taken for
    // the place the taker named.
    data = nullptr;
    // A refusal sends nothing back, so the announcing side keeps re-sending until its tries run
    // out.
    if (!OnIncomingBlob(from, type_, name_, size_, fragmentsize_, fragmentcount_, checkvalue_)) {
        return -1;
    }
    if (!data) {
        ownblock.assign(static_cast<size_t>(size_), 0);
        data = ownblock.data();
    }
    state = kBlobReceiving;
    target.CopyFrom(from);
    blobid = GetService() ? GetService()->NextRequestId() : kBlobNoId;
    // Nothing has arrived yet, so OnFragment expects index 0 next.
    fragment = -1;
    // Copies the whole array, terminator included; both arrays must keep the same size.
    memcpy(blobname, name_, sizeof blobname);
    type = type_;
    size = size_;
    fragmentsize = fragmentsize_;
    fragmentcount = fragmentcount_;
    checkvalue = checkvalue_;
    outgoing.begin_write(kTextASendBlob.id);
    outgoing.push_uint(blobid);
    outgoing.push_byte(0);
    // If the answer cannot be sent, Fail has already taken the handler out of receiving and
    // OnBlobStarted is not called.
    if (SendOutgoing(kWarnAnswer) < 0) {
        return -1;
    }
    OnBlobStarted();
    NetLogPrintf("from %s %s CRC_R_SENDBLOB after OnIncomingBlob blobId %d", from.ToString(), name,
                 static_cast<int>(blobid));
    return 0;
}

int qvNetServiceHandlerBlob::OnAnnouncementAnswer(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    const uint8_t errcode = store.pop_byte();
    if (store.has_error()) {
        return -1;
    }
    NetLogPrintf("from %s %s CRC_A_SENDBLOB bolbId %d err %d", from.ToString(), name, static_cast<int>(id), errcode);
    // Both special ids are turned down. Storing kBlobNoId would leave the transfer looking
    // unanswered.
    if (id == 0 || id == kBlobNoId || errcode != 0) {
        return 0;  // the announcement keeps being sent again
    }
    fragment = 0;
    blobid = id;
    // Called before any fragment goes out: the blob has been accepted at this point, not
    // delivered.
    OnBlobComplete();
    SendFragment(0);
    return 0;
}

int qvNetServiceHandlerBlob::OnFragmentAnswer(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    const int32_t index = store.pop_int();
    if (store.has_error() || id != blobid || blobid == kBlobNoId) {
        return -1;
    }
    NetLogPrintf("from %s %s CRC_A_SENDBLOB_FRAGMENT blobId %d currentFragment %d", from.ToString(), name,
                 static_cast<int>(id), index);
    // A fragment sent twice may be acknowledged twice. After the first answer for 4 the sender is
    // at 5, so the second no longer matches and cannot push it on to 6.
    if (index != fragment) {
        return -1;
    }
    if (fragment >= fragmentcount - 1) {
        // The hook runs while the state is still kBlobSending, which tells success from the
        // failure values. `oncomplete` is not called on success.
        OnBlobTransferEnd();
        state = kBlobIdle;
        return 0;
    }
    ++fragment;
    SendFragment(fragment);
    return 0;
}

// A fragment is written only where the announcement said the blob lies: an index outside the count
// or bytes other than the fragment's share of the size are dropped unanswered.
int qvNetServiceHandlerBlob::OnFragment(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    const int32_t index = store.pop_int();
    if (store.has_error() || id != blobid) {
        return -1;
    }
    if (index < 0 || index >= fragmentcount) {
        NetLogPrintf("from %s %s CRC_R_SENDBLOB_FRAGMENT blobId %d fragment %d refused: %d fragments announced",
                     from.ToString(), name, static_cast<int>(id), index, fragmentcount);
        return 0;
    }
    // The sender waits for each acknowledgement, so only the next fragment is new: a late copy of an
    // older one or one ahead of it would leave a hole in a blob reported whole.
    if (index != fragment && index != fragment + 1) {
        NetLogPrintf("from %s %s CRC_R_SENDBLOB_FRAGMENT blobId %d fragment %d refused: fragment %d expected",
                     from.ToString(), name, static_cast<int>(id), index, fragment + 1);
        return 0;
    }
    // An index equal to the current one is a repeat whose acknowledgement did not arrive. It is
    // not copied again, just acknowledged.
    const bool fresh = index != fragment;
    if (fresh) {
        const int32_t length = FragmentLength(index);
        // The bytes pass through a local buffer, so the blob is not touched until their number
        // matches the expected length.
        uint8_t bytes[kBlobFragmentSize + 1];
        const int got = store.pop_buffer_noalloc(bytes, kBlobFragmentSize + 1);
        if (store.has_error() || got != length) {
            NetLogPrintf("from %s %s CRC_R_SENDBLOB_FRAGMENT blobId %d fragment %d refused: %d bytes for %d",
                         from.ToString(), name, static_cast<int>(id), index, got, length);
            // `fragment` has not moved, so a later good copy of the same index is still taken.
            return 0;
        }
        memcpy(data + static_cast<int64_t>(index) * fragmentsize, bytes, static_cast<size_t>(length));
        fragment = index;
        NetLogPrintf("from %s %s CRC_R_SENDBLOB_FRAGMENT blobId %d currentFragment %d sizeFragment %d",
                     from.ToString(), name, static_cast<int>(id), index, length);
    }
    outgoing.begin_write(kTextASendBlobFragment.id);
    outgoing.push_uint(blobid);
    outgoing.push_int(index);
    if (SendOutgoing(kWarnFragmentAnswer) < 0) {
        return -1;
    }
    // A repeated last fragment (its acknowledgement was lost) is answered again but ends nothing twice.
    if (fresh && index == fragmentcount - 1) {
        // The state stays kBlobReceiving so that repeats of the last fragment can still be
        // answered. Refresh makes the handler idle after the silence, and until then it counts as
        // busy.
        OnBlobTransferEnd();
    }
    return 0;
}
