// The session descriptions, the member record, the game master's black list and the game master's
// answers. The first byte picks the reader, the rest is its input. An accepted image is written back
// and reads the same; a refused one changes nothing.

#include <cstring>

#include "FuzzHarness.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvNet/qvNetSession.h"
#include "qvNet/qvNetSessionMasterBlackList.h"
#include "qvNet/qvNetSessionMasterTexts.h"

namespace {

// A store over a copy of the bytes (one spare byte: an external block holds one less).
struct SessionImage {
    // The order matters: the spare byte is added before the store is given the block, since
    // growing the vector later could move it. The size is then set to the input's own length,
    // which leaves the spare byte out. Ten input bytes give a block of 11 and a store size of 10.
    SessionImage(const uint8_t* data, size_t size) : bytes(data, data + size) {
        bytes.push_back(0);
        store.set_external_buffer(bytes.data(), static_cast<int>(bytes.size()));
        store.size = static_cast<int32_t>(size);
    }
    // The store points into this vector, so it must not be resized after construction. Being
    // declared first, it is also destroyed after the store.
    FuzzBytes bytes;
    qvStore store;
};

// Writes an accepted session and reads it into the one the caller supplies. That lets the
// free-ride case pass its own type and compare its further fields afterwards. Failures are
// reported by the checks, so the return value is true whenever it returns.
bool SessionRoundTrip(qvNetSession& read, qvNetSession& again) {
    // The closing zero of both names is checked first, because the strcmp further down relies on
    // it.
    FUZZ_CHECK(read.name[kSessionNameBytes - 1] == 0 && read.gameName[kSessionNameBytes - 1] == 0,
               "a name runs past its field");
    FUZZ_CHECK(read.name[0] != 0 && read.gameName[0] != 0, "an empty name was accepted");
    FUZZ_CHECK(read.Serialize() == 0, "an accepted session does not write");
    // The store was just written, so it is set back to reading before the second session takes it.
    read.GetStore().begin_read();
    FUZZ_CHECK(again.Unserialize(read.GetStore()) == 0, "a written session does not read back");
    FUZZ_CHECK(strcmp(again.name, read.name) == 0 && again.users == read.users && again.Key() == read.Key(),
               "a session reads back otherwise");
    return true;
}

int g_sessionAnswers = 0;

}  // namespace

bool FuzzNetSession(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFF) {
        return false;
    }
    SessionImage image(data + 1, size - 1);
    // The remainder maps every first byte to a reader: 7 gives 2, the member record. An input of
    // one byte is allowed and hands the reader an empty image.
    switch (data[0] % 5) {
    case 0: {
        qvNetSession session;
        // The name is a marker: a refused read must leave it as it is.
        session.SetName("kept");
        if (session.Unserialize(image.store) != 0) {
            FUZZ_CHECK(strcmp(session.name, "kept") == 0, "a refused session changed");
            return false;
        }
        qvNetSession again;
        return SessionRoundTrip(session, again);
    }
    case 1: {
        qvNetSessionFreeRide session;
        session.SetName("kept");
        if (session.Unserialize(image.store) != 0) {
            FUZZ_CHECK(strcmp(session.name, "kept") == 0, "a refused free-ride session changed");
            return false;
        }
        qvNetSessionFreeRide again;
        SessionRoundTrip(session, again);
        // The shared round trip compares only what every session has, so the free-ride fields are
        // compared here.
        FUZZ_CHECK(again.gameId == session.gameId && memcmp(again.data, session.data, sizeof again.data) == 0,
                   "a free-ride session reads back otherwise");
        return true;
    }
    case 2: {
        qvNetSessionClient record;
        record.SetName("kept");
        // PopFrom takes its object out of an outer store, so the input is pushed into one as a
        // buffer and the store is turned to reading before the call.
        qvStore wrapper;
        wrapper.begin_write(1);
        wrapper.push_buffer(data + 1, static_cast<int>(size - 1));
        wrapper.begin_read();
        if (record.PopFrom(wrapper) != 0) {
            FUZZ_CHECK(strcmp(record.name, "kept") == 0, "a refused member record changed");
            return false;
        }
        FUZZ_CHECK(record.address.extralength >= 0 && record.address.extralength <= kNetClientExtraBytes,
                   "extra data of %d bytes", record.address.extralength);
        qvNetSessionClient again;
        FUZZ_CHECK(record.Serialize() == 0, "an accepted member record does not write");
        qvStore w2;
        w2.begin_write(1);
        w2.push_object(record);
        w2.begin_read();
        FUZZ_CHECK(again.PopFrom(w2) == 0 && strcmp(again.name, record.name) == 0 &&
                       again.address.port == record.address.port,
                   "a member record reads back otherwise");
        return true;
    }
    case 3: {
        qvNetSessionMasterBlackList list;
        // One known entry goes in first. After a refusal the list must still hold 7 and have one
        // slot used, which shows both a lost entry and an added one.
        list.Add(7, 10.0f);
        qvStore wrapper;
        wrapper.begin_write(1);
        wrapper.push_buffer(data + 1, static_cast<int>(size - 1));
        wrapper.begin_read();
        if (list.PopFrom(wrapper) != 0) {
            FUZZ_CHECK(list.Contains(7) && list.Used() == 1, "a refused black list changed");
            return false;
        }
        FUZZ_CHECK(list.Used() <= kBlackListSlots, "more than 16 slots");
        FUZZ_CHECK(list.Serialize() == 0, "an accepted black list does not write");
        return true;
    }
    default: {
        // An answer of the game master as its payload reaches the list.
        qvNetServiceHandlerSessionMaster link;
        CActionItem item;
        const qvNetClient from(0x7F000001u, 9001);
        image.store.begin_read();
        g_sessionAnswers = 0;
        // The answer list is called directly, with no transport attached, so the input arrives as
        // the payload itself and needs no call message around it.
        link.Answers().OnIncomingAction(&item, from, image.store, 0, 0);
        // The result says only that the id is one of the three answers, not that the contents were
        // accepted.
        return image.store.id == kTextSmASearch.id || image.store.id == kTextSmAGetSessionInfos.id ||
               image.store.id == kTextSmACreateOrJoinFreeRide.id;
    }
    }
}

void SeedNetSession(FuzzSeeds& out) {
    // Puts the reader's number in front of the image, matching the switch in FuzzNetSession; kinds
    // 0 to 4 are their own remainders. The member record and the black list are passed as stores
    // themselves, while a session passes the store it was serialised into.
    auto add = [&out](const char* name, uint8_t kind, const qvStore& store) {
        FuzzBytes bytes{kind};
        bytes.insert(bytes.end(), store.data, store.data + store.size);
        out.push_back({name, bytes});
    };
    qvNetSession session;
    session.SetName("Harbour");
    session.SetGameName("freeride");
    session.SetAttachedMark(kSessionAttachedMarkId);
    session.Serialize();
    add("session", 0, session.GetStore());
    qvNetSessionFreeRide freeRide;
    freeRide.SetName("Docks");
    freeRide.SetGameName("freeride");
    freeRide.gameId = 3;
    freeRide.Serialize();
    add("freeride", 1, freeRide.GetStore());
    qvNetSessionClient record;
    record.SetName("Driver");
    record.Serialize();
    add("member", 2, record);
    qvNetSessionMasterBlackList list;
    list.Add(5, 30.0f);
    list.Serialize();
    add("blacklist", 3, list);
    qvStoreDatagram answer;
    answer.begin_write(kTextSmACreateOrJoinFreeRide.id);
    answer.push_byte(2);
    // This nests the free-ride image inside the answer, so it depends on the Serialize call above
    // having filled that store.
    answer.push_object(freeRide.GetStore());
    add("answer", 4, answer);
}
