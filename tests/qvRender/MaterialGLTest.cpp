// The road of a material on OpenGL: a quad of an object bank written by our tools (with the stream
// layout of batches, or as a geometry record on the 56-byte vertex format), drawn with a
// two-layer material of our material writer (its textures linked) into an off-screen main target, and
// the main picture copied onto the back buffer by an effect node, as the running game's frame does.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "RenderGLFixture.h"
#include "SceneFixture.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "resimagebuilder/GeometryImageWriter.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr uint64_t kTextureA = 0xA1A1A1A1ull;
constexpr uint64_t kTextureB = 0xB2B2B2B2ull;
constexpr uint32_t kClear = 0xFF203040;

std::vector<uint8_t> Texture(uint64_t key, uint32_t argb, uint32_t flags, int32_t width = 4, int32_t height = 4) {
    TexturePixels p;
    p.width = width;
    p.height = height;
    p.argb.assign(static_cast<size_t>(width) * height, argb);
    std::string error;
    return TextureBuildImage({p}, TextureImageDesc{key, 31, 1, flags}, &error);
}

// The fixture's quad as a geometry record: FLOAT3 positions, DEC3N normals, colours, FLOAT2 coordinates.
MeshDesc FormattedQuad(float half, uint32_t colour) {
    MeshDesc mesh = QuadMesh(half, colour);
    std::vector<float> normals;
    for (int i = 0; i < 4; ++i) {
        normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
    }
    mesh.formatted = FormatMeshFrom(mesh.positions, normals, mesh.colours, {0, 0, 1, 0, 1, 1, 0, 1}, mesh.indices, true);
    return mesh;
}

class MaterialGLTest : public RenderGLFixture, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(MaterialGLTest, ATwoLayerMaterialDrawsIntoTheMainTargetAndReachesTheBackBuffer) {
    const bool multisampled = std::get<0>(GetParam());
    const bool formatted = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceAndEffectLayers, [](qvRenderConfig& config) {
        config.instances = 16;
        config.deviceStateBytes = 614400;
    }));
    ResImageBuffer imageA(Texture(kTextureA, 0xFFE02020, 0));
    ResImageBuffer imageB(Texture(kTextureB, 0xFF20E020, 0));
    qvRenderTexture a, b;
    ASSERT_TRUE(qvRenderResource::Load2DB(a, imageA.Data(), imageA.Size()));
    ASSERT_TRUE(qvRenderResource::Load2DB(b, imageB.Data(), imageB.Size()));
    MaterialDesc desc;
    desc.key = 7;
    desc.kind = 1;
    desc.layers = {{{kTextureA, 0, {}}}, {{kTextureB, 0, {}}}};
    desc.states = {3, 2, 0, 3, 0, 1, 0, 0};  // no depth test: the quad is all the scene holds
    std::string error;
    ResImageBuffer materialImage(MaterialBuildImage({desc}, &error));
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, materialImage.Data(), materialImage.Size()));
    qvRenderMaterialLinkTexture(bank, a);
    qvRenderMaterialLinkTexture(bank, b);
    const qvRenderModel material = qvRenderModel::Find(bank, 7);
    ASSERT_TRUE(material.Valid());
    ASSERT_EQ(material.GetMeshLayer(1, 0), b.bitmap);

    const uint64_t quad = qvRenderHashName("Quad");
    ObjectBankWriter writer;
    ObjectDesc object = QuadObject(quad, 1.5f, 0xFFFFFFFF);
    if (formatted) {
        object.meshes[0] = FormattedQuad(1.5f, 0xFFFFFFFF);
    }
    writer.AddObject(object);
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Placed"), quad, 0.0f, 0.0f, 0.0f));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    EXPECT_EQ(qvRenderPrimGeometryCount(), formatted ? 1 : 0);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* instance = set.CreateInstanceOf(qvRenderHashName("Placed"));
    ASSERT_NE(instance, nullptr);

    // The main target renders into its own texture; the back buffer gets it through the effect graph.
    ResImageBuffer mainImage(Texture(0x3A11ull, 0xFF000000, 0x200, kWidth, kHeight));
    qvRenderTexture mainTexture;
    ASSERT_TRUE(qvRenderResource::Load2DB(mainTexture, mainImage.Data(), mainImage.Size()));
    // Drawn straight into its texture, or (multisampled) into a surface of its own attached to it.
    qvRenderTarget* main = multisampled ? qvRenderTarget::Create(kWidth, kHeight, 2, 1, 0)
                                        : qvRenderTarget::CreateFromTexture(&mainTexture, 0);
    ASSERT_NE(main, nullptr);
    if (multisampled) {
        ASSERT_TRUE(qvRenderTarget::AttachTexture(main, &mainTexture));
    }

    qvRenderCamera camera;
    camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 0.0f, 6.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    viewport.colour[0] = 0x20;
    viewport.colour[1] = 0x30;
    viewport.colour[2] = 0x40;
    viewport.colour[3] = 0xFF;
    qvRenderTarget* targets[4] = {main, nullptr, nullptr, nullptr};
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, targets, 0x20, "NEAR", 0, true, nullptr));
    ASSERT_TRUE(scene.AddMaterialObject(instance, material.body));

    qvRenderEffectSource* source = new qvRenderEffectSource;
    qvRenderEffectBlit* compose = new qvRenderEffectBlit;
    ASSERT_TRUE(compose->Connect(source, 0, 0));
    source->SetParamHandle(0, main);
    compose->SetOutputTarget(0, qvRenderGetDefaultTarget());
    compose->SetParamInt(0, 6);
    ASSERT_TRUE(qvRenderGetSceneList().AddEntry(static_cast<qvRenderSceneEntry*>(compose), compose, true));

    const int32_t materialsBefore = qvRenderInstalledMaterialCount();
    EXPECT_GE(materialsBefore, 1);
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    uint32_t centre = 0, corner = 0;
    memcpy(&centre, pixels.data() + (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4, 4);
    memcpy(&corner, pixels.data() + 4 * 2, 4);
    EXPECT_EQ(corner, kClear) << "the main target's clear reached the back buffer";
    EXPECT_EQ(centre, 0xFFE02020u) << "the quad shows its material's first layer";

    qvRenderGetSceneList().RemoveEntry(static_cast<qvRenderSceneEntry*>(compose));
    delete compose;
    delete source;
    scene.Destroy();
    qvRenderTarget::Delete(main);
    set.FreeInstance(instance);
    a.Unload();
    b.Unload();
    mainTexture.Unload();
    bank.Unload();
}

INSTANTIATE_TEST_SUITE_P(MainTargets, MaterialGLTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

}  // namespace
