#pragma once
// What the data key tables of a scenaric bank resolve to, kept in slots beside the tables (the image's
// entry indexes stay as stored): a data record's bytes after its 32-byte head, an animation's "DATA"
// chunk, a data block's relocated "DATA" chunk, a sound's sample image, the raw data of cinematic
// objects. A value naming an entry the archive lacks, or a record shorter than its head, resolves to
// null with a logged error.
//
// Animations and data blocks are chunk images: chunks of a 4-byte tag (its characters in order), a u32
// content size and the content, up to the tag "EOF!", an unknown tag or the entry's end. A data block's
// "REFS" chunk holds a u32, then records: a u32 whose low byte is the record's kind, bit 8 its key flag
// and high 16 bits its length in bytes; a u32 count m; m u32 offsets into the DATA content; a u64 key
// for kinds 1 and 2 with the flag and for kind 4. Relocation works on a private copy of the DATA content
// (the bank image stays read-only): at each offset of a kind-1 record it writes the reference of the
// animation of the key, of a kind-2 record the reference of an earlier data block of the key moved on
// by the u32 that block starts with; a reference is a u32 index into the bank's table of resolved
// values (0: null), read back through ReadReference. Other kinds change nothing. A record that runs
// past the chunk, or an offset whose 4 bytes lie outside DATA, leaves the block null (logged).

#include <cstdint>
#include <memory>
#include <vector>

#include "scenaric/SCBankModels.h"

class qvBank;

constexpr uint32_t kSCDataRecordHeadSize = 32;
constexpr uint32_t kSCRefsKindAnimation = 1;
constexpr uint32_t kSCRefsKindDataBlock = 2;
constexpr uint32_t kSCRefsKindKeyed = 4;
constexpr uint32_t kSCRefsKeyFlag = 0x100;

class SCBankKeyValues {
public:
    void Resolve(const SCBankModels& tables, const qvBank& archive);
    void Clear();
    // The resolved value of `key` in a data table (data records, animations, data blocks, sounds,
    // cinematic data or extras); null for a key absent, the key 0 or a table of another kind.
    const uint8_t* Find(const SCBankModels& tables, int32_t table, uint64_t key) const;
    // The bytes of an animation's "DATA" chunk by its key; 0 when absent or null.
    uint32_t FindAnimationSize(const SCBankModels& tables, uint64_t key) const;
    // The value a relocated field of a data block refers to (its u32 index); null for 0 or an index
    // past the table.
    const uint8_t* ReadReference(const uint8_t* field) const;
    // A data block's DATA size in bytes (0 when it is null), by its place in the table.
    uint32_t GetDataBlockSize(uint32_t index) const;

private:
    const uint8_t* ResolveAnimation(const uint8_t* entry, uint32_t size, uint32_t index);
    const uint8_t* ResolveDataBlock(const SCBankModels& tables, const uint8_t* entry, uint32_t size, uint32_t index);
    uint32_t AddReference(const uint8_t* value);

    std::vector<const uint8_t*> values[kSCKeyTableCount];
    std::vector<uint32_t> blockSizes;                  // beside the data blocks' values
    std::vector<uint32_t> animationSizes;              // beside the animations' values
    std::vector<std::unique_ptr<uint8_t[]>> copies;    // the data blocks' relocated DATA
    std::vector<const uint8_t*> references{nullptr};   // index 0 is null
};
