/*
 * Answers peers that ask for a small record or send a new one, and takes in the answers to
 * requests of its own. OnRequest picks the step by message id, and the derived class supplies the
 * content through PrepareDataset and AcceptDataset, both working on the shared `dataset` store.
 * Answers and acknowledgements count only while `state` is 1 and move it to 2, so a repeat is
 * turned down. The clock at the end is such a record, holding a single float.
 */
#include "qvNet/qvNetServiceHandlerDataset.h"

#include "qvNet/qvNetTexts.h"
#include "qvSys/qvSysTime.h"

qvNetServiceHandlerDataset::qvNetServiceHandlerDataset(const char* name_, const qvNetClient* filter_)
    : qvNetServiceHandler(name_, filter_) {
    classid = kTextDatasetClass.id;
}

int qvNetServiceHandlerDataset::OnRequest(qvStore& store, const qvNetClient& from) {
    if (store.id == kTextRGetDataset.id) {
        return OnGet(store, from);
    }
    if (store.id == kTextAGetDataset.id) {
        return OnGetAnswer(store, from);
    }
    if (store.id == kTextRSetDataset.id) {
        return OnSet(store, from);
    }
    if (store.id == kTextRSetDatasetAck.id) {
        return OnSetAck(store, from);
    }
    return -1;
}

// A dataset too big for the answer behind its header is left out by the store's error.
int qvNetServiceHandlerDataset::OnGet(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    if (store.has_error()) {
        return -1;
    }
    PrepareDataset();
    answerstore.begin_write(kTextAGetDataset.id);
    answerstore.push_uint(id);
    answerstore.push_object(dataset);
    ServiceSend(from, answerstore);
    return 0;
}

int qvNetServiceHandlerDataset::OnGetAnswer(qvStore& store, const qvNetClient& from) {
    if (state != 1) {
        return -1;
    }
    store.rewind();
    // The id is popped just to reach the object behind it; it is not compared.
    store.pop_uint();
    // AcceptDataset judges what is already in `dataset`, so a refusal does not bring the earlier
    // content back.
    if (!store.pop_object_noalloc(dataset) || !AcceptDataset()) {
        return -1;
    }
    OnDatasetReceived(from);
    state = 2;
    if (onget) {
        onget(this, peer);
    }
    return 0;
}

int qvNetServiceHandlerDataset::OnSet(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    if (!store.can_read() || !store.pop_object_noalloc(dataset) || !AcceptDataset()) {
        return -1;
    }
    OnDatasetReceived(from);
    // The trailing byte is optional: a push without it, or with 0, is taken but not acknowledged.
    if (store.can_read() && store.pop_byte() != 0) {
        answerstore.begin_write(kTextRSetDatasetAck.id);
        answerstore.push_uint(id);
        ServiceSend(from, answerstore);
    }
    return 0;
}

int qvNetServiceHandlerDataset::OnSetAck(qvStore& store, const qvNetClient& from) {
    if (state != 1) {
        return -1;
    }
    store.rewind();
    const uint32_t id = store.pop_uint();
    if (store.has_error()) {
        return -1;
    }
    if (id < requestid) {
        return 0;  // an old acknowledgement
    }
    state = 2;
    OnDatasetReceived(from);
    if (onset) {
        onset(this, peer);
    }
    return 0;
}

qvNetClock::qvNetClock(const char* name_, const qvNetClient* filter_) : qvNetServiceHandlerDataset(name_, filter_) {}

// With mark 100, offset 40 and a system time of 103, the clock reads 43.
float qvNetClock::GetTime() const { return qvSysGetTime() - mark + offset; }

bool qvNetClock::PrepareDataset() {
    dataset.begin_write(kTextClockLayout.id);
    dataset.push_float(GetTime());
    return true;
}

bool qvNetClock::AcceptDataset() {
    if (dataset.begin_read_id(kTextClockLayout.id) != 0) {
        return false;
    }
    const float value = dataset.pop_float();
    if (dataset.has_error()) {
        return false;
    }
    // Both fields change only after the value has been read without error, so a bad record leaves
    // the clock running as before.
    mark = qvSysGetTime();
    offset = value;
    return true;
}
