#include "qvRender/qvRenderHash.h"

#include <array>
#include <bit>
#include <cstring>

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int kSlices = 16;
using CrcTables = std::array<std::array<uint64_t, 256>, kSlices>;

// Table k holds i * x^(64 + 8k) mod P. Table 0 is the usual byte table: i << 56 shifted eight
// times, xoring P on each bit that leaves; tables 0-7 reduce eight bytes at x^64, 8-15 at x^128.
constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t r = i << 56;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x8000000000000000ull) ? (r << 1) ^ kRenderHashPolynomial : (r << 1);
        }
        t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k) {
        for (int i = 0; i < 256; ++i) {
            const uint64_t prev = t[k - 1][i];
            t[k][i] = (prev << 8) ^ t[0][prev >> 56];
        }
    }
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();
static_assert(kCrc[0][1] == kRenderHashPolynomial && kCrc[0][128] == 0x3001A000786A8580ull);

uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

// Sum of table[base + k][byte k of v] over the eight bytes of v (byte 0 the lowest).
inline uint64_t Reduce8(const CrcTables& t, int base, uint64_t v) {
    return t[base + 7][v >> 56] ^ t[base + 6][(v >> 48) & 0xFF] ^ t[base + 5][(v >> 40) & 0xFF] ^
           t[base + 4][(v >> 32) & 0xFF] ^ t[base + 3][(v >> 24) & 0xFF] ^ t[base + 2][(v >> 16) & 0xFF] ^
           t[base + 1][(v >> 8) & 0xFF] ^ t[base][v & 0xFF];
}

static_assert(std::endian::native == std::endian::little, "keys and index entries are read in place");

uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Summed form, eight bytes at a time: the lanes of a little-endian word are the key bytes i mod 8,
// so the case fold and the additions modulo 256 run on all eight lanes without carries between them.
constexpr uint64_t kLanesLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kLanesHigh = 0x8080808080808080ull;
constexpr uint64_t kLanesOne = 0x0101010101010101ull;

inline uint64_t FoldCase8(uint64_t v) {
    const uint64_t low7 = v & kLanesLow7;
    const uint64_t atLeastA = low7 + kLanesOne * (0x80 - 'a');
    const uint64_t pastZ = low7 + kLanesOne * (0x80 - 'z' - 1);
    const uint64_t lower = atLeastA & ~pastZ & ~v & kLanesHigh;  // 'a'..'z', high bit clear
    return v - (lower >> 2);                                     // 0x20 off each of those lanes
}

inline uint64_t AddLanes(uint64_t a, uint64_t b) {
    return ((a & kLanesLow7) + (b & kLanesLow7)) ^ ((a ^ b) & kLanesHigh);
}

}  // namespace

// Each byte enters at the bottom of the register and the byte leaving the top indexes the table:
// W = ((W << 8) | b) ^ T[W >> 56]. Eight steps make W * x^64 + B (B the eight bytes, first byte
// highest), sixteen make W * x^128 + B1 * x^64 + B2, whose reductions the sliced tables give in
// one round; the two halves do not wait on each other.
hashcode qvRenderHashData(const void* bytes, int32_t length) {
    uint64_t w = kRenderHashSeed;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    int32_t n = (p && length > 0) ? length : 0;
    for (; n >= 16; n -= 16, p += 16) {
        w = LoadBigEndian64(p + 8) ^ Reduce8(kCrc, 8, w) ^ Reduce8(kCrc, 0, LoadBigEndian64(p));
    }
    if (n >= 8) {
        w = LoadBigEndian64(p) ^ Reduce8(kCrc, 0, w);
        n -= 8;
        p += 8;
    }
    for (; n > 0; --n, ++p) {
        w = ((w << 8) | *p) ^ kCrc[0][w >> 56];
    }
    return (w >> 32) | (w << 32);
}

hashcode qvRenderHashSum(const void* bytes, int32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const int32_t n = (p && length > 0) ? length : 0;
    uint64_t acc = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        acc = AddLanes(acc, FoldCase8(LoadLittleEndian64(p + i)));
    }
    uint8_t tail[8] = {};  // zero lanes add nothing
    memcpy(tail, p + i, static_cast<size_t>(n - i));
    return AddLanes(acc, FoldCase8(LoadLittleEndian64(tail)));
}

hashcode qvRenderHashName(const char* text) {
    if (!text) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderHashName: null name");
        text = "";
    }
    const int32_t length = static_cast<int32_t>(strlen(text));
    return qvRenderGetLibrary().config.nameHash ? qvRenderHashSum(text, length) : qvRenderHashData(text, length);
}

hashcode qvRenderSortedEntryKey(const uint8_t* entry) { return LoadLittleEndian64(entry); }

uint32_t qvRenderSortedEntryValue(const uint8_t* entry) {
    const uint8_t* v = entry + kRenderSortedEntryValueOffset;
    return static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 | static_cast<uint32_t>(v[2]) << 16 |
           static_cast<uint32_t>(v[3]) << 24;
}

const uint8_t* qvRenderFindSorted(hashcode key, const uint8_t* entries, int32_t start, int32_t low, int32_t high) {
    QV_GUARD_RET(qvRenderGetLibrary(), entries && 0 <= low && low <= start && start <= high, nullptr,
                 "qvRenderFindSorted: bad bounds start=%d low=%d high=%d", start, low, high);
    int32_t i = start;
    for (;;) {
        const uint8_t* entry = entries + static_cast<intptr_t>(i) * kRenderSortedEntrySize;
        const hashcode k = qvRenderSortedEntryKey(entry);
        if (key == k) {
            return entry;
        }
        if (key > k) {
            if (i == high) {
                return nullptr;
            }
            const int32_t half = (high - i) / 2;
            low = i + 1;
            i += half > 0 ? half : 1;
        } else {
            if (i == low) {
                return nullptr;
            }
            const int32_t half = (i - low) / 2;
            high = i - 1;
            i -= half > 0 ? half : 1;
        }
    }
}

const uint8_t* qvRenderFindInTable(hashcode key, const uint8_t* entries, int32_t n) {
    if (n <= 0) {
        return nullptr;
    }
    return qvRenderFindSorted(key, entries, n / 2, 0, n - 1);
}
