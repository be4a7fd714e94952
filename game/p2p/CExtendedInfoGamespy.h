#pragma once
// A player's addresses as the matchmaking kit sees them: the kit's connection value, the public
// address and port, and the private address and port. Kept in the extra data of the player's
// address, so it travels in the member record of a login and in the player record.

#include <cstdint>

#include "qvStore/qvStore.h"

class qvNetClient;

struct CExtendedInfoGamespy {
    uint64_t connection = 0;  // the low half is the kit's connection value
    uint32_t publicIp = 0;
    uint16_t publicPort = 0;
    uint32_t privateIp = 0;
    uint16_t privatePort = 0;

    void Serialize(qvStore& store) const;
    bool Unserialize(qvStore& store);  // false for another id or a truncated image (nothing changed)
    // Into and out of an address's extra data.
    void StoreInto(qvNetClient& address) const;
    bool ReadFrom(const qvNetClient& address);
};
