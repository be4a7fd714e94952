// playersave dump FILE: deciphers a player image (the file "playersave" of a save item) and prints,
// one line each, separated by tabs:
//   version <version>
//   counter <save counter>
//   identity <check 1> <check 2> <check 3>     (8 hexadecimal digits each)
//   section <name> <size in bytes>             (one line per section that reads, in image order)
//   sequence <save sequence>                   ("sequence none" when the image ends without it)
// The identity checks are printed, not compared. An image that does not read prints the lines of
// what did read, then one line "playersave: FILE: reason" on stderr, and exits 1.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "player/CPlayerData.h"
#include "player/CPlayerSaveImage.h"
#include "player/CSaveContext.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: playersave dump FILE",
                          "Prints the header, the sections and the sequence of a player save image, the game's "
                          "enciphered player progress."};

void PrintReport(const CPlayerImageReport& report, bool headerRead) {
    if (!headerRead) {
        return;
    }
    printf("version\t%d\n", report.version);
    printf("counter\t%u\n", report.saveCounter);
    if (report.version != kPlayerImageVersion) {
        return;
    }
    printf("identity\t%08X\t%08X\t%08X\n", report.identity[0], report.identity[1], report.identity[2]);
    for (int32_t i = 0; i < report.sectionsRead; ++i) {
        printf("section\t%s\t%u\n", PlayerImageSectionName(i), report.sectionSize[i]);
    }
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("playersave", path, file)) {
        return kToolExitRefused;
    }
    if (file.size() > kPlayerImageCapacity || !OpenSaveImage(file.data(), static_cast<uint32_t>(file.size()))) {
        return ToolRefuse("playersave", path, "not whole cipher blocks of at most 512 KiB", kToolExitRefused);
    }
    ToolReasonChannel channel;
    qvStore store;
    store.set_external_buffer(file.data(), static_cast<int>(file.size()));
    store.set_position(0);
    auto player = std::make_unique<CPlayerData>();
    CPlayerImageReport report;
    const bool read = ReadPlayerImage(store, *player, nullptr, false, report);
    const bool headerRead = !(report.failure && strcmp(report.failure, "header") == 0);
    PrintReport(report, headerRead);
    if (!read) {
        char reason[128];
        snprintf(reason, sizeof reason, "the image is refused at its %s", report.failure ? report.failure : "?");
        return ToolRefuse("playersave", path, channel.Reason(reason), kToolExitRefused);
    }
    if (report.hasSequence) {
        printf("sequence\t%u\n", report.saveSequence);
    } else {
        printf("sequence\tnone\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    if (argc != 3 || strcmp(argv[1], "dump") != 0) {
        return ToolUsageError(kUsage);
    }
    return Dump(argv[2]);
}
