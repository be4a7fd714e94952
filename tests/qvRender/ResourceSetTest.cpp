// Resource sets: a texture registered before or after the material bank that names it ends linked into
// the same slots, and removals of what was never added change nothing. Instance sets: geometry banks in
// a list of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

constexpr uint64_t kTexture = 0xA0A0A0A0A0A0A0A0ull;

std::vector<uint8_t> TextureImage() {
    TexturePixels pixels;
    pixels.width = pixels.height = 4;
    pixels.argb.assign(16, 0xFF102030);
    std::string error;
    return TextureBuildImage({pixels}, TextureImageDesc{kTexture, 31, 1, 0}, &error);
}

// The single layer has two slots: slot 0 names kTexture, slot 1 names 0x77, a key no texture here
// carries, so one link must be made and its neighbour must stay empty. The error text is dropped;
// the load assertion in the test is what shows a bad image.
std::vector<uint8_t> BankImage() {
    MaterialDesc material;
    material.key = 1;
    material.family = 0x1234;
    material.layers = {{{kTexture, 0}, {0x77, 0}}};
    std::string error;
    return MaterialBuildImage({material}, &error);
}

using ResourceSetTest = DeviceLayerTest;

TEST_F(ResourceSetTest, ATextureLinksTheSameWhicheverIsRegisteredFirst) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Both images, the bank and the texture are made anew in each pass. Links left in the bank by
    // the first order could otherwise satisfy the checks of the second.
    for (bool textureFirst : {true, false}) {
        SCOPED_TRACE(textureFirst);
        ResImageBuffer bankImage(BankImage());
        ResImageBuffer textureImage(TextureImage());
        qvRenderMaterialBank bank;
        qvRenderTexture texture;
        ASSERT_TRUE(qvRenderResource::Load2DM(bank, bankImage.Data(), bankImage.Size()));
        ASSERT_TRUE(qvRenderResource::Load2DB(texture, textureImage.Data(), textureImage.Size()));
        qvRenderResourceSet set;
        if (textureFirst) {
            set.AddTexture(&texture);
            set.AddModel(&bank);
        } else {
            set.AddModel(&bank);
            set.AddTexture(&texture);
        }
        const qvRenderModel material = qvRenderModel::Find(bank, 1);
        ASSERT_TRUE(material.Valid());
        EXPECT_EQ(material.GetMeshLayer(0, 0), texture.bitmap);
        EXPECT_EQ(material.GetMeshLayer(0, 1), nullptr) << "a slot naming another texture";
        EXPECT_EQ(set.models.count, 1u);
        EXPECT_EQ(set.textures.count, 1u);
        qvRenderTexture stranger;
        set.RemoveTexture(&stranger);
        set.RemoveAnimation(nullptr);
        EXPECT_EQ(set.textures.count, 1u) << "removing what was never added changes nothing";
        // Both are taken out of the set before Unload, and before they go out of scope at the end
        // of the pass, so the set holds no pointer to a dead object. The pool check that follows
        // shows that the model's list node was handed back.
        set.RemoveTexture(&texture);
        set.RemoveModel(&bank);
        EXPECT_EQ(set.models.count + set.textures.count, 0u);
        EXPECT_EQ(qvRenderGetPools().resourceSetModelNodes.InUse(), 0u);
        texture.Unload();
        bank.Unload();
    }
}

// An instance set keeps the geometry banks registered through its texture entry points apart from its
// textures, under the same pool; removing what was never added changes nothing.
TEST_F(ResourceSetTest, AnInstanceSetListsGeometryBanksApartFromTextures) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderGeometryBank geometry;
    qvRenderGeometryBank stranger;
    qvRenderTexture texture;
    qvRenderInstanceSet set;
    set.AddTexture(&geometry);
    set.AddTexture(&texture);
    // The cast picks the geometry overload, since a bare nullptr could mean either pointer type.
    // Null adds no entry: the geometry count stays 1 and the shared pool stands at 2 nodes, one
    // for each real registration.
    set.AddTexture(static_cast<qvRenderGeometryBank*>(nullptr));
    ASSERT_EQ(set.geometries.count, 1u);
    EXPECT_EQ(set.geometries.head->item, &geometry);
    ASSERT_EQ(set.textures.count, 1u);
    EXPECT_EQ(set.textures.head->item, &texture);
    EXPECT_EQ(qvRenderGetPools().instanceSetTextureNodes.InUse(), 2u);
    // The stranger is a bank that was never registered, so removal has to tell it from the
    // registered one and leave that entry alone.
    set.RemoveTexture(&stranger);
    EXPECT_EQ(set.geometries.count, 1u);
    set.RemoveTexture(&geometry);
    set.RemoveTexture(&texture);
    EXPECT_EQ(set.geometries.count + set.textures.count, 0u);
    EXPECT_EQ(qvRenderGetPools().instanceSetTextureNodes.InUse(), 0u);
}

}  // namespace
