// zc pack IN OUT: compresses a file into ZC through the ZC writer.
// zc unpack IN OUT: inflates a ZC file with the game's own loader, the output growing as it inflates
// up to 1 GiB; a stream that claims or inflates to more is refused.
// Wrong arguments exit 2; a file the loader refuses, or any other failure, prints one line naming the
// file and exits 1 (the loader answers only yes or no).

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "qvFile/qvFile.h"
#include "qvSys/qvSysLog.h"
#include "toolinput/ToolInput.h"
#include "toolusage/ToolUsage.h"

namespace {

constexpr int kExitFailed = 1;
constexpr uint32_t kUnpackMax = 1u << 30;  // 1 GiB: the most zc unpack writes (the format says 4 GiB - 1)
constexpr const char* kNotZC = "not a ZC file (no .ZC header)";

int Fail(const char* path, const char* why) {
    fprintf(stderr, "zc: %s: %s\n", path, why);
    return kExitFailed;
}

int Pack(const char* in, const char* out) {
    ByteBuffer file;
    std::string why;
    if (!ReadFileBytes(in, file, &why)) {
        return Fail(in, why.c_str());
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

// The output grows as the stream inflates, up to kUnpackMax: a header's claim allocates nothing.
class GrowingSink : public qvFileZCSink {
public:
    bool Begin(uint32_t claimed) override {
        begun = true;
        total = claimed;
        if (total > kUnpackMax) {
            refusal = "the stream claims " + std::to_string(total) + " bytes, past zc's limit of " +
                      std::to_string(kUnpackMax) + " bytes";
            return false;
        }
        return true;
    }
    bool Take(const uint8_t* bytes, uint32_t count) override {
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    ByteBuffer data;
    bool begun = false;   // the header was read whole and its magic matched
    uint32_t total = 0;   // the size the header claims
    std::string refusal;  // why Begin refused the stream
};

// A regular file's header is checked against the file's size before anything inflates.
int CheckFileHeader(const char* in, const struct stat& st) {
    if (static_cast<uint64_t>(st.st_size) > kToolInputMax) {
        return Fail(in, ToolInputTooLarge(kToolInputMax).c_str());
    }
    uint8_t header[kZCHeaderSize];
    FILE* file = fopen(in, "rb");
    const size_t got = file ? fread(header, 1, sizeof header, file) : 0;
    if (file) {
        fclose(file);
    }
    if (!file) {
        return Fail(in, "cannot read the file");
    }
    if (got < kZCHeaderSize || memcmp(header, kZCMagic, 4) != 0) {
        return Fail(in, kNotZC);
    }
    const uint32_t total = (uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) | (uint32_t{header[6]} << 8) |
                           header[7];
    // Each chunk takes at least 3 bytes of a file and gives at most kZCChunkMax bytes.
    if (total > static_cast<uint64_t>(st.st_size - kZCHeaderSize) / 3 * kZCChunkMax) {
        return Fail(in, "total size larger than its chunks can hold");
    }
    return 0;
}

// A device or a pipe is opened once, by the loader, and read as it comes: its bytes can be read only once.
int Unpack(const char* in, const char* out) {
    struct stat st;
    if (stat(in, &st) != 0) {
        return Fail(in, "cannot read the file");
    }
    if (S_ISREG(st.st_mode)) {
        if (const int refused = CheckFileHeader(in, st)) {
            return refused;
        }
    }
    GrowingSink sink;
    uint32_t produced = 0;
    qvFileDirectAccess reader;
    reader.SetUseDevicePaths(false);
    if (!reader.InflatezCompressFile(in, 0, sink, &produced)) {
        return Fail(in, !sink.begun ? kNotZC : sink.refusal.empty() ? "damaged ZC stream" : sink.refusal.c_str());
    }
    if (produced != sink.total) {
        return Fail(in, "the stream ends before its total size");
    }
    if (!WriteFileBytes(out, sink.data)) {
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
    ToolExitWhenMemoryRunsOut("zc");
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
