/*
 * Keeps the state of one player slot and converts it to and from the record that peers exchange.
 * Activate prepares the slot for a peer, Unserialize then fills in identity, car and placement
 * from that peer's record, and Deactivate releases the slot. Serialize and Unserialize must agree
 * field by field, since nothing in the record names its fields. The motion stores and their times
 * are written under the slot's mutex; the other fields are written without it. Two table lookups
 * at the end turn distances into an update interval and a correction factor.
 */
#include "p2p/CP2PPlayer.h"

#include <cstdio>
#include <cstring>

#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvMath/qvMathMatrix.h"
#include "qvStore/NetLog.h"

namespace {

// -1 (not set) travels as 255 and IntOfByte turns it back, so only 0 to 254 survive the trip as
// real values.
uint8_t ByteOf(int value) { return value < 0 ? 255 : static_cast<uint8_t>(value); }
int IntOfByte(uint8_t value) { return value == 255 ? -1 : value; }

// The floats are row by row, with the translation in the last row (f[12] to f[14]), the layout
// SetMatrix writes.
void MatrixFromFloats(const float* f, qvMathMatrix& m) {
    for (int r = 0; r < 4; ++r) {
        m[r] = qvMathVec{f[r * 4], f[r * 4 + 1], f[r * 4 + 2], f[r * 4 + 3]};
    }
}

}  // namespace

// The matrix field starts as all zeros, which is no valid rotation; the identity gives Serialize
// proper angles before any placement arrives.
CP2PPlayer::CP2PPlayer() : mutex("CP2PPlayer") {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    SetMatrix(identity);
}

// Does nothing for a remote player. The flag is set before the owner is asked to send the state,
// and a slot without an owner is only flagged.
void CP2PPlayer::Pause() {
    if (!isLocal) {
        return;
    }
    SetPaused(true);
    if (owner) {
        owner->SendPlayerStateToOthers();
    }
}

void CP2PPlayer::SetName(const char* text) {
    // Clearing first and copying at most 16 characters keeps the last byte zero, so longer names
    // are cut but still terminated. The text must not point into name itself, and null gives an
    // empty name.
    memset(name, 0, sizeof name);
    if (text) {
        strncpy(name, text, kP2PNameBytes - 1);
    }
}

void CP2PPlayer::SetMatrix(const qvMathMatrix& m) {
    for (int r = 0; r < 4; ++r) {
        matrix[r * 4] = m[r].x;
        matrix[r * 4 + 1] = m[r].y;
        matrix[r * 4 + 2] = m[r].z;
        matrix[r * 4 + 3] = m[r].w;
    }
    // position repeats the translation row, so a matrix written without this method would leave
    // the two out of step.
    position[0] = m[3].x;
    position[1] = m[3].y;
    position[2] = m[3].z;
    position[3] = 1.0f;
}

void CP2PPlayer::ClearMotionStores() {
    qvSysMutexLock lock(mutex);
    retimeStore.clear();
    minimalStore.clear();
    retimeTime = 0;
    minimalTime = 0;
}

void CP2PPlayer::StoreRetime(const qvStore& message, uint32_t nowMs) {
    // Message and time change under one lock, so a reader holding the mutex never pairs a new
    // message with an old time.
    qvSysMutexLock lock(mutex);
    retimeStore.CopyFrom(message);
    retimeTime = nowMs;
}

void CP2PPlayer::StoreMinimal(const qvStore& message, uint32_t nowMs) {
    qvSysMutexLock lock(mutex);
    minimalStore.CopyFrom(message);
    minimalTime = nowMs;
}

// Restarts the slot's session state for a new peer. Name, car fields and the state flags other
// than master are left as they were until a record or a setter replaces them.
void CP2PPlayer::Activate(const qvNetClient& from, bool isMaster, uint32_t nowMs) {
    active = 1;
    peerConfirmed = 0;
    lastCheckSent = nowMs;
    SetMaster(isMaster);
    isLocal = 0;
    muted = 0;
    carInstallable = 1;
    address.ip = from.ip;
    address.port = from.port;
    address.protocol = from.protocol;
    clientKind = from.protocol;
    // The slot counts as heard 3 s in the future. Until the clock catches up, an unsigned now -
    // lastHeard wraps to a huge value.
    lastHeard = nowMs + 3000;
    memset(lockTable, 0, sizeof lockTable);
    memset(lockValues, 0, sizeof lockValues);
    zoneIndex = -1;
    activationTick = nowMs;
    ClearMotionStores();
    probeAnswers = 0;
    lastProbeSent = 0;
    // No record has been read yet; Unserialize sets the index the peer gives itself.
    recordIndex = -1;
    link.Reset(nowMs);
    NetLogPrintf("at %.3f in CP2PPlayer::Activate([%u.%u.%u.%u:%u], ismaster=%d) _index_in_gameservice = %d",
                 owner ? static_cast<double>(owner->GetNetTime()) : 0.0, from.ip >> 24, (from.ip >> 16) & 0xFF,
                 (from.ip >> 8) & 0xFF, from.ip & 0xFF, static_cast<unsigned>(from.port), isMaster ? 1 : 0,
                 slotIndex);
}

// Clears who the peer was but not its name, car, link statistics or motion stores; the last two
// are renewed by the next Activate.
void CP2PPlayer::Deactivate() {
    active = 0;
    peerConfirmed = 0;
    lastCheckSent = 0;
    isLocal = 0;
    muted = 0;
    address.ip = 0;
    address.port = 0;
    userId = 0;
    lobbyScore = 0;
    recordIndex = -1;
}

void CP2PPlayer::Serialize(qvStore& store) const {
    store.begin_write(kP2PPlayerRecord.id);
    store.push_byte(static_cast<uint8_t>(slotIndex));
    // Bits 5 and 6 carry the NAT type, and 0x9F clears them in the flags first: flags 0x0C with
    // NAT type 3 travel as 0x6C.
    store.push_byte(static_cast<uint8_t>((stateFlags & 0x9F) | ((natType & 3) << 5)));
    store.push_uint(userId);
    store.push_string(name);
    store.push_uint(address.ip);
    store.push_ushort(address.port);
    store.push_byte(static_cast<uint8_t>(clientKind));
    store.push_byte(carStateFlags);
    store.push_uint(lobbyScore);
    store.push_uint(kitValue);
    qvStoreSmall info;
    extended.Serialize(info);
    store.push_object(info);
    // The id must fit 16 bits. 65535 would be written as -1 and still be followed by the car
    // block, which the reader would then take for later fields.
    store.push_short(static_cast<int16_t>(dbCarId));
    if (dbCarId != -1) {
        store.push_byte(ByteOf(color));
        store.push_byte(ByteOf(rim));
        store.push_byte(ByteOf(interior));
        store.push_byte(paint);
        for (const auto& triplet : colours) {
            for (const uint8_t c : triplet) {
                store.push_byte(c);
            }
        }
        store.push_ulonglong(packHashcode);
        // The byte pushed here tells the reader whether a driver buffer follows, so the two must
        // always change together.
        if (hasDriver && driver.size >= 2) {
            NetLogPrintf("Serialize()->Serializing Driver");
            store.push_byte(1);
            store.push_object(driver);
        } else {
            NetLogPrintf("Serialize()->**WARNING** no valide Driver to Serialize");
            store.push_byte(0);
        }
    }
    store.push_byte(playerByte);
    qvMathMatrix m;
    MatrixFromFloats(matrix, m);
    float a = 0.0f, b = 0.0f, c = 0.0f;
    qvMathMatrixToEuler(m, "XYZ", a, b, c);
    store.push_float(a + 0.0f);  // a zero angle travels as +0
    store.push_float(b + 0.0f);
    store.push_float(c + 0.0f);
    store.push_float(matrix[12]);
    store.push_float(matrix[13]);
    store.push_float(matrix[14]);
    uint8_t lockMask = 0;
    for (int i = 0; i < 8; ++i) {
        // One bit per lock: entries 0 and 2 set give 5. Any non-zero entry comes back as 1.
        lockMask = static_cast<uint8_t>(lockMask | (lockTable[i] ? 1 << i : 0));
    }
    store.push_byte(lockMask);
    store.push_byte(level);
    store.push_int(score);
    store.push_string("");  // the car name is not read back
    store.push_string(groupName);
    store.push_byte(upgrade);
    // This stays the last field, because the reader takes it only when bytes remain.
    store.push_longlong(icr);
    store.end();
}

bool CP2PPlayer::Unserialize(qvStore& store, qvMathMatrix* matrixOut) {
    if (store.begin_read_id(kP2PPlayerRecord.id) != 0) {
        return false;
    }
    // Everything is read into locals and copied to the slot only after the last error check, so a
    // bad record cannot leave it half updated.
    struct Read {
        uint8_t index, state, kind, carFlags, color, rim, interior, paint, colours[4][3], hasDriver, playerByte, lock,
            level, upgrade;
        uint32_t userId, ip, lobbyScore, kitValue;
        uint16_t port;
        int16_t carId;
        char name[kP2PNameBytes];
        char group[kP2PGroupNameBytes];
        uint64_t pack;
        float angles[3], pos[3];
        int32_t score;
        int64_t icr;
    } r{};
    r.index = store.pop_byte();
    r.state = store.pop_byte();
    r.userId = store.pop_uint();
    store.pop_string_noalloc(r.name, kP2PNameBytes - 1);
    r.ip = store.pop_uint();
    r.port = store.pop_ushort();
    r.kind = store.pop_byte();
    r.carFlags = store.pop_byte();
    r.lobbyScore = store.pop_uint();
    r.kitValue = store.pop_uint();
    qvStoreSmall info;
    CExtendedInfoGamespy readInfo;
    // A failed extended info does not stop the reading; the result is kept and refuses the record
    // below.
    const bool infoRead = store.pop_buffer_into_store(info) == 0 && readInfo.Unserialize(info);
    r.carId = store.pop_short();
    qvStoreSmall readDriver;
    if (r.carId != -1) {
        r.color = store.pop_byte();
        r.rim = store.pop_byte();
        r.interior = store.pop_byte();
        r.paint = store.pop_byte();
        for (auto& triplet : r.colours) {
            for (uint8_t& c : triplet) {
                c = store.pop_byte();
            }
        }
        r.pack = store.pop_ulonglong();
        r.hasDriver = store.pop_byte();
        if (r.hasDriver == 1) {
            NetLogPrintf("Unserialize()->Serialized Driver");
            store.pop_buffer_into_store(readDriver);
        } else {
            NetLogPrintf("Unserialize()->**WARNING** No Serialized Driver");
        }
    }
    r.playerByte = store.pop_byte();
    for (float& v : r.angles) {
        v = store.pop_float();
    }
    for (float& v : r.pos) {
        v = store.pop_float();
    }
    r.lock = store.pop_byte();
    r.level = store.pop_byte();
    r.score = store.pop_int();
    char carName[2];
    store.pop_string_noalloc(carName, 1);
    store.pop_string_noalloc(r.group, kP2PGroupNameBytes - 1);
    r.upgrade = store.pop_byte();
    if (store.has_error() || !infoRead) {
        return false;
    }
    // A record that ends before this field is still accepted, and the slot then keeps its present
    // icr.
    const bool hasIcr = store.can_read();
    if (hasIcr) {
        r.icr = store.pop_longlong();
        if (store.has_error()) {
            return false;
        }
    }
    // The sender's own slot number goes to recordIndex; slotIndex, this side's number, is not
    // touched.
    recordIndex = r.index;
    stateFlags = static_cast<uint8_t>(r.state & 0x9F);
    natType = (r.state >> 5) & 3;
    userId = r.userId;
    memcpy(name, r.name, sizeof name);
    address.ip = r.ip;
    address.port = r.port;
    clientKind = r.kind;
    carStateFlags = r.carFlags;
    lobbyScore = r.lobbyScore;
    kitValue = r.kitValue;
    extended = readInfo;
    extended.StoreInto(address);
    dbCarId = r.carId;
    // Without a car the old colours, pack and driver stay in place, so check dbCarId before using
    // them. With a car but no driver, the driver store is replaced by an empty one.
    if (r.carId != -1) {
        color = IntOfByte(r.color);
        rim = IntOfByte(r.rim);
        interior = IntOfByte(r.interior);
        paint = r.paint;
        memcpy(colours, r.colours, sizeof colours);
        packHashcode = r.pack;
        hasDriver = r.hasDriver == 1 ? 1 : 0;
        driver.CopyFrom(readDriver);
    }
    playerByte = r.playerByte;
    qvMathMatrix m;
    // Only three angles and a position travel, so the axis order must match the one in Serialize.
    // SetMatrix then refreshes both matrix and position.
    qvMathMatrixFromEuler(m, "XYZ", r.angles[0], r.angles[1], r.angles[2]);
    m[3] = qvMathVec{r.pos[0], r.pos[1], r.pos[2], 1.0f};
    SetMatrix(m);
    if (matrixOut) {
        *matrixOut = m;
    }
    for (int i = 0; i < 8; ++i) {
        lockTable[i] = (r.lock >> i) & 1;
    }
    level = r.level;
    score = r.score;
    memcpy(groupName, r.group, sizeof groupName);
    upgrade = r.upgrade;
    if (hasIcr) {
        icr = r.icr;
    }
    return true;
}

// Flags 0x09 give "Paused Master ", with a trailing space. The extra flag has no word, and text
// beyond size is cut. The result is the caller's own buffer.
const char* CP2PPlayer::FlagsText(uint8_t flags, char* out, int size) {
    snprintf(out, static_cast<size_t>(size), "%s%s%s%s%s", (flags & kP2PFlagPaused) ? "Paused " : "",
             (flags & kP2PFlagLobby) ? "Lobby " : "", (flags & kP2PFlagPlaying) ? "Playing " : "",
             (flags & kP2PFlagMaster) ? "Master " : "", (flags & kP2PFlagReady) ? "Ready " : "");
    return out;
}

// Positions count from 0, so the starting racePosition of -1 scores nothing.
int P2PRacePoints(int position) {
    static constexpr int kPoints[kP2PMaxPlayers] = {10, 8, 6, 5, 4, 3, 2, 1};
    return position >= 0 && position < kP2PMaxPlayers ? kPoints[position] : 0;
}

// Thresholds are squared distances (10000 is 100 squared), which spares the caller a square root.
// The last threshold reached wins: 20000 passes 15625 but not 22500 and gives 0.06. From 40000 on
// the negative end mark stops the walk and 0.15 stays.
float P2PFarUpdateInterval(float squaredDistance) {
    struct Pair {
        float threshold, value;
    };
    static constexpr Pair kTable[] = {{0.0f, 0.0f},      {10000.0f, 0.045f}, {15625.0f, 0.06f}, {22500.0f, 0.09f},
                                      {30625.0f, 0.12f}, {40000.0f, 0.15f},  {-1.0f, 0.0f}};
    float result = 0.0f;
    for (const Pair& p : kTable) {
        if (p.threshold < 0.0f || p.threshold > squaredDistance) {
            break;
        }
        result = p.value;
    }
    return result;
}

float P2PCorrectionFactor(float distance) {
    struct Pair {
        float threshold, value;
    };
    static constexpr Pair kTable[] = {{1.5f, 1.0f}, {2.2f, 0.9f}, {5.5f, 0.8f}, {7.0f, 0.7f}, {10.0f, 0.6f}, {-1.0f, 0.5f}};
    float result = 1.0f;
    for (const Pair& p : kTable) {
        if (p.threshold < 0.0f) {
            result = p.value;  // walked past the last pair
            break;
        }
        if (p.threshold > distance) {
            break;
        }
        result = p.value;
    }
    return result;
}
