/*
 * Tests the loading of ZC streams: an eight-byte header with a big-endian total, then chunks that
 * each carry a two-byte length and their own zlib stream. Streams come from ZCCompress, from a
 * hand-written builder or from fuzz seeds; they are written to a scratch file or a pipe and go
 * through one loading helper, whose buffer and size are prefilled so that stray or absent writes
 * show. The first tests check fixed cases against known numbers. The last two compare loads with a
 * small reference decoder built on zlib's uncompress, over seeds and repeatable mutations of them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "../support/TestLog.h"
#include "FileTestSupport.h"
#include "FuzzHarness.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileZC.h"

// The ZC fuzz target's seed maker: the streams the agreement test starts from.
void SeedZC(FuzzSeeds& out);

namespace {

// The i / 251 term shifts the sequence by one every 251 bytes, so the data doesn't simply repeat
// every 256 bytes and a chunk delivered at the wrong place is likely to show.
ByteBuffer Pattern(size_t size) {
    ByteBuffer data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return data;
}

// A ZC stream built by hand: header, then each chunk deflated by zlib on its own.
ByteBuffer HandMadeZC(uint32_t total, const std::vector<ByteBuffer>& chunks) {
    ByteBuffer out = {0x2E, 0x5A, 0x43, 0x00, static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                      static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
    for (const ByteBuffer& chunk : chunks) {
        // compressBound gives the worst case for the buffer; compress then lowers length to the
        // bytes really produced, and only those are appended. The prefix holds 16 bits, so a chunk
        // must deflate to at most 65535 bytes.
        uLongf length = compressBound(chunk.size());
        ByteBuffer packed(length);
        compress(packed.data(), &length, chunk.data(), chunk.size());
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(length));
    }
    return out;
}

struct Loaded {
    bool ok;
    uint32_t size;
    ByteBuffer data;
};

// Runs one load into a buffer with 16 spare bytes of 0xCC behind the capacity, so callers can look
// at data[capacity] for an overrun, even with a capacity of 0. The size starts as 0xDEADBEEF to
// tell "left alone" from "set to 0". The file must be closed again whether the load succeeds or
// fails.
Loaded Load(const std::string& path, uint32_t capacity, uint32_t offset = 0) {
    Loaded l{false, 0xDEADBEEF, ByteBuffer(capacity + 16, 0xCC)};
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    l.ok = file.LoadzCompressFileInMem(path.c_str(), l.data.data(), capacity, offset, &l.size);
    EXPECT_FALSE(file.IsOpen());
    return l;
}

TEST(qvFileZC, HeaderBytesAndRoundTrip) {
    ScratchFolder scratch;
    // Two full chunks and a short one: 65535 * 2 + 10 = 131080 = 0x00020008, which gives the last
    // four header bytes below.
    const ByteBuffer data = Pattern(65535 * 2 + 10);
    ByteBuffer zc;
    ASSERT_TRUE(ZCCompress(data.data(), data.size(), zc));
    const uint8_t header[] = {0x2E, 0x5A, 0x43, 0x00, 0x00, 0x02, 0x00, 0x08};
    ASSERT_GE(zc.size(), 10u);
    EXPECT_EQ(memcmp(zc.data(), header, sizeof header), 0);
    // The first chunk's length sits at bytes 8 and 9, right after the header, so its zlib stream
    // begins at byte 10.
    const uint32_t firstChunk = (uint32_t{zc[8]} << 8) | zc[9];
    EXPECT_EQ(zc[10], 0x78);  // a zlib header opens each chunk
    ByteBuffer inflated(65535);
    uLongf produced = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &produced, zc.data() + 10, firstChunk), Z_OK);
    EXPECT_EQ(produced, 65535u);

    ASSERT_TRUE(WriteFileBytes(scratch / "data.zc", zc));
    Loaded l = Load(scratch / "data.zc", static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.size, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), l.data.begin()));
    EXPECT_EQ(l.data[data.size()], 0xCC);
}

TEST(qvFileZC, ThreeHandMadeChunksDeliverInOrder) {
    ScratchFolder scratch;
    const ByteBuffer a = Pattern(65535), b(65535, 'b'), c(10, 'c');
    ASSERT_TRUE(WriteFileBytes(scratch / "three.zc", HandMadeZC(131080, {a, b, c})));
    Loaded l = Load(scratch / "three.zc", 131080);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.size, 131080u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), l.data.begin()));
    // Chunk borders: index 65535 is the first byte of the second chunk, and 131079 the last byte
    // of the third.
    EXPECT_EQ(l.data[65535], 'b');
    EXPECT_EQ(l.data[131079], 'c');
}

TEST(qvFileZC, Failures) {
    ScratchFolder scratch;
    const ByteBuffer two = HandMadeZC(20, {ByteBuffer(10, 'x'), ByteBuffer(10, 'y')});
    ByteBuffer zeroChunk = HandMadeZC(10, {});
    zeroChunk.push_back(0);
    zeroChunk.push_back(0);
    ByteBuffer damaged = two;
    // Bytes 0 to 7 are the header, 8 and 9 the chunk length, 10 and 11 the zlib header, so byte 12
    // is the first of the deflate data.
    damaged[12] ^= 0xFF;
    // The second chunk's length now promises three bytes more than the file holds.
    ByteBuffer shortChunk(two.begin(), two.end() - 3);
    // One row per outcome. Output is bounded by both the total and the capacity: with a total of
    // 15, the first chunk leaves room for 5 bytes and the second, of 10, is refused; a capacity of
    // 15 under a total of 20 ends the same way. A null logged means the log isn't checked.
    struct Case {
        const char* what;
        ByteBuffer bytes;
        uint32_t capacity;
        bool ok;
        uint32_t size;  // 0xDEADBEEF: not written
        const char* logged;
    } cases[] = {
        {"zip file", ByteBuffer{'P', 'K', 3, 4, 0, 0, 0, 0}, 64, false, 0, "INVALIDValid ZC Header"},
        {"plain text", ByteBuffer{'h', 'e', 'l', 'l', 'o', '\n'}, 64, false, 0, "INVALIDValid ZC Header"},
        {"header only", ByteBuffer{'.', 'Z'}, 64, false, 0xDEADBEEF, nullptr},
        {"no total size", ByteBuffer{0x2E, 0x5A, 0x43, 0x00, 0x00}, 64, false, 0, nullptr},
        {"total 0, no chunks", HandMadeZC(0, {}), 64, true, 0, nullptr},
        {"chunk length 0", zeroChunk, 64, false, 0, "UncompressToDst"},
        {"damaged chunk", damaged, 64, false, 0, "UncompressToDst"},
        {"chunk cut short", shortChunk, 64, false, 0, "Compress read"},
        {"inflates past the total", HandMadeZC(15, {ByteBuffer(10, 'x'), ByteBuffer(10, 'y')}), 64, false, 0, "inflates past"},
        {"inflates past the capacity", two, 15, false, 0, "inflates past"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(scratch / "case.zc", c.bytes));
        ScopedLogCapture log(qvFileGetLibrary());
        Loaded l = Load(scratch / "case.zc", c.capacity);
        EXPECT_EQ(l.ok, c.ok) << c.what;
        EXPECT_EQ(l.size, c.size) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.channel.Contains(c.logged)) << c.what;
        }
        EXPECT_EQ(l.data[c.capacity], 0xCC) << c.what;
    }
    EXPECT_FALSE(Load(scratch / "missing.zc", 64).ok);
}

TEST(qvFileZC, StreamCutAfterTwoChunksReturnsWhatItHas) {
    ScratchFolder scratch;
    ByteBuffer three = HandMadeZC(30, {ByteBuffer(10, 'a'), ByteBuffer(10, 'b'), ByteBuffer(10, 'c')});
    ByteBuffer one = HandMadeZC(10, {ByteBuffer(10, 'c')});
    // one.size() - 8 is the size of a single packed chunk with its length prefix, so this removes
    // exactly the third chunk. A cut on a chunk border counts as success with 20 of the 30 bytes,
    // unlike a cut inside a chunk, which fails.
    three.resize(three.size() - (one.size() - 8));
    ASSERT_TRUE(WriteFileBytes(scratch / "cut.zc", three));
    Loaded l = Load(scratch / "cut.zc", 30);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.size, 20u);
}

TEST(qvFileZC, StreamAtAnOffset) {
    ScratchFolder scratch;
    ByteBuffer file(4096, 'z');
    const ByteBuffer data = Pattern(5000);
    ByteBuffer zc;
    ASSERT_TRUE(ZCCompress(data.data(), data.size(), zc));
    file.insert(file.end(), zc.begin(), zc.end());
    ASSERT_TRUE(WriteFileBytes(scratch / "pack.big", file));
    Loaded l = Load(scratch / "pack.big", 5000, 4096);
    ASSERT_TRUE(l.ok);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), l.data.begin()));
    // At offset 0 the loader meets the 'z' filler instead of the magic and must refuse.
    EXPECT_FALSE(Load(scratch / "pack.big", 5000, 0).ok);
}

// Noise grows slightly when deflated, while a chunk's length has only 16 bits. The walk below
// follows the length prefixes and proves that each chunk inflates into kZCChunkMax bytes, that the
// chunks end exactly at the end of the stream and that no input is lost.
TEST(qvFileZC, IncompressibleDataStaysWithinChunkLimits) {
    ByteBuffer noise(200000);
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    ByteBuffer zc;
    ASSERT_TRUE(ZCCompress(noise.data(), noise.size(), zc));
    size_t at = kZCHeaderSize;
    uint64_t inflatedTotal = 0;
    while (at < zc.size()) {
        const uint32_t length = (uint32_t{zc[at]} << 8) | zc[at + 1];
        ASSERT_GT(length, 0u);
        ByteBuffer out(kZCChunkMax);
        uLongf produced = out.size();
        ASSERT_EQ(uncompress(out.data(), &produced, zc.data() + at + 2, length), Z_OK);
        inflatedTotal += produced;
        at += 2 + length;
    }
    EXPECT_EQ(at, zc.size());
    EXPECT_EQ(inflatedTotal, noise.size());
}

// The loader as zlib's one-call inflate defines it, over the bytes of a stream: the result, the out
// size (kUntouched when the loader leaves it alone), the bytes delivered and what a refusal logs.
constexpr uint32_t kUntouched = 0xDEADBEEF;

struct Reference {
    Loaded loaded;
    const char* logged;
};

Reference ZlibReference(const ByteBuffer& zc, uint32_t capacity) {
    // Doesn't check bounds: each caller first makes sure that the bytes are there.
    auto bigEndian = [&zc](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | zc[at + static_cast<size_t>(i)];
        }
        return value;
    };
    if (zc.size() < 4) {
        return {{false, kUntouched, {}}, nullptr};
    }
    if (memcmp(zc.data(), kZCMagic, 4) != 0) {
        return {{false, 0, {}}, "INVALIDValid ZC Header"};
    }
    if (zc.size() < 8) {
        return {{false, 0, {}}, nullptr};
    }
    const uint32_t total = bigEndian(4, 4);
    const uint32_t limit = std::min(total, capacity);
    Loaded out{true, 0, {}};
    size_t at = 8;
    // Ends at the total, ignoring whatever follows, or when fewer than two bytes remain for a
    // length. Running out this way is still a success, with the size reached so far.
    while (out.size < total && at + 2 <= zc.size()) {
        const uint32_t length = bigEndian(at, 2);
        at += 2;
        if (at + length > zc.size()) {
            return {{false, 0, {}}, "Compress read"};
        }
        ByteBuffer chunk(kZCChunkMax);
        uLongf produced = chunk.size();
        // Anything but Z_OK refuses the stream: damaged data, an empty or incomplete chunk, or one
        // that inflates beyond kZCChunkMax.
        if (uncompress(chunk.data(), &produced, zc.data() + at, length) != Z_OK) {
            return {{false, 0, {}}, "UncompressToDst"};
        }
        // out.size never exceeds limit, so the subtraction can't wrap. A refusal drops the earlier
        // chunks too and reports size 0.
        if (produced > limit - out.size) {
            return {{false, 0, {}}, "inflates past"};
        }
        at += length;
        out.data.insert(out.data.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(produced));
        out.size += static_cast<uint32_t>(produced);
    }
    return {out, nullptr};
}

uint32_t CapacityFor(const ByteBuffer& zc) {
    constexpr uint32_t kMostCapacity = 1u << 20;
    if (zc.size() < kZCHeaderSize) {
        return 64;
    }
    const uint32_t total = (uint32_t{zc[4]} << 24) | (uint32_t{zc[5]} << 16) | (uint32_t{zc[6]} << 8) | zc[7];
    // A mutated total can be close to 4 GB; the cap keeps Load's buffer at about 1 MB. A total
    // above the cap then also exercises the capacity limit.
    return std::min(total, kMostCapacity);
}

// Loads the stream from a path and compares everything with the reference, the log line included.
void ExpectSameAsReference(const std::string& path, const ByteBuffer& zc, const std::string& what) {
    const uint32_t capacity = CapacityFor(zc);
    // Must exist before the load, or its log lines would be missed.
    ScopedLogCapture log(qvFileGetLibrary());
    const Loaded got = Load(path, capacity);
    const Reference reference = ZlibReference(zc, capacity);
    const Loaded& want = reference.loaded;
    if (reference.logged) {
        ASSERT_TRUE(log.channel.Contains(reference.logged)) << what << ": " << reference.logged;
    }
    ASSERT_EQ(got.ok, want.ok) << what;
    ASSERT_EQ(got.size, want.size) << what;
    if (got.ok) {
        ASSERT_TRUE(std::equal(want.data.begin(), want.data.end(), got.data.begin())) << what;
    }
    ASSERT_EQ(got.data[capacity], 0xCC) << what << ": written past the capacity";
}

// The seeds, and each one damaged in many ways: bytes and bits flipped, chunk lengths changed, cut
// short, a wrong total.
std::vector<std::pair<std::string, ByteBuffer>> SeedsAndMutations() {
    FuzzSeeds seeds;
    SeedZC(seeds);
    std::vector<std::pair<std::string, ByteBuffer>> cases;
    uint32_t x = 2024;
    // A fixed start value makes the cases the same on every run. The low bits of this kind of
    // generator vary least, hence the shift by 8.
    auto draw = [&x](uint32_t below) {
        x = x * 1103515245u + 12345u;
        return below ? (x >> 8) % below : 0;
    };
    for (const FuzzSeed& seed : seeds) {
        const ByteBuffer bytes(seed.bytes.begin(), seed.bytes.end());
        cases.emplace_back(seed.name, bytes);
        // Streams with nothing after the header get no mutations, as there would be no position to
        // draw. The others get 150, 30 of each kind.
        for (int m = 0; m < 150 && bytes.size() > kZCHeaderSize; ++m) {
            ByteBuffer mutated = bytes;
            const size_t at = kZCHeaderSize + draw(static_cast<uint32_t>(bytes.size() - kZCHeaderSize));
            switch (m % 5) {
            case 0: mutated[at] ^= static_cast<uint8_t>(1u << draw(8)); break;
            case 1: mutated[at] = static_cast<uint8_t>(draw(256)); break;
            case 2: mutated.resize(at); break;
            case 3: mutated[4 + draw(4)] = static_cast<uint8_t>(draw(256)); break;
            default:  // a chunk length of the first chunk, over or under
                mutated[8] = static_cast<uint8_t>(draw(256));
                mutated[9] = static_cast<uint8_t>(draw(256));
            }
            cases.emplace_back(seed.name + " mutation " + std::to_string(m), mutated);
        }
    }
    return cases;
}

TEST(qvFileZC, LoadsAgreeWithZlibOnTheFuzzSeedsAndTheirMutations) {
    ScratchFolder scratch;
    int accepted = 0;
    for (const auto& [name, zc] : SeedsAndMutations()) {
        ASSERT_TRUE(WriteFileBytes(scratch / "case.zc", zc));
        ExpectSameAsReference(scratch / "case.zc", zc, name);
        accepted += ZlibReference(zc, CapacityFor(zc)).loaded.ok ? 1 : 0;
    }
    // Without this, the test could pass with a loader and a reference that refuse everything.
    EXPECT_GT(accepted, 10) << "the seeds and some mutations load";
}

// A pipe reopened through /proc cannot be mapped: the stream is read from the file chunk by chunk.
TEST(qvFileZC, AFileThatCannotBeMappedIsReadChunkByChunk) {
    constexpr size_t kPipeHolds = 60000;  // below a pipe's smallest default capacity: the write never waits
    const std::vector<std::pair<std::string, ByteBuffer>> all = SeedsAndMutations();
    std::vector<std::pair<std::string, ByteBuffer>> cases;
    // A seed with its mutations takes 151 entries, so a step of 5 lands on a different kind of
    // mutation from one such seed to the next: entry 5 is mutation 4 of the first, entry 155
    // mutation 3 of the second.
    for (size_t i = 0; i < all.size(); i += 5) {
        if (all[i].second.size() <= kPipeHolds) {
            cases.push_back(all[i]);
        }
    }
    ASSERT_GT(cases.size(), 20u);
    for (const auto& [name, zc] : cases) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);  // a pipe smaller than the case fails the write, never waits
        const bool written = write(ends[1], zc.data(), zc.size()) == static_cast<ssize_t>(zc.size());
        // With the write end closed, the reader gets end of file after the last byte instead of
        // finding a pipe that may still be filled.
        close(ends[1]);
        ASSERT_TRUE(written) << name;
        ExpectSameAsReference("/proc/self/fd/" + std::to_string(ends[0]), zc, name + " (read)");
        // The read end stays open until here because the /proc path names it and it keeps the
        // pipe's bytes alive. Reading consumes them, so each case needs a new pipe.
        close(ends[0]);
    }
}

}  // namespace
