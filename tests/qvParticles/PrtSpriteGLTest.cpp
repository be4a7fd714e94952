// Particle sprites on OpenGL under the offscreen driver: a sprite submitted through the sprite batch under
// a material of the particles family faces the camera wherever the camera looks from, covers its width
// and height around its particle (placed by the renderer's placement) and shows its texture times its
// colour, each corner of the texture at its corner of the sprite.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/RenderGLFixture.h"
#include "../qvRender/SceneFixture.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvParticles/qvPrtSpriteBatch.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr uint64_t kQuartersTexture = 0x51A7E5ull;
constexpr uint64_t kSpriteMaterial = 0x5B17Eull;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kClear = 0xFF000000;
constexpr float kHalf = 1.0f;  // the sprite is 2 x 2

// 4 x 4 texels, a colour a quarter: red top left, green top right, blue bottom left, white bottom right
// (the first row is the top, v = 0).
std::vector<uint8_t> QuartersTexture() {
    TexturePixels p;
    p.width = p.height = 4;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            p.argb.push_back(y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite));
        }
    }
    std::string error;
    return TextureBuildImage({p}, TextureImageDesc{kQuartersTexture, 31, 1, 0}, &error);
}

std::vector<uint8_t> SpriteMaterial() {
    MaterialDesc desc;
    desc.key = kSpriteMaterial;
    desc.family = kRenderFamilyParticles;
    MaterialSlotDesc slot;
    slot.texture = kQuartersTexture;
    slot.sampling = {1, 1, 2, 2};  // point sampled, clamped
    desc.layers = {{slot}};
    desc.states = {3, 2, 0, 3, 0, 1, 0, 0};  // no depth test, no culling
    desc.options[kDescFog] = 1;              // a key the family's one program does not read
    std::string error;
    return MaterialBuildImage({desc}, &error);
}

// A colour as the frame reads back (A R G B) from 0..255 channels.
uint32_t Argb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

struct Eye {
    const char* name;
    qvMathVec at;
};

class PrtSpriteGLTest : public RenderGLFixture, public ::testing::WithParamInterface<Eye> {
protected:
    // The pixel at `world` moved by (right, up) along the camera's own axes.
    uint32_t Probe(const qvMathVec& world, float right, float up) {
        const qvMathVec& x = camera.frame.row[0];
        const qvMathVec& y = camera.frame.row[1];
        const qvMathVec at{world.x + x.x * right + y.x * up, world.y + x.y * right + y.y * up,
                           world.z + x.z * right + y.z * up, 1.0f};
        int32_t px = 0;
        int32_t py = 0;
        EXPECT_TRUE(ProjectToPixel(camera, at, kWidth, kHeight, &px, &py));
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }

    qvRenderCamera camera;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4);
};

TEST_P(PrtSpriteGLTest, ASpriteFacesTheCameraAndShowsItsTextureTimesItsColour) {
    const Eye& eye = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceLayer, [](qvRenderConfig& config) {
        config.instances = 16;
        config.hierarchyNodes = 16;
    }));
    ResImageBuffer textureImage(QuartersTexture());
    qvRenderTexture texture;
    ASSERT_TRUE(qvRenderResource::Load2DB(texture, textureImage.Data(), textureImage.Size()));
    ResImageBuffer materialImage(SpriteMaterial());
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, materialImage.Data(), materialImage.Size()));
    qvRenderMaterialLinkTexture(bank, texture);
    const qvRenderModel material = qvRenderModel::Find(bank, kSpriteMaterial);
    ASSERT_TRUE(material.Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(material, nullptr, nullptr), kRenderFamilyParticles)
        << "the family's own pair, not the default family's fall-back";

    qvPrtMaterialSet materials;
    qvPrtRenderer renderer{};
    renderer.bound = 1;
    renderer.material = materials.Add(kSpriteMaterial, material.body);
    for (int r = 0; r < 4; ++r) {
        renderer.placement.m[r][r] = 1.0f;
    }
    renderer.placement.m[3][1] = 1.0f;  // the renderer's space is one unit above the world's
    const qvMathVec particleAt{0.5f, 0.2f, 0.0f, 1.0f};
    qvPrtPosition position{};
    position.p = {particleAt.x, particleAt.y - 1.0f, particleAt.z, 0.0f};
    qvPrtSprite sprite{};
    sprite.width = sprite.height = 2.0f * kHalf;
    sprite.position = &position;
    const float corners[8] = {0, 1, 1, 1, 0, 0, 1, 0};  // bottom left, bottom right, top left, top right
    sprite.texCoords = corners;
    const uint8_t colour[4] = {255, 255, 128, 255};
    std::memcpy(sprite.colours[0], colour, 4);
    qvPrtSubmission submission;
    submission.renderer = &renderer;
    submission.count = 1;
    submission.sprites = &sprite;
    submission.draw = 1;

    const uint32_t size = qvRenderBatch::GetMemorySize(1, kPrtQuadVertices, kPrtQuadIndices, nullptr, true);
    std::vector<uint8_t> memory(size + 16);
    qvRenderBatch batch;
    ASSERT_TRUE(batch.Create(memory.data(), size + 16, 1, kPrtQuadVertices, kPrtQuadIndices, true, nullptr, "sprites",
                             true));
    qvPrtSpriteBatch sprites(batch);
    sprites.materials = &materials;
    ASSERT_TRUE(sprites.Submit(submission));

    camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(eye.at, particleAt);
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    viewport.colour[3] = 0xFF;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "NEAR", 0, true, nullptr));
    ASSERT_TRUE(scene.AddBatch(&batch, true));
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));

    const float q = kHalf * 0.5f;
    EXPECT_EQ(Probe(particleAt, -q, q), kRed) << eye.name << ": the texture's top left, times (1, 1, 0.5)";
    EXPECT_EQ(Probe(particleAt, q, q), kGreen) << eye.name;
    EXPECT_EQ(Probe(particleAt, -q, -q), Argb(0, 0, 128)) << eye.name;
    EXPECT_EQ(Probe(particleAt, q, -q), Argb(255, 255, 128)) << eye.name;
    const float beyond = kHalf * 1.3f;
    const float outside[4][2] = {{-beyond, 0.0f}, {beyond, 0.0f}, {0.0f, beyond}, {0.0f, -beyond}};
    for (const auto& d : outside) {
        EXPECT_EQ(Probe(particleAt, d[0], d[1]), kClear) << eye.name << ": outside the sprite at " << d[0] << ", " << d[1];
    }

    scene.Destroy();
    batch.Destroy();
    texture.Unload();
    bank.Unload();
}

INSTANTIATE_TEST_SUITE_P(Eyes, PrtSpriteGLTest,
                         ::testing::Values(Eye{"ahead", {0.5f, 0.2f, 6.0f, 1.0f}},
                                           Eye{"above_and_aside", {5.0f, 4.0f, 1.5f, 1.0f}},
                                           Eye{"from_behind", {-1.0f, 1.0f, -5.0f, 1.0f}}),
                         [](const ::testing::TestParamInfo<Eye>& info) { return std::string(info.param.name); });

}  // namespace
