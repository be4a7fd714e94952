// resimage dump FILE: the root header, one line per chunk (depth, tag, offset, size) in walk order,
// then the number of relocation entries. An image the reader refuses prints one line with its reason
// and exits 1.

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "bankwriter/BankWriter.h"
#include "toolinput/ToolInput.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {
    "usage: resimage dump FILE",
    "Prints the header, chunks and relocations of a resource image, the game's relocatable texture, "
    "material and geometry format."};

// A tag as text; bytes outside printable ASCII as \xNN.
std::string TagText(uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(tag >> (8 * i));
        if (isprint(c) && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

struct DumpContext {
    const uint8_t* root;
};

void PrintChunk(const uint8_t* chunk, int32_t depth, void* context) {
    const DumpContext* dump = static_cast<const DumpContext*>(context);
    printf("%d\t%s\t%u\t%u\n", depth, TagText(qvSysReadLE32(chunk + kRenderChunkTag)).c_str(),
           static_cast<unsigned>(chunk - dump->root), qvSysReadLE32(chunk + kRenderChunkSize));
}

int Dump(const char* path) {
    ByteBuffer file;
    std::string why;
    if (!ToolReadInput(path, kToolInputMax - 2 * kRenderImageAlignment, file, why)) {
        fprintf(stderr, "resimage: %s: %s\n", path, why.c_str());
        return kToolExitRefused;
    }
    // The image goes to a 16-byte boundary, as the game's loaders give it.
    ByteBuffer buffer(file.size() + kRenderImageAlignment);
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer.data());
    const size_t lead = (kRenderImageAlignment - address % kRenderImageAlignment) % kRenderImageAlignment;
    if (!file.empty()) {
        memcpy(buffer.data() + lead, file.data(), file.size());
    }
    ToolReasonChannel channel;
    qvRenderGetLibrary().logChannel = &channel;
    qvRenderResource image;
    if (!image.Attach(buffer.data() + lead, static_cast<uint32_t>(file.size())) || !image.Validate()) {
        qvRenderGetLibrary().logChannel = nullptr;
        return ToolRefuse("resimage", path, channel.Reason("not a resource image"));
    }
    const uint8_t* root = image.Root();
    printf("header\t%u\t%u\t0x%08X\t%u\t%s\n", image.Major(), image.Minor(),
           qvSysReadLE32(root + kRenderRootFlags), qvSysReadLE32(root + kRenderRootSize),
           TagText(image.Kind()).c_str());
    DumpContext context{root};
    image.ForEachChunk(PrintChunk, &context);
    printf("relocations\t%u\n", image.RelocationCount());
    qvRenderGetLibrary().logChannel = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ToolExitWhenMemoryRunsOut("resimage");
    return ToolRunDumpCommand(argc, argv, kUsage, Dump);
}
