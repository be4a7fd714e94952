// playersave dump FILE: deciphers a player image (the file "playersave" of a save item) and prints,
// one line each, separated by tabs:
//   version <version>
//   counter <save counter>
//   identity <check 1> <check 2> <check 3>     (8 hexadecimal digits each)
//   section <name> <size in bytes>             (one line per section that reads, in image order)
//   sequence <save sequence>                   ("sequence none" when the image ends without it)
// The identity checks are printed, not compared. The achievements' section holds its count and states
// when the game that wrote it had achievements in its database, as the game's own saves have: the tool
// reads it so, and reads a section without them (a game with an empty list) when the image does not
// read whole that way. An image that does not read prints the lines of what did read, then one line
// "playersave: FILE: reason" on stderr, and exits 1. An image whose check (after its cipher blocks)
// fails is refused before anything is read; an image written before images carried one is read as it is.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/CPlayerSaveImage.h"
#include "player/CSaveContext.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: playersave dump FILE",
                          "Prints the header, the sections and the sequence of a player save image, the game's "
                          "enciphered player progress."};

// The two layouts of the achievements' section: with its count and states (any list that is not
// empty), then without them.
constexpr int32_t kAchievementLayouts[] = {1, 0};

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
    if (!ToolReadFileOrRefuse("playersave", path, file, kPlayerImageCapacity)) {
        return kToolExitRefused;
    }
    uint32_t imageSize = 0;
    if (file.size() > kPlayerImageCapacity ||
        !OpenSaveImage(file.data(), static_cast<uint32_t>(file.size()), imageSize)) {
        return ToolRefuse("playersave", path, "fails its check or is not whole cipher blocks of at most 512 KiB");
    }
    file.resize(imageSize);
    // Each layout is read with a channel of its own; the one that read further is reported.
    CPlayerImageReport report;
    std::string reason;
    bool read = false;
    for (const int32_t listed : kAchievementLayouts) {
        ToolReasonChannel channel;
        qvLogChannel* const previous = g_gameLibrary.logChannel;
        g_gameLibrary.logChannel = &channel;
        qvStore store;
        store.set_external_buffer(file.data(), static_cast<int>(file.size()));
        store.set_position(0);
        auto player = std::make_unique<CPlayerData>();
        CPlayerImageReport attempt;
        read = ReadPlayerImage(store, *player, nullptr, false, attempt, listed);
        g_gameLibrary.logChannel = previous;
        if (read || attempt.sectionsRead > report.sectionsRead || !report.failure) {
            report = attempt;
            reason = channel.Reason("");
        }
        if (read) {
            break;
        }
    }
    const bool headerRead = !(report.failure && strcmp(report.failure, "header") == 0);
    PrintReport(report, headerRead);
    if (!read) {
        if (reason.empty()) {
            reason = std::string("the image is refused at its ") + (report.failure ? report.failure : "?");
        }
        return ToolRefuse("playersave", path, reason.c_str());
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
