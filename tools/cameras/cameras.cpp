// cameras build OUT SRC: writes "Cameras.bin" from a text description (see camerawriter/CameraWriter.h).
// cameras dump FILE: checks a file with the game's own reader and prints, tab-separated,
//   "views" and the view list;
//   "set" index key count, one line per set of the set table;
//   "record" set-key type name version flags, one line per camera record.
// Bad input prints one line naming the file and the reason.

#include <cstdio>
#include <string>
#include <vector>

#include "camerawriter/CameraWriter.h"
#include "frame/GGameLibrary.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: cameras build OUT SRC | cameras dump FILE",
                          "Builds and checks Cameras.bin, the camera sets of the driving views."};

int Build(const char* outPath, const char* sourcePath) {
    static ToolReasonChannel channel;  // the writer's log lines are kept out; its reason is printed
    g_gameLibrary.logChannel = &channel;
    return ToolBuildFromSource("cameras", outPath, sourcePath, CameraWriterBuild);
}

int Dump(const char* path) {
    std::vector<uint8_t> data;
    if (!ToolReadFileOrRefuse("cameras", path, data)) {
        return kToolExitRefused;
    }
    static ToolReasonChannel channel;
    g_gameLibrary.logChannel = &channel;
    std::string text;
    std::string error;
    if (!CameraWriterDump(data.data(), static_cast<uint32_t>(data.size()), text, &error)) {
        return ToolRefuse("cameras", path, channel.Reason(error.c_str()));
    }
    fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 4) {
        return Build(argv[2], argv[3]);
    }
    if (command == "dump" && argc == 3) {
        return Dump(argv[2]);
    }
    return ToolUsageError(kUsage);
}
