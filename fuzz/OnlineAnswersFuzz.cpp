// The online service's answer readers: the discovery's answer, the user database's answer dispatch
// (the login, driver information, deleted car, adverts, rankings, exchange), the driver data's image
// (identity, garage and the places' market status), a resource transfer's answers (open, fetch,
// send), the ranking service's answers (a global or solo-challenge page, a write's result) and the
// directory's resource and the game master's id answers. The
// first byte picks the reader, the rest is its input. Nothing is sent: no transport runs.

#include <cstdio>
#include <cstring>
#include <memory>

#include "FuzzHarness.h"
#include "online/CActionListDatabase.h"
#include "online/CSysMessageMgr.h"
#include "online/CSysMessageRequestRanking.h"
#include "online/CSysMessageRequestResource.h"
#include "online/CoreRequestTexts.h"
#include "online/DatabaseTexts.h"
#include "online/DiscoveryTexts.h"
#include "online/GServiceOnline.h"
#include "online/PlayerDriverData.h"
#include "online/RankingTexts.h"
#include "qvNet/qvNetResourceORB.h"
#include "qvNet/qvNetResourceTexts.h"

namespace {

// An answer store over a copy of the bytes (one spare byte: an external block holds one less).
struct AnswerImage {
    // The spare byte is appended before the store is given the pointer, because a later growth of
    // the vector would move its block and leave the store pointing at freed memory.
    AnswerImage(const uint8_t* data, size_t size) : bytes(data, data + size) {
        bytes.push_back(0);
        store.set_external_buffer(bytes.data(), static_cast<int>(bytes.size()));
        // The size is set by hand and leaves out the spare byte, so the readers see the input's
        // own length: 10 input bytes make an 11-byte block with a size of 10.
        store.size = static_cast<int32_t>(size);
    }
    // Declared ahead of the store that points into it, so it is built first and destroyed last.
    FuzzBytes bytes;
    qvStore store;
};

// Works on the online service's shared discovery request rather than a local one, so what one
// input leaves there is still present for the next. The handlers, the last answer tick and the
// discovery are therefore put back before the answer is handed over; without that a result would
// depend on the inputs run before it.
bool Discovery(const uint8_t* data, size_t size) {
    CActionItem item;
    item.answer.clear();
    // The copy below has no bound of its own, so a longer input is cut here to the datagram's
    // room.
    const size_t kept = size < static_cast<size_t>(kStoreDatagramBytes) ? size : static_cast<size_t>(kStoreDatagramBytes);
    memcpy(item.answer.data, data, kept);
    item.answer.size = static_cast<int32_t>(kept);
    CSysMessageMgr& requests = GetOnlineService().requests;
    requests.ResetRequestHandlers();
    requests.lastAnswerTick = 0xFFFFFFFFu;  // a failure stays within the lost directory's time-out
    requests.discovery.Reset();
    // Complete reads the answer and OnRequestComplete then lets the service act on the outcome.
    // Both run for a refused answer too, since the rediscovery check below is about that case.
    const bool ok = requests.discovery.Complete(true, &item);
    requests.OnRequestComplete(&requests.discovery);
    // A slot past the answer's triplets (an id, an address and a port: 8 bytes each) stays empty.
    const size_t triplets = kept >= 2 ? (kept - 2) / 8 : 0;
    // The two bytes taken off are the message id in front. With 20 bytes kept, (20 - 2) / 8 gives
    // 2 triplets and 2 bytes left over, so the slots from index 2 up must be zero. A refused
    // answer skips the loop.
    for (size_t k = triplets; ok && k < static_cast<size_t>(kDiscoverySlots); ++k) {
        FUZZ_CHECK(requests.discovery.slots[k].ip == 0 && requests.discovery.slots[k].port == 0,
                   "a slot past the answer has an address");
    }
    FUZZ_CHECK(!requests.rediscoveryPending, "a failed answer within the time-out lost the directory");
    return ok;
}

// The database's action list is static state, so it is reset on entry to start clean and again on
// exit to leave nothing for the next input.
bool Dispatch(const uint8_t* data, size_t size) {
    CActionListDatabase::Reset();
    CActionItem item;
    const size_t kept = size < static_cast<size_t>(kStoreDatagramBytes) ? size : static_cast<size_t>(kStoreDatagramBytes);
    memcpy(item.answer.data, data, kept);
    item.answer.size = static_cast<int32_t>(kept);
    item.netbufferid = 0;  // no transfer: no transport
    CActionListDatabase::OnActionComplete(&item);
    // Ties the list's length to the bytes received, so a large count in a short answer cannot grow
    // it unchecked: 20 bytes allow at most 20 / 6 + 1 = 4 adverts.
    FUZZ_CHECK(CActionListDatabase::adverts.size() <= kept / 6 + 1, "more adverts than the answer holds");
    FUZZ_CHECK(strlen(CActionListDatabase::otherDriver.name) <= 32, "a driver name runs past its field");
    // Taken before the Reset that follows. Only a finished login or a list with adverts counts as
    // read, so a driver information answer gives false even when well formed.
    const bool read = CActionListDatabase::loginFinished || !CActionListDatabase::adverts.empty();
    CActionListDatabase::Reset();
    return read;
}

// Reads the identity and then the garage from one store, the order in which WriteDriverData puts
// them back. A refusal by either reader is an ordinary false and not a finding; only data that
// both accept goes on to the write and second read.
bool DriverData(const uint8_t* data, size_t size) {
    AnswerImage image(data, size);
    DriverIdentity identity;
    if (!ReadDriverIdentity(image.store, identity)) {
        return false;
    }
    FUZZ_CHECK(strlen(identity.name) < sizeof identity.name, "a name runs past its field");
    auto garage = std::make_unique<CPlayerGarage>();
    if (!ReadDriverGarage(image.store, *garage)) {
        return false;
    }
    // Accepted: it writes back and reads the same.
    qvStore again;
    WriteDriverData(again, identity, *garage);
    // The store has just been written, so it must be turned to reading before the readers get it.
    again.begin_read();
    DriverIdentity identity2;
    FUZZ_CHECK(ReadDriverIdentity(again, identity2), "a written driver data does not read back");
    auto garage2 = std::make_unique<CPlayerGarage>();
    FUZZ_CHECK(ReadDriverGarage(again, *garage2), "a written garage does not read back");
    // The comparison covers the user id, the name and, below, the sale id of every place. Other
    // fields only have to be readable again, so a change that alters one of them passes unnoticed
    // here.
    FUZZ_CHECK(identity2.userId == identity.userId && strcmp(identity2.name, identity.name) == 0,
               "the identity reads back otherwise");
    for (int i = 0; i < kGarageSlotCount; ++i) {
        FUZZ_CHECK(garage2->places[i].saleId == garage->places[i].saleId, "a sale id reads back otherwise");
    }
    return true;
}

// One answer to a transfer that is downloading into 4096 bytes of a 3000-byte file at offset 1200, or
// uploading 2500 bytes: what it reads stays within the destination and the file.
bool Transfer(const uint8_t* data, size_t size, bool upload) {
    AnswerImage image(data, size);
    // The 0xA5 fill marks bytes that nobody has written. The buffer is larger than the 3000-byte
    // file on purpose: the last 1096 bytes are real memory in which a write past the file's end
    // shows up.
    std::vector<uint8_t> buffer(4096, 0xA5);
    qvNetResourceORB transfer;
    transfer.SetName("fuzz.bin");
    transfer.SetDatas(buffer.data(), upload ? 2500 : static_cast<uint32_t>(buffer.size()));
    // The state is set directly, which puts the transfer in the middle of its work with no open
    // exchange and no transport. For the download 1800 of the 3000 bytes are still to come.
    transfer.state = upload ? kResourceUploading : kResourceDownloading;
    transfer.total = upload ? 2500 : 3000;
    transfer.offset = 1200;
    transfer.chunk = upload ? 1200 : 0;
    image.store.begin_read();
    transfer.TakeAnswer(image.store);
    FUZZ_CHECK(transfer.GetOffset() <= 4096, "the offset ran past the destination");
    FUZZ_CHECK(transfer.GetPercent() <= 100, "a percentage above 100");
    // Only a download is scanned, from the first byte after the file to the end of the buffer; an
    // upload has no bytes to write there.
    for (size_t i = 3000; !upload && i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == 0xA5, "a fetch wrote past the file's end");
    }
    // Reads as an implication: a transfer that is finished and reports no failure must stand at
    // 100 percent. One still running, or finished with a failure, passes at a lower figure.
    FUZZ_CHECK(transfer.GetState() != kResourceFinished || transfer.GetLastError() != kResourceNoFailure ||
                   transfer.GetPercent() == 100,
               "finished without failure below 100 percent");
    // True means that no failure was recorded, not that the transfer is complete; an answer that
    // leaves it running also counts.
    return transfer.GetLastError() == kResourceNoFailure;
}

// The bytes as a pool action's answer, cut to a datagram; the bytes kept.
size_t FillAnswer(CActionItem& item, const uint8_t* data, size_t size) {
    const size_t limit = static_cast<size_t>(kStoreDatagramBytes);
    const size_t kept = size < limit ? size : limit;
    memcpy(item.answer.data, data, kept);
    item.answer.size = static_cast<int32_t>(kept);
    // RankingRead needs this length to build a second image over exactly the bytes the handle saw.
    return kept;
}

// A ranking page read into its handle: never more than 30 rows held, names within their field, and
// the listener told exactly once whatever the answer.
bool RankingRead(const uint8_t* data, size_t size, RankingReadKind kind) {
    struct Counter : CRankingReadListener {
        void OnRankingRead(CSysMessageRequestRankingRead&) override { ++calls; }
        int calls = 0;
    } counter;
    CActionItem item;
    const size_t kept = FillAnswer(item, data, size);
    // Declared after the counter, so the handle is destroyed while the listener it points to still
    // exists.
    CSysMessageRequestRankingRead page(kind);
    page.listener = &counter;
    const bool ok = page.Complete(true, &item);
    FUZZ_CHECK(counter.calls == 1, "the listener was not told once");
    FUZZ_CHECK(page.PageRowCount() <= static_cast<uint32_t>(kRankingRows), "more rows held than the page has");
    FUZZ_CHECK(page.PageRowCount() <= page.rowCount, "more rows held than announced");
    // Goes through the whole row array, including rows the answer did not fill. strnlen stops at
    // the field's size, so a missing terminator is reported instead of being read past.
    for (const RankingRow& row : page.rows) {
        FUZZ_CHECK(strnlen(row.name, sizeof row.name) < sizeof row.name, "a row name runs past its field");
    }
    // A second store over the same bytes reads the id independently of the handle, so the handle's
    // verdict is checked against something other than itself.
    AnswerImage image(data, kept);
    const bool global = kind == RankingReadKind::kGlobal;
    const uint16_t id = global ? kRankingAReadStatsGlobal.id : kRankingAReadStatsSoloChall.id;
    // A nonzero result means the answer does not carry the id expected for this kind of page. The
    // handle must then have failed with the wrong-answer code and hold neither rows nor an
    // announced count.
    if (image.store.begin_read_id(id) != 0) {
        FUZZ_CHECK(!ok && page.resultCode == kRankingResultWrongAnswer && page.rowCount == 0,
                   "an answer of another id was read");
        FUZZ_CHECK(page.PageRowCount() == 0, "an answer of another id holds rows");
    }
    return ok;
}

bool RankingWrite(const uint8_t* data, size_t size) {
    CActionItem item;
    FillAnswer(item, data, size);
    CSysMessageRequestRankingWrite write(kRankingAUpdateStatsSolo.id);
    const bool ok = write.Complete(true, &item);
    // Only one direction is required: a failed read must leave the flag false, while an answer
    // that reads well may still carry a false result.
    FUZZ_CHECK(ok || !write.result, "a failed write kept its result flag");
    return ok;
}

// A resource answer: a record is whole or empty, its texts within their fields.
bool Resource(const uint8_t* data, size_t size) {
    CActionItem item;
    FillAnswer(item, data, size);
    CSysMessageRequestResource handle;
    // The handle is told which answer it is waiting for before Complete looks at the bytes.
    handle.answerId = kCoreAGetResource.id;
    const bool ok = handle.Complete(true, &item);
    const ServerResourceRecord& record = handle.record;
    FUZZ_CHECK(strnlen(record.name, sizeof record.name) < sizeof record.name, "a name runs past its field");
    FUZZ_CHECK(strnlen(record.displayName, sizeof record.displayName) < sizeof record.displayName,
               "a display name runs past its field");
    // A refused answer must not leave a half-filled record: the name, type and revision all have
    // to be at their empty values.
    FUZZ_CHECK(ok || (record.name[0] == '\0' && record.type == 0 && record.revision == 0),
               "a failed record kept values");
    return ok;
}

bool Id(const uint8_t* data, size_t size) {
    CActionItem item;
    FillAnswer(item, data, size);
    CSysMessageRequestID handle;
    const bool ok = handle.Complete(true, &item);
    // Zero stands for no id, so a caller that looks only at the id cannot take a failed answer for
    // a real one.
    FUZZ_CHECK(ok || handle.id == 0, "a failed id answer kept a value");
    return ok;
}

}  // namespace

bool FuzzOnlineAnswers(const uint8_t* data, size_t size) {
    // At least one byte is needed for the selector. The upper limit of 131072 bytes keeps the size
    // well inside the int and int32_t casts in AnswerImage.
    if (size < 1 || size > 0x20000) {
        return false;
    }
    // The remainder gives every byte value a reader: 23 picks 3, the download. The numbers are
    // repeated as the kind bytes in SeedOnlineAnswers, so renumbering a case means changing its
    // seeds as well.
    switch (data[0] % 10) {
    case 0:
        return Discovery(data + 1, size - 1);
    case 1:
        return Dispatch(data + 1, size - 1);
    case 2:
        return DriverData(data + 1, size - 1);
    case 3:
        return Transfer(data + 1, size - 1, false);
    case 4:
        return Transfer(data + 1, size - 1, true);
    case 5:
        return RankingRead(data + 1, size - 1, RankingReadKind::kGlobal);
    case 6:
        return RankingRead(data + 1, size - 1, RankingReadKind::kSoloChallenge);
    case 7:
        return RankingWrite(data + 1, size - 1);
    case 8:
        return Resource(data + 1, size - 1);
    default:
        return Id(data + 1, size - 1);
    }
}

void SeedOnlineAnswers(FuzzSeeds& out) {
    // Puts the selector byte in front of the store's bytes. The last argument is false for a seed
    // on which FuzzOnlineAnswers returns false.
    auto add = [&out](const char* name, uint8_t kind, const qvStore& store, bool whole = true) {
        FuzzBytes bytes{kind};
        bytes.insert(bytes.end(), store.data, store.data + store.size);
        out.push_back({name, bytes, whole});
    };
    qvStore discovery;
    discovery.begin_write(kCoreAGetRequestHandlersEx.id);
    // Writes every slot, 2 + 4 + 2 = 8 bytes each, which is the triplet size Discovery counts
    // with. Slots past the bound ones are zeros; the first bound one gets the loopback address and
    // port 9000.
    for (int k = 0; k < kDiscoverySlots; ++k) {
        discovery.push_ushort(k < kDiscoveryBoundSlots ? kDiscoveryIds[k] : 0);
        discovery.push_uint(k < kDiscoveryBoundSlots ? 0x7F000001u : 0);
        discovery.push_ushort(k < kDiscoveryBoundSlots ? static_cast<uint16_t>(9000 + k) : 0);
    }
    add("discovery", 0, discovery);
    qvStoreDatagram login;
    login.begin_write(kDbALogin.id);
    login.push_byte(1);
    login.push_uint(1700000000u);
    login.push_byte(0);
    add("login", 1, login);
    qvStoreDatagram adverts;
    adverts.begin_write(kDbAAdverts.id);
    adverts.push_ushort(4);
    adverts.push_string("Garage sale");
    adverts.push_string("Harbour");
    add("adverts", 1, adverts);
    qvStoreDatagram infos;
    infos.begin_write(kDbAGetDriverInfos.id);
    infos.push_byte(1);
    infos.push_uint(1002);
    infos.push_string("rookie");
    infos.push_uint(0);
    infos.push_longlong(0);
    // Marked as not whole because Dispatch reports only logins and adverts as read.
    add("driverinfos", 1, infos, false);
    auto garage = std::make_unique<CPlayerGarage>();
    garage->places[0].houseKey.Set64(0x1234);
    garage->places[0].slot.SetCar(223, 1, -1, -1, -1);
    DriverIdentity identity;
    identity.userId = 1001;
    snprintf(identity.name, sizeof identity.name, "%s", "driver");
    qvStore driverData;
    WriteDriverData(driverData, identity, *garage);
    add("driverdata", 2, driverData);
    qvStoreDatagram fetch;
    fetch.begin_write(kResourceAGetFile.id);
    fetch.push_byte(0);
    fetch.push_uint(1);
    fetch.push_uint(1200);
    fetch.push_ushort(0);
    // The chunk is all zeros, which differ from the 0xA5 fill in Transfer, so a misplaced copy of
    // it is visible.
    const uint8_t chunk[1200] = {};
    fetch.push_buffer(chunk, sizeof chunk);
    add("fetch", 3, fetch);
    qvStoreDatagram put;
    put.begin_write(kResourceAPutFile.id);
    put.push_byte(0);
    put.push_uint(1);
    put.push_uint(1200);
    add("put", 4, put);
    qvStoreDatagram global;
    global.begin_write(kRankingAReadStatsGlobal.id);
    global.push_byte(0);
    global.push_uint(2);
    // The loop must write as many rows as the count pushed just before it, here 2.
    for (uint32_t rank = 1; rank <= 2; ++rank) {
        global.push_uint(rank);
        global.push_uint(1000 + rank);
        global.push_string("driver");
        for (int v = 0; v < 4; ++v) {
            global.push_uint(static_cast<uint32_t>(v));
        }
    }
    add("rankingglobal", 5, global);
    qvStoreDatagram solo;
    solo.begin_write(kRankingAReadStatsSoloChall.id);
    solo.push_ulonglong(77);
    // No rows follow, so this seed covers a page that is valid but empty.
    solo.push_uint(0);
    add("rankingsolo", 6, solo);
    qvStoreDatagram write;
    write.begin_write(kRankingAUpdateStatsSolo.id);
    write.push_byte(1);
    add("rankingwrite", 7, write);
    qvStoreDatagram owner;
    // Three stores are nested here: the owner's address goes into the record and the record into
    // the answer. Each inner store has to be complete before push_object puts it into the next.
    qvNetClient(0x7F000001u, 9004).Serialize(owner);
    qvStoreDatagram record;
    record.begin_write(kCoreResource.id);
    record.push_string("netconfig.xml");
    record.push_object(owner);
    record.push_ushort(0x07D4);
    record.push_uint(1);
    record.push_string("Net configuration");
    qvStoreDatagram resource;
    resource.begin_write(kCoreAGetResource.id);
    resource.push_byte(0);
    resource.push_object(record);
    add("resource", 8, resource);
    qvStoreDatagram id;
    id.begin_write(kCoreAGetId.id);
    // A value other than zero, so that an accepted id differs from the zero a failure leaves.
    id.push_ulonglong(42);
    add("id", 9, id);
}
