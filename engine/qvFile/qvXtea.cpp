/*
 * Enciphers and deciphers memory with XTEA, as single blocks, as whole buffers without chaining
 * and as chains that start with an initial vector. Each route first expands its key into a
 * Schedule, then runs the rounds over one block or over groups of sixteen. Buffers and value cells
 * use kXteaValueKey, while the single-block calls take a key argument and the context calls use
 * the key stored in the context. The context also carries ownership of the output buffer from one
 * chained call to the next. Cell updates decipher a block, change one word and encipher the block
 * again.
 */
#include "qvFile/qvXtea.h"

#include <cstring>
#include <ctime>

#include "qvFile/qvFileLibrary.h"
#include "qvMath/qvCRand.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

// The program's own keys. Changing either makes every enciphered save (value key) or every database
// bank (table key) written before unreadable.
const uint8_t kXteaValueKey[kXteaKeySize] = {0xD1, 0x90, 0xC8, 0x33, 0xED, 0xDA, 0xC3, 0x40,
                                             0x2C, 0x13, 0x54, 0x66, 0x92, 0x35, 0xD8, 0xC0};
const uint8_t kXteaTableKey[kXteaKeySize] = {0xAA, 0x99, 0x12, 0x8C, 0x47, 0xC9, 0xA9, 0x80,
                                             0xBF, 0x15, 0x9A, 0x6F, 0xD5, 0x17, 0x57, 0xF6};

namespace {

// Builds the word from single bytes, so neither the host's byte order nor the alignment of p
// matters: bytes 01 02 03 04 give 0x04030201.
uint32_t LoadWord(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreWord(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// The round keys of a key, computed once for a run of blocks: round r adds (sum + k[sum & 3]) with the
// sum before it advances, then (sum + k[(sum >> 11) & 3]) with the sum after.
struct Schedule {
    uint32_t first[kXteaRounds];
    uint32_t second[kXteaRounds];
    explicit Schedule(const uint8_t* bytes) {
        uint32_t k[4];
        for (uint32_t i = 0; i < 4; ++i) {
            k[i] = LoadWord(bytes + 4 * i);
        }
        // Round 0 stores 0 + k[0], advances sum to 0x9E3779B9, whose bits 11 and 12 are both set,
        // and so stores sum + k[3]. Round 1 then starts with k[1], as the low two bits of that sum
        // are 1. Deciphering reads the same arrays from the end and needs no running sum of its
        // own.
        uint32_t sum = 0;
        for (uint32_t round = 0; round < kXteaRounds; ++round) {
            first[round] = sum + k[sum & 3];
            sum += kXteaDelta;
            second[round] = sum + k[(sum >> 11) & 3];
        }
    }
};

uint32_t Mix(uint32_t v) { return ((v << 4) ^ (v >> 5)) + v; }

// One block at a time: the single blocks and the blocks left after the groups below.
template <bool Encipher>
void CipherBlock(const Schedule& s, const uint8_t* in, uint8_t* out) {
    // Both words are loaded before anything is stored, which is what lets in and out be the same
    // block.
    uint32_t y = LoadWord(in);
    uint32_t z = LoadWord(in + 4);
    if constexpr (Encipher) {
        for (uint32_t round = 0; round < kXteaRounds; ++round) {
            y += Mix(z) ^ s.first[round];
            z += Mix(y) ^ s.second[round];
        }
    } else {
        // Undoes the rounds from 31 down to 0, and z before y within each, since z was changed
        // last and its mix needs the y of that moment. The test comes before the decrement, so the
        // unsigned counter ends the loop after round 0.
        for (uint32_t round = kXteaRounds; round-- > 0;) {
            z -= Mix(y) ^ s.second[round];
            y -= Mix(z) ^ s.first[round];
        }
    }
    StoreWord(out, y);
    StoreWord(out + 4, z);
}

// Blocks are independent in the block-by-block form and when deciphering a chain, so a group of them
// goes through the rounds together: four blocks in the lanes of one vector, and kChains such vectors
// side by side. A round is a chain of five dependent steps; one vector alone would wait on it, several
// keep the core's units busy.
using Lanes = uint32_t __attribute__((vector_size(16)));
// Must equal the number of 32-bit words in Lanes (16 bytes / 4); Splat also writes out four
// values. With kChains at 4 a group is 16 blocks, or 128 bytes.
constexpr uint32_t kLaneCount = 4;
constexpr uint32_t kChains = 4;
constexpr uint32_t kGroupBlocks = kLaneCount * kChains;

Lanes Mix(Lanes v) { return ((v << 4) ^ (v >> 5)) + v; }
Lanes Splat(uint32_t value) { return Lanes{value, value, value, value}; }

// kGroupBlocks consecutive blocks from `in` to `out` (which may be the same place).
template <bool Encipher>
void CipherGroup(const Schedule& s, const uint8_t* in, uint8_t* out) {
    // Block 4c + l sits in lane l of vector c: block 6, at byte 48, is lane 2 of vector 1. All
    // blocks are loaded before the first store, so the group can be worked in place.
    Lanes y[kChains];
    Lanes z[kChains];
    for (uint32_t c = 0; c < kChains; ++c) {
        for (uint32_t l = 0; l < kLaneCount; ++l) {
            const uint8_t* block = in + kXteaBlockSize * (kLaneCount * c + l);
            y[c][l] = LoadWord(block);
            z[c][l] = LoadWord(block + 4);
        }
    }
    if constexpr (Encipher) {
        for (uint32_t round = 0; round < kXteaRounds; ++round) {
            const Lanes first = Splat(s.first[round]);
            const Lanes second = Splat(s.second[round]);
            // Every y is updated before any z, because the second half of the round mixes the new
            // y of the same vector. The vectors do not depend on each other.
            for (uint32_t c = 0; c < kChains; ++c) {
                y[c] += Mix(z[c]) ^ first;
            }
            for (uint32_t c = 0; c < kChains; ++c) {
                z[c] += Mix(y[c]) ^ second;
            }
        }
    } else {
        for (uint32_t round = kXteaRounds; round-- > 0;) {
            const Lanes first = Splat(s.first[round]);
            const Lanes second = Splat(s.second[round]);
            for (uint32_t c = 0; c < kChains; ++c) {
                z[c] -= Mix(y[c]) ^ second;
            }
            for (uint32_t c = 0; c < kChains; ++c) {
                y[c] -= Mix(z[c]) ^ first;
            }
        }
    }
    for (uint32_t c = 0; c < kChains; ++c) {
        for (uint32_t l = 0; l < kLaneCount; ++l) {
            uint8_t* block = out + kXteaBlockSize * (kLaneCount * c + l);
            StoreWord(block, y[c][l]);
            StoreWord(block + 4, z[c][l]);
        }
    }
}

// Works in place, groups first and then the rest singly: 37 blocks make two groups and five single
// blocks. Both paths give the same bytes, so the split affects speed only.
template <bool Encipher>
void CipherBuffer(const Schedule& s, uint8_t* buffer, uint32_t blocks) {
    uint32_t i = 0;
    for (; i + kGroupBlocks <= blocks; i += kGroupBlocks) {
        CipherGroup<Encipher>(s, buffer + kXteaBlockSize * i, buffer + kXteaBlockSize * i);
    }
    for (; i < blocks; ++i) {
        CipherBlock<Encipher>(s, buffer + kXteaBlockSize * i, buffer + kXteaBlockSize * i);
    }
}

void XorBlock(uint8_t* block, const uint8_t* with) {
    for (uint32_t i = 0; i < kXteaBlockSize; ++i) {
        block[i] ^= with[i];
    }
}

// Plaintext blocks of a chained buffer of n bytes: none below two blocks.
uint32_t ChainedBlocks(uint32_t length) { return length < 2 * kXteaBlockSize ? 0 : (length - kXteaBlockSize) / kXteaBlockSize; }

// P_i = D(C_i) xor C_i-1 for blocks 1..count, written at 8 (i - 1) of out. A group of N blocks
// reads its cipher blocks and the one before them before it writes, so out may overlap the input one
// block behind (the in-place form); the last cipher block of a group is the next group's previous.
template <uint32_t N>
void DecipherChainGroup(const Schedule& s, const uint8_t* input, uint32_t first, uint8_t* out,
                        uint8_t (&previous)[kXteaBlockSize]) {
    uint8_t cipher[N][kXteaBlockSize];
    memcpy(cipher, input + kXteaBlockSize * first, sizeof cipher);
    uint8_t plain[N][kXteaBlockSize];
    if constexpr (N == kGroupBlocks) {
        CipherGroup<false>(s, cipher[0], plain[0]);
    } else {
        static_assert(N == 1);
        CipherBlock<false>(s, cipher[0], plain[0]);
    }
    XorBlock(plain[0], previous);
    for (uint32_t l = 1; l < N; ++l) {
        XorBlock(plain[l], cipher[l - 1]);
    }
    // Block 0 of the input is the initial vector, so the plaintext of cipher block `first` belongs
    // one block earlier in the output.
    memcpy(out + kXteaBlockSize * (first - 1), plain, sizeof plain);
    memcpy(previous, cipher[N - 1], kXteaBlockSize);
}

void DecipherChain(const Schedule& s, const uint8_t* input, uint32_t count, uint8_t* out) {
    uint8_t previous[kXteaBlockSize];
    memcpy(previous, input, kXteaBlockSize);
    uint32_t i = 1;
    // Cipher blocks are numbered from 1 to count, hence the + 1: a count of 16 still makes one
    // full group, and a count of 20 leaves blocks 17 to 20 to the loop below.
    for (; i + kGroupBlocks <= count + 1; i += kGroupBlocks) {
        DecipherChainGroup<kGroupBlocks>(s, input, i, out, previous);
    }
    for (; i <= count; ++i) {
        DecipherChainGroup<1>(s, input, i, out, previous);
    }
}

uint32_t CellValue(const uint8_t* cell) {
    uint8_t plain[kXteaBlockSize];
    qvXteaDecipherBlock(cell, kXteaValueKey, plain);
    return LoadWord(plain);
}

// wordOffset is 0 or 4, in bytes. The whole block is deciphered and enciphered again because each
// cipher byte depends on both words; a changed word cannot be patched in alone.
void AddToCellWord(uint8_t* cell, uint32_t wordOffset, uint32_t delta) {
    uint8_t plain[kXteaBlockSize];
    qvXteaDecipherBlock(cell, kXteaValueKey, plain);
    StoreWord(plain + wordOffset, LoadWord(plain + wordOffset) + delta);
    qvXteaEncipherBlock(plain, kXteaValueKey, cell);
}

}  // namespace

// The schedule is rebuilt on each call, so for a run of blocks under one key the buffer forms do
// less work.
void qvXteaEncipherBlock(const uint8_t* in, const uint8_t* key, uint8_t* out) {
    CipherBlock<true>(Schedule(key), in, out);
}
void qvXteaDecipherBlock(const uint8_t* in, const uint8_t* key, uint8_t* out) {
    CipherBlock<false>(Schedule(key), in, out);
}

void qvXteaEncipherBuffer(uint32_t length, uint8_t* buffer) {
    CipherBuffer<true>(Schedule(kXteaValueKey), buffer, length / kXteaBlockSize);
}

void qvXteaDecipherBuffer(uint32_t length, uint8_t* buffer) {
    CipherBuffer<false>(Schedule(kXteaValueKey), buffer, length / kXteaBlockSize);
}

void qvXteaEncipherRecord(const qvXteaBufferRecord& record) { qvXteaEncipherBuffer(record.length, record.buffer); }
void qvXteaDecipherRecord(const qvXteaBufferRecord& record) { qvXteaDecipherBuffer(record.length, record.buffer); }

bool qvXteaDecipherChainedInPlace(const uint8_t* key, uint8_t* buffer, uint32_t length, uint32_t* outLength) {
    const uint32_t blocks = ChainedBlocks(length);
    DecipherChain(Schedule(key), buffer, blocks, buffer);
    const uint32_t plain = blocks * kXteaBlockSize;
    // The plaintext ends at least 8 bytes before the old end, and the zeros wipe the cipher bytes
    // left there. A length of 29 gives two blocks, 16 bytes of plaintext, and clears bytes 16 to
    // 28.
    if (length > plain) {
        memset(buffer + plain, 0, length - plain);
    }
    if (outLength) {
        *outLength = plain;
    }
    return true;
}

// The key is wiped too, so SetKey has to be called again before the next chained call. Take or
// free a held buffer first, or its pointer is lost.
void qvXteaContext::Clear() { *this = qvXteaContext{}; }

void qvXteaContext::SetKey(const uint8_t* newKey) { memcpy(key, newKey, kXteaKeySize); }

// Ownership passes to the caller. length is left alone, so GetLength still tells the size of the
// taken data.
uint8_t* qvXteaContext::TakeData() {
    uint8_t* taken = data;
    data = nullptr;
    capacity = 0;
    return taken;
}

void qvXteaContext::FreeData() { qvMemFree(TakeData()); }

bool qvXteaDecipherChained(qvXteaContext& context, const uint8_t* input, uint32_t length) {
    const uint32_t blocks = ChainedBlocks(length);
    const uint32_t plain = blocks * kXteaBlockSize;
    // A held buffer is reused, not replaced. A new one gets the full input length, which is more
    // than the plaintext needs.
    if (!context.data && length > 0) {
        context.data = static_cast<uint8_t*>(qvMemAlloc(length));
        QV_GUARD_RET(qvFileGetLibrary(), context.data, false, "qvXteaDecipherChained: no memory for %u bytes",
                     length);
        context.capacity = length;
    }
    // Reset before the size check, so a refused call does not leave the length of an earlier
    // result. A held buffer of 24 bytes accepts inputs of up to 39 bytes, which hold three
    // plaintext blocks.
    context.length = 0;
    QV_GUARD_RET(qvFileGetLibrary(), plain <= context.capacity, false,
                 "qvXteaDecipherChained: %u bytes of plaintext do not fit the %u-byte buffer", plain,
                 context.capacity);
    DecipherChain(Schedule(context.key), input, blocks, context.data);
    context.length = plain;
    return true;
}

bool qvXteaEncipherChained(qvXteaContext& context, const uint8_t* input, uint32_t length) {
    return qvXteaEncipherChainedSeeded(context, input, length, static_cast<uint32_t>(time(nullptr)));
}

// The held buffer is freed before input is read, so input must not point into it. After a failure
// the context holds no buffer and its length is 0.
bool qvXteaEncipherChainedSeeded(qvXteaContext& context, const uint8_t* input, uint32_t length, uint32_t seed) {
    context.FreeData();
    context.length = 0;
    // The rounding below adds 15 to length; this limit keeps that sum from wrapping to a small
    // size.
    QV_GUARD_RET(qvFileGetLibrary(), length <= UINT32_MAX - 2 * kXteaBlockSize, false,
                 "qvXteaEncipherChained: %u bytes is too long", length);
    // One block for the vector plus the input rounded up: 5 or 8 bytes of input give 16, and an
    // empty input gives just the 8 bytes of the vector.
    const uint32_t total = (length + kXteaBlockSize + kXteaBlockSize - 1) / kXteaBlockSize * kXteaBlockSize;
    uint8_t* out = static_cast<uint8_t*>(qvMemAlloc(total));
    if (!out) {
        return false;
    }
    // Seeding directly before the four draws ties the vector to the seed. Each draw supplies two
    // bytes, low byte first; changing the order or number of draws changes the output for a given
    // seed.
    qvCRandSeed(seed);
    for (uint32_t i = 0; i < kXteaBlockSize; i += 2) {
        const uint32_t draw = static_cast<uint32_t>(qvCRand()) & 0xFFFFu;
        out[i] = static_cast<uint8_t>(draw);
        out[i + 1] = static_cast<uint8_t>(draw >> 8);
    }
    if (length > 0) {
        memcpy(out + kXteaBlockSize, input, length);
    }
    // Clears the 0 to 7 padding bytes, which would otherwise hold whatever the heap left there and
    // make equal inputs differ. The input's own length is not stored, so deciphering returns the
    // padded length.
    memset(out + kXteaBlockSize + length, 0, total - kXteaBlockSize - length);
    const Schedule schedule(context.key);
    // Each block is mixed with the finished cipher block before it, so enciphering must go in
    // order, one block at a time, and cannot use the groups.
    for (uint32_t offset = kXteaBlockSize; offset < total; offset += kXteaBlockSize) {
        XorBlock(out + offset, out + offset - kXteaBlockSize);
        CipherBlock<true>(schedule, out + offset, out + offset);
    }
    context.data = out;
    context.capacity = total;
    context.length = total;
    return true;
}

// Takes the start of the record, whereas the in-place add and subtract below take the address of
// the cell itself.
uint32_t dbGetCipheredValue(const uint8_t* record) { return CellValue(record + kXteaValueCellOffset); }
uint32_t dbGetCipheredValue2(const uint8_t* record) { return CellValue(record + kXteaValueCellOffset2); }

void dbAddCipheredValueInPlace(uint8_t* cell, uint32_t delta) { AddToCellWord(cell, 0, delta); }
// Adding 0 - delta modulo 2^32 subtracts: 10 with a delta of 3 becomes 7, and 2 with a delta of 3
// wraps to 0xFFFFFFFF.
void dbSubCipheredValue(uint8_t* cell, uint32_t delta) { AddToCellWord(cell, 0, 0u - delta); }

bool dbAddCipheredValue(const qvXteaBufferRecord& record, uint8_t* field, uint32_t delta) {
    QV_GUARD_RET(qvFileGetLibrary(), record.buffer && field >= record.buffer, false,
                 "dbAddCipheredValue: the field is not inside the buffer");
    const uintptr_t offset = static_cast<uintptr_t>(field - record.buffer);
    // Only whole blocks are enciphered. In a record of 30 bytes that is the first 24, so the last
    // field accepted starts at offset 20; the 6 bytes after them are plain and must not be
    // deciphered.
    const uintptr_t wholeBlocks = record.length / kXteaBlockSize * kXteaBlockSize;
    QV_GUARD_RET(qvFileGetLibrary(), offset % 4 == 0 && offset + 4 <= wholeBlocks, false,
                 "dbAddCipheredValue: field at %zu is not a word of the %u enciphered bytes",
                 static_cast<size_t>(offset), record.length);
    // Rounds down to the block that holds the field: offset 20 gives the block at 16 and the word
    // at 4 within it.
    AddToCellWord(record.buffer + offset / kXteaBlockSize * kXteaBlockSize, offset % kXteaBlockSize, delta);
    return true;
}

bool dbTestCipheredBit(uint32_t n, uint32_t firstBlock, const uint8_t* set) {
    // With firstBlock 2, bit 100 lies in block 3, at byte 24, as bit 36 of that block: word 1, bit
    // 4. The product is formed in 64 bits so that a large block number does not wrap the byte
    // offset.
    const uint8_t* block = set + uint64_t{firstBlock + n / kXteaBitsPerBlock} * kXteaBlockSize;
    uint8_t plain[kXteaBlockSize];
    qvXteaDecipherBlock(block, kXteaValueKey, plain);
    const uint32_t bit = n % kXteaBitsPerBlock;
    const uint32_t word = LoadWord(plain + (bit / 32) * 4);
    // The answer is inverted: a set bit returns false.
    return ((word >> (bit % 32)) & 1u) == 0;
}
