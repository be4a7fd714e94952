/*
 * Checks the two 64-bit hashes, a CRC and a case-folding byte sum, and the search through sorted
 * tables of such keys. Both hashes are held against known keys and against slow loops written out
 * here. For the search, MakeTable lays out entries whose value is 100 plus their index, and
 * IndexOf turns a returned pointer back into an index, so a test can say which entry was met. The
 * name switch and the log captures work on the one library object, so they have to leave it as
 * they found it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"

namespace {

hashcode CrcOf(const char* text) { return qvRenderHashData(text, static_cast<int32_t>(strlen(text))); }
hashcode SumOf(const char* text) { return qvRenderHashSum(text, static_cast<int32_t>(strlen(text))); }

// The register run one byte at a time from the rule, with a table built the same way: the
// reference for the sliced production code.
struct ReferenceCrc {
    uint64_t table[256];

    // Entry i is byte i placed in the top 8 bits and shifted out one bit at a time, with the
    // constant XORed in for each 1 that falls off. For i = 1 the bit starts at 56, falls off on
    // the eighth shift and leaves just the constant.
    ReferenceCrc() {
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t r = i << 56;
            for (int bit = 0; bit < 8; ++bit) {
                const bool top = (r >> 63) != 0;
                r <<= 1;
                if (top) {
                    r ^= 0x0060034000F0D50Bull;
                }
            }
            table[i] = r;
        }
    }

    hashcode Hash(const uint8_t* p, size_t n) const {
        uint64_t w = 0xFAC432B10CD5E44Aull;
        for (size_t i = 0; i < n; ++i) {
            // The index is the top byte of w before the shift, while the new byte enters at the
            // bottom. A byte therefore reaches the table eight steps later, and the last eight are
            // only shifted in, with no zero bytes run after them.
            w = ((w << 8) | p[i]) ^ table[w >> 56];
        }
        // The halves are swapped: with no input, 0xFAC432B10CD5E44A comes back as
        // 0x0CD5E44AFAC432B1, the known key of the empty text.
        return (w >> 32) | (w << 32);
    }
};

// Builds sorted index entries as stored: key little-endian, value, reserved.
std::vector<uint8_t> MakeTable(const std::vector<hashcode>& keys) {
    // Zero-filled, so the bytes after key and value stay 0. Keys are laid down in the order given,
    // so the caller has to pass them ascending.
    std::vector<uint8_t> bytes(keys.size() * kRenderSortedEntrySize);
    for (size_t i = 0; i < keys.size(); ++i) {
        uint8_t* e = &bytes[i * kRenderSortedEntrySize];
        for (int b = 0; b < 8; ++b) {
            e[b] = static_cast<uint8_t>(keys[i] >> (8 * b));
        }
        const uint32_t value = 100 + static_cast<uint32_t>(i);
        for (int b = 0; b < 4; ++b) {
            e[8 + b] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
    return bytes;
}

// A miss gives -1, so a null result cannot pass for entry 0.
int IndexOf(const std::vector<uint8_t>& table, const uint8_t* entry) {
    return entry ? static_cast<int>((entry - table.data()) / kRenderSortedEntrySize) : -1;
}

}  // namespace

TEST(qvRenderHash, KnownKeysInBothForms) {
    struct Case {
        const char* text;
        hashcode crc;
        hashcode sum;
    };
    // The sum adds upper-cased byte i to lane i % 8: "abc" puts 0x41, 0x42, 0x43 in the three
    // lowest lanes, and the ninth letter of "abcdefghi" makes lane 0 0x41 + 0x49 = 0x8A.
    const Case cases[] = {
        {"", 0x0CD5E44AFAC432B1ull, 0},
        {"abc", 0x41280CA94FDB8912ull, 0x0000000000434241ull},
        {"ABC", 0x41082C894FDB8912ull, 0x0000000000434241ull},
        {"abcdefghi", 0xBF9332E055132743ull, 0x484746454443428Aull},  // 'I' lands on 'A'
        {"Caf\xE9", 0x336E6D40C1A9D081ull, 0x00000000E9464143ull},    // 0xE9 added unchanged
        {"Textures/Road_Asphalt01.dds", 0x31960538692CA3B8ull, 0xD4B7E1EDE13B2317ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CrcOf(c.text), c.crc);
        EXPECT_EQ(SumOf(c.text), c.sum);
    }
    EXPECT_EQ(qvRenderHashData("abc", 0), 0x0CD5E44AFAC432B1ull);
    // A negative length gives the same key as length 0.
    EXPECT_EQ(qvRenderHashData("abc", -5), 0x0CD5E44AFAC432B1ull);
    EXPECT_EQ(qvRenderHashSum("abc", -5), 0u);
}

TEST(qvRenderHash, ReferenceTableHasTheKnownEntries) {
    const ReferenceCrc ref;
    EXPECT_EQ(ref.table[0], 0u);
    EXPECT_EQ(ref.table[1], 0x0060034000F0D50Bull);
    // For 128 the bit falls off on the first shift, so the constant is then shifted seven places.
    EXPECT_EQ(ref.table[128], 0x3001A000786A8580ull);
}

// Every length and alignment through the eight-byte rounds and the byte tail.
TEST(qvRenderHash, SlicedCrcMatchesTheByteRegister) {
    const ReferenceCrc ref;
    std::vector<uint8_t> buffer(300);
    uint32_t x = 7;
    for (uint8_t& b : buffer) {
        x = x * 1103515245u + 12345u;
        // Bits 23 to 30 are taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(x >> 23);
    }
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t n = 0; n + offset <= 90; ++n) {
            ASSERT_EQ(qvRenderHashData(buffer.data() + offset, static_cast<int32_t>(n)), ref.Hash(buffer.data() + offset, n))
                << "offset " << offset << " length " << n;
        }
    }
    // 300 bytes are 37 rounds of eight and a tail of 4.
    EXPECT_EQ(qvRenderHashData(buffer.data(), 300), ref.Hash(buffer.data(), 300));
}

// Every byte value at every key lane and every length, against the byte-by-byte rule.
TEST(qvRenderHash, SummedFormFoldsOnlyLowerCaseLetters) {
    std::vector<uint8_t> bytes(256 + 11);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 7 is odd, so the first 256 bytes take each value once.
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (size_t n = 0; n <= bytes.size(); ++n) {
        uint8_t acc[8] = {};
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = bytes[i];
            // The cast wraps at 256, so a lane that overflows carries nothing into the next.
            acc[i % 8] = static_cast<uint8_t>(acc[i % 8] + ((b >= 'a' && b <= 'z') ? b - 32 : b));
        }
        hashcode expected = 0;
        for (int k = 7; k >= 0; --k) {
            expected = (expected << 8) | acc[k];
        }
        ASSERT_EQ(qvRenderHashSum(bytes.data(), static_cast<int32_t>(n)), expected) << n;
    }
}

TEST(qvRenderHash, NameFollowsTheSwitch) {
    // The switch belongs to the shared library object and is put back at the end; the checks in
    // between are EXPECT, which do not return early and skip that.
    qvRenderConfig& config = qvRenderGetLibrary().config;
    const bool saved = config.nameHash;
    config.nameHash = false;
    EXPECT_EQ(qvRenderHashName("abc"), 0x41280CA94FDB8912ull);
    config.nameHash = true;
    EXPECT_EQ(qvRenderHashName("abc"), 0x0000000000434241ull);
    EXPECT_EQ(qvRenderHashName("ABC"), qvRenderHashName("abc"));
    EXPECT_EQ(qvRenderHashData("abc", 3), 0x41280CA94FDB8912ull);  // the data form keeps its CRC
    {
        ScopedLogCapture log(qvRenderGetLibrary());
        EXPECT_EQ(qvRenderHashName(nullptr), 0u);
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
    }
    config.nameHash = saved;
}

TEST(qvRenderHash, SortedSearchFindsEveryKeyAndMissesTheRest) {
    // Ascending as unsigned numbers. The missing keys tried below fall before the first entry,
    // into gaps (4, 39, 0x8000000000000000) and past the last.
    const std::vector<hashcode> keys = {3, 10, 11, 40, 0x7FFFFFFF00000000ull, 0x8000000000000001ull, 0xFFFFFFFFFFFFFFF0ull};
    const std::vector<uint8_t> table = MakeTable(keys);
    const int32_t n = static_cast<int32_t>(keys.size());
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = qvRenderFindInTable(keys[i], table.data(), n);
        EXPECT_EQ(IndexOf(table, e), i);
        EXPECT_EQ(qvRenderSortedEntryValue(e), 100u + static_cast<uint32_t>(i));
        EXPECT_EQ(qvRenderSortedEntryKey(e), keys[i]);
    }
    // Keys compare unsigned: the high bit set sorts last.
    for (hashcode missing : {0ull, 4ull, 39ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        EXPECT_EQ(qvRenderFindInTable(missing, table.data(), n), nullptr) << missing;
    }
    EXPECT_EQ(qvRenderFindInTable(3, nullptr, 0), nullptr);  // an empty table is not read
    const std::vector<uint8_t> one = MakeTable({42});
    EXPECT_EQ(IndexOf(one, qvRenderFindInTable(42, one.data(), 1)), 0);
    EXPECT_EQ(qvRenderFindInTable(41, one.data(), 1), nullptr);
    EXPECT_EQ(qvRenderFindInTable(43, one.data(), 1), nullptr);
}

// Equal keys (two names with one summed key): the stepping decides which one is met first.
TEST(qvRenderHash, SortedSearchWithEqualKeysKeepsTheStepping) {
    // The equal keys sit at indexes 1 to 4. The search returns the one it lands on, not the first;
    // the last three arguments of qvRenderFindSorted are start, lowest and highest index.
    const std::vector<uint8_t> table = MakeTable({1, 5, 5, 5, 5, 9, 12, 20});
    // start 4 meets the equal key at once.
    EXPECT_EQ(IndexOf(table, qvRenderFindInTable(5, table.data(), 8)), 4);
    // From start 0: 5 > 1, step (7 - 0) / 2 = 3, index 3 holds 5.
    EXPECT_EQ(IndexOf(table, qvRenderFindSorted(5, table.data(), 0, 0, 7)), 3);
    // From start 7: 5 < 20, step 3 -> 4.
    EXPECT_EQ(IndexOf(table, qvRenderFindSorted(5, table.data(), 7, 0, 7)), 4);
    // From start 6, bounds 1..6: 5 < 12, step 2 -> 4.
    EXPECT_EQ(IndexOf(table, qvRenderFindSorted(5, table.data(), 6, 1, 6)), 4);
}

TEST(qvRenderHash, InconsistentBoundsAreRefused) {
    const std::vector<uint8_t> table = MakeTable({1, 2, 3});
    ScopedLogCapture log(qvRenderGetLibrary());
    // In turn: a start above the bounds, a start below them, a negative lower bound and a null
    // table. Each returns null and logs one error.
    EXPECT_EQ(qvRenderFindSorted(2, table.data(), 5, 0, 2), nullptr);
    EXPECT_EQ(qvRenderFindSorted(2, table.data(), 1, 2, 2), nullptr);
    EXPECT_EQ(qvRenderFindSorted(2, table.data(), -1, -1, 2), nullptr);
    EXPECT_EQ(qvRenderFindSorted(2, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 4);
}
