/*
 * Builds a spot's bank from the caller's entries followed by the requested number of identical
 * logo object banks, and leaves packing and the size check to BuildWorldBank.
 */
#include "worldbankwriter/SpotBankWriter.h"

#include "resimagebuilder/ObjectBankWriter.h"

namespace {

// A board standing on the spot: two triangles facing +z.
std::vector<uint8_t> LogoObjectBank() {
    MeshDesc board;
    board.positions = {-2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, -2.0f, 2.0f, 0.0f};
    board.colours = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    board.indices = {0, 1, 2, 0, 2, 3};
    ObjectDesc logo;
    logo.key = kSpotWriterLogoKey;
    logo.centre[1] = 1.0f;
    // The corners lie about 2.24 from the centre (2 across, 1 up), so 2.5 encloses the board.
    logo.radius = 2.5f;
    logo.meshes.push_back(board);
    ObjectBankWriter writer;
    writer.AddObject(logo);
    return writer.Build();
}

}  // namespace

bool BuildSpotContentBank(const SpotBankSpec& spec, ByteBuffer& out, std::string* error) {
    std::vector<WorldBankEntry> entries = spec.content;
    for (int32_t i = 0; i < spec.logos; ++i) {
        // The logos share one object key; only the entry names differ.
        entries.push_back({5, 0, "Logo" + std::to_string(i) + ".obj", LogoObjectBank()});
    }
    return BuildWorldBank(entries, kSpotWriterBlock, out, error);
}
