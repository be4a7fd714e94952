/*
 * Reads a text source, has the tool's writer turn it into an image in memory and puts that image
 * on disk. ToolRunDumpOrBuild picks the command from the arguments; ToolBuildFromSource then
 * reads, converts and writes in that order, and the first failure ends the run through ToolRefuse.
 */
#include "toolusage/ToolSourceBuild.h"

#include <cstring>
#include <fstream>

#include "toolinput/ToolInput.h"
#include "toolusage/ToolUsage.h"

bool ToolReadFileOrRefuse(const char* tool, const char* path, std::vector<uint8_t>& out, uint64_t limit) {
    std::string why;
    if (!ToolReadInput(path, limit, out, why)) {
        ToolRefuse(tool, path, why.c_str());
        return false;
    }
    return true;
}

int ToolBuildFromSource(const char* tool, const char* outPath, const char* sourcePath, const ToolSourceWriter& write) {
    std::vector<uint8_t> source;
    if (!ToolReadFileOrRefuse(tool, sourcePath, source, kToolTextMax)) {
        return kToolExitRefused;
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!write(std::string(source.begin(), source.end()), image, &error)) {
        return ToolRefuse(tool, sourcePath, error.c_str());
    }
    // Opening the stream empties an existing file, so it waits until the writer has accepted the
    // source: a refused source leaves the old output as it was.
    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        return ToolRefuse(tool, outPath, "cannot write the file");
    }
    return 0;
}

int ToolRunDumpOrBuild(const char* tool, int argc, char** argv, const ToolUsage& usage, int (*dump)(const char* path),
                       const ToolSourceWriter& write) {
    if (ToolAnswerHelp(argc, argv, usage)) {
        return kToolExitHelp;
    }
    if (argc == 3 && strcmp(argv[1], "dump") == 0) {
        return dump(argv[2]);
    }
    if (argc == 4 && strcmp(argv[1], "build") == 0) {
        return ToolBuildFromSource(tool, argv[2], argv[3], write);
    }
    return ToolUsageError(usage);
}
