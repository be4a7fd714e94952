/*
 * Builds, compares, copies, serialises and prints peer addresses. The address constructors
 * delegate to the default one, which sets the class id and the protocol. Serialize writes under
 * that class id, and Unserialize refuses an image whose id does not match the receiving object's
 * own.
 */
#include "qvNet/qvNetClient.h"

#include <cstdio>
#include <cstring>

#include "qvNet/qvNetSocket.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/qvStore.h"

qvNetClient::qvNetClient() : classid(kTextClientLayout.id), protocol(g_qvNetProtocolVersion) {}

qvNetClient::qvNetClient(uint32_t ip_, uint16_t port_) : qvNetClient() {
    ip = ip_;
    port = port_;
}

qvNetClient::qvNetClient(const char* host, uint16_t port_) : qvNetClient(ResolveHostName(host), port_) {}

bool qvNetClient::Equals(const qvNetClient& other) const {
    return port == other.port && (ip == other.ip || ip == kNetClientWildcard || other.ip == kNetClientWildcard);
}

void qvNetClient::CopyFrom(const qvNetClient& other) {
    if (&other == this) {
        return;
    }
    ip = other.ip;
    port = other.port;
    classid = other.classid;
    protocol = other.protocol;
    CopyExtraData(other);
}

void qvNetClient::CopyExtraData(const qvNetClient& other) {
    extralength = other.extralength;
    memcpy(extra, other.extra, sizeof extra);
}

bool qvNetClient::Serialize(qvStore& store) const {
    store.begin_write(static_cast<uint16_t>(classid));
    store.push_uint(ip);
    store.push_ushort(port);
    store.push_ushort(protocol);
    // The length only decides whether the extra data goes out: all 44 bytes are written even when
    // extralength is 5.
    if (extralength > 0) {
        store.push_buffer(extra, kNetClientExtraBytes);
    }
    store.end();
    return true;
}

bool qvNetClient::Unserialize(qvStore& store) {
    if (store.begin_read_id(static_cast<uint16_t>(classid)) != 0) {
        return false;
    }
    // Everything is read into locals first, so an image that ends early leaves the address as it
    // was.
    const uint32_t readIp = store.pop_uint();
    const uint16_t readPort = store.pop_ushort();
    const uint16_t readProtocol = store.pop_ushort();
    if (store.has_error()) {
        return false;
    }
    uint8_t readExtra[kNetClientExtraBytes];
    // Starting from the current bytes lets positions the read does not fill keep their old value.
    memcpy(readExtra, extra, sizeof readExtra);
    int kept = -1;
    while (store.can_read()) {
        kept = store.pop_buffer_noalloc(readExtra, kNetClientExtraBytes);
    }
    if (store.has_error()) {
        return false;
    }
    ip = readIp;
    port = readPort;
    protocol = readProtocol;
    if (kept >= 0) {
        memcpy(extra, readExtra, sizeof extra);
        extralength = kept;
    }
    return true;
}

bool qvNetClient::UnserializeNoResult(qvStore& store) {
    Unserialize(store);
    return false;
}

const char* qvNetClient::ToString() const {
    // Each thread has its own buffer, but two calls in one expression share it and both show the
    // later text.
    static thread_local char text[kNetClientTextBytes];
    snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
             static_cast<unsigned>(port));
    return text;
}

const char* qvNetClient::IpToString() const {
    static thread_local char text[kNetClientTextBytes];
    snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}
