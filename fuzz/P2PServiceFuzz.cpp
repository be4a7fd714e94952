// Arbitrary messages reaching a peer-to-peer game service that hosts a session with two remote
// players: every receiver, the login, and the player-list reader of a joiner. The input is a run of
// messages, each a sender byte (0, 1: the remote players' addresses; 2: the game master; 3: an
// unknown address; 4: a player list for the joiner), a 16-bit big-endian length and its bytes. The
// slot table stays whole: the active count matches the active slots, the indices stay in range.

#include <memory>

#include "FuzzHarness.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"

namespace {

// The service under test and the seed messages share this id, so the seeds name the session that
// is being hosted.
constexpr uint32_t kFuzzP2PGameId = 77;
// The four senders share the loopback address and differ only in port, so the port alone tells a
// player from the game master or an unknown sender.
const qvNetClient kFuzzP2PRemote1(0x7F000001u, 9601);
const qvNetClient kFuzzP2PRemote2(0x7F000001u, 9602);
const qvNetClient kFuzzP2PMaster(0x7F000001u, 9001);
const qvNetClient kFuzzP2PStranger(0x7F000001u, 9699);

// Runs after each delivered message, so a broken table is caught at the message that broke it. An
// index of -1 is accepted as none.
void CheckP2PSlots(CP2PGameService& service) {
    int active = 0;
    for (int i = 0; i < kP2PSlots; ++i) {
        active += service.GetSlot(i)->active ? 1 : 0;
        // A zero in the field's last byte is enough to prove the name ends within it; inactive
        // slots are held to this too.
        FUZZ_CHECK(service.GetSlot(i)->name[kP2PNameBytes - 1] == 0, "a slot's name runs past its field");
    }
    FUZZ_CHECK(active == service.GetActiveCount(), "active count %d for %d active slots", service.GetActiveCount(),
               active);
    FUZZ_CHECK(service.GetLocalIndex() >= -1 && service.GetLocalIndex() < kP2PSlots, "local index %d",
               service.GetLocalIndex());
    FUZZ_CHECK(service.masterIndex >= -1 && service.masterIndex < kP2PSlots, "master index %d", service.masterIndex);
    FUZZ_CHECK(service.gpsUserCount >= 0 && service.gpsUserCount <= kP2PGpsUsers, "%d GPS users", service.gpsUserCount);
}

// A remote player in the given slot, as the host's record of it would read.
void AddP2PRemote(CP2PGameService& service, int index, const qvNetClient& address, uint32_t userId) {
    CP2PPlayer record;
    record.slotIndex = index;
    record.userId = userId;
    record.SetName("Remote");
    qvStoreDatagram image;
    record.Serialize(image);
    image.begin_read();
    // The slot is filled through the same serialized form a real record takes, and before it is
    // activated, so it becomes active with its user id and name in place.
    service.GetSlot(index)->Unserialize(image, nullptr);
    service.ActivateSlot(index, address, false);
}

}  // namespace

bool FuzzP2PService(const uint8_t* data, size_t size) {
    const NetUdpBackend backend = NetUdpCurrentBackend();
    // The loopback backend is chosen before the service exists, so Start already runs on it. The
    // previous backend is kept and put back at the end.
    NetUdpSelectBackend(kNetUdpBackendLoopback);
    SetLogHook([](const char*) {});
    CP2POnlineContext context;
    context.gameMaster = kFuzzP2PMaster;
    context.userId = 1;
    context.newsEnabled = true;
    bool whole = true;
    size_t at = 0;
    {
        // The service lives in an inner scope and is destroyed before the log hook, the store bank
        // and the backend are put back below.
        auto service = std::make_unique<CP2PGameService>();
        service->Configure(9600, &context, nullptr);
        FUZZ_CHECK(service->Start(), "the service does not start");
        service->gameId = kFuzzP2PGameId;
        service->ChangeSessionMode(SessionModeCreateP2P);
        // The remotes take slots 1 and 2 and leave slot 0 free of them.
        AddP2PRemote(*service, 1, kFuzzP2PRemote1, 2);
        AddP2PRemote(*service, 2, kFuzzP2PRemote2, 3);
        // A message needs its three header bytes. One or two bytes left at the end stop the loop
        // with the position short of the size, which makes the result false.
        while (at + 3 <= size) {
            const uint8_t who = data[at];
            // High byte first: the bytes 1 and 2 give 258.
            const size_t length = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
            at += 3;
            // The subtraction cannot wrap, since the loop condition keeps the position within the
            // size. A bad length ends the run, but the messages before it have been delivered and
            // checked.
            if (length > size - at || length > kStoreDatagramBytes) {
                whole = false;
                break;
            }
            FuzzBytes bytes(data + at, data + at + length);
            bytes.push_back(0);
            at += length;
            qvStore message;
            message.set_external_buffer(bytes.data(), static_cast<int>(bytes.size()));
            message.size = static_cast<int32_t>(length);
            message.begin_read();
            if (who % 5 == 4) {
                service->ReadPlayerList(message);
            } else {
                const qvNetClient& from = who % 5 == 0 ? kFuzzP2PRemote1 : who % 5 == 1 ? kFuzzP2PRemote2 : who % 5 == 2 ? kFuzzP2PMaster : kFuzzP2PStranger;
                CActionItem* item = service->AllocAction();
                // The sender byte serves twice: its remainder picks the address and its top bit
                // makes the fifth argument nonzero. 0x82 is 130, so it comes from the first remote
                // with that argument set. The position grows with every message, so these values
                // do not repeat within a run.
                service->OnIncomingAction(item, from, message, who & 0x80 ? 1u + at : 0u, 5000);
                // Given back in the same turn, so a long run never holds more than one item.
                service->ReleaseAction(item);
            }
            CheckP2PSlots(*service);
        }
        service->Stop();
    }
    SetLogHook(nullptr);
    qvStoreBank::Reset();
    NetUdpSelectBackend(backend);
    return whole && at == size;
}

void SeedP2PService(FuzzSeeds& out) {
    auto message = [](uint8_t who, const qvStore& store) {
        // Mirrors the header that FuzzP2PService parses: a 300-byte message gets the length bytes
        // 1 and 44.
        FuzzBytes bytes{who, static_cast<uint8_t>(store.size >> 8), static_cast<uint8_t>(store.size)};
        bytes.insert(bytes.end(), store.data, store.data + store.size);
        return bytes;
    };
    qvStoreDatagram m;
    FuzzBytes run;
    m.begin_write(kP2PEKeepAlive.id);
    m.push_uint(kFuzzP2PGameId);
    m.push_byte(1);
    FuzzBytes part = message(0, m);
    run.insert(run.end(), part.begin(), part.end());
    m.begin_write(kP2PEPlayerPos.id);
    m.push_byte(2);
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this sends the identity.
        m.push_float(i == 0 || i == 5 || i == 10 || i == 15 ? 1.0f : 0.0f);
    }
    part = message(1, m);
    run.insert(run.end(), part.begin(), part.end());
    m.begin_write(kP2PNotifyGameMaster.id);
    m.push_uint(kFuzzP2PGameId);
    m.push_byte(7);
    m.push_uint(0);
    m.push_ushort(0);
    part = message(2, m);
    run.insert(run.end(), part.begin(), part.end());
    out.push_back({"session", run});
    CP2PPlayer record;
    record.slotIndex = 0;
    record.SetName("Host");
    qvStoreDatagram image;
    record.Serialize(image);
    m.begin_write(kP2PSessionInfos.id);
    m.push_int(3);
    m.push_byte(0);
    m.push_uint(1234);
    m.push_byte(0);
    m.push_object(image);
    // Sender byte 4 takes the message to ReadPlayerList instead of the incoming action path.
    out.push_back({"playerlist", message(4, m)});
}
