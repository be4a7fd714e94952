#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileZC.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// One decompressor for the whole program: loads of compressed data are serialised by its mutex. A chunk
// inflates straight into the destination; the output buffer takes only a chunk that may not fit there.
// The input buffer serves a file that cannot be mapped.
struct Decompressor {
    Decompressor() : inflater(libdeflate_alloc_decompressor()) {}
    ~Decompressor() { libdeflate_free_decompressor(inflater); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    uint8_t input[kZCChunkMax];
    uint8_t output[kZCChunkMax];
    libdeflate_decompressor* inflater;
    qvSysMutex mutex;
};

Decompressor& GetDecompressor() {
    static Decompressor decompressor;
    return decompressor;
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t BigEndian16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// The bytes of a stream from its offset to the end of the file: a read-only mapping of the file, or,
// where it cannot be mapped, reads from the file's position: the few bytes of a header or a length into
// the source's own buffer, a chunk into the decompressor's input buffer (only under its mutex).
class ZCSource {
public:
    ZCSource(qvFileDirectAccess& file, uint32_t offset, uint8_t* buffer) : file(file), buffer(buffer) { Map(offset); }
    ~ZCSource() {
        if (map) {
            munmap(map, mapSize);
        }
    }
    ZCSource(const ZCSource&) = delete;
    ZCSource& operator=(const ZCSource&) = delete;

    // The next `count` bytes (at most kZCChunkMax); *got tells how many there are.
    const uint8_t* Next(uint32_t count, uint32_t* got) {
        if (!map) {
            uint8_t* into = count <= sizeof small ? small : buffer;
            *got = file.Read(into, count);
            return into;
        }
        const uint64_t left = mapSize - at;
        *got = count < left ? count : static_cast<uint32_t>(left);
        const uint8_t* bytes = map + at;
        at += *got;
        return bytes;
    }

private:
    void Map(uint32_t offset) {
        struct stat st;
        if (fstat(file.handle, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) <= offset) {
            return;  // nothing to map: the reads find the end of the file as they would
        }
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const uint64_t start = offset / page * page;
        const uint64_t size = static_cast<uint64_t>(st.st_size) - start;
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.handle, static_cast<off_t>(start));
        if (mapped == MAP_FAILED) {
            return;
        }
        map = static_cast<uint8_t*>(mapped);
        mapSize = size;
        at = offset - start;
    }

    qvFileDirectAccess& file;
    uint8_t* buffer;
    uint8_t small[8] = {};
    uint8_t* map = nullptr;
    uint64_t mapSize = 0;
    uint64_t at = 0;
};

// One chunk, a whole zlib stream that inflates to at most kZCChunkMax bytes into `out`. Bytes after the
// end of the stream are ignored, as zlib's one-call inflate does.
bool InflateChunk(Decompressor& z, const uint8_t* in, uint32_t size, uint8_t* out, uint32_t* produced) {
    size_t made = 0;
    if (!z.inflater || libdeflate_zlib_decompress(z.inflater, in, size, out, kZCChunkMax, &made) != LIBDEFLATE_SUCCESS) {
        return false;
    }
    *produced = static_cast<uint32_t>(made);
    return true;
}

// The caller's buffer: it takes the total size at most, and never more than its capacity. A chunk
// inflates straight into its place where a whole chunk's worth of room is left.
class BufferSink : public qvFileZCSink {
public:
    BufferSink(const char* path, void* destination, uint32_t capacity)
        : path(path), destination(static_cast<uint8_t*>(destination)), capacity(capacity) {}
    bool Begin(uint32_t total) override {
        limit = destination ? (total < capacity ? total : capacity) : 0;
        return true;
    }
    uint8_t* Place(uint32_t running) override {
        return limit - running >= kZCChunkMax ? destination + running : nullptr;
    }
    bool Take(const uint8_t* bytes, uint32_t count) override {
        if (count > limit - running) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvFileDirectAccess::LoadzCompressFileInMem(%s)=> chunk inflates past %u bytes",
                       path, static_cast<unsigned>(limit));
            return false;
        }
        if (bytes != destination + running && count > 0) {
            memcpy(destination + running, bytes, count);
        }
        running += count;
        return true;
    }

private:
    const char* path;
    uint8_t* destination;
    uint32_t capacity;
    uint32_t limit = 0;
    uint32_t running = 0;
};

}  // namespace

bool qvFileDirectAccess::LoadzCompressFileInMem(const char* path, void* destination, uint32_t capacity,
                                                uint32_t offset, uint32_t* outSize) {
    BufferSink sink(path, destination, capacity);
    return InflatezCompressFile(path, offset, sink, outSize);
}

bool qvFileDirectAccess::InflatezCompressFile(const char* path, uint32_t offset, qvFileZCSink& sink,
                                              uint32_t* outSize) {
    if (!Open(path, true, false)) {
        return false;
    }
    auto fail = [&](bool clearSize) {
        if (clearSize && outSize) {
            *outSize = 0;
        }
        Close();
        return false;
    };
    if (offset != 0 && !Seek(offset, false)) {
        return fail(false);
    }
    Decompressor& z = GetDecompressor();
    bool ok = true;
    {
        ZCSource source(*this, offset, z.input);
        uint32_t got = 0;
        const uint8_t* magic = source.Next(4, &got);
        if (got != 4) {
            return fail(false);
        }
        qvLibrary& lib = qvFileGetLibrary();
        if (memcmp(magic, kZCMagic, 4) != 0) {
            qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  INVALIDValid ZC Header Found Loop\n");
            return fail(true);
        }
        qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  Valid ZC Header Found Loop\n");
        qvSysMutexLock hold(z.mutex);
        const uint8_t* word = source.Next(4, &got);
        if (got != 4) {
            ok = false;
        }
        const uint32_t total = ok ? BigEndian32(word) : 0;
        ok = ok && sink.Begin(total);
        uint32_t running = 0;
        if (ok && outSize) {
            *outSize = 0;
        }
        while (ok && running < total) {
            const uint8_t* length = source.Next(2, &got);
            if (got != 2) {
                break;  // the stream ends here: out size tells how much was produced
            }
            const uint32_t compressed = BigEndian16(length);
            const uint8_t* chunk = source.Next(compressed, &got);
            if (got != compressed) {
                qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  anormal End of ReadFile(Compress read) Loop\n");
                ok = false;
                break;
            }
            uint8_t* place = sink.Place(running);
            uint8_t* target = place ? place : z.output;
            uint32_t produced = 0;
            if (!InflateChunk(z, chunk, compressed, target, &produced)) {
                qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  Error in  ReadFile(UncompressToDst) Loop\n");
                ok = false;
                break;
            }
            if (produced > total - running) {
                QV_LOG_ERR(lib, "qvFileDirectAccess::LoadzCompressFileInMem(%s)=> chunk inflates past %u bytes", path,
                           static_cast<unsigned>(total));
                ok = false;
                break;
            }
            if (!sink.Take(target, produced)) {
                ok = false;
                break;
            }
            running += produced;
            if (outSize) {
                *outSize = running;
            }
        }
    }
    if (!ok) {
        return fail(true);
    }
    if (!Close()) {
        qvDebugLog(qvFileGetLibrary(), "qvFileDirectAccess::LoadFileInMem()=> CloseHandle FAILED , anormal\n");
    }
    return true;
}
