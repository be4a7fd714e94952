#pragma once
// What the data key tables of a scenaric bank resolve to, kept in slots beside the tables (the image's
// entry indexes stay as stored): a data record's bytes after its 32-byte head, a sound's sample image,
// the raw data of cinematic objects. A value naming an entry the archive lacks, or a record shorter
// than its head, resolves to null with a logged error.

#include <cstdint>
#include <vector>

#include "scenaric/SCBankModels.h"

class qvBank;

constexpr uint32_t kSCDataRecordHeadSize = 32;

class SCBankKeyValues {
public:
    void Resolve(const SCBankModels& tables, const qvBank& archive);
    void Clear();
    // The resolved value of `key` in a data table (data records, sounds, cinematic data or extras);
    // null for a key absent, the key 0 or a table of another kind.
    const uint8_t* Find(const SCBankModels& tables, int32_t table, uint64_t key) const;

private:
    std::vector<const uint8_t*> values[kSCKeyTableCount];
};
