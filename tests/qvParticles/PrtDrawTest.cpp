/*
 * Runs small particle systems built in memory and checks what drawing hands to the render context.
 * Tests that need other groups or emitters change the builder first; Run then builds, installs and
 * steps the image. From there on they edit the live records of the installed system. Draw empties
 * the capture and has the system select, order, colour and submit its sprites into it. A builder
 * edit made after Run has no effect until the image is installed again.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "PrtFixture.h"
#include "qvMath/qvMathMatrix.h"

namespace {

// Keeps every submission's sprites.
class CapturingContext : public qvPrtRenderContext {
public:
    bool Submit(const qvPrtSubmission& s) override {
        submissions.push_back(s);
        // Copies the sprites during the call, so the checks need not rely on the submission's
        // pointer afterwards. The assignment replaces the earlier content, so this holds the
        // sprites of the latest submission while the list above it grows.
        sprites.assign(s.sprites, s.sprites + s.count);
        return true;
    }
    std::vector<qvPrtSubmission> submissions;
    std::vector<qvPrtSprite> sprites;
};

class PrtDrawTest : public PrtFixture {
protected:
    void SetUp() override {
        PrtFixture::SetUp();
        // As many particles in the pool as the one group has slots.
        builder.particleCount = 4;
        builder.AddGroup(4);
        builder.AddEmitter(0);
        builder.AddRenderer(0);
        // Far longer than the runs below, so no particle dies unless a test shortens it. The rate
        // of 10 a second matches the 0.1 s frames.
        builder.emitters[0].lifetime[0] = 10.0f;
        builder.emitters[0].rate = 10.0f;
        qvMathMat44Identity(view);
        qvMathMat44Identity(projection);
        view.row[3].z = 5.0f;  // particles 5 units in front: clip w = 1 with this projection
        projection[2][3] = 1.0f;
        projection[3][3] = 0.0f;
    }
    // Installs and runs frames of 0.1 s: the first frame emits two particles (its first interval is 0),
    // each later one a particle; the group's sphere holds the particles alive before the frame.
    void Run(int frames) {
        // Builds a new image on every call, so a second Run starts over and drops changes made to
        // the installed records. A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(InstallBuilt());
        for (int i = 0; i < frames; ++i) {
            system.Update(0.1f);
        }
    }
    void Draw() {
        // Without clearing, a draw that submits nothing would still show the results of the one
        // before.
        context.submissions.clear();
        context.sprites.clear();
        system.Draw(view, projection, nullptr, context);
    }
    // Refers to the record inside the installed system, so changes take effect at the next Draw.
    qvPrtRenderer& R() { return *system.Renderer(0); }

    qvMathMatrix view;
    qvMathMatrix projection;
    CapturingContext context;
};

TEST_F(PrtDrawTest, EveryParticleInUseIsDrawnAndADeadOneOfAKeepDeadGroupToo) {
    builder.groups[0].flags = kPrtGroupKeepDead;
    builder.emitters[0].lifetime[0] = 0.15f;
    Run(2);
    Draw();
    ASSERT_EQ(context.submissions.size(), 1u);
    EXPECT_EQ(context.submissions[0].count, 3);
    EXPECT_EQ(context.submissions[0].draw, 1);
    for (int i = 0; i < 4; ++i) {
        // The further frames fill the fourth slot and let the early particles pass their 0.15 s.
        // The group keeps its dead, so they hold on to their slots and the count reaches 4.
        system.Update(0.1f);
    }
    ASSERT_EQ(system.Particle(0)->phase, kPrtPhaseDead);
    system.Group(0)->radius = 1.0f;  // the sphere is empty without live particles: draw all the same
    Draw();
    ASSERT_EQ(context.submissions.size(), 1u);
    EXPECT_EQ(context.submissions[0].count, 4);
}

TEST_F(PrtDrawTest, AnEmptyGroupAndOtherRendererTypesDrawNothing) {
    // Installs without a frame, so the group still has the radius of -1 that the builder gave it.
    Run(0);
    system.Update(0.0f);
    Draw();
    EXPECT_TRUE(context.submissions.empty()) << "bounding radius -1";
    Run(2);
    // The two frames before this made the group drawable, so the missing submission comes from the
    // type alone.
    R().type = 2;
    Draw();
    EXPECT_TRUE(context.submissions.empty());
    EXPECT_EQ(system.Particle(0)->drawn, 1) << "selection happens before the type check";
}

TEST_F(PrtDrawTest, TheFillRateBudgetCapsTheCoveredAreaAndSkipsParticlesBehindTheCamera) {
    builder.emitters[0].base.size = 1000.0f;  // each covers more than the screen: c = 1
    Run(2);
    R().flags = kPrtBudgetOn;
    // With a coverage of 1 for each particle, the budget equals the number of sprites: 1 lets one
    // through and 2 lets two through, out of three in use.
    R().budget = 1;
    Draw();
    ASSERT_EQ(context.submissions.size(), 1u);
    EXPECT_EQ(context.submissions[0].count, 1);
    R().budget = 2;
    Draw();
    EXPECT_EQ(context.submissions[0].count, 2);
    // Behind the camera: skipped under a budget only.
    view.row[3].z = -5.0f;
    // Ample for three particles, so the empty result comes from their place behind the camera and
    // not from the cap.
    R().budget = 50;
    Draw();
    EXPECT_TRUE(context.submissions.empty());
    R().flags = 0;
    Draw();
    ASSERT_EQ(context.submissions.size(), 1u);
    EXPECT_EQ(context.submissions[0].count, 3);
}

TEST_F(PrtDrawTest, AgeOrderPutsTheYoungestOrTheOldestFirst) {
    // Slots 0 and 1 come from the first frame and slot 2 from the second, so slot 2 is the
    // youngest.
    Run(2);
    R().flags = kPrtSortYoungFirst;
    Draw();
    ASSERT_EQ(context.sprites.size(), 3u);
    EXPECT_EQ(context.sprites[0].position, system.Position(2));
    EXPECT_EQ(context.sprites[2].position, system.Position(0));
    R().flags = kPrtSortOldFirst;
    Draw();
    EXPECT_EQ(context.sprites[0].position, system.Position(0));
    EXPECT_EQ(context.sprites[2].position, system.Position(2));
}

TEST_F(PrtDrawTest, ColoursMixThePaletteTintAndSystemColourWithTheirRounding) {
    builder.emitters[0].base.colour[0] = 100;
    builder.emitters[0].base.colour[1] = 200;
    builder.emitters[0].base.colour[2] = 50;
    builder.emitters[0].base.colour[3] = 255;
    Run(2);
    qvPrtParticle& p = *system.Particle(0);
    p.randomBits = 0;  // palette entries 0 and 1, t = 0
    memset(R().palette, 0, sizeof(R().palette));
    R().palette[0][0] = 255;
    struct Case {
        float weight;
        uint8_t system;
        uint8_t expected[4];
    };
    // Weight 0: the particle's colour; tint 255: c * 255 / 256; system 255: ((c * 255) >> 7) rounded by half.
    // Weight 1: (c * 0 + mix * 255) / 256, the mix being (255 * 255) / 256 of palette entry 0.
    const Case cases[] = {
        {0.0f, 255, {99, 198, 49, 253}},
        {1.0f, 255, {251, 0, 0, 0}},
        {0.0f, 128, {50, 100, 25, 127}},
        {std::nanf(""), 255, {99, 198, 49, 253}},  // a weight that is no number counts as 0
    };
    for (const Case& c : cases) {
        R().paletteWeight = c.weight;
        // Sets all four bytes, so alpha is scaled as well: 255 ends at 253, or at 127 with a
        // system colour of 128.
        memset(system.Header()->colour, c.system, 4);
        Draw();
        ASSERT_FALSE(context.sprites.empty());
        const qvPrtSprite& s = context.sprites[0];
        // Widened to int so that a failure prints numbers instead of characters.
        EXPECT_EQ(std::vector<int>(s.colours[0], s.colours[0] + 4),
                  std::vector<int>(c.expected, c.expected + 4))
            << c.weight << " " << int(c.system);
    }
    // Below the alpha threshold the particle is dropped.
    R().paletteWeight = 0.0f;
    memset(system.Header()->colour, 255, 4);
    R().alphaThreshold = 255;
    Draw();
    EXPECT_TRUE(context.sprites.empty()) << "alpha 253 is below the threshold";
    // Equal to the particles' alpha, which passes: only a value below the threshold is dropped.
    R().alphaThreshold = 253;
    Draw();
    EXPECT_EQ(context.sprites.size(), 3u);
}

TEST_F(PrtDrawTest, TextureCoordinatesOfMirrorsFlipBooksScaleAndRotation) {
    Run(2);
    qvPrtParticle& p = *system.Particle(0);
    // With a lifetime of 1, the age is also the fraction of life that picks the flip-book frame.
    p.lifetime = 1.0f;
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t bits;
        float age;
        int16_t frames, columns, rows;
        float expected[8];
    };
    // At age 0.99 the frame is int(0.99 * 4) = 3, which in a 2 by 2 sheet is column 1, row 1, so u
    // and v run from 0.5 to 1. Age 0.25 gives frame 1, column 1 of row 0. Past the lifetime the
    // last frame stays. Scale 2 works around the centre: 0.5 + (0 - 0.5) * 2 = -0.5.
    const Case cases[] = {
        {"identity", kPrtTexOwnCoords, 0, 0.5f, 0, 0, 0, {0, 1, 1, 1, 0, 0, 1, 0}},
        {"mirror u", kPrtTexOwnCoords | kPrtTexMirrorU, 0x40, 0.5f, 0, 0, 0, {1, 1, 0, 1, 1, 0, 0, 0}},
        {"mirror u without its bit", kPrtTexOwnCoords | kPrtTexMirrorU, 0, 0.5f, 0, 0, 0, {0, 1, 1, 1, 0, 0, 1, 0}},
        {"mirror v", kPrtTexOwnCoords | kPrtTexMirrorV, 0x80, 0.5f, 0, 0, 0, {0, 0, 1, 0, 0, 1, 1, 1}},
        {"frame 3 of 4 at 0.99", kPrtTexOwnCoords | kPrtTexFlipBook, 0, 0.99f, 4, 2, 2,
         {0.5f, 1, 1, 1, 0.5f, 0.5f, 1, 0.5f}},
        {"frame 3 of 4 past the lifetime", kPrtTexOwnCoords | kPrtTexFlipBook, 0, 1.2f, 4, 2, 2,
         {0.5f, 1, 1, 1, 0.5f, 0.5f, 1, 0.5f}},
        {"frame 1 at a quarter", kPrtTexOwnCoords | kPrtTexFlipBook, 0, 0.25f, 4, 2, 2,
         {0.5f, 0.5f, 1, 0.5f, 0.5f, 0, 1, 0}},
        {"no columns: no flip-book", kPrtTexOwnCoords | kPrtTexFlipBook, 0, 0.99f, 4, 0, 2, {0, 1, 1, 1, 0, 0, 1, 0}},
        {"no frames: no flip-book", kPrtTexOwnCoords | kPrtTexFlipBook, 0, 0.99f, 0, 2, 2, {0, 1, 1, 1, 0, 0, 1, 0}},
        {"half a turn", kPrtTexOwnCoords | kPrtTexRotate, 0, 0.5f, 0, 0, 0, {1, 0, 0, 0, 1, 1, 0, 1}},
        {"texture scale 2", kPrtTexOwnCoords | kPrtTexScaleU, 0, 0.5f, 0, 0, 0, {-0.5f, 1.5f, 1.5f, 1.5f, -0.5f, -0.5f, 1.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        p.randomBits = c.bits;
        p.age = c.age;
        R().texFlags = c.flags;
        R().frames = c.frames;
        R().columns = c.columns;
        R().rows = c.rows;
        // Angle and scale are set in every case, and the flags decide whether they apply. The
        // plain cases thus also show that the values are ignored without their flag.
        R().angle = 3.1415927f;
        R().spin = 0.0f;
        R().texScale[0] = R().texScale[1] = 2.0f;
        Draw();
        ASSERT_FALSE(context.sprites.empty()) << c.name;
        EXPECT_EQ(context.submissions[0].ownCoords, 1) << c.name;
        for (int k = 0; k < 8; ++k) {
            // The angle is a rounded pi, so the half turn does not hit 0 and 1 exactly.
            EXPECT_NEAR(context.sprites[0].texCoords[k], c.expected[k], 1e-5f) << c.name << " " << k;
        }
    }
    R().texFlags = 0;
    Draw();
    EXPECT_EQ(context.submissions[0].ownCoords, 0);
}

TEST_F(PrtDrawTest, SizesAndCornerBrightness) {
    Run(2);
    // 51 / 255 = 0.2, so the height is 0.2 * 5 = 1, and the width factor doubles it for the width.
    system.Particle(0)->sizeFactor = 51;  // 0.2
    system.Particle(0)->size = 5.0f;
    R().widthFactor = 2.0f;
    system.Particle(0)->colour[0] = 100;  // 99 once tinted
    // Corners 1 and 2 keep the 0xFF from the builder. The brightness multiplies the tinted 99: 99
    // * 128 / 256 = 49 for corner 3 and 0 for corner 0.
    R().corners[0] = 0;
    R().corners[3] = 128;
    Draw();
    ASSERT_FALSE(context.sprites.empty());
    const qvPrtSprite& s = context.sprites[0];
    EXPECT_FLOAT_EQ(s.height, 1.0f);
    EXPECT_FLOAT_EQ(s.width, 2.0f);
    EXPECT_EQ(context.submissions[0].cornerColours, 1);
    EXPECT_EQ(s.colours[0][0], 0);
    EXPECT_EQ(s.colours[1][0], 98) << "99 * 255 / 256";
    EXPECT_EQ(s.colours[3][0], 49);
}

TEST_F(PrtDrawTest, AVisibilityTestCullsTheGroupBySphere) {
    Run(2);
    Draw();
    ASSERT_EQ(context.submissions.size(), 1u);
    context.submissions.clear();
    // The group was drawable a moment ago without a test, so the callback's false is what removes
    // it.
    system.Draw(view, projection, [](const float*, float, qvPrtRenderContext&) { return false; }, context);
    EXPECT_TRUE(context.submissions.empty());
    // Static, so that the lambda can write to it without a capture.
    static float seenRadius = 0.0f;
    system.Draw(view, projection,
                [](const float*, float radius, qvPrtRenderContext&) {
                    seenRadius = radius;
                    return true;
                },
                context);
    EXPECT_EQ(context.submissions.size(), 1u);
    // The sphere grows with wide sprites but never shrinks for narrow ones. The factor is 1 here,
    // so the group's own radius is expected.
    EXPECT_FLOAT_EQ(seenRadius, std::max(1.0f, R().widthFactor) * system.Group(0)->radius);
}

}  // namespace
