#pragma once
// The reader of a bank archive (".bnk") held in memory. It hands out pointers into the image.
//
// Image layout (little-endian): chunks of a 32-bit payload length, a 32-bit CRC register of the payload
// (no final inversion) and the payload. The root chunk at offset 0 holds the 64-byte header, whose
// offsets locate the name tree, the entry table, the type table and index tables A and B (0 = absent).

#include <cstdint>

enum qvBankResult : int {
    QV_BANK_OK = 0,
    QV_BANK_NOT_OPEN = 1,   // lookups only
    QV_BANK_TRUNCATED = 2,  // a chunk or an entry runs past the image, or the image is below its minimum size
    QV_BANK_BAD_CRC = 3,    // a CRC differs, or the magic is unknown
    QV_BANK_SWAPPED = 4,    // the magic reads "BANK": written for a big-endian machine
    QV_BANK_BAD_FORMAT = 5, // the format word is not 0
    QV_BANK_NO_ENTRY = 6,   // index out of range, or no entry of that name
};

constexpr uint8_t kBankMagic[4] = {'K', 'N', 'A', 'B'};
constexpr uint8_t kBankSwappedMagic[4] = {'B', 'A', 'N', 'K'};
constexpr uint32_t kBankChunkHeaderSize = 8;
constexpr uint32_t kBankHeaderSize = 0x40;
constexpr uint32_t kBankEntryRecordSize = 16;
constexpr uint32_t kBankTypeRecordSize = 4;
constexpr int kBankNameSize = 512;      // an entry's name field: at most 511 characters and a zero
// A stored name is longer than its name by one backslash per segment with a dot, and a segment holds
// at least one character and its backslash: twice the name field holds any stored name.
constexpr int kBankStoredNameSize = 2 * kBankNameSize;
constexpr int kBankDateTextSize = 20;   // "dd/mm/yyyy hh:mm:ss" and a zero

// Header fields, as offsets in the root payload.
enum qvBankHeaderField : uint32_t {
    QV_BANK_HDR_MAGIC = 0x00,
    QV_BANK_HDR_FORMAT = 0x08,
    QV_BANK_HDR_DEFAULT_TYPE = 0x0C,
    QV_BANK_HDR_DEFAULT_KIND = 0x0E,
    QV_BANK_HDR_VALUE = 0x10,
    QV_BANK_HDR_COUNT = 0x20,
    QV_BANK_HDR_BASE_YEAR = 0x24,
    QV_BANK_HDR_ENTRY_TABLE = 0x28,
    QV_BANK_HDR_TYPE_TABLE = 0x2C,
    QV_BANK_HDR_NAME_TREE = 0x30,
    QV_BANK_HDR_INDEX_A = 0x34,
    QV_BANK_HDR_INDEX_B = 0x38,
    QV_BANK_HDR_MIN_SIZE = 0x3C,
};

// Width in bytes of the numbers of index tables A and B for an entry count.
uint32_t qvBankIndexWidth(uint32_t entryCount);

class qvBankEntry {
public:
    qvBankEntry() { Reset(); }
    void Reset();  // every number 0, index -1, texts empty; keeps namesWanted

    const uint8_t* GetData() const { return data; }
    uint32_t GetSize() const { return size; }
    const char* GetName() const { return name; }
    int32_t GetIndex() const { return index; }

    int32_t kind = 0;
    int32_t type = 0;
    uint32_t size = 0;
    uint32_t allocationSize = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const uint8_t* data = nullptr;
    int32_t index = -1;
    char name[kBankNameSize] = {};
    char dateText[kBankDateTextSize] = {};
    uint8_t namesWanted = 1;
};

class qvBank {
public:
    // A handler answers 0 to stop everything, 1 to end this entry, anything else to go on.
    using Handler = int (*)(qvBank* bank, int32_t index, qvBankEntry* record, void* user);
    struct HandlerRow {
        Handler handler;  // null ends the table
        int32_t kind;     // -1 matches any
        int32_t type;     // -1 matches any
    };

    int Open(const void* image, uint32_t size, bool checkCrc);
    void Close() { *this = qvBank{}; }
    bool IsOpen() const { return header != nullptr; }

    int GetEntry(int32_t index, qvBankEntry& record) const;
    int GetEntryByName(const char* name, qvBankEntry& record) const;
    void GetFirstEntry(qvBankEntry& record) const;
    void GetNextEntry(qvBankEntry& record) const;
    uint32_t GetEntryCount() const;
    uint32_t GetHeaderValue() const;
    bool ForEachEntry(const HandlerRow* table, void* user);

    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    bool checkCrc = false;
    const uint8_t* header = nullptr;
    const uint8_t* nameTree = nullptr;
    const uint8_t* entryTable = nullptr;
    const uint8_t* typeTable = nullptr;
    const uint8_t* indexA = nullptr;
    const uint8_t* indexB = nullptr;
    uint32_t nameTreeSize = 0;

private:
    uint32_t HeaderWord(uint32_t offset) const;
    uint32_t IndexA(uint32_t position) const;
    // Builds the full stored name of the leaf at a tree position; false when there is none.
    bool LeafName(uint32_t position, char (&out)[kBankStoredNameSize]) const;
    // The position of the first leaf whose built name ends with the stored search text; -1 when none.
    int64_t FindLeaf(const char* stored) const;
};

// Stored names put each segment's extension first: "Cars\Forge.bnk" is stored as "Cars\.bnk\Forge".
// The rewrite refuses a name longer than the name field holds (511 characters); the restore leaves
// `out` empty for a stored name whose name would be longer.
bool qvBankRewriteName(const char* name, char (&out)[kBankStoredNameSize]);
void qvBankRestoreName(const char* stored, char (&out)[kBankNameSize]);
