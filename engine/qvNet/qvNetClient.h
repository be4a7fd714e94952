#pragma once
// The address of a peer or server: an IPv4 address and port in host order, the protocol value, and
// 44 bytes of extra data its owner may fill. Serialised as an object of 10 bytes, or 56 with the extra.

#include <cstdint>

class qvStore;

constexpr int kNetClientExtraBytes = 44;
constexpr uint32_t kNetClientWildcard = 0xFFFFFFFFu;  // an ip equal to every ip
constexpr int kNetClientTextBytes = 24;               // "255.255.255.255:65535" and its terminator

class qvNetClient {
public:
    qvNetClient();
    qvNetClient(uint32_t ip, uint16_t port);
    qvNetClient(const char* host, uint16_t port);  // resolved at once
    virtual ~qvNetClient() = default;
    qvNetClient(const qvNetClient& other) : qvNetClient() { CopyFrom(other); }
    qvNetClient& operator=(const qvNetClient& other) {
        CopyFrom(other);
        return *this;
    }

    // Equal ports, and equal ips or either ip the wildcard; protocol, class id and extra data are
    // not compared.
    virtual bool Equals(const qvNetClient& other) const;
    virtual void CopyFrom(const qvNetClient& other);
    // A message of the class id: ip, port, protocol, and the extra bytes as a buffer when
    // extralength is above 0. True.
    virtual bool Serialize(qvStore& store) const;
    // False for another id or a truncated image (then nothing changes); the extra data is only
    // touched when the image carries some (at most 44 bytes kept).
    virtual bool Unserialize(qvStore& store);
    virtual bool UnserializeNoResult(qvStore& store);  // the same, answering false
    virtual void CopyExtraData(const qvNetClient& other);

    // "%u.%u.%u.%u:%u" and "%u.%u.%u.%u", valid until the next call of the same operation.
    const char* ToString() const;
    const char* IpToString() const;

    uint32_t classid;
    uint32_t ip = 0;
    uint16_t port = 0;
    uint8_t extra[kNetClientExtraBytes] = {};
    int32_t extralength = kNetClientExtraBytes;
    uint16_t protocol;
};
