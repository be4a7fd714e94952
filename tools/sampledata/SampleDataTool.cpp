// sampledata boot BANK ROOT FILE...: writes the boot bank BANK holding each FILE, a path relative to the
// folder ROOT; an entry is named by that path with backslashes ("FX\FX.ini"), as the game's boot data
// finds it by its file name. Prints one entry a line: index, name, size (tab-separated).
// sampledata tyres BANK: writes the tyre bank of the sample tyres (index 5 the heavy-vehicle tyre) and
// prints one entry a line: index, name, size.
// sampledata formats DIR: writes one small sample of each binary format the data tools read and no
// other tool writes from text: DIR/Sample.xmb (XMB document), DIR/Sample.2dm (material resource
// image) and DIR/Sample.dhk (physics package). Prints nothing unless it fails.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "toolinput/ToolInput.h"
#include "vehicledatawriter/TyreRecordWriter.h"
#include "physpackwriter/PhysPackWriter.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "toolusage/ToolUsage.h"
#include "xmbwriter/XMBWriter.h"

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


bool WriteSample(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& error) {
    if (bytes.empty()) {
        fprintf(stderr, "sampledata: %s: %s\n", path.c_str(), error.empty() ? "nothing to write" : error.c_str());
        return false;
    }
    if (!WriteFileBytes(path, bytes)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", path.c_str());
        return false;
    }
    return true;
}

std::vector<uint8_t> SampleXMB(std::string* error) {
    XMBWriter w;
    const int root = w.Root("Sample");
    w.Text(root, "Name", "Marovane sample");
    w.Int(root, "Version", XMB_UINT16, 1);
    w.Real(root, "Scale", XMB_FLOAT, 0.5);
    const int wheels = w.Array(root, "Wheels", XMB_OBJECT);
    for (int i = 0; i < 2; ++i) {
        w.Real(w.Object(wheels, ""), "Radius", XMB_FLOAT, 0.3 + 0.05 * i);
    }
    std::vector<uint8_t> image;
    if (!w.Write(image, false)) {
        *error = w.Error();
        image.clear();
    }
    return image;
}

std::vector<uint8_t> SampleMaterials(std::string* error) {
    MaterialDesc material;
    material.key = 0x5A3E1001u;
    material.family = 0x5A3E2002u;
    material.layers = {{{0x5A3E3003u, 0}}};
    material.parameters = {{7, 2, {1, 1, 1, 1}}};
    return MaterialBuildImage({material}, error);
}

std::vector<uint8_t> SamplePhysics() {
    PhysPackWriter w;
    PhysSystemWriter& system = w.System();
    const float half[3] = {1.0f, 0.5f, 2.0f};
    PhysSystemWriter::Body body;
    body.shape = system.AddBox(half, 0.05f);
    w.AddBody("CRATE", body);
    return w.Write();
}

int BuildFormatSamples(const std::string& folder) {
    std::string error;
    const bool ok = WriteSample(folder + "/Sample.xmb", SampleXMB(&error), error) &&
                    WriteSample(folder + "/Sample.2dm", SampleMaterials(&error), error) &&
                    WriteSample(folder + "/Sample.dhk", SamplePhysics(), "");
    return ok ? 0 : 1;
}

const ToolUsage kUsage = {"usage: sampledata boot BANK ROOT FILE... | sampledata tyres BANK | sampledata formats DIR",
                          "Builds the sample data: the boot bank of scripts the game reads at start, the "
                          "tyre bank, and one sample of each binary format the data tools read."};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    ToolExitWhenMemoryRunsOut("sampledata");
    if (argc >= 4 && strcmp(argv[1], "boot") == 0) {
        return BuildBootBank(argv[2], argv[3], argc - 4, argv + 4);
    }
    if (argc == 3 && strcmp(argv[1], "tyres") == 0) {
        return BuildTyreBankFile(argv[2]);
    }
    if (argc == 3 && strcmp(argv[1], "formats") == 0) {
        return BuildFormatSamples(argv[2]);
    }
    return ToolUsageError(kUsage);
}
