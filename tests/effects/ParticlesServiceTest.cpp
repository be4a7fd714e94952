// The particles service on the null device, over a particles bank made here: the name table's slots,
// thresholds and budgets, the families a full arena leaves fewer slots, the materials it turns into
// particle materials, starting an emitter (an idle slot, else the last finishing one, else none), the
// controls a frame hands the system, a finishing slot freed once its particles are dead or after 8 s,
// StopAll and StopInState, and the display models' effect pools as the families of their type ids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "bankwriter/BankWriter.h"
#include "effects/GSParticles.h"
#include "prtwriter/PrtWriter.h"
#include "qvDebug/qvDebug.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "world/GSWeather.h"

namespace {

// Builds particle files from text, packs them with a texture and three materials into a bank in
// memory, and drives the service over it. Load must come first in a test that wants families;
// after it slots are started, their controls are written straight into them, and Run moves the
// time on before the results are read from the slot or its system. The service keeps using the
// bank's bytes after loading, since the last slot of a family runs on the image inside the bank,
// so the fixture holds both. Weather, camera and the effect manager are reached through global
// accessors and outlast a single test.
constexpr uint64_t kTextureKey = 0x7E57ull;
// Seconds per update. At rate=10 one particle falls due in each step (10 * 0.1 = 1).
constexpr float kStep = 0.1f;

// A short-lived system: ten particles a second that live half a second.
const char* const kShortLived = R"(particles 8
group capacity=8 seed=0
emitter group=0 shape=1 rate=10 count=1 lifetime=0.5,0 speed=1,0
affector group=0 effects=0x20 drag=0.5
renderer group=0 material=smoke
)";
// A long-lived one: its particles outlive any finishing time.
const char* const kLongLived = R"(particles 8
group capacity=8 seed=0
emitter group=0 shape=1 rate=10 count=1 lifetime=100,0 speed=0,0
renderer group=0 material=smoke
)";

// Load keys the materials with this and the material test looks them up with it, so both sides
// agree. Families are found through qvRenderHashName instead.
uint64_t NameKey(const std::string& name) { return qvRenderHashSum(name.data(), static_cast<int32_t>(name.size())); }

// The checks are EXPECT because gtest's fatal ASSERT needs a function returning void. A text that
// fails to parse is therefore reported, but the function goes on and may return an empty image.
std::vector<uint8_t> Prt(const char* text) {
    PrtDescription description;
    std::string error;
    EXPECT_TRUE(PrtParseDescription(text, &description, &error)) << error;
    std::vector<uint8_t> image = PrtWriteImage(description, &error);
    EXPECT_FALSE(image.empty()) << error;
    return image;
}

// Load turns the name into the path "FX\name.PRT", and the service names the family after it. The
// text is only pointed to, so it must stay valid until Load has parsed it.
struct BankFile {
    std::string name;  // without folder and extension
    const char* text;
};

class ParticlesServiceTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        // A failure here leaves SetUp at once. gtest then skips the test body but still calls
        // TearDown.
        ASSERT_EQ(Start(), QV_RENDER_READY);
        GetWeatherService().Reset();
        qvRenderCamera camera;
        camera.SetFromEyeTarget(qvMathVec{0.0f, 2.0f, 20.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        GetRenderService().SetCurrentCamera(camera);
    }
    void TearDown() override {
        // The service goes down while the renderer is still up; the base TearDown comes last. Some
        // tests have already called Term themselves, so this can be the second call.
        service.Term();
        GetRenderService().SetCurrentCamera(qvRenderCamera{});
        GetWeatherService().Reset();
        RenderNullTest::TearDown();
    }

    // A bank of one texture, the materials "smoke" (particle key), "spark" (sparkle key) and "plain"
    // (the default family), and the files.
    void Load(const std::vector<BankFile>& files) {
        // An ASSERT below leaves only Load, not the test that called it. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that a test doesn't go on with a half-made bank.
        BankWriter writer;
        TexturePixels pixels{4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)};
        std::string error;
        // The image carries kTextureKey, the same key the material slots below refer to. The pixel
        // vector holds 4 * 4 = 16 opaque white texels.
        const std::vector<uint8_t> texture = TextureBuildImage({pixels}, TextureImageDesc{kTextureKey, 31, 1, 0}, &error);
        ASSERT_FALSE(texture.empty()) << error;
        writer.Add("FX\\WHITE.2db", texture.data(), texture.size(), kPrtBankGroup, kPrtBankTextureType);
        std::vector<MaterialDesc> materials;
        // Only the first element spells out the pair type; the list's type is deduced from it and
        // the braced elements after it convert to it.
        for (const auto& [name, family] : {std::pair<const char*, uint64_t>{"smoke", kPrtParticleShaderKey},
                                           {"spark", kPrtSparkleShaderKey},
                                           {"plain", kRenderFamilyDefault}}) {
            MaterialDesc desc;
            desc.key = NameKey(name);
            desc.name = name;
            desc.family = family;
            MaterialSlotDesc slot;
            slot.texture = kTextureKey;
            // One layer holding one texture slot.
            desc.layers = {{slot}};
            materials.push_back(desc);
        }
        const std::vector<uint8_t> materialImage = MaterialBuildImage(materials, &error);
        ASSERT_FALSE(materialImage.empty()) << error;
        writer.Add("FX\\particles.2dm", materialImage.data(), materialImage.size(), kPrtBankGroup, kPrtBankMaterialType);
        for (const BankFile& file : files) {
            const std::vector<uint8_t> image = Prt(file.text);
            writer.Add("FX\\" + file.name + ".PRT", image.data(), image.size(), kPrtBankGroup, kPrtBankFileType);
        }
        // Build fills the fixture's member rather than a local, because slots keep pointing into
        // these bytes. The vector must not be resized or refilled while the service has the bank
        // loaded.
        ASSERT_TRUE(writer.Build(bank, &error)) << error;
        ASSERT_TRUE(service.LoadBank(bank.data(), static_cast<uint32_t>(bank.size())));
    }

    // Null when no family has the name, so tests check the result before using it.
    PrtFamily* Named(const char* name) { return service.FindFamily(qvRenderHashName(name)); }

    void Run(float seconds) {
        // The small tolerance absorbs the rounding of repeated float additions. Run(0.3f) makes
        // three updates, at t = 0, 0.1 and 0.2; without it a sum landing just below the limit
        // would add one more.
        for (float t = 0.0f; t < seconds - 1e-4f; t += kStep) {
            // The clock moves before the update, so the first update of a test sees 0.1. It is
            // never set back between calls of Run, which lets a test add up several runs.
            clock += kStep;
            service.Update(kStep, clock);
        }
    }

    // Members are destroyed in reverse order, so the bank's bytes go before the service's
    // destructor runs. TearDown calls Term while they still exist.
    GSParticles service;
    ByteBuffer bank;
    float clock = 0.0f;
};

TEST_F(ParticlesServiceTest, TheNameTableGivesAFileItsIdSlotsThresholdAndBudget) {
    // All three files have the same contents, so any difference between the families comes from
    // their names.
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_DUST", kShortLived}, {"PRT_SMOKE", kShortLived}, {"PRT_ODD", kShortLived}}));
    struct Case {
        const char* name;
        uint16_t id;
        int32_t slots;
        uint8_t threshold;
        int32_t budget;  // -1: none
    };
    const Case cases[] = {
        {"PRT_DUST", 2, 10, 16, 50},
        {"PRT_SMOKE", 1, 10, 32, 40},
        {"PRT_ODD", kPrtNoId, 4, 0, -1},  // not in the table
    };
    ASSERT_EQ(service.FamilyCount(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* family = static_cast<PrtFileFamily*>(Named(c.name));
        ASSERT_NE(family, nullptr);
        EXPECT_STREQ(family->name, c.name) << "the file name without folder and extension";
        EXPECT_EQ(family->id, c.id);
        ASSERT_EQ(family->SlotCount(), c.slots);
        for (int32_t i = 0; i < family->SlotCount(); ++i) {
            PrtFileSlot& slot = *family->FileSlot(i);
            EXPECT_EQ(slot.state, kPrtSlotIdle);
            ASSERT_TRUE(slot.system.Installed());
            const qvPrtRenderer& r = *slot.system.Renderer(0);
            EXPECT_EQ(r.alphaThreshold, c.threshold);
            // The budget value is compared only where the flag is expected; -1 in the table means
            // the flag must be clear.
            EXPECT_EQ((r.flags & kPrtBudgetOn) != 0, c.budget >= 0);
            if (c.budget >= 0) {
                EXPECT_EQ(r.budget, c.budget);
            }
            EXPECT_NE(r.bound, 0) << "the renderer's material bound to \"smoke\"";
            ASSERT_EQ(slot.windAffector, 0) << "the first affector with the drag effect";
            // The text gives this affector drag=0.5, but the value expected after loading is
            // kPrtWindDrag.
            EXPECT_FLOAT_EQ(slot.system.Affector(0)->dragStrength, kPrtWindDrag);
            EXPECT_EQ(slot.system.Affector(0)->rawPositions, 1) << "system-space positions";
        }
        // Every slot its own copy, the last one the bank's image itself.
        EXPECT_NE(family->FileSlot(0)->system.Header(), family->FileSlot(1)->system.Header());
        // Slots 0 to SlotCount() - 2 are copies in the arena. The last one's header must lie
        // inside the bank's own bytes.
        const uint8_t* last = reinterpret_cast<const uint8_t*>(family->FileSlot(c.slots - 1)->system.Header());
        EXPECT_TRUE(last > bank.data() && last < bank.data() + bank.size());
    }
    EXPECT_EQ(service.FindFamily(qvRenderHashName("PRT_NONE")), nullptr);
    EXPECT_EQ(service.StartEmitterByName("PRT_NONE", true), nullptr) << "a name of no family starts nothing";
    EXPECT_EQ(service.StartEmitterById(7, true), nullptr);
}

TEST_F(ParticlesServiceTest, AFullArenaGivesAFamilyFewerSlotsTheLastOfThemTheBanksImage) {
    const uint32_t size = static_cast<uint32_t>(Prt(kShortLived).size());
    // Room for two copies, each rounded up to 16 bytes, and 8 spare bytes that can't hold a third.
    // An image of 100 bytes would round to 112 and give 2 * 112 + 8 = 232.
    std::vector<uint8_t> small(2 * ((size + 15) / 16 * 16) + 8);
    // The arena has to be replaced before Load, since loading takes the slots' copies from it.
    service.Arena().Use(small.data(), static_cast<uint32_t>(small.size()));
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_DUST", kShortLived}, {"PRT_SMOKE", kShortLived}}));
    ASSERT_NE(Named("PRT_DUST"), nullptr);
    ASSERT_NE(Named("PRT_SMOKE"), nullptr);
    // PRT_DUST is loaded first and uses up both copies, so it gets 3 slots instead of the 10 its
    // name asks for.
    EXPECT_EQ(Named("PRT_DUST")->SlotCount(), 3) << "two copies fit, then the image itself";
    EXPECT_EQ(Named("PRT_SMOKE")->SlotCount(), 1) << "no room left: the image alone";
    // The arena's memory is a local of this test and is gone before TearDown runs, so the service
    // must let go of it here.
    service.Term();
}

TEST_F(ParticlesServiceTest, ParticleMaterialsTakeTheParticleKeyAndStatesOthersStayAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_ODD", kShortLived}}));
    const qvPrtMaterialSet& set = service.Materials();
    ASSERT_EQ(set.Count(), 3);
    for (const auto& [name, particle] : {std::pair<const char*, bool>{"smoke", true}, {"spark", true}, {"plain", false}}) {
        SCOPED_TRACE(name);
        uint8_t* body = set.Material(set.Find(NameKey(name)));
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(service.MaterialCount(), 1);
        const qvRenderModel material = qvRenderModel::Find(service.MaterialBank(0), NameKey(name));
        // The set's pointer and the lookup in the loaded material bank must give the same address:
        // the set refers to the bank's material, not to a copy.
        ASSERT_EQ(material.body, body);
        const qvRenderObject block = material.GetObject(0);
        ASSERT_TRUE(block.Valid());
        // Comparing with the flag tests both directions. "spark" is written with the sparkle key
        // and must come out with the particle key, while "plain" must not have it.
        EXPECT_EQ(block.Family() == kPrtParticleShaderKey, particle);
        EXPECT_EQ(body[kMaterialDepthWrite] == 2 && body[kMaterialCull] == 3 && body[kMaterialSrcBlend] == 5 &&
                      body[kMaterialDestBlend] == 6,
                  particle)
            << "blended by alpha, no depth writes, no culling";
        // Only the low six bits of the first 16-bit word are compared; the mask drops the rest.
        EXPECT_EQ((qvSysReadLE16(body) & 63) == 38, particle) << "drawn with the blended objects (\"ALPHA\")";
    }
}

TEST_F(ParticlesServiceTest, StartingTakesAnIdleSlotElseTheLastFinishingOneElseNone) {
    // A name outside the table gets four slots, so the four starts below fill the family.
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_ODD", kShortLived}}));
    PrtFamily* family = Named("PRT_ODD");
    ASSERT_NE(family, nullptr);
    std::vector<PrtEmitterSlot*> started;
    for (int32_t i = 0; i < 4; ++i) {
        started.push_back(service.StartEmitter(family, true));
        ASSERT_EQ(started.back(), family->Slot(i)) << "the first idle slot";
        EXPECT_EQ(started.back()->state, kPrtSlotRunning);
    }
    EXPECT_EQ(service.StartEmitter(family, false), nullptr) << "every slot runs";
    // Two slots are released so that the choice between them shows. Their controls are moved off 1
    // first, so that the restart has something to reset.
    for (int32_t i : {1, 2}) {
        PrtEmitterSlot& s = *started[static_cast<size_t>(i)];
        s.colour[0] = 0.25f;
        s.SizeMultiplier() = 3.0f;
        s.EmissionMultiplier() = 0.5f;
        s.SpeedMultiplier() = 2.0f;
        s.opacity = 0.5f;
        EffectManager::ReleaseEffect(&s, kEffectStopFade);
        EXPECT_EQ(s.state, kPrtSlotFinishing);
    }
    PrtEmitterSlot* again = service.StartEmitter(family, false);
    ASSERT_EQ(again, family->Slot(2)) << "the last finishing slot, restarted in place";
    EXPECT_EQ(again->state, kPrtSlotRunning);
    EXPECT_EQ(again->colour[0], 1.0f);
    EXPECT_EQ(again->SizeMultiplier(), 1.0f);
    EXPECT_EQ(again->EmissionMultiplier(), 1.0f);
    EXPECT_EQ(again->SpeedMultiplier(), 1.0f);
    EXPECT_EQ(again->opacity, 1.0f);
    auto* slot = static_cast<PrtFileSlot*>(again);
    // Releasing with a fade sets this flag, so a restart in place has to clear it again.
    EXPECT_EQ(slot->system.Group(0)->flags & kPrtGroupStopped, 0) << "its groups run again";
}

TEST_F(ParticlesServiceTest, AFrameHandsTheSlotsControlsToItsSystemAndIgnoresANegativeEmissionMultiplier) {
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_ODD", kShortLived}}));
    auto* slot = static_cast<PrtFileSlot*>(service.StartEmitterByName("PRT_ODD", true));
    ASSERT_NE(slot, nullptr);
    slot->SizeMultiplier() = 1.5f;
    slot->EmissionMultiplier() = 2.0f;
    slot->SpeedMultiplier() = 0.5f;
    slot->opacity = 0.5f;
    slot->matrix[3] = qvMathVec{3.0f, 0.0f, 0.0f, 1.0f};
    // The values written into the slot reach the system only in an update, so one frame must pass
    // before the header is read.
    Run(kStep);
    const qvPrtHeader& h = *slot->system.Header();
    EXPECT_FLOAT_EQ(h.sizeMultiplier, 1.5f);
    EXPECT_FLOAT_EQ(h.emissionMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(h.speedMultiplier, 0.5f);
    // 0.5 * 255 = 127.5, cut down to 127.
    EXPECT_EQ(h.colour[3], 127) << "the opacity as the system colour's alpha";
    EXPECT_FLOAT_EQ(slot->system.Emitter(0)->placement.m[3][0], 3.0f) << "the emitter placed by the slot's matrix";
    slot->EmissionMultiplier() = -1.0f;
    Run(kStep);
    EXPECT_FLOAT_EQ(h.emissionMultiplier, 2.0f) << "a negative multiplier leaves the system's as it was";
    // One more second lets particles gather; they live half a second, so some are alive in the
    // last frame and fill the batch.
    Run(1.0f);
    const PrtFamily& family = *Named("PRT_ODD");
    EXPECT_GT(family.Batch().SubBatchesUsed(), 0) << "its live particles drawn into the family's batch";
    EXPECT_GT(family.Batch().VerticesUsed(), 0);
}

TEST_F(ParticlesServiceTest, AFinishingSlotGoesIdleOnceItsParticlesAreDeadOrAfterEightSeconds) {
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_SHORT", kShortLived}, {"PRT_LONG", kLongLived}}));
    PrtEmitterSlot* shortLived = service.StartEmitterByName("PRT_SHORT", true);
    PrtEmitterSlot* longLived = service.StartEmitterByName("PRT_LONG", true);
    ASSERT_TRUE(shortLived && longLived);
    // Both systems need live particles at the moment of release, or the finishing slots would have
    // nothing to wait for.
    Run(1.0f);
    EffectManager::ReleaseEffect(shortLived, kEffectStopFade);
    EffectManager::ReleaseEffect(longLived, kEffectStopFade);
    Run(1.0f);
    EXPECT_EQ(shortLived->state, kPrtSlotIdle) << "no particle left after half a second";
    // Together with the second above this makes 7.8 s since the release, and the next run brings
    // it to 8.1 s. Staying off exactly 8 s keeps float rounding from deciding the result.
    Run(6.8f);
    EXPECT_EQ(longLived->state, kPrtSlotFinishing) << "7.8 s of finishing";
    Run(0.3f);
    EXPECT_EQ(longLived->state, kPrtSlotIdle) << "8 s";
}

TEST_F(ParticlesServiceTest, StopAllAndStopInStateSetSlotsIdle) {
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_DUST", kShortLived}, {"PRT_ODD", kShortLived}}));
    PrtEmitterSlot* running = service.StartEmitterByName("PRT_DUST", true);
    PrtEmitterSlot* finishing = service.StartEmitterByName("PRT_ODD", true);
    // Shares a family with the finishing slot, so StopInState has to choose slot by slot and not
    // by family.
    PrtEmitterSlot* alsoRunning = service.StartEmitterByName("PRT_ODD", true);
    ASSERT_TRUE(running && finishing && alsoRunning);
    EffectManager::ReleaseEffect(finishing, kEffectStopFade);
    service.StopInState(kPrtSlotFinishing);
    EXPECT_EQ(finishing->state, kPrtSlotIdle);
    EXPECT_EQ(running->state, kPrtSlotRunning);
    EXPECT_EQ(alsoRunning->state, kPrtSlotRunning);
    service.StopAll();
    for (int32_t f = 0; f < service.FamilyCount(); ++f) {
        EXPECT_EQ(service.Family(f)->CountIn(kPrtSlotIdle), service.Family(f)->SlotCount());
    }
}

TEST_F(ParticlesServiceTest, TheDisplayModelsPoolsAreTheFamiliesOfTheirTypeIds) {
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_BURN", kShortLived}, {"PRT_DUST", kShortLived}}));
    EXPECT_EQ(GetEffectManager(), &service);
    struct Case {
        int32_t type;
        const char* family;
    };
    // Type 1 is the id of PRT_SMOKE, which this bank leaves out, so its pool must be missing
    // rather than replaced by another family.
    for (const Case& c : {Case{0, "PRT_BURN"}, Case{2, "PRT_DUST"}, Case{1, nullptr}}) {
        SCOPED_TRACE(c.type);
        EffectInstance* e = service.AcquireEffect(c.type, 0);
        if (!c.family) {
            EXPECT_EQ(e, nullptr) << "no family of that id";
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e, Named(c.family)->Slot(0));
        EXPECT_EQ(e->state, kEffectRunning);
        EXPECT_EQ(e->type, c.type);
        EffectManager::ReleaseEffect(e, kEffectStopFade);
        EXPECT_EQ(e->state, kPrtSlotFinishing);
        EXPECT_NE(static_cast<PrtFileSlot*>(e)->system.Group(0)->flags & kPrtGroupStopped, 0) << "its groups stopped";
        // The slot released above is still finishing, so an idle one is preferred: for PRT_DUST,
        // with ten slots, that is the second.
        e = service.AcquireEffect(c.type, 0);
        // Unlike the fade, this skips the finishing state and frees the slot without an update.
        EffectManager::ReleaseEffect(e, kEffectStopNow);
        EXPECT_EQ(e->state, kPrtSlotIdle) << "stopped at once";
    }
    // Term also takes the service back out as the global effect manager.
    service.Term();
    EXPECT_EQ(GetEffectManager(), nullptr);
}

TEST_F(ParticlesServiceTest, WithoutABankInTheDataFolderTheServiceRunsWithNoFamily) {
    ASSERT_TRUE(service.Init(nullptr)) << "the data folder of the tests holds no FX/particles.bnk";
    EXPECT_EQ(service.FamilyCount(), 0);
    EXPECT_EQ(GetEffectManager(), &service);
    EXPECT_EQ(service.AcquireEffect(1, 0), nullptr) << "a car's smoke finds no family and the car goes on";
    EXPECT_EQ(service.StartEmitterByName("PRT_DUST", true), nullptr);
    // Nothing is checked after these two calls; they only have to get through with no families.
    service.Update(kStep, kStep);
    service.StopAll();
}

// The text is copied into a string, so a piece stays valid after the callback that delivered it
// returns.
struct PagePiece {
    int32_t x;
    int32_t y;
    std::string text;
};
// Global because the text callback is a plain function whose arguments carry no pointer to the
// test. The test clears it before printing and again at its end.
std::vector<PagePiece> g_page;
int RecordPagePiece(qvDebug&, int32_t* x, int32_t* y, uint32_t*, const char* text) {
    g_page.push_back({*x, *y, text});
    return 0;
}

TEST_F(ParticlesServiceTest, ThePageShowsTheArenaAndEachFamilysRunningFinishingAndTotalSlots) {
    ASSERT_NO_FATAL_FAILURE(Load({{"PRT_DUST", kShortLived}, {"PRT_ODD", kShortLived}}));
    PrtEmitterSlot* a = service.StartEmitterByName("PRT_DUST", true);
    PrtEmitterSlot* b = service.StartEmitterByName("PRT_DUST", true);
    ASSERT_TRUE(a && b);
    // One slot running and one finishing out of ten give the "1/1/10" expected below.
    EffectManager::ReleaseEffect(b, kEffectStopFade);
    qvDebug library;
    // The size depends on the library's item buffer size, and the arena must be in place before
    // Initialise. It is a local, so the library is terminated before the test ends.
    std::vector<uint8_t> arena(qvDebugArenaSize(library.itemBufferSize), 0);
    library.arenaBase = arena.data();
    library.arenaSize = static_cast<uint32_t>(arena.size());
    ASSERT_EQ(library.Initialise(), 0);
    library.drawTextCallback = &RecordPagePiece;
    g_page.clear();
    service.PrintPage(library);
    library.Term();
    // Whole kilobytes, rounded down, to match the number on the page: 5000 bytes would show as 4.
    const int32_t usedKB = static_cast<int32_t>(service.Arena().Fill() / 1024);
    std::vector<std::string> texts;
    for (const PagePiece& piece : g_page) {
        texts.push_back(piece.text);
    }
    ASSERT_EQ(texts, (std::vector<std::string>{"Mem used: " + std::to_string(usedKB) + "/1200 KB", "PRT_DUST", "1/1/10",
                                               "PRT_ODD", "0/0/4"}));
    EXPECT_GT(usedKB, 0) << "nine copies of PRT_DUST and three of PRT_ODD in the arena";
    // Piece 0 is the memory line; after it each family gives a name and then its counts. Names are
    // 20 apart in y, and the counts stand at x = 180.
    EXPECT_EQ(g_page[1].y, 110);
    EXPECT_EQ(g_page[2].x, 180);
    EXPECT_EQ(g_page[3].y, 130);
    g_page.clear();
}

}  // namespace
