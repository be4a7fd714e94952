#include <cstring>
#include <zlib.h>

#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileZC.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// One decompressor for the whole program: loads of compressed data are serialised by its mutex.
struct Decompressor {
    uint8_t input[kZCChunkMax];
    uint8_t output[kZCChunkMax];
    qvSysMutex mutex;
};

Decompressor& GetDecompressor() {
    static Decompressor decompressor;
    return decompressor;
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The caller's buffer: it takes the total size at most, and never more than its capacity.
class BufferSink : public qvFileZCSink {
public:
    BufferSink(const char* path, void* destination, uint32_t capacity)
        : path(path), destination(static_cast<uint8_t*>(destination)), capacity(capacity) {}
    bool Begin(uint32_t total) override {
        limit = destination ? (total < capacity ? total : capacity) : 0;
        return true;
    }
    bool Take(const uint8_t* bytes, uint32_t count) override {
        if (count > limit - running) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvFileDirectAccess::LoadzCompressFileInMem(%s)=> chunk inflates past %u bytes",
                       path, static_cast<unsigned>(limit));
            return false;
        }
        memcpy(destination + running, bytes, count);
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
    uint8_t magic[4];
    if (Read(magic, 4) != 4) {
        return fail(false);
    }
    qvLibrary& lib = qvFileGetLibrary();
    if (memcmp(magic, kZCMagic, 4) != 0) {
        qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  INVALIDValid ZC Header Found Loop\n");
        return fail(true);
    }
    qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  Valid ZC Header Found Loop\n");
    Decompressor& z = GetDecompressor();
    bool ok = true;
    {
        qvSysMutexLock hold(z.mutex);
        uint8_t word[4];
        if (Read(word, 4) != 4) {
            ok = false;
        }
        const uint32_t total = ok ? BigEndian32(word) : 0;
        ok = ok && sink.Begin(total);
        uint32_t running = 0;
        if (ok && outSize) {
            *outSize = 0;
        }
        while (ok && running < total) {
            uint8_t length[2];
            if (Read(length, 2) != 2) {
                break;  // the stream ends here: out size tells how much was produced
            }
            const uint32_t compressed = (uint32_t{length[0]} << 8) | length[1];
            if (Read(z.input, compressed) != compressed) {
                qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  anormal End of ReadFile(Compress read) Loop\n");
                ok = false;
                break;
            }
            uLongf produced = kZCChunkMax;
            const int status = uncompress(z.output, &produced, z.input, compressed);
            if (status != Z_OK) {
                qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=>  Error in  ReadFile(UncompressToDst) Loop\n");
                ok = false;
                break;
            }
            if (produced > total - running || !sink.Take(z.output, static_cast<uint32_t>(produced))) {
                if (produced > total - running) {
                    QV_LOG_ERR(lib, "qvFileDirectAccess::LoadzCompressFileInMem(%s)=> chunk inflates past %u bytes",
                               path, static_cast<unsigned>(total));
                }
                ok = false;
                break;
            }
            running += static_cast<uint32_t>(produced);
            if (outSize) {
                *outSize = running;
            }
        }
    }
    if (!ok) {
        return fail(true);
    }
    if (!Close()) {
        qvDebugLog(lib, "qvFileDirectAccess::LoadFileInMem()=> CloseHandle FAILED , anormal\n");
    }
    return true;
}
