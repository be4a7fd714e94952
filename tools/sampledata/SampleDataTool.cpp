// sampledata boot BANK ROOT FILE...: writes the boot bank BANK holding each FILE, a path relative to the
// folder ROOT; an entry is named by that path with backslashes ("FX\FX.ini"), as the game's boot data
// finds it by its file name. Prints one entry a line: index, name, size (tab-separated).
// sampledata tyres BANK: writes the tyre bank of the sample tyres (index 5 the heavy-vehicle tyre) and
// prints one entry a line: index, name, size.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "toolinput/ToolInput.h"
#include "vehicledatawriter/TyreRecordWriter.h"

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
        std::string why;
        if (!ReadFileBytes(source, data, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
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

int BuildTyreBankFile(const char* bankPath) {
    const std::vector<TyreRecordSpec> tyres = SampleTyres();
    ByteBuffer image;
    std::string error;
    if (!BuildTyreBank(tyres, image, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", bankPath, error.c_str());
        return 1;
    }
    if (!WriteFileBytes(bankPath, image)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", bankPath);
        return 1;
    }
    for (size_t i = 0; i < tyres.size(); ++i) {
        printf("%zu\ttyre%02zu\t%zu\n", i, i, kTyreRecordBytes);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ToolExitWhenMemoryRunsOut("sampledata");
    if (argc >= 4 && strcmp(argv[1], "boot") == 0) {
        return BuildBootBank(argv[2], argv[3], argc - 4, argv + 4);
    }
    if (argc == 3 && strcmp(argv[1], "tyres") == 0) {
        return BuildTyreBankFile(argv[2]);
    }
    fprintf(stderr, "usage: sampledata boot BANK ROOT FILE...\n       sampledata tyres BANK\n");
    return 2;
}
