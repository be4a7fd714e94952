// ZC files: the stream is inflated from a file into a caller buffer; what was delivered is compressed
// again by the writer and must inflate to the same bytes.

#include <cstring>

#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"
#include "qvFile/qvFile.h"

namespace {

// Inflates an input into a buffer fenced with marker bytes, then compresses the delivered bytes
// and inflates them once more for comparison. Both passes go through Load, which checks the fence
// and that the file was closed whether or not the stream was accepted. The size announced in the
// header only chooses the capacity; later steps use the size the loader reported.
constexpr uint32_t kFuzzZCCapacity = 1u << 20;  // the caller's buffer: the harness's choice, not the file's
constexpr uint32_t kFuzzCanary = 64;            // bytes past the capacity that must stay untouched
constexpr uint8_t kCanaryByte = 0xA5;
constexpr uint32_t kSizeUntouched = 0xDEADBEEF;

// Reads bytes 4 to 7, highest first: 00 00 08 34 gives 2100. An input shorter than the header
// counts as 0.
uint32_t TotalOf(const uint8_t* data, size_t size) {
    if (size < kZCHeaderSize) {
        return 0;
    }
    return (uint32_t{data[4]} << 24) | (uint32_t{data[5]} << 16) | (uint32_t{data[6]} << 8) | data[7];
}

struct Loaded {
    bool ok = false;
    // Starts at a marker so that a loader which never set the size can be told from one that
    // reported 0.
    uint32_t size = kSizeUntouched;
    FuzzBytes buffer;
};

Loaded Load(const std::string& path, uint32_t capacity) {
    Loaded l;
    l.buffer.assign(capacity + kFuzzCanary, kCanaryByte);
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    l.ok = file.LoadzCompressFileInMem(path.c_str(), l.buffer.data(), capacity, 0, &l.size);
    FUZZ_CHECK(!file.IsOpen(), "the file stays open");
    for (uint32_t i = capacity; i < capacity + kFuzzCanary; ++i) {
        FUZZ_CHECK(l.buffer[i] == kCanaryByte, "a byte written %u past the capacity", i - capacity);
    }
    return l;
}

}  // namespace

bool FuzzZC(const uint8_t* data, size_t size) {
    const uint32_t total = TotalOf(data, size);
    // Caps the allocation, as a header can announce almost 4 GiB.
    const uint32_t capacity = total < kFuzzZCCapacity ? total : kFuzzZCCapacity;
    const Loaded l = Load(FuzzWriteScratch("input.zc", data, size), capacity);
    if (!l.ok) {
        FUZZ_CHECK(l.size == 0 || l.size == kSizeUntouched, "a refused stream reports %u bytes", l.size);
        return false;
    }
    FUZZ_CHECK(l.size <= capacity, "%u bytes delivered into %u", l.size, capacity);

    ByteBuffer again;
    FUZZ_CHECK(ZCCompress(l.buffer.data(), l.size, again, kZCChunkMax), "the writer refused %u bytes", l.size);
    // The capacity is now exactly the delivered size, so the rewritten stream must fit without a
    // spare byte.
    const Loaded back = Load(FuzzWriteScratch("again.zc", again), l.size);
    FUZZ_CHECK(back.ok && back.size == l.size && memcmp(back.buffer.data(), l.buffer.data(), l.size) == 0,
               "%u bytes written again read back otherwise", l.size);
    return true;
}

void SeedZC(FuzzSeeds& out) {
    FuzzBytes pattern(70000);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The i / 251 term shifts the sequence slowly so it does not simply repeat every 256
        // bytes: index 251 gives 222 instead of 221.
        pattern[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    struct Case {
        const char* name;
        size_t size;
        uint32_t chunk;
    } cases[] = {{"empty.zc", 0, kZCChunkMax}, {"small.zc", 40, kZCChunkMax}, {"chunks.zc", 3000, 512},
                 {"two.zc", pattern.size(), kZCChunkMax}};
    for (const Case& c : cases) {
        ByteBuffer stream;
        if (ZCCompress(pattern.data(), c.size, stream, c.chunk)) {
            out.push_back({c.name, stream});
        }
    }
    // A stream that ends before its announced total.
    ByteBuffer cut;
    if (ZCCompress(pattern.data(), 2000, cut, 500)) {
        const uint32_t announced = 2100;
        for (int i = 0; i < 4; ++i) {
            // Overwrites the total, highest byte first; the last two bytes become 8 and 52, which
            // is 2100 against 2000 bytes of data.
            cut[4 + i] = static_cast<uint8_t>(announced >> (24 - 8 * i));
        }
        out.push_back({"short.zc", cut});
    }
}
