// The .PRT writer and the sample particle descriptions: every sample file parses, is written, installs
// in the particle library and emits; descriptions that do not hold together are refused with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prtwriter/PrtWriter.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvParticles/qvPrtSystem.h"
#include "qvRender/qvRenderHash.h"

namespace {

namespace fs = std::filesystem;

// Takes particle descriptions through parsing, writing, material binding, installing, updating and
// drawing, and checks the result at each stage. Binding works on the image's bytes and comes
// before Install in the sample test, which then looks at the bound flags through the system. Bad
// descriptions must stop at one of two stages, the parser or the writer. The current system and
// the random seed are shared state that the sample test sets and puts back.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    // For a file that cannot be opened nothing is inserted, and the function returns an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

// Adds up the sprites handed over by Draw and accepts each submission. The total is never reset,
// so each description gets a new context.
class CountingContext : public qvPrtRenderContext {
public:
    bool Submit(const qvPrtSubmission& s) override {
        sprites += s.count;
        return true;
    }
    int32_t sprites = 0;
};

TEST(PrtWriterTest, EverySampleDescriptionInstallsEmitsAndDraws) {
    const fs::path folder = fs::path(MRV_SAMPLE_DIR) / "fx" / "particles";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().stem().string());
    }
    // The directory iterator gives no fixed order; without the sort the comparison with the list
    // below could fail on some systems.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PRT_BURN", "PRT_DUST", "PRT_FLYING_LEAF", "PRT_GRASS", "PRT_GRAVEL",
                                               "PRT_METAL", "PRT_SMOKE", "PRT_START"}));
    const char* materialNames[] = {"smoke", "dust", "gravel", "leaf"};
    // Four separate bytes give the four names different addresses. They are declared before the
    // set and so outlive it.
    uint8_t bodies[4] = {};
    qvPrtMaterialSet materials;
    for (int i = 0; i < 4; ++i) {
        // The key is the hash of the name's characters without the closing zero, as with "smoke"
        // and 5 in the last test.
        materials.Add(qvRenderHashSum(materialNames[i], static_cast<int32_t>(strlen(materialNames[i]))), &bodies[i]);
    }
    for (const std::string& name : names) {
        PrtDescription description;
        std::string error;
        ASSERT_TRUE(PrtParseDescription(ReadText(folder / (name + ".txt")), &description, &error)) << name << ": " << error;
        std::vector<uint8_t> image = PrtWriteImage(description, &error);
        ASSERT_FALSE(image.empty()) << name << ": " << error;
        // Must come before Install, since the bound flags are read from the installed system
        // below.
        ASSERT_TRUE(qvPrtSystem::BindMaterials(image.data(), static_cast<uint32_t>(image.size()), materials)) << name;
        qvPrtSystem system;
        ASSERT_TRUE(system.Install(image.data(), static_cast<uint32_t>(image.size()))) << name;
        for (int32_t r = 0; r < system.Header()->rendererCount; ++r) {
            // Fails for a sample that names a material outside the four added above.
            EXPECT_EQ(system.Renderer(r)->bound, 1) << name;
        }
        qvPrtSystem::MakeCurrent(&system);
        // Seeding anew for each description makes its random draws independent of the files
        // handled before it.
        qvCRandSeed(1);
        // Ten steps of 1/30 add up to a third of a second, by which time group 0 must hold live
        // particles.
        for (int frame = 0; frame < 10; ++frame) {
            system.Update(1.0f / 30.0f);
        }
        EXPECT_TRUE(system.IsAlive()) << name;
        EXPECT_GT(system.Group(0)->liveCount, 0) << name;
        qvMathMatrix view;
        qvMathMatrix projection;
        qvMathMat44Identity(view);
        qvMathMat44Identity(projection);
        CountingContext context;
        context.materials = &materials;
        system.Draw(view, projection, nullptr, context);
        EXPECT_GT(context.sprites, 0) << name;
        // The system is destroyed at the end of this pass, so it must not stay current. Only
        // EXPECTs stand between the two MakeCurrent calls, so no failed check can leave early and
        // skip this one.
        qvPrtSystem::MakeCurrent(nullptr);
    }
    // Leaves the generator at a known seed for tests that run later in the same process.
    qvCRandSeed(1);
}

TEST(PrtWriterTest, DescriptionsThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* name;
        const char* text;
        // False when the parser itself must refuse the text; true when each line reads well and
        // only the writer can see that the parts do not fit, such as group 1 where the one group
        // has index 0, or a capacity of 5 from a pool of 4.
        bool parses;
    };
    const Case cases[] = {
        {"unknown record", "particles 4\nsmoke a=1\n", false},
        {"unknown field", "particles 4\ngroup capacity=4 colour=1\n", false},
        {"bad number", "particles 4\ngroup capacity=four\n", false},
        {"shape out of range", "particles 4\ngroup capacity=4\nemitter shape=11\n", false},
        {"seventh curve",
         "affector curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 "
         "curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 "
         "curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 "
         "curve=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n",
         false},
        {"float curve output past the particle", "affector curve=1,1,61,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n", false},
        {"renderer without material", "particles 4\ngroup capacity=4\nrenderer type=1\n", false},
        {"group past the list", "particles 4\ngroup capacity=4\nemitter group=1\n", true},
        {"capacity past the pool", "particles 4\ngroup capacity=5\n", true},
        {"attachment past the emitters", "particles 4\ngroup capacity=4\nattachment kind=1 list=0\n", true},
    };
    for (const Case& c : cases) {
        PrtDescription d;
        std::string error;
        const bool parsed = PrtParseDescription(c.text, &d, &error);
        EXPECT_EQ(parsed, c.parses) << c.name << ": " << error;
        if (!parsed) {
            EXPECT_FALSE(error.empty()) << c.name;
            // After a refused parse there is no complete description to write.
            continue;
        }
        // The writer signals refusal by an empty image, with the reason in the error string.
        EXPECT_TRUE(PrtWriteImage(d, &error).empty()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(PrtWriterTest, TheImageCarriesTheListsCurvesAndMaterialKeys) {
    const char* text =
        "particles 8\nstep 0.05\ngroup capacity=8 seed=3 gravity=0,-1,0\nemitter group=0 rate=5\n"
        "emitter group=0 rate=5\naffector group=0 effects=0x40 curve=0x41,1,0x0F,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
        "renderer group=0 material=leaf\nrenderer group=0 material=smoke\nrenderer group=0 material=leaf\n"
        "attachment group=0 kind=1 trigger=1 list=1\n";
    PrtDescription d;
    std::string error;
    ASSERT_TRUE(PrtParseDescription(text, &d, &error)) << error;
    std::vector<uint8_t> image = PrtWriteImage(d, &error);
    ASSERT_FALSE(image.empty()) << error;
    qvPrtSystem system;
    ASSERT_TRUE(system.Install(image.data(), static_cast<uint32_t>(image.size())));
    const qvPrtHeader& h = *system.Header();
    EXPECT_EQ(h.particleCount, 8);
    EXPECT_FLOAT_EQ(h.defaultStep, 0.05f);
    const qvPrtGroup& g = *system.Group(0);
    EXPECT_EQ(g.emitterCount, 2);
    EXPECT_EQ(g.rendererCount, 3);
    EXPECT_EQ(g.attachmentCount, 1);
    EXPECT_EQ(g.seed, 3u);
    // Compares addresses: the group's second emitter has to be the system's own record, not a
    // copy.
    EXPECT_EQ(&system.GroupEmitter(g, 1), system.Emitter(1));
    // Materials are numbered by first use: leaf gets 0, smoke gets 1, and the second leaf shares
    // 0.
    EXPECT_EQ(system.Renderer(0)->material, 0);
    EXPECT_EQ(system.Renderer(1)->material, 1);
    EXPECT_EQ(system.Renderer(2)->material, 0);
    const qvPrtAffector& a = *system.Affector(0);
    ASSERT_EQ(a.curveCount, 1);
    // The curve has 19 numbers, three leading ones and then the samples 0 to 15, so index 15 holds
    // 15.
    EXPECT_EQ(system.CurveSamples(a.curves[0])[15], 15.0f);
    EXPECT_EQ(system.List(system.Attachment(0)->list)[0], 1);
    qvPrtMaterialSet set;
    uint8_t body = 0;
    // Leaf is left out on purpose: binding must still succeed and merely leave its renderers
    // unbound.
    set.Add(qvRenderHashSum("smoke", 5), &body);
    // Written again because binding changes the image, and the first one has already been
    // installed.
    std::vector<uint8_t> fresh = PrtWriteImage(d, &error);
    ASSERT_TRUE(qvPrtSystem::BindMaterials(fresh.data(), static_cast<uint32_t>(fresh.size()), set));
    // This image is not installed, so the header's renderers field is still an offset, counted
    // from the start of the image and not from the header.
    const qvPrtRenderer* renderers = reinterpret_cast<const qvPrtRenderer*>(
        fresh.data() + reinterpret_cast<const qvPrtHeader*>(fresh.data() + kPrtSystemOffset)->renderers);
    EXPECT_EQ(renderers[0].bound, 0);
    EXPECT_EQ(renderers[1].bound, 1);
}

}  // namespace
