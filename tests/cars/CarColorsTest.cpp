// The colours library and the common car data: colours and swatches read from a generated colours
// bank, the car's colour rows by name, and the shared textures and models of the common car bank
// within their capacities; a missing bank leaves every answer empty.

#include <gtest/gtest.h>

#include "DisplayModelFixture.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarColors.h"
#include "qvRender/qvRenderBitmap.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "vehiclebankwriter/CarColorsBankWriter.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"

namespace {

using namespace cars_test;

constexpr uint64_t kSatin = 0x213157B8BC6C7363ull;
constexpr uint64_t kPlain = 0x183157B81C6C7357ull;
constexpr uint64_t kPaint = 0xB39C35015789E65Cull;
// A family the swatch code has no rule for; its swatch is opaque black whatever its parameters.
constexpr uint64_t kUnknown = 0x0123456789ABCDEFull;

using Params = std::vector<std::pair<uint32_t, std::array<float, 4>>>;

// Fills both descriptions of the colour alike, so a test states its look once. The copy into
// second has to come after first is complete.
CarColorDesc Colour(const char* name, uint64_t family, const Params& params,
                    std::array<std::array<float, 4>, 3> rows = {{{0.2f, 0.4f, 0.6f, 1}, {0.4f, 0.2f, 0.0f, 1},
                                                                  {0.5f, 0.5f, 0.5f, 1}}}) {
    CarColorDesc c;
    c.name = name;
    c.first.family = family;
    c.first.colours = rows;
    c.first.parameters = params;
    c.second = c.first;
    return c;
}

class CarColors : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin();
    }
    // The libraries end while the world and the renderer they were set up under still stand, and
    // the renderer goes last. Term runs here even in tests that never called Init on one of them,
    // or that already ended it, so it has to bear both.
    void TearDown() override {
        colours.Term();
        common.Term();
        CarWorld::TearDown();
        renderer.End();
    }
    // Call this before Init, which reads the bank from this path.
    void WriteColours(const std::vector<CarColorDesc>& list) {
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(BuildCarColorsBank(list, bank, &error)) << error;
        Write(DataRoot() + "Vehicules/colors.bnk", bank);
    }
    void Expect(const uint8_t got[4], std::array<int, 4> want) {
        EXPECT_EQ((std::array<int, 4>{got[0], got[1], got[2], got[3]}), want);
    }

    NullRenderer renderer;
    GServiceCarColors colours;
    GSCarCommon common;
};

// The first and third rows are black, so reading the wrong row would show. The green of 0.5 gives
// 127.5, which is cut to 127, not rounded. A missing colour gives zeros, alpha included.
TEST_F(CarColors, TheSecondColourRowGivesTheColourAndAMissingColourGivesNothing) {
    WriteColours({Colour("ORANGE", kPaint, {}, {{{0, 0, 0, 1}, {1.0f, 0.5f, 0.0f, 1}, {0, 0, 0, 1}}})});
    ASSERT_TRUE(colours.Init(nullptr));
    uint8_t rgb[4];
    colours.GetColorRGB(rgb, qvRenderHashName("ORANGE"));
    Expect(rgb, {255, 127, 0, 255});
    EXPECT_TRUE(colours.FindColor(qvRenderHashName("ORANGE_N")).Valid()) << "each colour has its _N finish";
    colours.GetColorRGB(rgb, qvRenderHashName("MAUVE"));
    Expect(rgb, {0, 0, 0, 0});
    EXPECT_FALSE(colours.FindColor(qvRenderHashName("MAUVE")).Valid());
}

TEST_F(CarColors, SwatchesFollowTheShaderOfTheColour) {
    // Rows: first (0.2, 0.4, 0.6), second (0.4, 0.2, 0), third (0.5, 0.5, 0.5): a fifth of the third is 0.1.
    const std::array<float, 4> p122{0.5f, 0.0f, 1.0f, 0}, p123{1.0f, 1.0f, 0.0f, 0}, rate{2.5f, 0, 0, 0};
    struct Case {
        const char* name;
        uint64_t family;
        Params params;
        std::array<float, 4> swatch;
    };
    // PLAIN without 124 takes parameter 122 as it is: (0.5, 0, 1) + 0.1 = (0.6, 0.1, 1.1), the
    // blue clamped to 1. PAINT averages to 0.3 in every channel, plus 0.1. A known family that
    // lacks a parameter it needs, as SATINHALF lacks 216 and PLAINBARE lacks 122, gives zeros with
    // a clear alpha.
    const std::vector<Case> cases = {
        // lerp(p122, p123, 0.2 x 2.5 = 0.5) = (0.75, 0.5, 0.5) + 0.1, alpha clamped to 1
        {"SATIN", kSatin, {{122, p122}, {123, p123}, {216, rate}}, {0.85f, 0.6f, 0.6f, 1.0f}},
        {"SATINHALF", kSatin, {{122, p122}, {123, p123}}, {0, 0, 0, 0}},
        {"PLAIN", kPlain, {{122, p122}}, {0.6f, 0.1f, 1.0f, 1.0f}},
        {"PLAINMIX", kPlain, {{122, p122}, {123, p123}, {124, rate}}, {0.85f, 0.6f, 0.6f, 1.0f}},
        {"PLAINBARE", kPlain, {{123, p123}}, {0, 0, 0, 0}},
        // (first + second) / 2 + a fifth of the third
        {"PAINT", kPaint, {}, {0.4f, 0.4f, 0.4f, 1.0f}},
        {"OTHER", kUnknown, {{122, p122}}, {0, 0, 0, 1}},
    };
    std::vector<CarColorDesc> list;
    for (const Case& c : cases) {
        list.push_back(Colour(c.name, c.family, c.params));
    }
    WriteColours(list);
    ASSERT_TRUE(colours.Init(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float f[4];
        colours.GetSwatchColorF(f, qvRenderHashName(c.name));
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(f[i], c.swatch[static_cast<size_t>(i)], 1e-5f) << i;
        }
        uint8_t b[4];
        colours.GetSwatchColor(b, qvRenderHashName(c.name));
        for (int i = 0; i < 4; ++i) {
            // The bytes are cut, not rounded: 0.85 x 255 = 216.75 becomes 216.
            EXPECT_EQ(b[i], static_cast<uint8_t>(static_cast<int>(f[i] * 255.0f))) << i;
        }
    }
    float f[4];
    // A missing colour has an opaque black swatch, unlike GetColorRGB, which answers with alpha 0.
    colours.GetSwatchColorF(f, qvRenderHashName("MISSING"));
    EXPECT_EQ((std::array<float, 4>{f[0], f[1], f[2], f[3]}), (std::array<float, 4>{0, 0, 0, 1}));
}

// Init succeeds without the file, so callers learn of a missing bank from the answers alone. The
// array starts at 9 to prove that the zeros are written, not left over.
TEST_F(CarColors, WithoutTheBankEveryColourIsMissing) {
    ASSERT_TRUE(colours.Init(nullptr));
    uint8_t rgb[4] = {9, 9, 9, 9};
    colours.GetColorRGB(rgb, qvRenderHashName("RED"));
    Expect(rgb, {0, 0, 0, 0});
    colours.GetSwatchColor(rgb, qvRenderHashName("RED"));
    Expect(rgb, {0, 0, 0, 255});
    ASSERT_TRUE(common.Init(nullptr));
    EXPECT_EQ(common.FindTexture(qvRenderHashName("CUBEMAP")), nullptr);
    // Nothing is checked after this call: the test is that linking a null bank returns.
    common.LinkTextures(nullptr);
}

// The names come from the car database, so no colours bank is needed. Valid rows run from 0 to
// rows - 1; the hash 0 marks a row outside them.
TEST_F(CarColors, ACarsColourRowsAreNamedByHashcode) {
    ASSERT_TRUE(colours.Init(nullptr));
    const int32_t rows = GetDatabaseService().CountCarColors(kSampleCar);
    ASSERT_GT(rows, 0);
    const char* name = GetDatabaseService().GetCarColorName(kSampleCar, 0);
    EXPECT_EQ(colours.GetCarColorHash(kSampleCar, 0), qvRenderHashName(name));
    EXPECT_EQ(colours.GetCarColorHash(kSampleCar, rows), 0u);
    EXPECT_EQ(colours.GetCarColorHash(kSampleCar, -1), 0u);
}

TEST_F(CarColors, TheCommonBankInstallsTheFirstTexturesAndModelsThatFit) {
    CommonCarBankDesc desc;
    // A broken first texture: its slot goes to the next one, so 128 of the 129 sound ones install.
    desc.textures.push_back({"BROKEN", ByteBuffer(40, 0x11)});
    // With the broken one skipped, TEX0 to TEX127 fill the 128 places and TEX128 finds none.
    for (int32_t i = 0; i < 129; ++i) {
        const std::string name = "TEX" + std::to_string(i);
        desc.textures.push_back({name, CommonCarTexture(name, 0xFF000000u | static_cast<uint32_t>(i), false)});
    }
    // Each model sits in an image of its own and names TEX0 by hash, so its layer can be filled
    // only from the textures installed beside it.
    for (int32_t i = 0; i < 3; ++i) {
        MaterialDesc m;
        m.key = qvRenderHashName(("MODEL" + std::to_string(i)).c_str());
        m.family = kPlain;
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashName("TEX0");
        m.layers.push_back({slot});
        const std::vector<uint8_t> image = MaterialBuildImage({m}, nullptr);
        desc.models.emplace_back(image.begin(), image.end());
    }
    ByteBuffer bank;
    std::string error;
    ASSERT_TRUE(BuildCommonCarBank(desc, bank, &error)) << error;
    Write(DataRoot() + "Vehicules/common_Car.bnk", bank);
    ASSERT_TRUE(common.Init(nullptr));
    EXPECT_EQ(common.textureCount, kCarCommonTextureMax);
    EXPECT_NE(common.FindTexture(qvRenderHashName("TEX0")), nullptr);
    EXPECT_NE(common.FindTexture(qvRenderHashName("TEX127")), nullptr);
    EXPECT_EQ(common.FindTexture(qvRenderHashName("TEX128")), nullptr);
    EXPECT_EQ(common.modelCount, kCarCommonModelMax);
    const qvRenderModel first = qvRenderModel::Find(common.models[0], qvRenderHashName("MODEL0"));
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(first.GetMeshLayer(0, 0), common.FindTexture(qvRenderHashName("TEX0"))->bitmap)
        << "the models are linked with the bank's textures";
    // The last model written must not have taken the place of the second.
    EXPECT_FALSE(qvRenderModel::Find(common.models[1], qvRenderHashName("MODEL2")).Valid());

    // Another bank's material finds the common textures through LinkTextures.
    MaterialDesc m;
    m.key = qvRenderHashName("OUTSIDE");
    MaterialSlotDesc slot;
    // The image holds the hash alone, not the texture, so the layer's bitmap has to come from the
    // common bank.
    slot.texture = qvRenderHashName("TEX5");
    m.layers.push_back({slot});
    const std::vector<uint8_t> image = MaterialBuildImage({m}, nullptr);
    ResImageBuffer buffer(image);
    qvRenderMaterialBank outside;
    ASSERT_TRUE(qvRenderResource::Load2DM(outside, buffer.Image(), buffer.Size()));
    common.LinkTextures(&outside);
    EXPECT_EQ(qvRenderModel::Find(outside, m.key).GetMeshLayer(0, 0), common.FindTexture(slot.texture)->bitmap);
    // Its layer points at a bitmap of the common bank, so it is unloaded before that bank ends.
    outside.Unload();

    // After Term a lookup must give null, not a pointer to a released texture.
    common.Term();
    EXPECT_EQ(common.textureCount, 0);
    EXPECT_EQ(common.FindTexture(qvRenderHashName("TEX0")), nullptr);
}

}  // namespace
