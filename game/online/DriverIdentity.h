#pragma once
// The head of the driver data the user database serves: its id, then the player's user id, name,
// team id and team spot hash. The garage and the places' market status follow (the player data
// reads and writes them).

#include <cstdint>

#include "online/DatabaseTexts.h"
#include "qvStore/qvStore.h"

struct DriverIdentity {
    uint32_t userId = 0;
    char name[kDriverDataNameSize] = {};
    uint32_t teamId = 0;
    int64_t teamSpotHash = 0;
};

inline void WriteDriverIdentity(qvStore& store, const DriverIdentity& identity) {
    store.begin_write(kDbDriverData.id);
    store.push_uint(identity.userId);
    store.push_string(identity.name);
    store.push_uint(identity.teamId);
    store.push_longlong(identity.teamSpotHash);
}

// Opens the image and reads the identity (the name cut to 32 characters); false when the image is not
// driver data or ends early.
inline bool ReadDriverIdentity(qvStore& store, DriverIdentity& identity) {
    identity = DriverIdentity{};
    if (store.begin_read_id(kDbDriverData.id) != 0) {
        return false;
    }
    identity.userId = store.pop_uint();
    store.pop_string_noalloc(identity.name, kDriverDataNameSize - 1);
    identity.teamId = store.pop_uint();
    identity.teamSpotHash = store.pop_longlong();
    return store.has_error() == 0;
}
