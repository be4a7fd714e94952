#pragma once
// The handles of the directory's resource listing (a resource record read from the answer's object)
// and of the game master's id of a text.

#include <cstdint>

#include "online/CSysMessageRequest.h"
#include "qvNet/qvNetClient.h"
#include "qvStore/qvStore.h"

constexpr int kServerResourceNameBytes = 128;
constexpr int kServerResourceOwnerBytes = 256;  // the owner address's object, at most

// A resource the directory lists: its name, who serves it, its type and revision, its display name.
struct ServerResourceRecord {
    char name[kServerResourceNameBytes + 1] = {};
    char displayName[kServerResourceNameBytes + 1] = {};
    qvNetClient owner;
    uint16_t type = 0;
    uint32_t revision = 0;
};

class CSysMessageRequestResource : public CSysMessageRequest {
public:
    void Reset() override;
    // Done and succeeded as the call did; then failed unless the answer (of answerId) holds a resource
    // object whose record reads whole. A record that does not read is left empty.
    bool Complete(bool ok, CActionItem* action) override;
    bool ReadAnswer(qvStore& answer);

    uint16_t answerId = 0;  // set by the request: the listing's or the named resource's answer
    qvStoreDatagram object;
    ServerResourceRecord record;
};

class CSysMessageRequestID : public CSysMessageRequest {
public:
    bool Complete(bool ok, CActionItem* action) override;
    uint64_t id = 0;
};
