// Texture records: a ".2DB" image is loaded and installed on the null graphics device, its "BMAP"
// record made into a device texture as at its first bind, then unloaded. A refused image, and an
// unloaded one, leave no device texture and no registered object behind.

#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzRender.h"
#include "qvRender/qvRender.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

// Loads the input as a texture image, makes its device texture if the install hasn't, and unloads
// it, comparing the render holdings with those from before the load on both the refused and the
// accepted path. The bitmap record is checked to lie inside the image before its flags are read.
// The result is true only if a device texture was made, so an image that loads but can't be
// created still counts as refused.
bool FuzzTexture(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    ResImageBuffer buffer(FuzzBytes(data, data + size));
    qvRenderTexture handle;
    if (!qvRenderResource::Load2DB(handle, buffer.Data(), buffer.Size())) {
        FUZZ_CHECK(FuzzRenderNow() == before, "a refused texture image leaves device textures or registered objects");
        return false;
    }
    const uint8_t* end = handle.Root() + handle.ImageSize();
    // The null test comes first, and the message prints -1 for a missing record instead of
    // subtracting from null. The whole header has to fit, not just its first byte, because the
    // flags are read from it next.
    FUZZ_CHECK(handle.bitmap && handle.bitmap >= handle.Root() && handle.bitmap + kRenderBitmapHeaderSize <= end,
               "the \"BMAP\" record at %td lies outside its image of %u bytes",
               handle.bitmap ? handle.bitmap - handle.Root() : -1, handle.ImageSize());
    bool made = (qvSysReadLE32(handle.bitmap + kRenderBitmapFlagsOffset) & kRenderBitmapMadeAtInstall) != 0;
    qvRenderer& renderer = qvRenderGetRenderer();
    // A bitmap already made at install is not created a second time. If the device has no
    // createTexture, made stays false and only the unload is tried.
    if (!made && renderer.ops.createTexture) {
        made = renderer.ops.createTexture(handle.bitmap);  // as the first bind does
    }
    handle.Unload();
    FUZZ_CHECK(!handle.Installed(), "an unloaded texture is still installed");
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded texture leaves device textures or registered objects");
    return made;
}

void SeedTexture(FuzzSeeds& out) {
    TexturePixels pixels;
    pixels.width = 8;
    pixels.height = 4;
    for (uint32_t i = 0; i < pixels.width * pixels.height; ++i) {
        // Every pixel is opaque and different: pixel 1 is 0xFF010305 and the last, 31, is
        // 0xFF1F5D9B. No channel overflows into the next at this size; more than 52 pixels would
        // carry out of the lowest one.
        pixels.argb.push_back(0xFF000000u | (i * 0x010305u));
    }
    // The cases vary format, mip count, flags and faces. Four mips are the full chain for the 8 by
    // 4 picture: 8x4, 4x2, 2x1 and 1x1.
    struct Case {
        const char* name;
        int32_t format;
        uint32_t mips;
        uint32_t flags;
        int faces;
    } cases[] = {
        {"argb.2db", 1, 1, 0, 1},       {"mips.2db", 3, 4, 0, 1},       {"r5g6b5.2db", 4, 1, 0, 1},
        {"l8.2db", 11, 2, 0, 1},        {"dxt1.2db", 23, 3, 0, 1},      {"dxt3.2db", 25, 1, 0, 1},
        {"dynamic.2db", 1, 1, 0x100, 1}, {"cube.2db", 1, 2, 0x40, 6},
    };
    for (const Case& c : cases) {
        TexturePixels face = pixels;
        // Cube faces are square, so the height is raised from 4 to 8 and the 32 pixels are
        // replaced by 64 of one colour.
        if (c.faces == 6) {
            face.height = face.width;
            face.argb.assign(face.width * face.height, 0xFF336699u);
        }
        TextureImageDesc description;
        description.key = 0x1234567890ABCDEFull;
        description.format = c.format;
        description.mips = c.mips;
        description.flags = c.flags;
        const std::vector<TexturePixels> faces(static_cast<size_t>(c.faces), face);
        const std::vector<uint8_t> image = TextureBuildImage(faces, description, nullptr);
        // A case the builder can't make comes back empty and is left out, so a missing seed shows
        // up as no error.
        if (!image.empty()) {
            out.push_back({c.name, image});
        }
    }
}
