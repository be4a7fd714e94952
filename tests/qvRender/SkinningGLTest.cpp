// Skinned meshes on OpenGL under the offscreen driver: a mesh of the skinned family lists the palette
// matrices its blend indices name, and the instance's bone palette poses it where it is drawn; without a
// palette it is drawn as it was modelled.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderGLFixture.h"
#include "SceneFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderer.h"
#include "resimagebuilder/GeometryImageWriter.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr uint64_t kWhiteTexture = 0x5C1A5C1Aull;
constexpr uint64_t kSkinnedMaterial = 9;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kClearColour = 0xFF000000;
constexpr uint8_t kKindBlendIndices = 17;  // four bytes
constexpr uint8_t kKindOneWeight = 18;     // one float
constexpr int kIndexSlot = 7;
constexpr int kWeightSlot = 8;

std::vector<uint8_t> WhiteTexture() {
    TexturePixels p;
    p.width = p.height = 4;
    p.argb.assign(16, 0xFFFFFFFFu);
    std::string error;
    return TextureBuildImage({p}, TextureImageDesc{kWhiteTexture, 31, 1, 0}, &error);
}

// Two quads side by side, each of both windings: the left one (red, x -2..0) on blend index 0, the right
// one (green, x 0..2) on blend index 1, which the bone list maps to palette matrices 3 and 1. With
// `halfWeights` the right quad's top edge is half its own bone's and half the left quad's.
MeshDesc TwoBoneStrip(bool halfWeights) {
    MeshDesc mesh;
    mesh.positions = {-2, -0.5f, 0, 0, -0.5f, 0, 0, 0.5f, 0, -2, 0.5f, 0,
                      0,  -0.5f, 0, 2, -0.5f, 0, 2, 0.5f, 0, 0,  0.5f, 0};
    mesh.colours = {kRed, kRed, kRed, kRed, kGreen, kGreen, kGreen, kGreen};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 4, 6, 5, 4, 7, 6};
    mesh.formatted = FormatMeshFrom(mesh.positions, {}, mesh.colours, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1},
                                    mesh.indices, false);
    FormatMeshDesc& f = *mesh.formatted;
    FormatSlotDesc& indices = f.slots[kIndexSlot];
    indices.count = 1;
    indices.kind = kKindBlendIndices;
    for (int v = 0; v < 8; ++v) {
        const uint8_t own = v < 4 ? 0 : 1;
        // The fourth index takes what the three weights leave.
        indices.data.insert(indices.data.end(), {own, 0, 0, 0});
    }
    if (halfWeights) {
        FormatSlotDesc& weights = f.slots[kWeightSlot];
        weights.count = 1;
        weights.kind = kKindOneWeight;
        for (int v = 0; v < 8; ++v) {
            const float w = v == 6 || v == 7 ? 0.5f : 1.0f;
            uint8_t bytes[4];
            std::memcpy(bytes, &w, 4);
            weights.data.insert(weights.data.end(), bytes, bytes + 4);
        }
    }
    f.bones = {3, 1};
    f.material = 0xFFFF;
    return mesh;
}

struct SkinCase {
    const char* name;
    bool palette;      // the instance carries a palette (matrix 1 lifts by 1, the others stay)
    bool halfWeights;  // the right quad's top edge shared half and half with the left quad's bone
    float rightLift;   // where the right quad's centre ends up above y 0
};

class SkinningGLTest : public RenderGLFixture, public ::testing::WithParamInterface<SkinCase> {
protected:
    uint32_t Probe(const std::vector<uint8_t>& pixels, const qvRenderCamera& camera, float x, float y) {
        int32_t px = 0;
        int32_t py = 0;
        EXPECT_TRUE(ProjectToPixel(camera, qvMathVec{x, y, 0.0f, 1.0f}, kWidth, kHeight, &px, &py));
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }
};

TEST_P(SkinningGLTest, TheInstancesPalettePosesTheBonesTheMeshLists) {
    const SkinCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceLayer, [](qvRenderConfig& config) {
        config.instances = 16;
        config.deviceStateBytes = 614400;
    }));
    ResImageBuffer textureImage(WhiteTexture());
    qvRenderTexture white;
    ASSERT_TRUE(qvRenderResource::Load2DB(white, textureImage.Data(), textureImage.Size()));
    MaterialDesc desc;
    desc.key = kSkinnedMaterial;
    desc.family = kRenderFamilySkinned;
    desc.layers = {{{kWhiteTexture, 0, {}}}};
    desc.states = {3, 2, 0, 3, 0, 1, 0, 0};  // no depth test, no culling
    std::string error;
    ResImageBuffer materialImage(MaterialBuildImage({desc}, &error));
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, materialImage.Data(), materialImage.Size())) << error;
    qvRenderMaterialLinkTexture(bank, white);
    const qvRenderModel material = qvRenderModel::Find(bank, kSkinnedMaterial);
    ASSERT_TRUE(material.Valid());

    const uint64_t strip = qvRenderHashName("Strip");
    ObjectBankWriter writer;
    ObjectDesc object;
    object.key = strip;
    object.radius = 4.0f;
    object.meshes.push_back(TwoBoneStrip(c.halfWeights));
    writer.AddObject(object);
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Posed"), strip, 0.0f, 0.0f, 0.0f));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* instance = set.CreateInstanceOf(qvRenderHashName("Posed"));
    ASSERT_NE(instance, nullptr);
    qvMathMatrix palette[4];
    for (qvMathMatrix& m : palette) {
        qvMathMat44Identity(m);
    }
    palette[1][3].y = 1.0f;
    if (c.palette) {
        instance->palette = palette;
        instance->paletteCount = 4;
    }

    qvRenderCamera camera;
    camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 0.0f, 6.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    viewport.colour[3] = 0xFF;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "NEAR", 0, true, nullptr));
    ASSERT_TRUE(scene.AddMaterialObject(instance, material.body));
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));

    EXPECT_EQ(Probe(pixels, camera, -1.0f, 0.0f), kRed) << c.name << ": matrix 3 is the identity";
    EXPECT_EQ(Probe(pixels, camera, 1.0f, c.rightLift - 0.25f), kGreen) << c.name;
    if (c.rightLift > 0.0f) {
        EXPECT_EQ(Probe(pixels, camera, 1.0f, -0.3f), kClearColour) << c.name << ": the right quad left y 0";
    }
    if (c.halfWeights) {
        // Its top edge rises half as far as its bottom: the quad spans y 0.5 to 1, not to 1.5.
        EXPECT_EQ(Probe(pixels, camera, 1.5f, 0.75f), kGreen) << c.name;
        EXPECT_EQ(Probe(pixels, camera, 1.5f, 1.25f), kClearColour) << c.name;
    } else if (c.palette) {
        EXPECT_EQ(Probe(pixels, camera, 1.5f, 1.25f), kGreen) << c.name;
    }

    scene.Destroy();
    set.FreeInstance(instance);
    set.RemoveModel(&loaded.bank);
    white.Unload();
    bank.Unload();
}

INSTANTIATE_TEST_SUITE_P(Palettes, SkinningGLTest,
                         ::testing::Values(SkinCase{"posed", true, false, 1.0f}, SkinCase{"at rest", false, false, 0.0f},
                                           SkinCase{"weighted", true, true, 1.0f}),
                         [](const ::testing::TestParamInfo<SkinCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = ch == ' ' ? '_' : ch;
                             }
                             return name;
                         });

}  // namespace
