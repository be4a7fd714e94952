// The block cipher: published XTEA vectors with little-endian words, the block-by-block buffers, the
// chained form with its initial vector, and the enciphered value cells and bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <vector>

#include "../support/TestLog.h"
#include "qvFile/qvFile.h"
#include "qvMath/qvCRand.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

using Block = std::array<uint8_t, kXteaBlockSize>;

// Writes the lowest byte first by shifting, so the result does not depend on the machine's byte
// order: 0x41424344 becomes 44 43 42 41.
void PutWord(uint8_t* out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// The top byte is widened to unsigned before its shift, because a value of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t Word(const uint8_t* in) { return in[0] | in[1] << 8 | in[2] << 16 | static_cast<uint32_t>(in[3]) << 24; }

Block MakeBlock(uint32_t y, uint32_t z) {
    Block b{};
    PutWord(b.data(), y);
    PutWord(b.data() + 4, z);
    return b;
}

// Taking the words as a reference to an array of four makes the compiler reject a key of another
// length.
std::array<uint8_t, kXteaKeySize> MakeKey(const uint32_t (&k)[4]) {
    std::array<uint8_t, kXteaKeySize> key{};
    for (int i = 0; i < 4; ++i) {
        PutWord(key.data() + 4 * i, k[i]);
    }
    return key;
}

// Published test vectors, as 32-bit words.
struct Vector {
    uint32_t key[4];
    uint32_t plain[2];
    uint32_t cipher[2];
};
constexpr Vector kVectors[] = {
    {{0, 0, 0, 0}, {0, 0}, {0xDEE9D4D8, 0xF7131ED9}},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41414141, 0x41414141}, {0xE78F2D13, 0x744341D8}},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x5A5B6E27, 0x8948D77F}, {0x41414141, 0x41414141}},
    {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    {{0, 0, 0, 0}, {0x41414141, 0x41414141}, {0xED23375A, 0x821A8C2D}},
    {{0, 0, 0, 0}, {0x70E1225D, 0x6E4E7655}, {0x41414141, 0x41414141}},
};

}  // namespace

// Checks each vector in both directions from its own input, so an error that cancels out between
// enciphering and deciphering is still found.
TEST(Cipher, PublishedVectorsHoldWithLittleEndianWords) {
    for (const Vector& v : kVectors) {
        const auto key = MakeKey(v.key);
        const Block plain = MakeBlock(v.plain[0], v.plain[1]);
        const Block cipher = MakeBlock(v.cipher[0], v.cipher[1]);
        Block out{};
        qvXteaEncipherBlock(plain.data(), key.data(), out.data());
        EXPECT_EQ(out, cipher) << std::hex << v.plain[0];
        qvXteaDecipherBlock(cipher.data(), key.data(), out.data());
        EXPECT_EQ(out, plain) << std::hex << v.cipher[0];
    }
}

// Source and destination are the same block, so the cipher must have read both words before it
// writes either of them.
TEST(Cipher, BlockMayBeEncipheredInPlace) {
    Block block = MakeBlock(0x41424344, 0x45464748);
    const auto key = MakeKey(kVectors[1].key);
    qvXteaEncipherBlock(block.data(), key.data(), block.data());
    EXPECT_EQ(block, MakeBlock(0x497DF3D0, 0x72612CB5));
    qvXteaDecipherBlock(block.data(), key.data(), block.data());
    EXPECT_EQ(block, MakeBlock(0x41424344, 0x45464748));
}

TEST(Cipher, BufferEnciphersWholeBlocksWithTheValueKeyAndLeavesTheTail) {
    // 21 bytes are two whole blocks and a tail of 5, which the cipher has to leave as it is.
    uint8_t buffer[21];
    for (int i = 0; i < 21; ++i) {
        buffer[i] = static_cast<uint8_t>(i);
    }
    qvXteaEncipherBuffer(sizeof buffer, buffer);
    // The first block of 00..07 under the program's value key.
    const uint8_t first[8] = {0xEF, 0x54, 0xC9, 0xC1, 0x06, 0x43, 0x2F, 0x8C};
    EXPECT_EQ(memcmp(buffer, first, 8), 0);
    uint8_t second[8];
    const uint8_t plainSecond[8] = {8, 9, 10, 11, 12, 13, 14, 15};
    // The second block equals a lone block enciphered with the same key, which shows that buffers
    // are not chained: each block can be read or changed without its neighbours.
    qvXteaEncipherBlock(plainSecond, kXteaValueKey, second);
    EXPECT_EQ(memcmp(buffer + 8, second, 8), 0);
    for (int i = 16; i < 21; ++i) {
        EXPECT_EQ(buffer[i], i);
    }
    // The record holds the buffer's address, so deciphering it restores the array itself.
    qvXteaBufferRecord record{buffer, sizeof buffer};
    qvXteaDecipherRecord(record);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(buffer[i], i);
    }
}

// The published cipher one block at a time, written from its description, for comparing buffers.
void ReferenceBlock(const uint8_t* key, uint8_t* block, bool encipher) {
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) {
        k[i] = Word(key + 4 * i);
    }
    uint32_t y = Word(block);
    uint32_t z = Word(block + 4);
    if (encipher) {
        for (uint32_t round = 0, sum = 0; round < 32; ++round) {
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3]);
            // The sum advances between the two halves of a round: y uses the old sum and its
            // lowest two bits to pick a key word, z uses the new sum and bits 11 and 12.
            sum += 0x9E3779B9u;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3]);
        }
    } else {
        // Starts from the sum that enciphering ends with, 32 times 0x9E3779B9 cut to 32 bits. Each
        // step then undoes the last one made: z first, then the sum, then y.
        for (uint32_t round = 0, sum = 0xC6EF3720u; round < 32; ++round) {
            z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3]);
            sum -= 0x9E3779B9u;
            y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3]);
        }
    }
    PutWord(block, y);
    PutWord(block + 4, z);
}

// Repeatable test bytes: the same seed gives the same data, so a failure can be reproduced. Bits
// 16 to 23 are taken because the lowest bits of such a generator repeat after a short period.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Lengths around every grouping of blocks (up to groups of 16): none, fewer than a group, whole groups,
// groups and a rest, each with and without a partial tail.
TEST(Cipher, BuffersOfEveryBlockCountMatchTheCipherOneBlockAtATime) {
    // 37 blocks are two groups of 16 and a rest of 5, so the loop passes through each smaller rest
    // as well. The seed depends on the length, so no two lengths share their data.
    for (uint32_t blocks = 0; blocks <= 37; ++blocks) {
        for (uint32_t tail : {0u, 5u}) {
            const uint32_t length = blocks * kXteaBlockSize + tail;
            const std::vector<uint8_t> plain = Noise(length, 7 + length);
            std::vector<uint8_t> expected = plain;
            // Only whole blocks are enciphered in the expected data, so the comparison also proves
            // that the 5 tail bytes are left alone.
            for (uint32_t b = 0; b < blocks; ++b) {
                ReferenceBlock(kXteaValueKey, expected.data() + kXteaBlockSize * b, true);
            }
            std::vector<uint8_t> buffer = plain;
            qvXteaEncipherBuffer(length, buffer.data());
            EXPECT_EQ(buffer, expected) << length;
            qvXteaDecipherBuffer(length, buffer.data());
            EXPECT_EQ(buffer, plain) << length;
        }
    }
}

TEST(Cipher, ChainedDecipheringMatchesTheChainOneBlockAtATime) {
    const std::vector<uint8_t> key = Noise(kXteaKeySize, 99);
    for (uint32_t blocks = 0; blocks <= 37; ++blocks) {
        for (uint32_t tail : {0u, 3u}) {
            const uint32_t length = (blocks + 1) * kXteaBlockSize + tail;  // the initial vector first
            const std::vector<uint8_t> cipher = Noise(length, 31 + length);
            // The plaintext is one block shorter than the input and starts where the initial
            // vector stood. The zeros left here are the expected end of the buffer: two blocks
            // with a tail of 3 give 27 bytes, of which 16 are plaintext and 11 are cleared.
            std::vector<uint8_t> expected(length, 0);
            for (uint32_t i = 1; i <= blocks; ++i) {
                uint8_t* plain = expected.data() + kXteaBlockSize * (i - 1);
                memcpy(plain, cipher.data() + kXteaBlockSize * i, kXteaBlockSize);
                ReferenceBlock(key.data(), plain, false);
                for (uint32_t b = 0; b < kXteaBlockSize; ++b) {
                    // Each block is combined with the cipher block before it, the initial vector
                    // for the first. It is read from the untouched input; in place, that block
                    // must be saved before the plaintext overwrites it.
                    plain[b] ^= cipher[kXteaBlockSize * (i - 1) + b];
                }
            }
            std::vector<uint8_t> inPlace = cipher;
            uint32_t outLength = 0;
            EXPECT_TRUE(qvXteaDecipherChainedInPlace(key.data(), inPlace.data(), length, &outLength));
            EXPECT_EQ(outLength, blocks * kXteaBlockSize);
            EXPECT_EQ(inPlace, expected) << length;

            qvXteaContext context;
            context.SetKey(key.data());
            ASSERT_TRUE(qvXteaDecipherChained(context, cipher.data(), length));
            ASSERT_EQ(context.GetLength(), blocks * kXteaBlockSize);
            // The context holds its own output, so only the reported length is compared here, and
            // the data is freed on each pass.
            EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + context.GetLength(), context.data)) << length;
            context.FreeData();
        }
    }
}

TEST(Cipher, ChainedEncipherPadsToWholeBlocksAfterTheInitialVector) {
    const uint8_t input[13] = {'T', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e'};
    qvXteaContext context;
    context.SetKey(kXteaTableKey);
    time_t before;
    time_t after;
    // The initial vector depends on the clock in whole seconds. The call is repeated until the
    // second is the same before and after, so that the time used as the seed is known.
    do {
        before = time(nullptr);
        ASSERT_TRUE(qvXteaEncipherChained(context, input, sizeof input));
        after = time(nullptr);
    } while (before != after);
    // 13 bytes are padded to 16, and the initial vector of 8 goes in front: 24 in all.
    ASSERT_EQ(context.GetLength(), 24u);

    // The initial vector: the C runtime's generator seeded with the time, four draws of 16 bits.
    qvCRandSeed(static_cast<uint32_t>(before));
    for (int i = 0; i < 4; ++i) {
        const int draw = qvCRand();
        EXPECT_EQ(context.data[2 * i], draw & 0xFF);
        EXPECT_EQ(context.data[2 * i + 1], (draw >> 8) & 0xFF);
    }
    // C1 = E(P1 xor IV), C2 = E(P2 xor C1) with P2 holding the last 5 bytes and 3 zeros.
    uint8_t plain[16] = {};
    memcpy(plain, input, sizeof input);
    uint8_t chained[8];
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 8; ++i) {
            // Offset 8 * block of the output is the vector for the first block and C1 for the
            // second, so one expression covers both steps of the chain.
            chained[i] = plain[8 * block + i] ^ context.data[8 * block + i];
        }
        uint8_t expected[8];
        qvXteaEncipherBlock(chained, kXteaTableKey, expected);
        EXPECT_EQ(memcmp(context.data + 8 + 8 * block, expected, 8), 0) << block;
    }

    // The buffer passes to the caller and the context forgets it, which is why it is released by
    // hand at the end of the test.
    uint8_t* data = context.TakeData();
    EXPECT_EQ(context.data, nullptr);
    uint32_t plainLength = 0;
    EXPECT_TRUE(qvXteaDecipherChainedInPlace(kXteaTableKey, data, 24, &plainLength));
    // The length comes back as 16, not 13: the padding is not marked, so a caller has to know the
    // real length from elsewhere.
    EXPECT_EQ(plainLength, 16u);
    EXPECT_EQ(memcmp(data, plain, 16), 0);
    for (int i = 16; i < 24; ++i) {
        EXPECT_EQ(data[i], 0) << i;
    }
    qvMemFree(data);
}

TEST(Cipher, ChainedInputOfWholeBlocksGetsNoPadding) {
    const uint8_t input[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    qvXteaContext context;
    context.SetKey(kXteaTableKey);
    ASSERT_TRUE(qvXteaEncipherChained(context, input, sizeof input));
    // 8 bytes of vector and 16 of data: a whole number of blocks is not followed by an extra block
    // of padding.
    EXPECT_EQ(context.GetLength(), 24u);
    qvXteaContext plain;
    plain.SetKey(kXteaTableKey);
    const std::vector<uint8_t> cipher(context.data, context.data + 24);
    ASSERT_TRUE(qvXteaDecipherChained(plain, cipher.data(), 24));
    EXPECT_EQ(plain.GetLength(), 16u);
    EXPECT_EQ(memcmp(plain.data, input, 16), 0);
    EXPECT_EQ(memcmp(cipher.data(), context.data, 24), 0);  // the input is not modified
    context.FreeData();
    plain.FreeData();
}

TEST(Cipher, ShortChainedInputsDecipherToNothing) {
    // At least 16 bytes are needed for a vector and one block. Anything shorter is no error: the
    // call succeeds with a length of 0, and in place the given bytes are cleared.
    for (uint32_t length : {0u, 7u, 8u, 15u}) {
        uint8_t buffer[15];
        memset(buffer, 0xAB, sizeof buffer);
        // Starts at a value the call cannot leave by accident, so the 0 has to be written by it.
        uint32_t plain = 99;
        EXPECT_TRUE(qvXteaDecipherChainedInPlace(kXteaTableKey, buffer, length, &plain));
        EXPECT_EQ(plain, 0u);
        for (uint32_t i = 0; i < length; ++i) {
            EXPECT_EQ(buffer[i], 0) << length;
        }
        qvXteaContext context;
        context.SetKey(kXteaTableKey);
        EXPECT_TRUE(qvXteaDecipherChained(context, buffer, length));
        EXPECT_EQ(context.GetLength(), 0u);
        context.FreeData();
    }
}

TEST(Cipher, ChainedDecipherRefusesAHeldBufferTooSmall) {
    // 40 bytes are the vector and four blocks, so 32 bytes of room are needed.
    std::vector<uint8_t> input(40, 0x5A);
    qvXteaContext context;
    context.SetKey(kXteaTableKey);
    // A buffer already held by the context is used as it is and not enlarged. The fill value shows
    // that the refused call wrote nothing to it.
    context.data = static_cast<uint8_t*>(qvMemAlloc(16));
    context.capacity = 16;
    memset(context.data, 0x11, 16);
    ScopedLogCapture log(qvFileGetLibrary());
    EXPECT_FALSE(qvXteaDecipherChained(context, input.data(), static_cast<uint32_t>(input.size())));
    EXPECT_TRUE(log.channel.Contains("do not fit"));
    EXPECT_EQ(context.GetLength(), 0u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(context.data[i], 0x11);
    }
    // Exactly the plaintext's 32 bytes fit.
    context.FreeData();
    context.data = static_cast<uint8_t*>(qvMemAlloc(32));
    context.capacity = 32;
    EXPECT_TRUE(qvXteaDecipherChained(context, input.data(), static_cast<uint32_t>(input.size())));
    EXPECT_EQ(context.GetLength(), 32u);
    context.FreeData();
}

TEST(Cipher, ValueCellsAddWithWrapAroundAndKeepTheirSecondWord) {
    // The two readers take the start of the record and find their cells at offsets 24 and 40,
    // whereas the calls that add and subtract take the address of the cell itself.
    uint8_t record[48] = {};
    Block cell = MakeBlock(0xFFFFFFFF, 0x12345678);
    qvXteaEncipherBlock(cell.data(), kXteaValueKey, record + 24);
    Block cell2 = MakeBlock(77, 0);
    qvXteaEncipherBlock(cell2.data(), kXteaValueKey, record + 40);
    EXPECT_EQ(dbGetCipheredValue(record), 0xFFFFFFFFu);
    EXPECT_EQ(dbGetCipheredValue2(record), 77u);

    dbAddCipheredValueInPlace(record + 24, 1);
    Block plain{};
    qvXteaDecipherBlock(record + 24, kXteaValueKey, plain.data());
    // 0xFFFFFFFF + 1 wraps to 0, and the carry must not reach the second word of the cell.
    EXPECT_EQ(Word(plain.data()), 0u);
    EXPECT_EQ(Word(plain.data() + 4), 0x12345678u);
    // Wraps the other way: 0 - 2 gives 0xFFFFFFFE.
    dbSubCipheredValue(record + 24, 2);
    EXPECT_EQ(dbGetCipheredValue(record), 0xFFFFFFFEu);
}

TEST(Cipher, FieldsInsideAnEncipheredBufferAreChangedInTheirBlock) {
    uint8_t buffer[20] = {};
    // Offset 12 is the second word of the second block, which covers bytes 8 to 15. The 20 bytes
    // end with a tail of 4.
    PutWord(buffer + 12, 1000);
    PutWord(buffer + 16, 5);  // the tail is not enciphered
    qvXteaEncipherBuffer(sizeof buffer, buffer);
    const qvXteaBufferRecord record{buffer, sizeof buffer};
    EXPECT_TRUE(dbAddCipheredValue(record, buffer + 12, 234));
    {
        // The capture spans just the two refused calls, so the count of 2 means one error for
        // each.
        ScopedLogCapture log(qvFileGetLibrary());
        EXPECT_FALSE(dbAddCipheredValue(record, buffer + 14, 1));  // not a word of its block
        EXPECT_FALSE(dbAddCipheredValue(record, buffer + 16, 1));  // in the tail
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 2);
    }
    qvXteaDecipherBuffer(sizeof buffer, buffer);
    EXPECT_EQ(Word(buffer + 12), 1234u);
    // The other word of the changed block must come back as it was, although the whole block had
    // to be enciphered again.
    EXPECT_EQ(Word(buffer + 8), 0u);
    EXPECT_EQ(Word(buffer + 16), 5u);
}

TEST(Cipher, BitsOfAnEncipheredSetReadTrueWhenClear) {
    uint8_t set[24] = {};
    qvXteaEncipherBuffer(sizeof set, set);
    // The set has three blocks. Starting at block 1, the 128 bits cover the last two, so no read
    // goes past the end.
    for (uint32_t n = 0; n < 128; ++n) {
        EXPECT_TRUE(dbTestCipheredBit(n, 1, set)) << n;
    }
    // Bits 70 and 100 of the set starting at block 0: block 1, bit 6 of its first word and bit 4 of its second.
    uint8_t plain[24] = {};
    PutWord(plain + 8, 1u << 6);
    PutWord(plain + 12, 1u << 4);
    qvXteaEncipherBuffer(sizeof plain, plain);
    for (uint32_t n = 0; n < 192; ++n) {
        // A set bit reads false. Bit 70 is 64 + 6 and bit 100 is 64 + 32 + 4, so the bits count on
        // through the words and blocks, lowest bit first.
        EXPECT_EQ(dbTestCipheredBit(n, 0, plain), n != 70 && n != 100) << n;
    }
    // The same bit as 70 above, named from block 1: the starting block moves the count by 64.
    EXPECT_FALSE(dbTestCipheredBit(6, 1, plain));
}
