// vmf build OUT SRC: writes the VMF image of a movie source.
// vmf bank OUT.bnk SRC: writes the movie's bank (image, resource image and textures); the movie is
//   named after the source file without its extension, pictures are read beside the source.
// vmf dump FILE: checks an image with the player's own reader and prints, tab-separated,
//   "header" major.minor width height (whole pixels, as the player takes the stage) rate highest-id
//   entries clips
//   one line per record: depth kind offset size id-or-label ("-" when it has none), and for a font
//   its glyph count; the root prints as the sprite the player takes it for
//   "frames" and the ShowFrame count.
// Bad input prints one line naming the file and the reason, and exits 1.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysLog.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"
#include "vmfbank/VMFBank.h"
#include "vmfwriter/VMFWriter.h"

namespace {

const ToolUsage kUsage = {"usage: vmf build OUT SRC | vmf bank OUT.bnk SRC | vmf dump FILE",
                          "Builds and checks VMF images, the vector movies of the game's menus and HUD."};

void PrintRecord(const qvFlashRecordView& r, void*) {
    printf("%d\t%u\t%u\t%u\t", r.depth, r.kind, r.offset, r.size);
    if (r.label) {
        printf("%s\n", r.label);
    } else if (r.glyphs >= 0) {
        printf("%" PRId64 "\t%" PRId64 "\n", r.id, r.glyphs);
    } else if (r.id >= 0) {
        printf("%" PRId64 "\n", r.id);
    } else {
        printf("-\n");
    }
}

int Dump(const char* path) {
    std::vector<uint8_t> image;
    if (!ToolReadFileOrRefuse("vmf", path, image)) {
        return kToolExitRefused;
    }
    qvFlashImageInfo info;
    // The records print only once the whole image is known to be sound.
    const int result = qvFlashCheckImage(image.data(), image.size(), &info);
    if (result != kFlashImageOk) {
        static const char* const kReasons[] = {"", "not a VMF image", "header checksum mismatch",
                                               "unsupported version", "damaged record chain"};
        const bool known = result > 0 && result < static_cast<int>(sizeof kReasons / sizeof kReasons[0]);
        return ToolRefuse("vmf", path, known ? kReasons[result] : "not a VMF image");
    }
    // The player takes the stage as whole pixels: trunc(twips / 20).
    printf("header\t%u.%u\t%g\t%g\t%u\t%u\t%u\t%u\n", info.major, info.minor, std::trunc(info.stageWidth / 20.0f),
           std::trunc(info.stageHeight / 20.0f), info.frameRate, info.highestId, info.entryCount, info.clipCount);
    qvFlashCheckImage(image.data(), image.size(), nullptr, PrintRecord, nullptr);
    printf("frames\t%u\n", info.showFrameCount);
    return 0;
}

int Build(const char* outPath, const char* sourcePath) {
    return ToolBuildFromSource("vmf", outPath, sourcePath, VMFWriter::Build);
}

int Bank(const char* outPath, const char* sourcePath) {
    std::vector<uint8_t> source;
    if (!ToolReadFileOrRefuse("vmf", sourcePath, source, kToolTextMax)) {
        return kToolExitRefused;
    }
    const std::string path = sourcePath;
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find_last_of('.'));
    ByteBuffer bank;
    std::string error;
    if (!VMFBuildMovieBank(name, std::string(source.begin(), source.end()), dir, bank, &error)) {
        return ToolRefuse("vmf", sourcePath, error.c_str());
    }
    if (!WriteFileBytes(outPath, bank)) {
        return ToolRefuse("vmf", outPath, "cannot write the file");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    // The reader's own log lines are kept out of the output; its result code names the fault.
    static ToolReasonChannel channel;
    qvFlashGetLibrary().logChannel = &channel;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "dump" && argc == 3) {
        return Dump(argv[2]);
    }
    if (command == "build" && argc == 4) {
        return Build(argv[2], argv[3]);
    }
    if (command == "bank" && argc == 4) {
        return Bank(argv[2], argv[3]);
    }
    return ToolUsageError(kUsage);
}
