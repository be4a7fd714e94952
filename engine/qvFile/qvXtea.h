#pragma once
// The block cipher of enciphered data: XTEA (64-bit blocks, 128-bit key, 32 rounds) in three forms.
// Single blocks hold enciphered value cells; whole buffers are enciphered block by block without
// chaining (saves, in-memory records); chained buffers (database tables, data files) start with a
// random 8-byte initial vector. Blocks and keys are read as little-endian 32-bit words.
//
// Two fixed keys: the value key (value cells and block-by-block buffers) and the table key (the
// chained files). The cipher detects nothing: the readers of the plaintext check their own formats.

#include <cstdint>

constexpr uint32_t kXteaBlockSize = 8;
constexpr uint32_t kXteaKeySize = 16;
constexpr uint32_t kXteaDelta = 0x9E3779B9u;
constexpr uint32_t kXteaRounds = 32;
constexpr uint32_t kXteaDecipherSum = 0xC6EF3720u;  // kXteaRounds x kXteaDelta, modulo 2^32
constexpr uint32_t kXteaValueCellOffset = 24;       // dbGetCipheredValue: the garage slot's car cell
constexpr uint32_t kXteaValueCellOffset2 = 40;      // dbGetCipheredValue2
constexpr uint32_t kXteaBitsPerBlock = 64;

extern const uint8_t kXteaValueKey[kXteaKeySize];
extern const uint8_t kXteaTableKey[kXteaKeySize];

// One block; in and out may be the same block.
void qvXteaEncipherBlock(const uint8_t* in, const uint8_t* key, uint8_t* out);
void qvXteaDecipherBlock(const uint8_t* in, const uint8_t* key, uint8_t* out);

// In place with the value key, length/8 whole blocks from the start; the last length mod 8 bytes
// are left as they are.
void qvXteaEncipherBuffer(uint32_t length, uint8_t* buffer);
void qvXteaDecipherBuffer(uint32_t length, uint8_t* buffer);

struct qvXteaBufferRecord {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
};
void qvXteaEncipherRecord(const qvXteaBufferRecord& record);
void qvXteaDecipherRecord(const qvXteaBufferRecord& record);

// Chained layout: the initial vector C0, then C1..Cn with Ci = E(Pi xor Ci-1).
// In place: the plaintext, (length - 8)/8 blocks, is written from offset 0 and every byte after it
// up to length is zeroed. Always true.
bool qvXteaDecipherChainedInPlace(const uint8_t* key, uint8_t* buffer, uint32_t length, uint32_t* outLength);

// The output of the chained helpers. The context owns the buffer it holds (global heap).
struct qvXteaContext {
    uint8_t key[kXteaKeySize] = {};
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;  // bytes of data: a decipher into a held buffer must fit in it

    void Clear();  // zeroes everything; a held buffer is not freed
    void SetKey(const uint8_t* newKey);
    uint32_t GetLength() const { return length; }
    uint8_t* TakeData();  // the caller frees it with qvMemFree
    void FreeData();
};

// Deciphers input into the context's buffer, allocating length bytes when it holds none. False
// (logged, nothing written) when a held buffer is too small or the allocation fails.
bool qvXteaDecipherChained(qvXteaContext& context, const uint8_t* input, uint32_t length);
// Enciphers input into a new buffer: a random initial vector drawn from the C runtime's generator
// seeded with the time in seconds, then the input padded with zeros to whole blocks. The output
// length is length + 8 rounded up to a multiple of 8. False when the allocation fails.
bool qvXteaEncipherChained(qvXteaContext& context, const uint8_t* input, uint32_t length);
// The same with the generator seeded with `seed`: equal input and seed give equal bytes, as the data
// tools' writers need.
bool qvXteaEncipherChainedSeeded(qvXteaContext& context, const uint8_t* input, uint32_t length, uint32_t seed);

// Value cells: an 8-byte block under the value key whose first plaintext word is the value.
uint32_t dbGetCipheredValue(const uint8_t* record);   // the cell 24 bytes in
uint32_t dbGetCipheredValue2(const uint8_t* record);  // the cell 40 bytes in
// Adds to (subtracts from) the first word with 32-bit wrap-around; the second word is kept.
void dbAddCipheredValueInPlace(uint8_t* cell, uint32_t delta);
void dbSubCipheredValue(uint8_t* cell, uint32_t delta);
// Adds to a 32-bit field inside a buffer enciphered block by block; the field must lie wholly inside
// the buffer at a multiple of 4 bytes from its start (logged and refused otherwise).
bool dbAddCipheredValue(const qvXteaBufferRecord& record, uint8_t* field, uint32_t delta);
// True when bit n of the enciphered bit set starting at block firstBlock is 0.
bool dbTestCipheredBit(uint32_t n, uint32_t firstBlock, const uint8_t* set);
