/*
 * Turns session and member records into store images and back. A sender fills the fields, calls
 * Serialize and then passes on the store; a receiver calls Unserialize, which checks the layout
 * id, reads into locals and assigns the fields only when the whole image was good, so a failed
 * read leaves the record's fields as they were. Each writer and its reader must keep the same
 * field order, as nothing in the image names the single fields. A session keeps its image in a
 * separate store, whereas a member record is itself the store.
 */
#include "qvNet/qvNetSession.h"

#include <algorithm>
#include <cstring>

#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"

namespace {

// Text longer than bytes - 1 is cut, and the zero fill supplies the terminator that strncpy leaves
// out in that case. Null gives an empty name. The text must not point into the field, which is
// wiped first.
void CopyName(char* field, int bytes, const char* text) {
    memset(field, 0, static_cast<size_t>(bytes));
    if (text) {
        strncpy(field, text, static_cast<size_t>(bytes - 1));
    }
}

}  // namespace

void qvNetSession::SetName(const char* text) { CopyName(name, kSessionNameBytes, text); }
void qvNetSession::SetGameName(const char* text) { CopyName(gameName, kSessionNameBytes, text); }

// The attached store then holds a message id with no fields after it.
void qvNetSession::SetAttachedMark(uint16_t id) {
    attached.clear();
    attached.begin_write(id);
    attached.end();
}

// The serialized image isn't copied, so the copy needs its own Serialize before its store is sent.
void qvNetSession::CopyFields(const qvNetSession& other) {
    keyHigh = other.keyHigh;
    keyLow = other.keyLow;
    ownerIp = other.ownerIp;
    ownerPort = other.ownerPort;
    value = other.value;
    memcpy(name, other.name, sizeof name);
    memcpy(gameName, other.gameName, sizeof gameName);
    users = other.users;
    maxUsers = other.maxUsers;
    stateValue = other.stateValue;
    memcpy(values, other.values, sizeof values);
    attached.CopyFrom(other.attached);
}

// The last byte is held back from the read and stays zero, so the name is terminated. The field is
// written even when the read failed, which is why the callers pass a local array and not the
// member.
bool qvNetSession::PopName(qvStore& image, char* field) {
    char text[kSessionNameBytes] = {};
    image.pop_string_noalloc(text, kSessionNameBytes - 1);
    memcpy(field, text, kSessionNameBytes);
    return !image.has_error();
}

// The attached store is optional: an image that ends here is valid and gives an empty one.
bool qvNetSession::PopAttached(qvStore& image, qvStoreDatagram& into) {
    into.clear();
    if (!image.can_read()) {
        return true;
    }
    return image.pop_buffer_into_store(into) == 0 && !image.has_error();
}

// Empty names are written without complaint, but Unserialize refuses an image in which either name
// is empty, so both must be set first.
int qvNetSession::Serialize() {
    store.clear();
    store.begin_write(kTextSessionDesc.id);
    store.push_ulonglong(Key());
    store.push_uint(ownerIp);
    store.push_uint(ownerPort);
    store.push_uint(value);
    store.push_string(name);
    store.push_string(gameName);
    store.push_byte(users);
    store.push_byte(maxUsers);
    store.push_uint(stateValue);
    for (const int32_t v : values) {
        store.push_int(v);
    }
    // The attached store has to stay last, since the reader tells whether it is there by checking
    // for bytes left over.
    if (attached.size > 0) {
        store.push_object(attached);
    }
    store.end();
    return store.has_error() ? -1 : 0;
}

int qvNetSession::Unserialize(qvStore& image) {
    if (image.begin_read_id(kTextSessionDesc.id) != 0) {
        return -1;
    }
    const uint64_t key = image.pop_ulonglong();
    const uint32_t readOwnerIp = image.pop_uint();
    const uint32_t readOwnerPort = image.pop_uint();
    const uint32_t readValue = image.pop_uint();
    char readName[kSessionNameBytes];
    char readGameName[kSessionNameBytes];
    if (!PopName(image, readName) || !PopName(image, readGameName)) {
        return -1;
    }
    const uint8_t readUsers = image.pop_byte();
    const uint8_t readMaxUsers = image.pop_byte();
    const uint32_t readState = image.pop_uint();
    int32_t readValues[4];
    for (int32_t& v : readValues) {
        v = image.pop_int();
    }
    qvStoreDatagram readAttached;
    // The error test covers all the pops above at once, and it comes before PopAttached so that
    // the optional part is read only after the fixed fields proved good.
    if (image.has_error() || readName[0] == 0 || readGameName[0] == 0 || !PopAttached(image, readAttached)) {
        return -1;
    }
    SetKey(key);
    ownerIp = readOwnerIp;
    ownerPort = readOwnerPort;
    value = readValue;
    memcpy(name, readName, sizeof name);
    memcpy(gameName, readGameName, sizeof gameName);
    users = readUsers;
    maxUsers = readMaxUsers;
    stateValue = readState;
    memcpy(values, readValues, sizeof values);
    attached.CopyFrom(readAttached);
    return 0;
}

void qvNetSessionFreeRide::CopyFreeRide(const qvNetSessionFreeRide& other) {
    CopyFields(other);
    gameId = other.gameId;
    level = other.level;
    memcpy(area, other.area, sizeof area);
    memcpy(data, other.data, sizeof data);
}

// This layout differs from the base one: the game id follows the key, and value, stateValue and
// values are not sent. Unserialize therefore leaves those three as they were in the receiving
// object.
int qvNetSessionFreeRide::Serialize() {
    store.clear();
    store.begin_write(kTextSessionFreeRideDesc.id);
    store.push_ulonglong(Key());
    store.push_uint(gameId);
    store.push_uint(ownerIp);
    store.push_uint(ownerPort);
    store.push_string(name);
    store.push_string(gameName);
    store.push_byte(users);
    store.push_byte(maxUsers);
    store.push_byte(level);
    for (const float v : area) {
        store.push_float(v);
    }
    store.push_buffer(data, kSessionFreeRideDataBytes);
    if (attached.size > 0) {
        store.push_object(attached);
    }
    store.end();
    return store.has_error() ? -1 : 0;
}

int qvNetSessionFreeRide::Unserialize(qvStore& image) {
    if (image.begin_read_id(kTextSessionFreeRideDesc.id) != 0) {
        return -1;
    }
    const uint64_t key = image.pop_ulonglong();
    const uint32_t readGameId = image.pop_uint();
    const uint32_t readOwnerIp = image.pop_uint();
    const uint32_t readOwnerPort = image.pop_uint();
    char readName[kSessionNameBytes];
    char readGameName[kSessionNameBytes];
    if (!PopName(image, readName) || !PopName(image, readGameName)) {
        return -1;
    }
    const uint8_t readUsers = image.pop_byte();
    const uint8_t readMaxUsers = image.pop_byte();
    const uint8_t readLevel = image.pop_byte();
    float readArea[4];
    for (float& v : readArea) {
        v = image.pop_float();
    }
    // The block starts as zeros, so a shorter one in the image leaves a zero tail instead of stray
    // stack bytes.
    uint8_t readData[kSessionFreeRideDataBytes] = {};
    image.pop_buffer_noalloc(readData, kSessionFreeRideDataBytes);
    qvStoreDatagram readAttached;
    if (image.has_error() || readName[0] == 0 || readGameName[0] == 0 || !PopAttached(image, readAttached)) {
        return -1;
    }
    SetKey(key);
    gameId = readGameId;
    ownerIp = readOwnerIp;
    ownerPort = readOwnerPort;
    memcpy(name, readName, sizeof name);
    memcpy(gameName, readGameName, sizeof gameName);
    users = readUsers;
    maxUsers = readMaxUsers;
    level = readLevel;
    memcpy(area, readArea, sizeof area);
    memcpy(data, readData, sizeof data);
    attached.CopyFrom(readAttached);
    return 0;
}

void qvNetSessionClient::SetName(const char* text) { CopyName(name, kSessionClientNameBytes, text); }

// The image is built in this object's own store, which is what gets pushed when a member is added
// to a message.
int qvNetSessionClient::Serialize() {
    clear();
    begin_write(kTextSessionClientLayout.id);
    push_string(name);
    push_byte(kind);
    for (const uint32_t v : values) {
        push_uint(v);
    }
    // The length is held between 0 and kNetClientExtraBytes, so -3 is written as 0. It can then
    // neither wrap in the 16-bit field nor make the push read past the array.
    const int extra = address.extralength < 0 ? 0 : std::min(address.extralength, kNetClientExtraBytes);
    push_uint(address.ip);
    push_ushort(address.port);
    push_ushort(static_cast<uint16_t>(extra));
    if (extra != 0) {
        push_buffer(address.extra, extra);
    }
    end();
    return has_error() ? -1 : 0;
}

int qvNetSessionClient::Unserialize() {
    if (begin_read_id(kTextSessionClientLayout.id) != 0) {
        return -1;
    }
    char readName[kSessionClientNameBytes] = {};
    pop_string_noalloc(readName, kSessionClientNameBytes - 1);
    const uint8_t readKind = pop_byte();
    uint32_t readValues[4];
    for (uint32_t& v : readValues) {
        v = pop_uint();
    }
    const uint32_t ip = pop_uint();
    const uint16_t port = pop_ushort();
    const uint16_t extraLength = pop_ushort();
    uint8_t extra[kNetClientExtraBytes] = {};
    int kept = 0;
    // An oversized length is refused before the bytes are read; Serialize never writes one above
    // this limit.
    if (extraLength > kNetClientExtraBytes) {
        NetLogPrintf("**WARNING** qvNetSessionClient::Unserialize() extra data of %u bytes refused", extraLength);
        return -1;
    }
    if (extraLength != 0) {
        // The length kept is what the read returned, not the length announced in the image.
        kept = pop_buffer_noalloc(extra, kNetClientExtraBytes);
    }
    if (has_error()) {
        return -1;
    }
    memcpy(name, readName, sizeof name);
    kind = readKind;
    memcpy(values, readValues, sizeof values);
    address.ip = ip;
    address.port = port;
    address.extralength = kept;
    // The whole array is copied, zero tail included, so no bytes of an earlier, longer address
    // remain.
    memcpy(address.extra, extra, sizeof extra);
    return 0;
}

// The nested image replaces this object's store before it is decoded. If decoding then fails, the
// fields keep their old values although the store already holds the new image.
int qvNetSessionClient::PopFrom(qvStore& from) {
    if (from.pop_buffer_into_store(*this) != 0 || from.has_error()) {
        return -1;
    }
    return Unserialize();
}
