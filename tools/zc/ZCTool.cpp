// zc pack IN OUT: compresses a file into ZC through the ZC writer.
// zc unpack IN OUT: inflates a ZC file with the game's own loader.
// Wrong arguments exit 2; a file the loader refuses, or any other failure, prints one line naming the
// file and exits 1 (the loader answers only yes or no).

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileZC.h"
#include "qvSys/qvSysLog.h"
#include "toolusage/ToolUsage.h"

namespace {

constexpr int kExitFailed = 1;

int Fail(const char* path, const char* why) {
    fprintf(stderr, "zc: %s: %s\n", path, why);
    return kExitFailed;
}

int Pack(const char* in, const char* out) {
    ByteBuffer file;
    if (!ReadFileBytes(in, file)) {
        return Fail(in, "cannot read the file");
    }
    ByteBuffer packed;
    std::string error;
    if (!ZCCompress(file.data(), file.size(), packed, kZCChunkMax, &error)) {
        return Fail(in, error.c_str());
    }
    if (!WriteFileBytes(out, packed)) {
        return Fail(out, "cannot write the file");
    }
    return 0;
}

int Unpack(const char* in, const char* out) {
    ByteBuffer file;
    if (!ReadFileBytes(in, file)) {
        return Fail(in, "cannot read the file");
    }
    if (file.size() < kZCHeaderSize || memcmp(file.data(), kZCMagic, 4) != 0) {
        return Fail(in, "not a ZC file (no .ZC header)");
    }
    const uint32_t total = (uint32_t{file[4]} << 24) | (uint32_t{file[5]} << 16) | (uint32_t{file[6]} << 8) | file[7];
    // Each chunk takes at least 3 bytes of the file and gives at most kZCChunkMax bytes.
    const uint64_t most = (uint64_t{file.size()} - kZCHeaderSize) / 3 * kZCChunkMax;
    if (total > most) {
        return Fail(in, "total size larger than its chunks can hold");
    }
    std::vector<uint8_t> data(total);
    uint32_t produced = 0;
    qvFileDirectAccess reader;
    reader.SetUseDevicePaths(false);
    if (!reader.LoadzCompressFileInMem(in, data.data(), total, 0, &produced)) {
        return Fail(in, "damaged ZC stream");
    }
    if (produced != total) {
        return Fail(in, "the stream ends before its total size");
    }
    if (!WriteFileBytes(out, data)) {
        return Fail(out, "cannot write the file");
    }
    return 0;
}


const ToolUsage kUsage = {"usage: zc pack IN OUT | zc unpack IN OUT",
                          "Compresses a file into ZC, the game's chunked zlib format, and inflates it back."};
}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    // The loader's own lines stay out of the output: a refused file is the tool's one line.
    ToolReasonChannel channel;
    qvFileGetLibrary().logChannel = &channel;
    if (argc == 4 && strcmp(argv[1], "pack") == 0) {
        return Pack(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "unpack") == 0) {
        return Unpack(argv[2], argv[3]);
    }
    return ToolUsageError(kUsage);
}
