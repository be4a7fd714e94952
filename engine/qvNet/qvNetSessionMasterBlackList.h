#pragma once
// The game ids a free-ride request asks the game master to leave out, each until its expiry (seconds
// of the system clock). Serialised as its id, then for every used slot the game id and the time left.

#include <cstdint>

#include "qvStore/qvStore.h"

constexpr int kBlackListSlots = 16;
// Its id and sixteen pairs fit the block (a store over a block holds one byte less than the block).
constexpr int kBlackListBlockBytes = 2 + kBlackListSlots * 8 + 1;

class qvNetSessionMasterBlackList : public qvStoreFixed<kBlackListBlockBytes> {
public:
    struct Slot {
        uint32_t gameId = 0;  // 0: free
        float expiry = 0.0f;
    };

    // The first free slot takes the id until now plus the time-out; false when all are used or for
    // the id 0.
    bool Add(uint32_t gameId, float timeoutSeconds);
    bool Contains(uint32_t gameId) const;
    void Purge();     // frees every slot whose expiry lies before now
    void Clear();     // frees every slot
    int Used() const;
    int Serialize();  // into its own store; 0
    // Reads its own image: -1 for another id (the slots unchanged); at most 16 pairs, each expiring
    // the time left after now.
    int Unserialize();
    int PopFrom(qvStore& from);  // the next object of the store into this list, then Unserialize

    Slot slots[kBlackListSlots];
};
