// Render helpers that read their images from files through the file service: each handle kind attaches
// its image and keeps the buffer, unloading gives both back, and a missing or refused file leaves the
// handle without a buffer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/ScratchWorkingFolder.h"
#include "../qvRender/DeviceLayerFixture.h"
#include "data/GSFile.h"
#include "qvRender/qvRenderPrimitive.h"
#include "render/qvRenderHelper.h"
#include "resimagebuilder/GeometryImageWriter.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

namespace fs = std::filesystem;

// Writes small images built in memory to a scratch folder, loads each by its bare name through
// qvRenderHelper, and compares the handle's fields after the load with those after the unload. The
// fixture enters the folder before it starts the file service and the renderer, because the names
// handed to the helper carry no path. The expected geometry size comes from the same builder that
// made the file, so it follows a change of the image format.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One triangle with vertices (0,0,0), (1,0,0) and (0,1,0) and indices 0, 1, 2. Each call builds it
// anew, and the size check after loading relies on every call giving the same length.
std::vector<uint8_t> Geometry() {
    return BuildFormatGeometryImage({FormatMeshFrom({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {}, {0, 1, 2}, false)});
}

class RenderHelperFileTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        scratch.Enter("helperfiles");
        folder = scratch.Path();
        ASSERT_TRUE(GetFileService().Init(nullptr));
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    // The device layer is taken down while the file service is still up, and the folder is left
    // last, once both are down.
    void TearDown() override {
        DeviceLayerTest::TearDown();
        GetFileService().Term();
        scratch.Leave();
    }
    ScratchWorkingFolder scratch;
    fs::path folder;
};

TEST_F(RenderHelperFileTest, EachKindAttachesItsFileAndUnloadGivesTheBufferBack) {
    WriteFile(folder / "mesh.geo", Geometry());
    std::string error;
    MaterialDesc material;
    material.key = 5;
    material.layers = {{}};
    WriteFile(folder / "look.2dm", MaterialBuildImage({material}, &error));
    TexturePixels pixels;
    pixels.width = 4;
    pixels.height = 4;
    // 16 is 4 x 4, one value for each pixel of the width and height just set.
    pixels.argb.assign(16, 0xFF808080);
    WriteFile(folder / "grey.2db", TextureBuildImage({pixels}, TextureImageDesc{0x77, 31, 1, 0}, &error));
    TexAnimWriter animation;
    animation.Header(0x3F8CCCCD, 0x99);
    animation.Record(ResImageTag("DATA"), std::vector<uint8_t>(8, 0));
    animation.End();
    WriteFile(folder / "flow.anm", animation.Bytes());

    qvRenderHelperGeometryBank geometry;
    ASSERT_TRUE(qvRenderHelper::LoadGeometry(geometry, "mesh.geo"));
    EXPECT_NE(geometry.imageBuffer, nullptr);
    EXPECT_EQ(geometry.imageSize, Geometry().size());
    EXPECT_NE(geometry.geometry, nullptr);
    // The count belongs to the renderer, not to the handle: 1 after the load and 0 after the
    // unload shows that Unload also takes the record out.
    EXPECT_EQ(qvRenderPrimGeometryCount(), 1) << "its record installed";
    qvRenderHelper::Unload(geometry);
    EXPECT_EQ(geometry.imageBuffer, nullptr);
    EXPECT_EQ(geometry.imageSize, 0u);
    EXPECT_EQ(qvRenderPrimGeometryCount(), 0);

    qvRenderHelperMaterialBank materials;
    ASSERT_TRUE(qvRenderHelper::LoadMaterials(materials, "look.2dm"));
    EXPECT_NE(materials.materials, nullptr);
    qvRenderHelper::Unload(materials);
    EXPECT_EQ(materials.imageBuffer, nullptr);

    qvRenderHelperTexture texture;
    ASSERT_TRUE(qvRenderHelper::LoadTexture(texture, "grey.2db"));
    EXPECT_NE(texture.bitmap, nullptr);
    qvRenderHelper::Unload(texture);
    EXPECT_EQ(texture.imageBuffer, nullptr);

    qvRenderHelperTexAnim anim;
    ASSERT_TRUE(qvRenderHelper::LoadTexAnim(anim, "flow.anm"));
    EXPECT_EQ(anim.Key(), 0x99u);
    qvRenderHelper::Unload(anim);
    EXPECT_EQ(anim.imageBuffer, nullptr);
    EXPECT_EQ(anim.animation, nullptr);

    qvRenderHelperObjectBank empty;
    qvRenderHelper::Unload(empty);  // holds nothing: nothing to do
    EXPECT_EQ(empty.imageBuffer, nullptr);
}

TEST_F(RenderHelperFileTest, AMissingOrRefusedFileLeavesNoBuffer) {
    std::vector<uint8_t> cut = Geometry();
    // Half an image still opens and reads, so the refusal has to come from checking its contents.
    cut.resize(cut.size() / 2);
    WriteFile(folder / "cut.geo", cut);
    WriteFile(folder / "noise.anm", std::vector<uint8_t>(40, 0x5A));
    qvRenderHelperGeometryBank geometry;
    // The same handle goes through both failures, so the first must leave it fit for another load.
    EXPECT_FALSE(qvRenderHelper::LoadGeometry(geometry, "absent.geo"));
    EXPECT_EQ(geometry.imageBuffer, nullptr);
    EXPECT_FALSE(qvRenderHelper::LoadGeometry(geometry, "cut.geo"));
    EXPECT_EQ(geometry.imageBuffer, nullptr) << "a refused image's buffer is freed";
    EXPECT_EQ(geometry.imageSize, 0u);
    qvRenderHelperTexAnim anim;
    EXPECT_FALSE(qvRenderHelper::LoadTexAnim(anim, "noise.anm"));
    EXPECT_EQ(anim.imageBuffer, nullptr);
    qvRenderHelperObjectBank objects;
    // A null name counts as a failed load: the result is false and the handle stays empty.
    EXPECT_FALSE(qvRenderHelper::LoadObjects(objects, nullptr));
    EXPECT_EQ(objects.imageBuffer, nullptr);
}

}  // namespace
