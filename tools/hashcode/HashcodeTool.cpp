// hashcode NAME...: both keys of each name, one line each:
// "crc:<16 hex digits>\tsum:<16 hex digits>\t<NAME>" (the CRC-64 form and the summed form).
// Any text is a name, except an empty one and the help flags beside other arguments: those are usage
// errors (exit 2).

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qvRender/qvRender.h"
#include "toolusage/ToolUsage.h"

namespace {
const ToolUsage kUsage = {"usage: hashcode NAME...",
                          "Prints both hash keys (CRC-64 and sum) by which the game names each resource."};
}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    if (argc < 2) {
        return ToolUsageError(kUsage);
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '\0' || strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return ToolUsageError(kUsage);
        }
    }
    for (int i = 1; i < argc; ++i) {
        const int32_t length = static_cast<int32_t>(strlen(argv[i]));
        printf("crc:%016" PRIX64 "\tsum:%016" PRIX64 "\t%s\n", qvRenderHashData(argv[i], length),
               qvRenderHashSum(argv[i], length), argv[i]);
    }
    return 0;
}
