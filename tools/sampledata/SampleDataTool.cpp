// sampledata boot BANK ROOT FILE...: writes the boot bank BANK holding each FILE, a path relative to the
// folder ROOT; an entry is named by that path with backslashes ("FX\FX.ini"), as the game's boot data
// finds it by its file name. Prints one entry a line: index, name, size (tab-separated).

#include <cstdio>
#include <cstring>
#include <string>

#include "bankwriter/BankWriter.h"
#include "toolusage/ToolUsage.h"

namespace {

std::string EntryName(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

int BuildBootBank(const char* bankPath, const std::string& root, int count, char** files) {
    BankWriter bank;
    for (int i = 0; i < count; ++i) {
        ByteBuffer data;
        const std::string source = root + "/" + files[i];
        if (!ReadFileBytes(source, data)) {
            fprintf(stderr, "sampledata: %s: cannot read the file\n", source.c_str());
            return 1;
        }
        const std::string name = EntryName(files[i]);
        bank.Add(name, data.data(), data.size());
        printf("%d\t%s\t%zu\n", i, name.c_str(), data.size());
    }
    ByteBuffer image;
    std::string error;
    if (!bank.Build(image, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", bankPath, error.c_str());
        return 1;
    }
    if (!WriteFileBytes(bankPath, image)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", bankPath);
        return 1;
    }
    return 0;
}

const ToolUsage kUsage = {"usage: sampledata boot BANK ROOT FILE...",
                          "Builds the sample data's boot bank, the bank of scripts the game reads at start."};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    if (argc >= 4 && strcmp(argv[1], "boot") == 0) {
        return BuildBootBank(argv[2], argv[3], argc - 4, argv + 4);
    }
    return ToolUsageError(kUsage);
}
