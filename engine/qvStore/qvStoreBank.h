#pragma once
// The id bank: maps message ids back to short symbolic names for the logs. Handlers register their
// ids when they start and unregister them when they stop; an id works on the wire with or without
// its name here.

#include <cstdint>

constexpr int kStoreBankEntries = 1024;  // a full bank refuses more names; the ids still work

class qvStore;
using qvStoreReader = void (*)(qvStore& store);

struct qvStoreBankEntry {
    uint16_t id = 0;  // 0: a free entry
    const char* name = "";  // referenced, not copied
    qvStoreReader reader = nullptr;
};

class qvStoreBank {
public:
    // A second registration of an id replaces its name and reader (with a warning). True when the
    // id is in the bank afterwards; false (silently) when the bank is full or the id is 0.
    static bool RegisterWellknownCRC(uint16_t id, const char* name, qvStoreReader reader = nullptr);
    // True when an entry was removed.
    static bool UnregisterWellknownCRC(uint16_t id);
    static const qvStoreBankEntry* Find(uint16_t id);
    static void Dump();
    static int Count();  // entries in use
    static void Reset();  // every entry free again
};
