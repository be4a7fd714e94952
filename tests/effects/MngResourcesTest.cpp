// The shared render resources: the dependants lists, the targets' formats, the shadow maps and the
// reflection targets on the recording null device (sizes, formats, the rebuild after an HDR change and
// its dependants), the separate target of a texture whose format differs, the game font bank
// (descriptors read and refused, the default font, SelectFont, the page materials' bytes) and the
// service's order of members.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../render/RenderServiceFixture.h"
#include "bankwriter/BankWriter.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "effects/MngResources.h"
#include "effects/TexturePageResource.h"
#include "frame/HudMinimapView.h"
#include "frame/TerrainTileModels.h"
#include "frame/EnvMap.h"
#include "frame/GraphicsOptions.h"
#include "gfx/GfxDeviceNull.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderTexAnim.h"
#include "qvRender/qvRenderer.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "world/GSWeather.h"

namespace {

// ---- dependants lists ----

class RecordingListener : public CRenderSettingsListener {
public:
    // The listener keeps only the pointer to the log, so the vector has to outlive it. Several
    // listeners share one vector, which puts their calls into a single sequence and lets a test
    // check the order between them.
    RecordingListener(std::vector<int32_t>* calls, int32_t id, bool answer) : calls(calls), id(id), answer(answer) {}
    bool OnRenderSettingsChanged(int32_t context) override {
        // One number holds both the listener and the context: listener 7 run with context 1 logs
        // 701, and listener 3 with context 2 logs 302. The two stay separable as long as contexts
        // are below 100.
        calls->push_back(id * 100 + context);
        return answer;
    }
    std::vector<int32_t>* calls;
    int32_t id;
    bool answer;
};

// Three listeners go through one list, with the middle one answering false. The first run shows
// order and early stop, the second shows what is left once the refusing node is gone, and the last
// one runs the list empty.
TEST(ResourceListenerList, RunsTheNodesInOrderWithItsContextUntilOneAnswersFalse) {
    std::vector<int32_t> calls;
    RecordingListener a(&calls, 1, true);
    RecordingListener b(&calls, 2, false);
    RecordingListener c(&calls, 3, true);
    // The context belongs to the list and not to the call of Run, so each entry logged below ends
    // in 02.
    CResourceListenerList list(2);
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    // A second node for this listener would not show in the first run, which stops at b. It would
    // show in the run after b is removed, as another 102 behind the 302.
    list.Add(&a);  // listed once
    EXPECT_FALSE(list.Run());
    EXPECT_EQ(calls, (std::vector<int32_t>{102, 202})) << "the walk stops at the node answering false";
    calls.clear();
    list.Remove(&b);
    list.Remove(&b);  // not listed: nothing
    EXPECT_TRUE(list.Run());
    EXPECT_EQ(calls, (std::vector<int32_t>{102, 302}));
    EXPECT_FALSE(list.Contains(&b));
    list.Remove(&a);
    list.Remove(&c);
    calls.clear();
    EXPECT_TRUE(list.Run()) << "an empty list answers true";
    EXPECT_TRUE(calls.empty());
}

// HDR mode 1 alone selects target format 19, while modes 0 and 2 both give 2. The second half maps
// formats reported by the device to texture formats: 56 becomes 19, 57 becomes 9, and the other
// numbers tried come back unchanged.
TEST(ResourceFormats, TargetFormatFollowsTheHdrModeAndReportedFormatsMap) {
    EXPECT_EQ(ResourceTargetFormat(1), 19);
    EXPECT_EQ(ResourceTargetFormat(0), 2);
    EXPECT_EQ(ResourceTargetFormat(2), 2);
    const struct {
        int32_t reported;
        int32_t texture;
    } cases[] = {{56, 19}, {57, 9}, {2, 2}, {19, 19}, {20, 20}, {58, 58}};
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceTextureFormatOf(c.reported), c.texture) << c.reported;
    }
}

// ---- targets on the null device ----

class ResourceTargetsTest : public RenderServiceFixture {
protected:
    // The render service is global, so the two modes are saved once it has started and put back in
    // TearDown. The derived fixture calls this first, because its own setup builds on a running
    // service.
    void SetUp() override {
        RenderServiceFixture::SetUp();
        ASSERT_TRUE(render->Init(nullptr));
        started = true;
        GSRender& service = GetRenderService();
        savedModes[0] = service.renderingMode;
        savedModes[1] = service.previousRenderingMode;
    }
    // The modes are written back before the base fixture takes the service down. Without this, a
    // mode set by one test would decide the target format, 19 or 2, in a later test of the same
    // process.
    void TearDown() override {
        GSRender& service = GetRenderService();
        service.renderingMode = savedModes[0];
        service.previousRenderingMode = savedModes[1];
        RenderServiceFixture::TearDown();
    }
    // This writes the service's fields directly and calls no hook. A test that wants a resource to
    // react has to run the video mode hooks itself afterwards; a resource loaded afterwards takes
    // its format from the first argument.
    static void SetHdrModes(int32_t now, int32_t before) {
        GetRenderService().renderingMode = now;
        GetRenderService().previousRenderingMode = before;
    }
    // Checks one square target together with its texture. The name does two jobs: it is the
    // failure text, and its hash must equal the bitmap's key, so callers have to pass the exact
    // resource name. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void ExpectTarget(const CRenderTargetTexture& t, uint32_t size, int32_t format, const char* what) {
        ASSERT_NE(t.target, nullptr) << what;
        ASSERT_NE(t.bitmap, nullptr) << what;
        EXPECT_EQ(qvRenderBitmap::Width(t.bitmap), size) << what;
        EXPECT_EQ(qvRenderBitmap::Height(t.bitmap), size) << what;
        EXPECT_EQ(t.TextureFormat(), format) << what;
        EXPECT_EQ(qvRenderTarget::GetWidth(t.target), size) << what;
        // The link is compared by address, so the target refers to this very texture object.
        // Moving or copying the object would break the link.
        EXPECT_EQ(qvRenderTarget::GetTexture(t.target), &t) << what << ": the target draws into the texture";
        EXPECT_EQ(qvRenderBitmap::Key(t.bitmap), qvRenderHashName(what)) << what << " is named";
    }

    // Zeroed because the test framework runs TearDown even when SetUp stops at its ASSERT, and
    // TearDown then writes these values back without anything having been saved.
    int32_t savedModes[2] = {};
};

// Both maps are 900 by 900 but differ in format, 3 for the world and 20 for the cockpit. After
// Unload neither the targets nor the world texture's bitmap may remain.
TEST_F(ResourceTargetsTest, ShadowMapsAreTheirSizesAndFormats) {
    CShadowMapResource shadows;
    ASSERT_TRUE(shadows.Load());
    ExpectTarget(shadows.World(), 900, 3, "SHADOW");
    ExpectTarget(shadows.Cockpit(), 900, 20, "COCKPIT SHADOW");
    EXPECT_FALSE(shadows.World().separateTarget);
    shadows.Unload();
    EXPECT_EQ(shadows.WorldTarget(), nullptr);
    EXPECT_EQ(shadows.CockpitTarget(), nullptr);
    EXPECT_EQ(shadows.World().bitmap, nullptr) << "the texture goes with its target";
}

TEST_F(ResourceTargetsTest, ATextureOfAnotherFormatGetsATargetOfItsOwn) {
    CRenderTargetTexture same;
    // The third argument is the texture's format and the fourth the target's. Here both are 2, so
    // texture and target share one format and no separate target is needed.
    ASSERT_TRUE(same.Create(64, 64, 2, 2, "SAME"));
    EXPECT_FALSE(same.separateTarget);
    CRenderTargetTexture other;
    // With a texture of format 2 and a target of format 19 the two can't be one surface. The
    // checks below read 19 from the target and still 2 from the texture.
    ASSERT_TRUE(other.Create(64, 64, 2, 19, "OTHER"));
    EXPECT_TRUE(other.separateTarget);
    EXPECT_EQ(qvRenderTarget::GetFormat(other.target), 19) << "the separate target has the asked format";
    EXPECT_EQ(qvRenderTarget::GetTexture(other.target), &other) << "and draws into the texture";
    EXPECT_EQ(other.TextureFormat(), 2);
    // Destroy has to release the extra target's image buffer as well as the texture, so both are
    // checked.
    other.Destroy();
    EXPECT_FALSE(other.Made());
    EXPECT_EQ(other.imageBuffer, nullptr);
}

// Stands in for something that uses the environment map. It logs the event codes and answers true,
// so that a test can count how often the map reported a rebuild.
class RecordingSink : public CEventSink {
public:
    bool OnEvent(int32_t code) override {
        codes.push_back(code);
        return true;
    }
    std::vector<int32_t> codes;
};

// The cube maps go through four changes of state here: the same mode, HDR off, HDR on again
// without an environment map, and a change while unloaded. The call log and the sink's codes are
// never cleared, so their lengths show that nobody was told twice.
TEST_F(ResourceTargetsTest, CubeMapsRebuildInTheOtherFormatOnceTheHdrModeChanges) {
    std::vector<int32_t> calls;
    RecordingListener dependant(&calls, 7, true);
    EnvMap envMap;
    RecordingSink reflecting;
    // The sink is attached from the start, but the map is not yet the global one. The first hook
    // call below therefore can't reach it, whatever the cube maps do.
    envMap.AddSink(&reflecting);
    CCubeMapResource cubes;
    cubes.dependants.Add(&dependant);
    SetHdrModes(1, 1);
    ASSERT_TRUE(cubes.Load());
    // The caller sets this flag after Load and clears it after Unload at the end of the test. The
    // rebuild on a mode change is only expected while it is set.
    cubes.loaded = true;
    ExpectTarget(cubes.Target(kCubeMapMain), 512, 19, "CUBEMAP");
    ExpectTarget(cubes.Target(kCubeMapReduced), 8, 19, "CUBEMAPB");
    ExpectTarget(cubes.Target(kCubeMapEnv), 512, 19, "ENV");

    // The pointer is kept to tell "nothing done" from "rebuilt with the same result": sizes and
    // formats would look equal after a needless rebuild.
    const qvRenderTarget* before = cubes.Target(kCubeMapMain).target;
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks)) << "an unchanged HDR mode does nothing";
    EXPECT_EQ(cubes.Target(kCubeMapMain).target, before);
    EXPECT_TRUE(calls.empty());

    SetEnvMapManager(&envMap);
    // The mode now is 0 and the one before was 1, so the wanted format moves from 19 to 2. The
    // hook compares the two fields, and a difference triggers the rebuild of the three maps at
    // their old sizes of 512, 8 and 512.
    SetHdrModes(0, 1);
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks)) << "the cube maps listen to video modes";
    EXPECT_TRUE(cubes.loaded);
    ExpectTarget(cubes.Target(kCubeMapMain), 512, 2, "CUBEMAP");
    ExpectTarget(cubes.Target(kCubeMapReduced), 8, 2, "CUBEMAPB");
    ExpectTarget(cubes.Target(kCubeMapEnv), 512, 2, "ENV");
    // The global pointer is cleared before the next mode change, which has to work without an
    // environment map. It must also not outlive the local map it points to.
    SetEnvMapManager(nullptr);
    EXPECT_EQ(calls, (std::vector<int32_t>{701})) << "the dependants run once with context 1";
    EXPECT_EQ(reflecting.codes, (std::vector<int32_t>{kEnvMapRebuilt})) << "the environment map's sinks are told once";
    cubes.dependants.Remove(&dependant);
    // This goes the other way, from 2 back to 19, with no dependant listed and no global
    // environment map. The sink still holds its single code, since it is reachable only through
    // that map.
    SetHdrModes(1, 0);
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks)) << "without an environment map";
    EXPECT_EQ(reflecting.codes.size(), 1u);
    ExpectTarget(cubes.Target(kCubeMapMain), 512, 19, "CUBEMAP");

    // Unloaded cube maps stay without targets through a change of mode and tell nobody.
    cubes.Unload();
    cubes.loaded = false;
    // The listener is put back in the list so that its silence means something: with an empty list
    // the log would stay at one entry in any case.
    cubes.dependants.Add(&dependant);
    SetHdrModes(0, 1);
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks));
    EXPECT_FALSE(cubes.loaded);
    EXPECT_EQ(cubes.Target(kCubeMapMain).target, nullptr);
    EXPECT_EQ(calls, (std::vector<int32_t>{701})) << "no dependant runs for unloaded cube maps";
    cubes.dependants.Remove(&dependant);
}

// ---- the game font bank ----

constexpr char kPage[] = "FONTPC";
// Each page name is used three times: as the texture's file name in the bank, as the hash that
// keys texture and material, and as the page text inside a descriptor. The font code finds a
// font's material through that shared hash.
constexpr char kBigPage[] = "FONTBIG";

// Writes a font descriptor as a name, a page, a glyph count and then the glyph records. The count
// and the number of records are separate arguments, so a test can claim four glyphs and supply
// three.
std::vector<uint8_t> Descriptor(const char* form, const char* name, const char* page, int32_t count,
                                int32_t glyphsWritten) {
    qvStore store;
    store.begin_write_name(form);
    store.push_string(name);
    store.push_string(page);
    store.push_int(count);
    for (int32_t i = 0; i < glyphsWritten; ++i) {
        // The glyph of index 1 becomes 66, 8, 0, 8, 16, 0, 0, 9. The reader test gets code 66, x
        // 8, height 16 and advance 9 back from it.
        const int32_t values[] = {65 + i, 8 * i, 0, 8, 16, 0, 0, 9};
        for (int32_t v : values) {
            store.push_int(v);
        }
    }
    // The bytes are copied out because the store is local and its buffer does not survive the
    // return.
    return std::vector<uint8_t>(store.data, store.data + store.size);
}

struct FontEntry {
    std::string file;
    std::vector<uint8_t> bytes;
};

// Builds a font bank in memory: one model with a material for each page, the two page textures,
// then the given descriptors in their order. Both pages are always in the bank, even if no
// descriptor uses them. The order of the descriptors decides the order of the fonts.
ByteBuffer FontBank(const std::vector<FontEntry>& descriptors) {
    std::string error;
    BankWriter writer;
    std::vector<MaterialDesc> materials;
    for (const char* page : {kPage, kBigPage}) {
        MaterialDesc m;
        m.key = qvRenderHashName(page);
        m.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        // The material and the texture it draws share one key, so the slot is simply the
        // material's key again.
        slot.texture = m.key;
        m.layers = {{slot}};
        materials.push_back(m);
    }
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
    // The framework's ASSERT macros only work in functions returning void, so the bank builders
    // use EXPECT. A failed build is reported, and the builder still returns what it has.
    EXPECT_FALSE(model.empty()) << error;
    writer.Add("FONTS\\model.2dm", model.data(), model.size(), kFontBankKind, kFontModelType);
    for (const char* page : {kPage, kBigPage}) {
        // The pixel vector has to match the size given beside it: 64 by 32 needs 2048 values.
        const std::vector<uint8_t> texture = TextureBuildImage(
            {TexturePixels{64, 32, std::vector<uint32_t>(64 * 32, 0x80FFFFFFu)}}, TextureImageDesc{qvRenderHashName(page), 1},
            &error);
        EXPECT_FALSE(texture.empty()) << error;
        writer.Add(std::string("FONTS\\") + page, texture.data(), texture.size(), kFontBankKind, kFontTextureType);
    }
    for (const FontEntry& d : descriptors) {
        writer.Add(d.file, d.bytes.data(), d.bytes.size(), kFontDescriptorKind, kFontDescriptorType);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// The big font comes first on purpose of the index: the default font then sits at index 1 when its
// file is present, so it can't be mistaken for the first one. Without the file the second font
// keeps its inner name "MRV_PC" and only its file is called "other.fnt", which shows that the file
// name picks the default.
std::vector<FontEntry> TwoFonts(bool withDefaultFile) {
    return {{"FONTS\\mrv_big.fnt", Descriptor(kFontDescriptorForm, "MRV_BIG", kBigPage, 2, 2)},
            {withDefaultFile ? "FONTS\\MRV_PC.FNT" : "FONTS\\other.fnt",
             Descriptor(kFontDescriptorForm, "MRV_PC", kPage, 3, 3)}};
}

// First a whole descriptor is read and checked, then one with an overlong name, then seven damaged
// ones. The reader takes a size along with the bytes, and any field or record that would reach
// past that size makes it answer false.
TEST(FontDescriptor, ReadsItsFormAndRefusesWhatRunsPastIt) {
    const std::vector<uint8_t> whole = Descriptor(kFontDescriptorForm, "MRV_PC", kPage, 3, 3);
    CFontDescriptor d;
    ASSERT_TRUE(ReadFontDescriptor(whole.data(), static_cast<uint32_t>(whole.size()), &d));
    EXPECT_STREQ(d.name, "MRV_PC");
    EXPECT_STREQ(d.texture, kPage);
    ASSERT_EQ(d.glyphs.size(), 3u);
    EXPECT_EQ(d.glyphs[1].code, 66);
    EXPECT_FLOAT_EQ(d.glyphs[1].x, 8.0f);
    EXPECT_FLOAT_EQ(d.glyphs[1].height, 16.0f);
    EXPECT_FLOAT_EQ(d.glyphs[1].advance, 9.0f);

    const std::string longName(100, 'N');
    const std::vector<uint8_t> named = Descriptor(kFontDescriptorForm, longName.c_str(), kPage, 1, 1);
    ASSERT_TRUE(ReadFontDescriptor(named.data(), static_cast<uint32_t>(named.size()), &d));
    // Comparing through a string also checks the end: the stored name must be terminated right
    // after its 64 characters, or the comparison would run on into the next field.
    EXPECT_EQ(std::string(d.name), longName.substr(0, kFontNameSize)) << "a name keeps 64 characters";

    // The rows cover a wrong form, counts that don't fit the bytes, and buffers cut inside a
    // record, a text or the header. The huge count matters because multiplying 0x7FFFFFFF by a
    // record's size does not fit 32 bits, so a size check done that way could wrap and pass.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"another form", Descriptor("IFontDesc1.0", "MRV_PC", kPage, 3, 3)},
        {"a glyph count past the records", Descriptor(kFontDescriptorForm, "MRV_PC", kPage, 4, 3)},
        {"a huge glyph count", Descriptor(kFontDescriptorForm, "MRV_PC", kPage, 0x7FFFFFFF, 1)},
        {"a negative glyph count", Descriptor(kFontDescriptorForm, "MRV_PC", kPage, -1, 0)},
        {"a cut glyph record", std::vector<uint8_t>(whole.begin(), whole.end() - 3)},
        {"a cut text", std::vector<uint8_t>(whole.begin(), whole.begin() + 6)},
        {"only an id", std::vector<uint8_t>(whole.begin(), whole.begin() + 2)},
    };
    for (const auto& c : refused) {
        std::vector<uint8_t> bytes = c.bytes;  // the reader never reads past these bytes (ASan)
        CFontDescriptor out;
        EXPECT_FALSE(ReadFontDescriptor(bytes.data(), static_cast<uint32_t>(bytes.size()), &out)) << c.what;
        // A refusal leaves no glyphs behind, even when the failure comes after some records could
        // have been read, as with three whole records of a claimed four.
        EXPECT_TRUE(out.glyphs.empty()) << c.what;
    }
}

// Covers choosing a font by name, the fallback to the default, the link from a font to its page
// material, and the state after Unload.
TEST(FontResource, SelectFontIsCaseBlindAndFallsBackToTheDefault) {
    ByteBuffer image = FontBank(TwoFonts(true));
    CFontResource fonts;
    ASSERT_TRUE(fonts.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_EQ(fonts.Count(), 2);
    ASSERT_NE(fonts.Default(), nullptr);
    EXPECT_STREQ(fonts.Default()->name, "MRV_PC") << "the font of \"mrv_pc.fnt\" is the default, in any case";
    EXPECT_EQ(fonts.Current(), fonts.Default());
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"MRV_BIG", "MRV_BIG"}, {"mrv_big", "MRV_BIG"}, {"Mrv_Pc", "MRV_PC"},
                 {"unknown", "MRV_PC"},  {nullptr, "MRV_PC"},    {"", "MRV_PC"}};
    for (const auto& c : cases) {
        // The big font is selected before each case, so a fallback shows as a change to "MRV_PC".
        // Without this step an ignored name could pass just by leaving the default from the case
        // before.
        fonts.SelectFont("MRV_BIG");
        fonts.SelectFont(c.name);
        ASSERT_NE(fonts.Current(), nullptr);
        EXPECT_STREQ(fonts.Current()->name, c.expected) << (c.name ? c.name : "null");
    }
    fonts.SelectFont("MRV_BIG");
    const CFontRecord& big = *fonts.Current();
    EXPECT_EQ(big.glyphCount, 2);
    ASSERT_NE(big.material, nullptr) << "the descriptor's page names a material of the font model";
    // The record holds the address of the material inside the loaded model, found by the hash of
    // the page name. The record has no copy, so the pointer is good only while the model is
    // loaded.
    EXPECT_EQ(big.material, qvRenderModel::Find(fonts.Model(), qvRenderHashName(kBigPage)).body);
    // Two glyphs were written, with codes 65 and 66, so 67 is the first code that must not be
    // found.
    EXPECT_NE(big.Find(66), nullptr);
    EXPECT_EQ(big.Find(67), nullptr);
    fonts.Unload();
    EXPECT_EQ(fonts.Count(), 0);
    EXPECT_EQ(fonts.Current(), nullptr);
    // With no records there is no default to fall back to, so the current font has to stay null.
    fonts.SelectFont("MRV_BIG");  // no fonts: nothing
    EXPECT_EQ(fonts.Current(), nullptr);
}

TEST(FontResource, WithoutTheDefaultFileTheFirstFontIsTheDefaultAndOtherFormsFillNoRecord) {
    std::vector<FontEntry> entries = TwoFonts(false);
    // The descriptor of the other form is put in front. If it left an empty record behind, the
    // count would be 3 and font 0 would not be "MRV_BIG".
    entries.insert(entries.begin(), {"FONTS\\old.fnt", Descriptor("IFontDesc1.0", "OLD", kPage, 1, 1)});
    ByteBuffer image = FontBank(entries);
    CFontResource fonts;
    ASSERT_TRUE(fonts.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_EQ(fonts.Count(), 2) << "a descriptor of another form fills no record";
    EXPECT_STREQ(fonts.Font(0).name, "MRV_BIG");
    EXPECT_EQ(fonts.Default(), &fonts.Font(0));
    // The skipped font can't be selected by its name either. The name counts as unknown and the
    // default is taken.
    fonts.SelectFont("OLD");
    EXPECT_EQ(fonts.Current(), fonts.Default());
}

// Bytes that are no bank still give a successful load with zero fonts. The font member therefore
// never stops the service, and its users have to cope with a null current font.
TEST(FontResource, AMissingOrBrokenBankLeavesNoFontsAndStillLoads) {
    ByteBuffer junk(64, 0xAB);
    CFontResource fonts;
    EXPECT_TRUE(fonts.LoadImage(junk.data(), static_cast<uint32_t>(junk.size())));
    EXPECT_EQ(fonts.Count(), 0);
    EXPECT_EQ(fonts.Default(), nullptr);
    fonts.SelectFont(nullptr);
    EXPECT_EQ(fonts.Current(), nullptr);
}

// Checks the bytes that the font resource leaves in each page material: a 16-bit value of 42 at
// the start, then 1, 2 and 0 at offsets 16, 17 and 21. The logo page's materials are held to the
// same four values further down.
TEST(FontResource, ThePageMaterialsDrawWithTheScreenOverlays) {
    ByteBuffer image = FontBank(TwoFonts(true));
    CFontResource fonts;
    ASSERT_TRUE(fonts.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_EQ(fonts.PageCount(), 2);
    for (const char* page : {kPage, kBigPage}) {
        const uint8_t* body = qvRenderModel::Find(fonts.Model(), qvRenderHashName(page)).body;
        ASSERT_NE(body, nullptr) << page;
        EXPECT_EQ(qvSysReadLE16(body + 0), 42) << page;
        EXPECT_EQ(body[16], 1) << page;
        EXPECT_EQ(body[17], 2) << page;
        EXPECT_EQ(body[21], 0) << page;
    }
}

// ---- the texture pages ----

ByteBuffer PageBank(const std::vector<const char*>& names, bool withModel) {
    std::string error;
    BankWriter writer;
    std::vector<MaterialDesc> materials;
    for (const char* name : names) {
        // Each name gives one material and one 4 by 4 texture under the same key. The textures go
        // into the bank at once, while the materials are collected for a single model.
        MaterialDesc m;
        m.key = qvRenderHashName(name);
        m.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        slot.texture = m.key;
        m.layers = {{slot}};
        materials.push_back(m);
        const std::vector<uint8_t> texture = TextureBuildImage(
            {TexturePixels{4, 4, std::vector<uint32_t>(16, 0xFF2040FFu)}}, TextureImageDesc{m.key, 1}, &error);
        writer.Add(name, texture.data(), texture.size(), kPageBankKind, kPageTextureType);
    }
    // The model is optional so that a bank can hold textures alone, which has to load but offer no
    // material.
    if (withModel) {
        const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
        EXPECT_FALSE(model.empty()) << error;
        writer.Add("page.2dm", model.data(), model.size(), kPageBankKind, kPageModelType);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

TEST(TexturePageResource, FindMaterialLooksNamesUpOnlyOnALoadedPage) {
    // Three names are used so that the lookups can hit the first, the last and the middle entry.
    // The table asks for them out of order, and adds a name that is absent and a null.
    ByteBuffer image = PageBank({"BRAND_A", "BRAND_B", "BRAND_C"}, true);
    CLogoPageResource logos;
    ASSERT_TRUE(logos.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(logos.TextureCount(), 3);
    EXPECT_EQ(logos.LoadedCount(), 3);
    EXPECT_EQ(logos.FindMaterial("BRAND_B"), nullptr) << "a page not loaded answers null";
    // LoadImage leaves this flag to its caller. Until it is set, FindMaterial answers null even
    // though the three textures and their materials are already there.
    logos.loaded = true;
    const struct {
        const char* name;
        bool found;
    } cases[] = {{"BRAND_A", true}, {"BRAND_C", true}, {"BRAND_B", true}, {"BRAND_D", false}, {nullptr, false}};
    for (const auto& c : cases) {
        uint8_t* material = logos.FindMaterial(c.name);
        EXPECT_EQ(material != nullptr, c.found) << (c.name ? c.name : "null");
        if (material) {  // drawn with the screen overlays
            EXPECT_EQ(qvSysReadLE16(material), 42) << c.name;
            EXPECT_EQ(material[16], 1) << c.name;
            EXPECT_EQ(material[17], 2) << c.name;
            EXPECT_EQ(material[21], 0) << c.name;
        }
    }
    logos.Unload();
    // The test does not clear the flag before asking, so the null has to come from the materials
    // being gone or from Unload itself resetting the page.
    EXPECT_EQ(logos.FindMaterial("BRAND_A"), nullptr);
}

// The same junk bytes go to both kinds of page. The logo page accepts them and stays empty, and
// the flag page refuses. In the service this means a broken flag bank stops Init, while the logo
// page can't.
TEST(TexturePageResource, AMissingBankFailsOnlyTheFlagPage) {
    ByteBuffer junk(64, 0xCD);
    CLogoPageResource logos;
    CFlagPageResource flags;
    EXPECT_TRUE(logos.LoadImage(junk.data(), static_cast<uint32_t>(junk.size()))) << "the logo page never fails";
    EXPECT_FALSE(flags.LoadImage(junk.data(), static_cast<uint32_t>(junk.size())));
    // The flag is set although nothing was loaded, so the lookup runs against an empty page
    // instead of being turned away early.
    logos.loaded = true;
    EXPECT_EQ(logos.FindMaterial("BRAND_A"), nullptr);
    // The bank is whole but has a texture and no model. That is no failure even for the strict
    // page: one texture is loaded and the lookup finds no material.
    ByteBuffer bare = PageBank({"FLAG_A"}, false);
    EXPECT_TRUE(flags.LoadImage(bare.data(), static_cast<uint32_t>(bare.size()))) << "a page without its model loads";
    flags.loaded = true;
    EXPECT_EQ(flags.FindMaterial("FLAG_A"), nullptr) << "and finds no material";
    EXPECT_EQ(flags.LoadedCount(), 1);
    flags.Unload();  // before the bank's bytes go
}

// ---- the tile model pool ----

TEST(TileModelPool, HandsOutElevenCopiesLowestFirst) {
    // Before Load the pool hands out nothing. Afterwards it gives copies in rising order, marks
    // each in a bit mask and answers null when none is free, so a caller has to check the result.
    CTileModelPool pool;
    EXPECT_EQ(pool.Acquire(), nullptr) << "not loaded";
    ASSERT_TRUE(pool.Load());
    pool.loaded = true;
    // Load publishes the pool through a global pointer and Unload sets it back to null. The
    // terrain code reaches the pool only through that pointer, so a pool must be unloaded before
    // it goes away.
    EXPECT_EQ(g_terrainTileModels, &pool) << "the terrain tiles take their copies from the loaded pool";
    qvRenderModel* copies[kTileModelCopies] = {};
    for (int32_t i = 0; i < kTileModelCopies; ++i) {
        copies[i] = pool.Acquire();
        ASSERT_NE(copies[i], nullptr) << i;
        ASSERT_TRUE(copies[i]->Valid()) << i;
        EXPECT_EQ(qvRenderObject::GetMeshCount(copies[i]->GetObject(0)), 5) << i;
        // Each new copy is compared with those before it, 55 pairs for eleven copies. Two copies
        // sharing a body would let a change to one tile's model show in another.
        for (int32_t j = 0; j < i; ++j) {
            EXPECT_NE(copies[i]->body, copies[j]->body) << "copies " << i << " and " << j << " share memory";
        }
    }
    EXPECT_EQ(pool.Acquire(), nullptr) << "the twelfth without a release";
    // One bit stands for each copy in use, so eleven copies fill bits 0 to 10, which is 0x7FF.
    EXPECT_EQ(pool.InUseMask(), 0x7FFu);
    qvRenderModel stranger;
    // Release looks for the pointer among its own copies. A foreign model or a null changes no
    // bit, which the unchanged mask confirms.
    pool.Release(&stranger);  // not a copy: ignored
    pool.Release(nullptr);
    EXPECT_EQ(pool.InUseMask(), 0x7FFu);
    // Copy 7 is released before copy 3, yet 3 comes back first. The pool looks for the lowest free
    // bit and does not hand copies out in the order of their release.
    pool.Release(copies[7]);
    pool.Release(copies[3]);
    EXPECT_EQ(pool.Acquire(), copies[3]) << "the lowest free copy";
    EXPECT_EQ(pool.Acquire(), copies[7]);
    pool.Unload();
    pool.loaded = false;
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(g_terrainTileModels, nullptr);
}

// ---- the effect banks: skid marks, sun, grass sheets ----

std::vector<uint8_t> SmallTexture(const char* name) {
    // Makes a 4 by 4 texture image whose key is the hash of the given name. Tests can therefore
    // tell which picture ended up in which place by comparing keys, since the pixels are the same
    // in all of them.
    std::string error;
    const std::vector<uint8_t> image = TextureBuildImage({TexturePixels{4, 4, std::vector<uint32_t>(16, 0xC0402010u)}},
                                                         TextureImageDesc{qvRenderHashName(name), 1}, &error);
    EXPECT_FALSE(image.empty()) << error;
    return image;
}

// A material of this family gets its block rewritten when the skid mark bank loads. With the
// default family the block stays as it was, and the two tests below rely on that difference.
constexpr hashcode kSkidFamily = 0xD3D2B1CFCF77C0C0ull;

// A skid bank: its textures (kind 2), then its model when a family is given (0: none).
ByteBuffer SkidBank(const std::vector<const char*>& textures, hashcode family) {
    std::string error;
    BankWriter writer;
    for (const char* name : textures) {
        const std::vector<uint8_t> image = SmallTexture(name);
        writer.Add(name, image.data(), image.size(), kSkidMarksBankKind, kSkidMarksTextureType);
    }
    // The family doubles as the switch for the model: with 0 the bank holds textures only.
    if (family) {
        MaterialDesc m;
        m.key = qvRenderHashName("SKIDMARK");
        m.family = family;
        m.options.fill(0xEE);  // the block's bytes 16 to 63, so that the clearing shows
        m.states = {3, 1, 7, 3, 7, 1, 7, 0};
        m.blend = {2, 1, 6};
        MaterialSlotDesc slot;
        // Element 0 of an empty vector may not be read, so without textures the slot names one
        // that the bank does not have.
        slot.texture = qvRenderHashName(textures.empty() ? "none" : textures[0]);
        m.layers = {{slot}};
        const std::vector<uint8_t> model = MaterialBuildImage({m}, &error);
        EXPECT_FALSE(model.empty()) << error;
        writer.Add("SKIDMARK.2dm", model.data(), model.size(), kSkidMarksBankKind, kSkidMarksModelType);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// Two textures are the most that are kept, and fewer are fine: none, one, two and three in the
// bank give 0, 1, 2 and 2. A missing model is no failure, but bytes that are no bank are.
TEST(SkidMarksResource, KeepsTwoTexturesOfAnyNumberAndLoadsWithoutAModel) {
    const struct {
        const char* what;
        std::vector<const char*> names;
        int32_t kept;
    } cases[] = {{"none", {}, 0}, {"one", {"TAR"}, 1}, {"two", {"TAR", "SOIL"}, 2}, {"three", {"TAR", "SOIL", "MUD"}, 2}};
    for (const auto& c : cases) {
        ByteBuffer image = SkidBank(c.names, 0);
        CSkidMarksResource skid;
        EXPECT_TRUE(skid.LoadImage(image.data(), static_cast<uint32_t>(image.size()))) << c.what;
        EXPECT_EQ(skid.Textures().Count(), c.kept) << c.what;
        EXPECT_FALSE(skid.HasModel()) << c.what;
        for (int32_t i = 0; i < c.kept; ++i) {
            ASSERT_NE(skid.Textures().At(i).bitmap, nullptr) << c.what;
            // Keeping the first two also means keeping their places: with "TAR", "SOIL" and "MUD"
            // in the bank, places 0 and 1 hold "TAR" and "SOIL".
            EXPECT_EQ(qvRenderBitmap::Key(skid.Textures().At(i).bitmap), qvRenderHashName(c.names[i])) << "bank order";
        }
        skid.Unload();
        EXPECT_EQ(skid.Textures().Count(), 0) << c.what;
    }
    ByteBuffer junk(64, 0x5A);
    CSkidMarksResource skid;
    EXPECT_FALSE(skid.LoadImage(junk.data(), static_cast<uint32_t>(junk.size()))) << "no bank, no skid marks";
}

// Loading a bank of the skid mark family changes two things in memory: bytes in the material
// itself and the block of its first layer. Both are compared with fixed values here.
TEST(SkidMarksResource, TheFirstMaterialIsSetUpForTheMarks) {
    ByteBuffer image = SkidBank({"TAR", "SOIL"}, kSkidFamily);
    CSkidMarksResource skid;
    ASSERT_TRUE(skid.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(skid.HasModel());
    const qvRenderModel material = qvRenderModel::Find(skid.Model(), qvRenderHashName("SKIDMARK"));
    ASSERT_TRUE(material.Valid());
    // Each pair is an offset into the material and the value expected there. The first two bytes
    // hold the shader class and are read as one 16-bit number.
    const uint8_t expectedMaterial[][2] = {{16, 1}, {17, 2}, {18, 0}, {19, 2}, {24, 5}, {25, 6}, {26, 1}};
    EXPECT_EQ(qvSysReadLE16(material.body), 40) << "the marks' shader class";
    for (const auto& b : expectedMaterial) {
        EXPECT_EQ(material.body[b[0]], b[1]) << "material byte " << int(b[0]);
    }
    const qvRenderObject block = material.GetObject(0);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.Family(), kSkidFamily) << "the key stays";
    for (uint32_t at = 16; at < 64; ++at) {
        // The block was written with 0xEE in bytes 16 to 63. After the load, bytes 20 and 36 are
        // 2, byte 38 is 1 and the other 45 are 0, so a byte that was forgotten would show as 0xEE.
        const uint8_t expected = at == 20 || at == 36 ? 2 : at == 38 ? 1 : 0;
        EXPECT_EQ(block.body[at], expected) << "block byte " << at;
    }
}

TEST(SkidMarksResource, AnotherFamilyKeepsItsBlockAndTheMaterialIsStillSetUp) {
    // Only the family differs from the test before. The material must come out set up as before,
    // while its block keeps all 48 bytes of 0xEE.
    ByteBuffer image = SkidBank({"TAR", "SOIL"}, kRenderFamilyDefault);
    CSkidMarksResource skid;
    ASSERT_TRUE(skid.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    const qvRenderModel material = qvRenderModel::Find(skid.Model(), qvRenderHashName("SKIDMARK"));
    ASSERT_TRUE(material.Valid());
    EXPECT_EQ(qvSysReadLE16(material.body), 40);
    EXPECT_EQ(material.body[25], 6);
    const qvRenderObject block = material.GetObject(0);
    ASSERT_TRUE(block.Valid());
    for (uint32_t at = 16; at < 64; ++at) {
        EXPECT_EQ(block.body[at], 0xEE) << "block byte " << at << " of another family";
    }
    CSkidMarksResource::PrepareMaterial(qvRenderModel{});  // no material: nothing written
}

// A bank of `count` sun textures (kind 15).
ByteBuffer SunBank(int32_t count) {
    std::string error;
    BankWriter writer;
    // The names run from "SUN0" upwards, which gives each texture its own key.
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = "SUN" + std::to_string(i);
        const std::vector<uint8_t> image = SmallTexture(name.c_str());
        writer.Add(name, image.data(), image.size(), kSunBankKind, kSunTextureType);
    }
    const std::vector<uint8_t> other = SmallTexture("OTHER");
    // This entry has the right type but kind 1, so it must not be counted. The case with no sun
    // textures shows it best: the bank is not empty and the result is still 0.
    writer.Add("OTHER", other.data(), other.size(), 1, kSunTextureType);  // not a sun entry
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// Sixteen textures are the limit and a seventeenth is dropped without an error. An existing bank
// with no sun texture loads with a count of 0, and only bytes that are no bank make the load fail.
TEST(SunResource, LoadsItsTexturesUpToSixteenAndFailsWithoutItsBank) {
    const struct {
        int32_t inBank;
        int32_t kept;
    } cases[] = {{0, 0}, {2, 2}, {16, 16}, {17, 16}};
    for (const auto& c : cases) {
        ByteBuffer image = SunBank(c.inBank);
        CSunResource sun;
        EXPECT_TRUE(sun.LoadImage(image.data(), static_cast<uint32_t>(image.size()))) << c.inBank;
        EXPECT_EQ(sun.Textures().Count(), c.kept) << c.inBank;
        sun.Unload();
    }
    ByteBuffer junk(64, 0x11);
    CSunResource sun;
    EXPECT_FALSE(sun.LoadImage(junk.data(), static_cast<uint32_t>(junk.size())));
}

// ---- the GPS map's globe ----

// A globe bank: `pictures` textures, then (as asked) the model of the globe's and the root's materials,
// the globe's geometry and the object bank whose hierarchy "Isles" holds the root and, unless left out,
// the node "Earth".
struct EarthBankParts {
    // The test tables fill this struct by position, as pictures, model, geometry, objects and
    // node. A new or moved member would silently change what those rows mean. An empty initialiser
    // gives a complete bank with one picture.
    int32_t pictures = 1;
    bool model = true;
    bool geometry = true;
    bool objects = true;
    bool earthNode = true;
};

// Builds the bank from parts that can be left out one by one, so each test can break a single
// link. The parts refer to each other by key: the hierarchy names templates, a template names its
// materials and object, and a material names its picture.
ByteBuffer EarthBank(const EarthBankParts& parts) {
    std::string error;
    BankWriter writer;
    for (int32_t i = 0; i < parts.pictures; ++i) {
        const std::string name = "MAP" + std::to_string(i);
        const std::vector<uint8_t> image = SmallTexture(name.c_str());
        writer.Add(name, image.data(), image.size(), kEarthBankKind, kEarthTextureType);
    }
    // The globe's key serves its material, object and template, and the root's key serves its
    // material, template and hierarchy. They can repeat because each kind of thing is looked up in
    // its own table.
    const hashcode globeKey = qvRenderHashName(kEarthNodeName);
    const hashcode rootKey = qvRenderHashName(kEarthHierarchyName);
    if (parts.model) {
        std::vector<MaterialDesc> materials;
        for (hashcode key : {globeKey, rootKey}) {
            MaterialDesc m;
            m.key = key;
            m.family = kRenderFamilyDefault;
            MaterialSlotDesc slot;
            // Both materials name the first picture. In a bank with no pictures this name leads
            // nowhere.
            slot.texture = qvRenderHashName("MAP0");
            m.layers = {{slot}};
            materials.push_back(m);
        }
        const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
        EXPECT_FALSE(model.empty()) << error;
        writer.Add("Earth.2dm", model.data(), model.size(), kEarthBankKind, kBankModelMaterialsType);
    }
    // A single triangle is enough for a mesh: nine numbers for three corners, and three indices.
    // The same description goes into the geometry image and into the object, so the two agree.
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.indices = {0, 1, 2};
    mesh.material = 0;
    if (parts.geometry) {
        const std::vector<uint8_t> geometry = BuildGeometryImage({mesh});
        writer.Add("Earth.2DG", geometry.data(), geometry.size(), kEarthBankKind, kBankModelGeometryType);
    }
    if (parts.objects) {
        ObjectDesc object;
        object.key = globeKey;
        object.radius = 1.0f;
        object.meshes = {mesh};
        TemplateDesc globe;
        globe.key = globeKey;
        globe.materials = {globeKey};
        LevelDesc level;
        level.object = globeKey;
        globe.levels = {level};
        TemplateDesc root;
        // The root's template gets a material but no level, so it has no object of its own to
        // draw. The globe's template has one level, which points to the object.
        root.key = rootKey;
        root.materials = {rootKey};
        HierarchyDesc hierarchy;
        hierarchy.key = rootKey;
        HierarchyElementDesc top;
        top.templateKey = rootKey;
        hierarchy.elements = {top};
        if (parts.earthNode) {
            // The count tells the hierarchy how many of the following elements lie below this one.
            // With the globe added right behind the root it has to be 1, or the globe would not be
            // the root's child.
            hierarchy.elements[0].descendants = 1;
            HierarchyElementDesc node;
            node.templateKey = globeKey;
            hierarchy.elements.push_back(node);
        }
        ObjectBankWriter bank;
        bank.AddObject(object);
        bank.AddTemplate(globe);
        bank.AddTemplate(root);
        bank.AddHierarchy(hierarchy);
        const std::vector<uint8_t> image = bank.Build();
        writer.Add("Earth.2DO", image.data(), image.size(), kEarthBankKind, kBankModelObjectsType);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

uint16_t FirstMaterialClass(const qvRenderInstanceNode* node) {
    // A node without materials gives 0xFFFF instead of a read through null. That value equals none
    // of the classes expected, so the comparison fails with a readable number.
    const uint8_t* material = node->instance->MaterialCount() > 0 ? node->instance->Material(0) : nullptr;
    return material ? qvSysReadLE16(material) : 0xFFFF;
}

// Follows a complete bank through the load: the hierarchy is made, the node of the globe is found
// in it, flags are set on both instances, and their materials get class 41 for the globe and 42
// for the root.
TEST_F(ResourceTargetsTest, EarthMakesTheIslesHierarchyAndSetsUpTheGlobeAndItsRoot) {
    ByteBuffer image = EarthBank({});
    CEarthResource earth;
    ASSERT_TRUE(earth.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_NE(earth.Isles(), nullptr);
    ASSERT_NE(earth.Earth(), nullptr);
    EXPECT_NE(earth.Earth(), earth.Isles());
    // An instance keeps just the low 32 bits of the 64-bit key, so the hash has to be cut down
    // before it is compared.
    EXPECT_EQ(earth.Earth()->instance->key, static_cast<uint32_t>(qvRenderHashName("Earth")));
    // The mask 0x78 covers bits 3 to 6, and all four have to be set. On the globe, bits 0 and 1
    // are checked as well, which shows that the flags are added and not written over.
    EXPECT_EQ(earth.Isles()->instance->flags & 0x78u, 0x78u);
    EXPECT_EQ(earth.Earth()->instance->flags & 0x78u, 0x78u);
    EXPECT_EQ(earth.Earth()->instance->flags & 0x3u, 0x3u) << "the template's own bits are kept";
    EXPECT_EQ(FirstMaterialClass(earth.Earth()), 41);
    EXPECT_EQ(FirstMaterialClass(earth.Isles()), 42);
    // One node for the root and one for the globe. The count falls to 0 on Unload, so it serves as
    // the leak check for hierarchies.
    EXPECT_EQ(earth.Instances().nodesMade, 2u);
    earth.Unload();
    EXPECT_EQ(earth.Isles(), nullptr);
    EXPECT_EQ(earth.Earth(), nullptr);
    EXPECT_EQ(earth.Instances().nodesMade, 0u) << "the hierarchy is freed";
    EXPECT_EQ(earth.Textures().Count(), 0);
}

// Each row changes one part of the bank. More than eight pictures are cut to eight, but having
// none is a failure, and so is the loss of the model, the geometry, the object bank or the globe's
// node.
TEST_F(ResourceTargetsTest, EarthKeepsEightPicturesAndFailsWithoutAPart) {
    const struct {
        const char* what;
        EarthBankParts parts;
        bool loads;
        int32_t pictures;
    } cases[] = {
        {"nine pictures", {9, true, true, true, true}, true, 8},
        {"no picture", {0, true, true, true, true}, false, 0},
        {"no model", {1, false, true, true, true}, false, 1},
        {"no geometry", {1, true, false, true, true}, false, 1},
        {"no object bank", {1, true, true, false, true}, false, 1},
        {"no node \"Earth\"", {1, true, true, true, false}, false, 1},
    };
    for (const auto& c : cases) {
        ByteBuffer image = EarthBank(c.parts);
        CEarthResource earth;
        EXPECT_EQ(earth.LoadImage(image.data(), static_cast<uint32_t>(image.size())), c.loads) << c.what;
        // The picture count is checked after failures too. It is still 1 where a later part is
        // missing, so a failed load keeps what it had already taken and relies on Unload to free
        // it.
        EXPECT_EQ(earth.Textures().Count(), c.pictures) << c.what;
        EXPECT_EQ(earth.Earth() != nullptr, c.loads) << c.what;
        earth.Unload();
        // In the row without the globe's node, the root's hierarchy may already exist when the
        // load fails. Unload has to free it in that case too, and the count of 0 proves it.
        EXPECT_EQ(earth.Instances().nodesMade, 0u) << c.what;
    }
    ByteBuffer junk(64, 0x11);
    CEarthResource earth;
    EXPECT_FALSE(earth.LoadImage(junk.data(), static_cast<uint32_t>(junk.size())));
}

// ---- the sky ----

// The clouds' bank has the globe bank's parts (pictures, material model, geometry and object bank).
TEST_F(ResourceTargetsTest, CloudsKeepSixteenPicturesAndMarkEachMaterial) {
    EarthBankParts parts;
    // One more than the sixteen that are kept, so the last picture is dropped.
    parts.pictures = 17;
    ByteBuffer image = EarthBank(parts);
    CSkyResource sky;
    ASSERT_TRUE(sky.LoadCloudsImage(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_TRUE(sky.CloudsLoaded());
    EXPECT_FALSE(sky.DomeLoaded());
    EXPECT_EQ(sky.CloudTextures().Count(), 16);
    qvRenderMaterialBank& model = sky.CloudModel();
    ASSERT_EQ(model.GetEntryCount(), 2);
    for (int32_t i = 0; i < model.GetEntryCount(); ++i) {
        // The bank's two materials are both visited, since the mark must reach each entry and not
        // just the first.
        EXPECT_EQ(model.GetEntryData(i)[16], 1) << "material " << i;
    }
    // Creating a hierarchy by its key only works if the object bank was registered with the sky's
    // own instance set. The hierarchy made here belongs to the test and is freed before Unload
    // takes that set's data away.
    qvRenderInstanceNode* hierarchy = sky.Instances().CreateHierarchy(qvRenderHashName(kEarthHierarchyName));
    EXPECT_NE(hierarchy, nullptr) << "the object bank is in the sky's instance set";
    if (hierarchy) {
        sky.Instances().FreeHierarchy(hierarchy);
    }
    sky.Unload();
    EXPECT_FALSE(sky.CloudsLoaded());
    EXPECT_EQ(sky.CloudTextures().Count(), 0);

    const struct {
        const char* what;
        // One sky object is used for both failing banks. Unload between them clears what the
        // failed load left, so the second row starts from an empty sky.
        EarthBankParts parts;
    } failing[] = {{"no model", {1, false, true, true, true}}, {"no object bank", {1, true, true, false, true}}};
    for (const auto& c : failing) {
        ByteBuffer broken = EarthBank(c.parts);
        EXPECT_FALSE(sky.LoadCloudsImage(broken.data(), static_cast<uint32_t>(broken.size()))) << c.what;
        sky.Unload();
    }
}

// ---- the HUD map ----

TEST_F(ResourceTargetsTest, HudMapMakesItsTargetAndMaterialAndFillsTheMinimapView) {
    HudMinimapView& view = GetHudMinimapView();
    qvRenderTarget* stale = reinterpret_cast<qvRenderTarget*>(&view);  // never read, only compared
    // The slots start with a value that is not null. Otherwise the check that slots 1 and up are
    // cleared would pass without Load having touched them.
    for (qvRenderTarget*& slot : view.targets) {
        slot = stale;
    }
    CHudMapResource map;
    ASSERT_TRUE(map.Load());
    ASSERT_NE(map.Texture(), nullptr);
    const uint8_t* bitmap = map.Texture()->bitmap;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(qvRenderBitmap::Width(bitmap), 256u);
    EXPECT_EQ(qvRenderBitmap::Height(bitmap), 256u);
    EXPECT_EQ(qvRenderBitmap::Format(bitmap), 2);
    EXPECT_EQ(qvRenderBitmap::Flags(bitmap), 0x212u);
    EXPECT_EQ(qvRenderBitmap::Key(bitmap), qvRenderHashName("HUDMAP"));
    qvRenderTarget* target = map.Target();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(qvRenderTarget::GetWidth(target), 256u);
    EXPECT_EQ(qvRenderTarget::GetFormat(target), 2);
    EXPECT_EQ(qvRenderTarget::GetMultisample(target), 2);
    // The target and the texture refer to the same object, so what is drawn into the target is
    // what the material below shows under the name "HUDMAP".
    EXPECT_EQ(qvRenderTarget::GetTexture(target), map.Texture()) << "the target draws into \"HUDMAP\"";
    EXPECT_EQ(view.targets[0], target);
    for (int32_t i = 1; i < kHudMinimapTargetSlots; ++i) {
        EXPECT_EQ(view.targets[i], nullptr) << "slot " << i << " is cleared";
    }

    // The material: one layer of the map's family naming "HUDMAP", clamped, with its states.
    ASSERT_GT(map.Material().GetEntryCount(), 0);
    // The material is read back from the bank's first entry as plain bytes. Offsets into the body
    // are the material's own states, those into the block belong to its layer's shader, and those
    // into the mesh describe the texture slot.
    const qvRenderModel material = qvRenderModel::FromBank(map.Material(), map.Material().GetEntryData(0));
    ASSERT_TRUE(material.Valid());
    EXPECT_EQ(material.body[16], 1);
    EXPECT_EQ(material.body[17], 2);
    EXPECT_EQ(material.body[26], 6);
    const qvRenderObject block = material.GetObject(0);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.Family(), MakeKey(0x8A67836D, 0x23058867));
    EXPECT_EQ(block.body[20], 1);
    EXPECT_EQ(block.body[38], 1);
    const uint8_t* layer = block.GetMesh(0);
    ASSERT_NE(layer, nullptr);
    // The texture's 64-bit key lies in the slot as two 32-bit halves at offsets 24 and 28. Joined,
    // they must equal the hash of the target texture's name, or the material would not show the
    // map.
    EXPECT_EQ(MakeKey(qvSysReadLE32(layer + 24), qvSysReadLE32(layer + 28)), qvRenderHashName("HUDMAP"));
    EXPECT_EQ(layer[38], 2);
    EXPECT_EQ(layer[40], 2);
    EXPECT_EQ(layer[41], 2);

    // Set by hand so that the reset can be seen. A view left active after Unload would be drawn
    // with targets that no longer exist.
    view.active = true;
    map.Unload();
    EXPECT_EQ(map.Texture(), nullptr);
    EXPECT_EQ(map.Target(), nullptr);
    for (qvRenderTarget* slot : view.targets) {
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_FALSE(view.active) << "the minimap is no longer shown";
}

TEST_F(ResourceTargetsTest, HudMapFailsAndKeepsNothingWhenItsTextureIsRefused) {
    // The null device refuses this many texture creations and counts down with each one. With 1,
    // the map's only texture is refused and the load must leave neither a texture, nor a target,
    // nor a filled view slot.
    GfxNullGetState().textureFailures = 1;
    CHudMapResource map;
    EXPECT_FALSE(map.Load());
    EXPECT_EQ(map.Texture(), nullptr);
    EXPECT_EQ(map.Target(), nullptr);
    EXPECT_EQ(GetHudMinimapView().targets[0], nullptr);
    GfxNullGetState().textureFailures = 0;
    EXPECT_TRUE(map.Load()) << "a later load makes it";
    map.Unload();
}

// ---- the service over a data folder ----

// ---- the ocean: its pictures, reflection targets and effects, the river ----

// An ocean bank of the named pictures (kind 15).
ByteBuffer OceanBank(const std::vector<const char*>& names) {
    std::string error;
    BankWriter writer;
    for (const char* name : names) {
        // The names go into the bank in the order given. That order matters to the ocean, which
        // keeps the first two pictures only.
        const std::vector<uint8_t> image = SmallTexture(name);
        writer.Add(name, image.data(), image.size(), kOceanBankKind, kOceanTextureType);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// This must stay equal to the first name that the loop in the river bank builder makes, "WAVE"
// with the number 0, since the model's slot refers to the picture by this name.
constexpr char kRiverWave[] = "WAVE0";
constexpr char kRiverFlow[] = "FLOW";

// A river bank (kind 1): `pictures` wave pictures, `animations` animations (the first one "FLOW") and,
// when asked, the model whose first material "vague" names the first picture and "FLOW".
ByteBuffer RiverBank(int32_t pictures, int32_t animations, bool withModel) {
    std::string error;
    BankWriter writer;
    for (int32_t i = 0; i < pictures; ++i) {
        const std::string name = "WAVE" + std::to_string(i);
        const std::vector<uint8_t> image = SmallTexture(name.c_str());
        writer.Add(name, image.data(), image.size(), kRiverBankKind, kRiverTextureType);
    }
    for (int32_t i = 0; i < animations; ++i) {
        // The first animation has no number because the model asks for "FLOW" by name. The next
        // ones are "FLOW1", "FLOW2" and so on.
        const std::string name = i == 0 ? std::string(kRiverFlow) : "FLOW" + std::to_string(i);
        TexAnimWriter animation;
        animation.Header(kRenderTexAnimVersion, qvRenderHashName(name.c_str()));
        // The animation holds a single record of eight zero bytes between its header and its end
        // mark. The tests count and link animations but don't play them.
        animation.Record(ResImageTag("DATA"), std::vector<uint8_t>(8, 0));
        animation.End();
        writer.Add(name, animation.Bytes().data(), animation.Bytes().size(), kRiverBankKind, kRiverAnimationType);
    }
    if (withModel) {
        MaterialDesc vague;
        vague.key = qvRenderHashName("vague");
        vague.name = "vague";
        MaterialSlotDesc slot;
        // The slot names a picture and an animation by hash. Loading the river has to turn both
        // names into links, which is why the two have to be in the same bank.
        slot.texture = qvRenderHashName(kRiverWave);
        slot.animation = qvRenderHashName(kRiverFlow);
        vague.layers = {{slot}};
        MaterialParameterDesc colour;
        colour.identifier = 187;
        colour.data.assign(16, 0);
        vague.parameters = {colour};
        const std::vector<uint8_t> model = MaterialBuildImage({vague}, &error);
        EXPECT_FALSE(model.empty()) << error;
        writer.Add("river.2dm", model.data(), model.size(), kRiverBankKind, kRiverModelType);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// The table first checks which pictures are kept and how they are found. A second load then goes
// through the reflection targets, the two effects joined to them and the river, and ends with
// Unload.
TEST_F(ResourceTargetsTest, OceanKeepsTwoPicturesItsReflectionEffectsAndTheRiver) {
    const struct {
        std::vector<const char*> pictures;
        bool detail;
        bool lake;
    } cases[] = {{{"detail", "envmaplake", "third"}, true, true},
                 {{"envmaplake", "detail"}, true, true},
                 {{"other", "detail"}, true, false},
                 {{"third", "other", "detail"}, false, false}};  // only the first two are kept
    SetHdrModes(0, 0);
    for (const auto& c : cases) {
        ByteBuffer ocean = OceanBank(c.pictures);
        ByteBuffer river = RiverBank(4, 4, true);
        COceanResource resource;
        ASSERT_TRUE(resource.LoadImages(ocean.data(), static_cast<uint32_t>(ocean.size()), river.data(),
                                        static_cast<uint32_t>(river.size())));
        const std::string what = c.pictures[0];
        EXPECT_EQ(resource.Textures().Count(), 2) << what;
        // The pictures are found by name and not by place: the first two rows hold the same pair
        // in opposite order with the same result. In the last row "detail" is third, so it was
        // never kept and the answer is null.
        ASSERT_EQ(resource.Detail() != nullptr, c.detail) << what;
        ASSERT_EQ(resource.LakeEnvironment() != nullptr, c.lake) << what;
        if (c.detail) {
            EXPECT_EQ(qvRenderBitmap::Key(resource.Detail()->bitmap), qvRenderHashName("detail")) << what;
        }
        if (c.lake) {
            EXPECT_EQ(qvRenderBitmap::Key(resource.LakeEnvironment()->bitmap), qvRenderHashName("envmaplake")) << what;
        }
    }

    ByteBuffer ocean = OceanBank({"detail", "envmaplake"});
    ByteBuffer river = RiverBank(4, 4, true);
    COceanResource resource;
    ASSERT_TRUE(resource.LoadImages(ocean.data(), static_cast<uint32_t>(ocean.size()), river.data(),
                                    static_cast<uint32_t>(river.size())));
    // The three targets are 256 by 256. Both HDR modes were set to 0 at the top of the test, which
    // makes their format 2.
    ExpectTarget(resource.Reflection(), 256, 2, "RefMapOcean");
    ExpectTarget(resource.Blur(0), 256, 2, "OcnReflBlur0");
    ExpectTarget(resource.Blur(1), 256, 2, "OcnReflBlur1");
    qvRenderEffect* reflection = resource.ReflectionEffect();
    qvRenderEffectBlur* blur = resource.BlurEffect();
    ASSERT_NE(reflection, nullptr);
    ASSERT_NE(blur, nullptr);
    // The effects form a chain: input 0 of the blur is output 0 of the reflection effect. Each has
    // the reflection target as its own output, so the blurred picture ends up where the reflection
    // was drawn.
    EXPECT_EQ(blur->GetInputNode(0), reflection) << "the blur reads the reflection's first output";
    EXPECT_EQ(blur->GetInputOutputIndex(0), 0);
    EXPECT_EQ(blur->GetParamInt(0), 2) << "its mode";
    EXPECT_EQ(blur->GetParam(1), 2.5f);
    EXPECT_EQ(reflection->GetOutputTarget(0), resource.ReflectionTarget());
    EXPECT_EQ(blur->GetOutputTarget(0), resource.ReflectionTarget());
    // Parameter 2 is the address of an array of two target pointers, and not a target itself. It
    // has to follow the order of the blur targets, 0 and then 1.
    auto* pair = static_cast<qvRenderTarget* const*>(blur->GetParamHandle(2));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair[0], resource.Blur(0).target);
    EXPECT_EQ(pair[1], resource.Blur(1).target);

    // The river has a limit of its own, three pictures and three animations. The bank was given
    // four of each, so one of each is dropped.
    EXPECT_EQ(resource.RiverTextureCount(), 3) << "three wave pictures of four";
    EXPECT_EQ(resource.RiverAnimationCount(), 3) << "three animations of four";
    ASSERT_TRUE(resource.RiverLoaded());
    const qvRenderModel first = qvRenderModel::FromBank(resource.RiverModel(), resource.RiverModel().GetEntryData(0));
    ASSERT_TRUE(first.Valid());
    EXPECT_NE(first.GetMeshLayer(0, 0), nullptr) << "the wave picture is linked by name";
    ASSERT_TRUE(resource.RiverClone().Valid()) << "the first material is cloned";
    // The clone has to have a body of its own, or changing it would also change the material in
    // the model it came from.
    EXPECT_NE(resource.RiverClone().body, first.body);

    resource.Unload();
    EXPECT_EQ(resource.ReflectionTarget(), nullptr);
    EXPECT_EQ(resource.Reflection().bitmap, nullptr);
    EXPECT_EQ(resource.Blur(0).target, nullptr);
    EXPECT_EQ(resource.ReflectionEffect(), nullptr);
    EXPECT_EQ(resource.Detail(), nullptr);
    EXPECT_FALSE(resource.RiverClone().Valid());
    EXPECT_EQ(resource.RiverTextureCount(), 0);
    EXPECT_FALSE(resource.RiverLoaded());
}

TEST_F(ResourceTargetsTest, OceanLoadsWithoutItsBanksOrTargets) {
    SetHdrModes(0, 0);
    ByteBuffer noModel = RiverBank(1, 0, false);
    COceanResource resource;
    // A null image with size 0 stands for a missing ocean bank. The river bank has one picture and
    // no model. Neither is a failure, and the reflection target is still made, because it does not
    // depend on any bank.
    ASSERT_TRUE(resource.LoadImages(nullptr, 0, noModel.data(), static_cast<uint32_t>(noModel.size())));
    EXPECT_EQ(resource.Detail(), nullptr);
    EXPECT_EQ(resource.Textures().Count(), 0);
    EXPECT_FALSE(resource.RiverLoaded());
    EXPECT_FALSE(resource.RiverClone().Valid()) << "no model, no clone";
    EXPECT_NE(resource.ReflectionTarget(), nullptr);

    // The device refuses every texture: the targets' slots stay empty and the load still succeeds.
    GfxNullGetState().textureFailures = 3;
    // The resource is loaded a second time with no Unload between. The targets from the first load
    // must be gone, and because all three creations are refused the slots end up null.
    ASSERT_TRUE(resource.LoadImages(nullptr, 0, nullptr, 0));
    // A count of 0 shows that all three refusals were used up, so one refused target did not keep
    // the next from being tried.
    EXPECT_EQ(GfxNullGetState().textureFailures, 0);
    EXPECT_EQ(resource.ReflectionTarget(), nullptr);
    EXPECT_EQ(resource.Reflection().bitmap, nullptr) << "the texture of a target not made is destroyed";
    EXPECT_EQ(resource.Blur(0).target, nullptr);
    EXPECT_EQ(resource.Blur(1).target, nullptr);
    ASSERT_NE(resource.BlurEffect(), nullptr);
    auto* pair = static_cast<qvRenderTarget* const*>(resource.BlurEffect()->GetParamHandle(2));
    // The blur effect exists even without targets, and the array it is given then holds null.
    // Whoever runs the effects has to be ready for that.
    EXPECT_EQ(pair[0], nullptr);
}

TEST_F(ResourceTargetsTest, OceanRebuildsItsReflectionInTheOtherFormatAndTellsItsDependants) {
    std::vector<int32_t> calls;
    RecordingListener dependant(&calls, 3, true);
    COceanResource ocean;
    ocean.dependants.Add(&dependant);
    EXPECT_EQ(ocean.dependants.Context(), 2);
    SetHdrModes(1, 1);
    // The banks are left out because the reflection targets are made without them. Mode 1 gives
    // them format 19.
    ASSERT_TRUE(ocean.LoadImages(nullptr, 0, nullptr, 0));
    ExpectTarget(ocean.Reflection(), 256, 19, "RefMapOcean");
    ExpectTarget(ocean.Blur(0), 256, 19, "OcnReflBlur0");

    const qvRenderTarget* before = ocean.ReflectionTarget();
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks)) << "an unchanged HDR mode does nothing";
    EXPECT_EQ(ocean.ReflectionTarget(), before);
    EXPECT_TRUE(calls.empty());

    // HDR goes from 1 to 0, so the hook makes the three targets again in format 2 and then runs
    // the dependants with the list's context: 3 times 100 plus 2 is 302.
    SetHdrModes(0, 1);
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks)) << "the ocean listens to video modes";
    ExpectTarget(ocean.Reflection(), 256, 2, "RefMapOcean");
    ExpectTarget(ocean.Blur(0), 256, 2, "OcnReflBlur0");
    ExpectTarget(ocean.Blur(1), 256, 2, "OcnReflBlur1");
    // The rebuild destroys the old targets, so the effects must be given the new ones. An effect
    // still holding the old pointer would draw into freed memory.
    EXPECT_EQ(ocean.ReflectionEffect()->GetOutputTarget(0), ocean.ReflectionTarget()) << "the effects follow";
    EXPECT_EQ(ocean.BlurEffect()->GetOutputTarget(0), ocean.ReflectionTarget());
    EXPECT_EQ(calls, (std::vector<int32_t>{302})) << "the dependants run once with context 2";

    // Unloaded, the ocean leaves the hooks: a change of mode makes nothing and tells nobody.
    ocean.Unload();
    SetHdrModes(1, 0);
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks));
    EXPECT_EQ(ocean.ReflectionTarget(), nullptr);
    EXPECT_EQ(calls.size(), 1u);
    ocean.dependants.Remove(&dependant);
}

// Adds a data folder on disk to the fixture, so the whole service can be started from files. Each
// test gets a full set of banks and then breaks, removes or replaces single files before it calls
// Init.
class ResourceDataFolderTest : public ResourceTargetsTest {
protected:
    // The file service takes a plain function pointer for its data root, which can't carry a
    // fixture with it. The path therefore lives in a static string, which also keeps the returned
    // characters valid between calls.
    static std::string& Root() {
        static std::string root;
        return root;
    }
    static const char* ProvideRoot() { return Root().c_str(); }

    void SetUp() override {
        ResourceTargetsTest::SetUp();
        const char* tmp = getenv("TMPDIR");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id make the folder unique, so tests running side by side
        // don't share files. A folder left by an earlier run with the same id is removed before it
        // is used.
        folder = std::filesystem::path(tmp && tmp[0] ? tmp : "/tmp") /
                 (std::string("mrv_resources_") + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        // The slash at the end is needed because file names are appended to this string directly.
        Root() = (folder / "Data").string() + "/";
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideRoot;
        // The hooks are set before the file service starts, so it sees the test's folder from its
        // first use.
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        savedBootFirst = g_bootDataFirst;
        WriteAll();
    }
    // Pending loads are waited for before the file service ends, and the folder is deleted only
    // after that. The hooks, the boot bank and the switch are global, so they are put back here
    // for the tests that follow.
    void TearDown() override {
        GetFileService().WaitPendingLoads();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        g_bootDataFirst = savedBootFirst;
        GetBootDatas().bootBank.Unload();
        GetBootDatas().requested = false;
        std::filesystem::remove_all(folder);
        ResourceTargetsTest::TearDown();
    }

    // Creates the folders on the way and replaces a file that is already there. Tests use it to
    // put broken bytes over a good bank.
    void Write(const std::string& file, const ByteBuffer& bytes) {
        const std::filesystem::path path = Root() + file;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(WriteFileBytes(path.string(), bytes));
    }
    // Removing a file that does not exist answers false, so this also catches a misspelt path that
    // would leave a test checking nothing.
    void Remove(const std::string& file) { ASSERT_TRUE(std::filesystem::remove(Root() + file)) << file; }
    static ByteBuffer Sheet(const char* name) {
        const std::vector<uint8_t> image = SmallTexture(name);
        // A sheet is a bare texture image and not a bank, so the image's bytes are the whole file.
        return ByteBuffer(image.begin(), image.end());
    }
    // Every bank the service reads from a data folder.
    void WriteAll() {
        // The counts asked for in the tests come from here: two skid textures with a model, two
        // sun textures, one river picture and one animation. Fonts and the logo page get no file,
        // and the service has to start without them.
        Write("FX/SkidMarks.bnk", SkidBank({"TAR", "SOIL"}, kSkidFamily));
        Write("FX/setgrass.2DB", Sheet("setgrass"));
        Write("FX/setbush.2DB", Sheet("setbush"));
        Write("FX/Ocean.bnk", OceanBank({"detail", "envmaplake"}));
        Write("FX/river.bnk", RiverBank(1, 1, true));
        Write("FX/sun.bnk", SunBank(2));
        Write("FX/Earth.bnk", EarthBank({}));
        Write("FX/clouds.bnk", EarthBank({}));
        Write("FrontEnd/AllRes/FlagPage.bnk", PageBank({"flags"}, true));
    }

    std::filesystem::path folder;
    bool savedBootFirst = true;
};

// One start of the whole service with a sample from its members, then a second Init, then Term.
// Being loaded does not mean having content: the fonts have no file here and are loaded all the
// same.
TEST_F(ResourceDataFolderTest, InitLoadsEveryMemberAndTermUnloadsThemAll) {
    MngResources service;
    SetHdrModes(0, 0);
    ASSERT_TRUE(service.Init(nullptr));
    for (int32_t i = 0; i < MngResources::kMembers; ++i) {
        EXPECT_TRUE(service.Member(i)->loaded) << MngResources::MemberName(i);
    }
    EXPECT_EQ(service.skidMarks.Textures().Count(), 2);
    EXPECT_TRUE(service.skidMarks.HasModel());
    EXPECT_EQ(service.sun.Textures().Count(), 2);
    EXPECT_NE(service.ocean.Detail(), nullptr);
    EXPECT_NE(service.ocean.ReflectionTarget(), nullptr);
    EXPECT_TRUE(service.ocean.RiverClone().Valid());
    EXPECT_NE(service.earth.Earth(), nullptr);
    EXPECT_NE(service.hudMap.Texture(), nullptr);
    EXPECT_EQ(GetHudMinimapView().targets[0], service.hudMap.Target());
    EXPECT_NE(service.flagPage.FindMaterial("flags"), nullptr);
    EXPECT_NE(service.grassSprites.Sheet(kGrassSheetBush).bitmap, nullptr);
    EXPECT_NE(service.shadowMaps.WorldTarget(), nullptr);
    EXPECT_NE(service.cubeMaps.Target(kCubeMapEnv).target, nullptr);
    // The copy taken here is not given back. The second Init and Term have to manage with a copy
    // still in use.
    EXPECT_NE(service.tileModels.Acquire(), nullptr);
    // Init is called on a running service without Term in between. It has to release the first set
    // itself before it makes the new one.
    ASSERT_TRUE(service.Init(nullptr)) << "a second Init unloads and loads again";
    service.Term();
    for (int32_t i = 0; i < MngResources::kMembers; ++i) {
        EXPECT_FALSE(service.Member(i)->loaded) << MngResources::MemberName(i);
    }
    EXPECT_EQ(service.skidMarks.Textures().Count(), 0);
    EXPECT_EQ(service.grassSprites.Sheet(kGrassSheetGrass).bitmap, nullptr);
    EXPECT_EQ(service.shadowMaps.WorldTarget(), nullptr);
    EXPECT_EQ(service.cubeMaps.Target(kCubeMapMain).target, nullptr);
    EXPECT_EQ(service.tileModels.Acquire(), nullptr);
    EXPECT_EQ(service.earth.Isles(), nullptr);
    EXPECT_EQ(service.ocean.ReflectionTarget(), nullptr);
    EXPECT_EQ(service.ocean.Detail(), nullptr);
    EXPECT_EQ(service.hudMap.Texture(), nullptr);
    EXPECT_EQ(GetHudMinimapView().targets[0], nullptr);
    // The valid places run from 0 to one below the number of members. One past the end answers
    // null instead of reading outside the table.
    EXPECT_EQ(service.Member(MngResources::kMembers), nullptr);
}

TEST_F(ResourceDataFolderTest, MembersLoadInTableOrderAndTermGoesInItsOwnOrder) {
    std::vector<std::string> order;
    for (int32_t i = 0; i < MngResources::kMembers; ++i) {
        order.push_back(MngResources::MemberName(i));
    }
    // This order decides what is already loaded when Init stops: after a failure of "sun" at place
    // 4, places 0 to 3 are loaded and the rest are not.
    EXPECT_EQ(order, (std::vector<std::string>{"skid marks", "grass sprites", "sky", "ocean", "sun", "earth",
                                               "HUD map", "fonts", "logo page", "flag page", "tile model pool",
                                               "shadow maps", "cube maps"}));
    std::vector<std::string> term;
    for (int32_t place : MngResources::kTermOrder) {
        term.push_back(MngResources::MemberName(place));
    }
    // Term is not the plain reverse. The first eleven members go in the reverse of their load
    // order, and then the shadow maps and the cube maps follow in the order in which they were
    // loaded.
    EXPECT_EQ(term, (std::vector<std::string>{"tile model pool", "flag page", "logo page", "fonts", "HUD map",
                                              "earth", "sun", "ocean", "sky", "grass sprites", "skid marks",
                                              "shadow maps", "cube maps"}));
}

// Each file is tried twice, once with broken bytes and once removed. Broken bytes make Init answer
// false at the member that reads the file. A missing file only leaves that member, or a part of
// it, empty.
TEST_F(ResourceDataFolderTest, ABrokenBankStopsInitAtItsMemberAndAMissingOneLeavesItEmpty) {
    const struct {
        const char* file;
        const char* member;
    } cases[] = {{"FX/SkidMarks.bnk", "skid marks"},
                 {"FX/setgrass.2DB", "grass sprites"},
                 {"FX/setbush.2DB", "grass sprites"},
                 {"FX/clouds.bnk", "sky"},
                 {"FX/dome.bnk", "sky"},
                 {"FX/sun.bnk", "sun"},
                 {"FX/Earth.bnk", "earth"},
                 {"FrontEnd/AllRes/FlagPage.bnk", "flag page"}};
    SetHdrModes(0, 0);
    for (const auto& c : cases) {
        // The full set is written again for each case, because the case before ended with its file
        // removed.
        WriteAll();
        Write(c.file, ByteBuffer(64, 0xAB));  // neither a bank nor a texture image
        MngResources broken;
        EXPECT_FALSE(broken.Init(nullptr)) << c.file;
        bool before = true;
        for (int32_t i = 0; i < MngResources::kMembers; ++i) {
            const bool failing = std::string(MngResources::MemberName(i)) == c.member;
            // The flag falls to false at the failing member and stays there. For "FX/sun.bnk" the
            // members at places 0 to 3 are expected loaded, and those from 4 to 12 not.
            before = before && !failing;
            EXPECT_EQ(broken.Member(i)->loaded, before) << c.file << ": " << MngResources::MemberName(i);
        }
        EXPECT_EQ(broken.cubeMaps.Target(kCubeMapMain).target, nullptr) << c.file << ": later members are not tried";
        // Term is called after the failed Init as well, since the members in front of the failing
        // one are loaded and have to be released.
        broken.Term();

        // A data folder without the file: logged, the member empty, the start goes on.
        Remove(c.file);
        MngResources missing;
        EXPECT_TRUE(missing.Init(nullptr)) << c.file;
        // The cube maps are last in the load order, so finding them loaded shows that Init went
        // all the way through.
        EXPECT_TRUE(missing.cubeMaps.loaded) << c.file;
        if (std::string(c.member) == "skid marks") {
            EXPECT_EQ(missing.skidMarks.Textures().Count(), 0);
            EXPECT_FALSE(missing.skidMarks.HasModel());
        } else if (std::string(c.member) == "grass sprites") {
            // The two sheets stand or fall together. Whichever of the two files is missing, both
            // places are empty.
            EXPECT_EQ(missing.grassSprites.Sheet(kGrassSheetGrass).bitmap, nullptr) << c.file << ": neither sheet";
            EXPECT_EQ(missing.grassSprites.Sheet(kGrassSheetBush).bitmap, nullptr) << c.file;
        } else if (std::string(c.member) == "sun") {
            EXPECT_EQ(missing.sun.Textures().Count(), 0);
        } else if (std::string(c.member) == "sky") {
            // Clouds and dome are separate files of one member. Without the clouds' file the
            // clouds are empty, and without the dome's file they still load. The dome is empty in
            // both cases, as the full set has no file for it.
            const bool clouds = std::string(c.file) == "FX/clouds.bnk";
            EXPECT_EQ(missing.sky.CloudsLoaded(), !clouds) << c.file << ": the other part still loads";
            EXPECT_FALSE(missing.sky.DomeLoaded()) << c.file;
        } else if (std::string(c.member) == "earth") {
            EXPECT_EQ(missing.earth.Isles(), nullptr);
            EXPECT_EQ(missing.earth.Textures().Count(), 0);
        } else {
            // Only the flag page's case is left for this branch. A missing flag bank lets the
            // start go on with no material to find, although a broken one stopped it.
            EXPECT_EQ(missing.flagPage.FindMaterial("flags"), nullptr);
        }
        missing.Term();
    }
}

TEST_F(ResourceDataFolderTest, InitStopsAtTheFirstMemberThatFails) {
    // The device refuses the next four textures: the ocean's three targets (which leave their slots empty
    // and never fail the ocean) and the HUD map's (the banks' textures go to the device at their first draw).
    GfxNullGetState().textureFailures = 4;
    MngResources refused;
    SetHdrModes(0, 0);
    EXPECT_FALSE(refused.Init(nullptr));
    // All four refusals have been used, three by the ocean and one by the HUD map. With any left
    // over, the failure of the HUD map would not have come from its own texture.
    EXPECT_EQ(GfxNullGetState().textureFailures, 0);
    EXPECT_TRUE(refused.skidMarks.loaded);
    EXPECT_TRUE(refused.ocean.loaded);
    EXPECT_EQ(refused.ocean.ReflectionTarget(), nullptr);
    EXPECT_TRUE(refused.sun.loaded);
    EXPECT_TRUE(refused.earth.loaded);
    EXPECT_FALSE(refused.hudMap.loaded);
    EXPECT_EQ(GetHudMinimapView().targets[0], nullptr);
    // The HUD map is at place 6, so 7 is the first member behind it. A new member in front of the
    // HUD map would shift this number.
    for (int32_t i = 7; i < MngResources::kMembers; ++i) {
        EXPECT_FALSE(refused.Member(i)->loaded) << MngResources::MemberName(i) << ": later members stay unloaded";
    }
    // An unset flag alone could also mean that a member was loaded and failed. The missing targets
    // show that the later members did not get that far.
    EXPECT_EQ(refused.shadowMaps.WorldTarget(), nullptr) << "and are not tried";
    EXPECT_EQ(refused.cubeMaps.Target(kCubeMapMain).target, nullptr);
    refused.Term();
    EXPECT_FALSE(refused.earth.loaded);

    // A shadow map whose texture is refused: the member fails and keeps nothing.
    GfxNullGetState().textureFailures = 1;
    CShadowMapResource shadows;
    EXPECT_FALSE(shadows.Load());
    EXPECT_EQ(shadows.WorldTarget(), nullptr);
    EXPECT_EQ(shadows.World().bitmap, nullptr) << "the texture of a target not made is destroyed";
}

TEST_F(ResourceDataFolderTest, TheFontsTheLogoPageAndTheOceanNeverFail) {
    SetHdrModes(0, 0);
    // Both ocean files are replaced by bytes that are no bank. The ocean counts as loaded all the
    // same, with its reflection target but without pictures or river.
    Write("FX/Ocean.bnk", ByteBuffer(64, 0xAB));
    Write("FX/river.bnk", ByteBuffer(64, 0xAB));
    MngResources service;
    ASSERT_TRUE(service.Init(nullptr)) << "neither the font bank nor the logo page's; broken ocean banks";
    EXPECT_TRUE(service.ocean.loaded);
    EXPECT_EQ(service.ocean.Detail(), nullptr);
    EXPECT_FALSE(service.ocean.RiverLoaded());
    EXPECT_NE(service.ocean.ReflectionTarget(), nullptr);
    EXPECT_EQ(service.fonts.Count(), 0);
    EXPECT_EQ(service.logoPage.FindMaterial("BRAND"), nullptr);
    EXPECT_NE(service.flagPage.FindMaterial("flags"), nullptr);
    service.Term();
}

// A grass sheet can come from the boot bank or from a file in the folder, and the switch says
// which is tried first. The source also decides who owns the bytes: those of the boot bank belong
// to the bank, and those read from the folder belong to the resource.
TEST_F(ResourceDataFolderTest, GrassSheetsComeFromTheBootBankOrTheFolderAsTheSwitchSays) {
    BankWriter writer;
    // The pictures in the boot bank have other names than those in the folder, so the key of a
    // loaded sheet tells where it came from.
    const ByteBuffer grass = Sheet("bootgrass");
    const ByteBuffer bush = Sheet("bootbush");
    writer.Add("FX\\setgrass.2DB", grass.data(), grass.size(), 0, 0);
    writer.Add("FX\\setbush.2DB", bush.data(), bush.size(), 0, 0);
    ByteBuffer boot;
    std::string error;
    ASSERT_TRUE(writer.Build(boot, &error)) << error;
    GSBankFile& bootBank = GetBootDatas().bootBank;
    bootBank.data = boot.data();
    bootBank.size = static_cast<uint32_t>(boot.size());
    // The bank reads the vector's bytes in place and is marked as not their owner, so unloading it
    // won't free them. The vector has to stay alive and unchanged while the bank is open.
    bootBank.notOwned = 1;
    ASSERT_EQ(bootBank.Open(), QV_BANK_OK);
    GetBootDatas().requested = true;
    const struct {
        bool bootFirst;
        bool removeBush;
        bool owned;
        const char* grassName;
    } cases[] = {{true, false, false, "bootgrass"}, {false, false, true, "setgrass"}, {false, true, true, "setgrass"}};
    for (const auto& c : cases) {
        WriteAll();
        if (c.removeBush) {
            Remove("FX/setbush.2DB");
        }
        g_bootDataFirst = c.bootFirst;
        CGrassSpritesResource sheets;
        ASSERT_TRUE(sheets.Load()) << c.bootFirst;
        EXPECT_EQ(sheets.OwnsSheet(kGrassSheetGrass), c.owned) << c.bootFirst;
        EXPECT_EQ(qvRenderBitmap::Key(sheets.Sheet(kGrassSheetGrass).bitmap), qvRenderHashName(c.grassName));
        // Ownership is worked out per sheet. In the third case the grass sheet comes from the
        // folder and is owned, while the bush file is gone, so that sheet is taken from the boot
        // bank and is not owned.
        EXPECT_EQ(sheets.OwnsSheet(kGrassSheetBush), !c.removeBush && c.owned) << "a sheet the folder lacks comes from the boot bank";
        sheets.Unload();  // frees only what the folder gave (ASan tells a free of the bank's bytes)
    }
    bootBank.Unload();
    Remove("FX/setgrass.2DB");
    g_bootDataFirst = true;
    CGrassSpritesResource sheets;
    EXPECT_TRUE(sheets.Load()) << "a sheet in neither place: logged, no sprites";
    EXPECT_EQ(sheets.Sheet(kGrassSheetBush).bitmap, nullptr) << "the other sheet is not kept either";
    EXPECT_FALSE(sheets.OwnsSheet(kGrassSheetBush));
}

}  // namespace
