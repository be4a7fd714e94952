// Effect passes and the font on the null device: where each draw goes, what it sets and puts back,
// the shaders' life across a device loss, and the font's texture and vertex batches.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderPass.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"

namespace {

// With a side that is a power of two, steps such as 0.5 / 32 and 1 / 32 are exact in a float.
constexpr int32_t kImage = 32;

// A render-target texture of the null device and the target drawn into it.
struct NullTarget {
    // Builds the texture in memory of its own, creates it on the device, then makes a target from
    // it. The target is taken from the handle, so the order matters. A height of 0 means a square
    // image.
    explicit NullTarget(int32_t size = kImage, int32_t format = kRenderFormatA8R8G8B8, int32_t height = 0) {
        height = height > 0 ? height : size;
        // The bitmap points into this buffer, so the buffer must keep its size and place for the
        // life of the object.
        memory.resize(qvRenderTextureGetSize(size, height, 1, 1, format, kBitmapRenderTarget) + 16);
        handle.bitmap = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), size, height, 1, 1,
                                             format, kBitmapRenderTarget, 1) +
                        kRenderRootHeaderSize;
        qvRenderGetTextureCache().CreateTexture2D(handle.bitmap);
        target = qvRenderTarget::CreateFromTexture(&handle, kRenderTargetNoDepth);
    }
    // Releases in the reverse order of creation. The buffer is a member and goes only after this
    // body has run, so the bitmap is still readable when the cache lets the texture go. A copy of
    // the object would release the same target twice, so keep it behind a pointer.
    ~NullTarget() {
        qvRenderTarget::Delete(target);
        qvRenderGetTextureCache().ReleaseTexture2D(handle.bitmap);
    }
    // The null device records this id as the target of a draw, which is how the tests tell where a
    // draw went.
    uint32_t Surface() const { return target->colour.id; }

    std::vector<uint8_t> memory;
    qvRenderTexture handle;
    qvRenderTarget* target = nullptr;
};

// Owns all effect nodes and images of a test, so a test can wire raw pointers together and leave
// the clean-up to TearDown.
class RenderPassTest : public DeviceLayerTest {
protected:
    // Runs before the test calls Start(), so the effect layer and the pass capacity are in place
    // when the library is initialised.
    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderInstallEffectLayer();
        qvRenderGetLibrary().config.passBinderCapacity = kRenderPassPoolLimit;
    }
    // The order matters. Nodes hold raw pointers to targets, so they go first. The state cache
    // must then forget the bound target before the targets are deleted. The font is shared by all
    // tests, so lines still queued by a failed one are dropped. The base comes last, because the
    // targets release their textures through the library.
    void TearDown() override {
        nodes.clear();
        qvRenderStateCache::BindRenderTarget(0, nullptr, 0);
        targets.clear();
        qvRenderGetFont().queueCount = 0;
        DeviceLayerTest::TearDown();
    }

    // T must derive from the effect base class, through which the node is stored and deleted. The
    // pointer stays good until TearDown, since a growing list moves only the owning pointers and
    // not the nodes.
    template <class T>
    T* Make() {
        nodes.emplace_back(new T);
        return static_cast<T*>(nodes.back().get());
    }
    // The check is a non-fatal one because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a pointer.
    NullTarget* Target(int32_t size = kImage, int32_t format = kRenderFormatA8R8G8B8, int32_t height = 0) {
        targets.push_back(std::make_unique<NullTarget>(size, format, height));
        EXPECT_NE(targets.back()->target, nullptr);
        return targets.back().get();
    }
    // Wraps an image as a graph node, since Connect takes nodes and not targets. Handle 0 of the
    // source is the target whose picture it passes on.
    qvRenderEffectSource* Source(NullTarget* image) {
        qvRenderEffectSource* source = Make<qvRenderEffectSource>();
        source->SetParamHandle(0, image->target);
        return source;
    }
    // One evaluation inside a scene; answers the draws it made.
    std::vector<GfxNullDraw> Evaluate(qvRenderEffect* root, bool* drawn = nullptr) {
        // The device check comes before the draw count is taken, so anything it might draw is not
        // put down to the graph. The record grows over the whole test, hence only the part after
        // the old end is answered.
        EXPECT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
        const size_t first = Null().draws.size();
        const bool result = qvRenderEffectEvaluateGraph(root);
        if (drawn) {
            *drawn = result;
        }
        return std::vector<GfxNullDraw>(Null().draws.begin() + static_cast<std::ptrdiff_t>(first), Null().draws.end());
    }
    // Keeps the order of the draws, so comparing with a list checks both their number and their
    // sequence.
    static std::vector<uint32_t> TargetsOf(const std::vector<GfxNullDraw>& draws) {
        std::vector<uint32_t> out;
        for (const GfxNullDraw& draw : draws) {
            out.push_back(draw.renderTarget);
        }
        return out;
    }

    std::vector<std::unique_ptr<qvRenderEffect>> nodes;
    std::vector<std::unique_ptr<NullTarget>> targets;
};

TEST_F(RenderPassTest, BlursDrawThroughTheirTemporaries) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* input = Target();
    NullTarget* output = Target();
    NullTarget* t0 = Target();
    NullTarget* t1 = Target();
    // The blur is given the address of this array, not two separate targets, so the array has to
    // live until the last evaluation.
    qvRenderTarget* temps[2] = {t0->target, t1->target};
    struct Case {
        qvRenderEffectBlur* blur;
        int32_t iterations;
        std::vector<uint32_t> targets;
    };
    const uint32_t out = output->Surface();
    const uint32_t a = t0->Surface();
    const uint32_t b = t1->Surface();
    // The expected targets are the destinations of the blur's step table. Three plain iterations
    // write a, b and the output. Two separable iterations make four draws: a, b, a and the output.
    const Case cases[] = {
        {Make<qvRenderEffectBlurCross>(), 1, {out}},
        {Make<qvRenderEffectBlur3x3>(), 3, {a, b, out}},
        {Make<qvRenderEffectBlurSep5>(), 1, {a, out}},
        {Make<qvRenderEffectBlurSep9>(), 2, {a, b, a, out}},
    };
    for (const Case& c : cases) {
        // The last argument of Connect is the input slot of the receiving node. These blurs have
        // one input, slot 0.
        ASSERT_TRUE(c.blur->Connect(Source(input), 0, 0));
        c.blur->SetOutputTarget(0, output->target);
        c.blur->SetParamInt(0, c.iterations);
        c.blur->SetParamHandle(2, temps);
        bool drawn = false;
        EXPECT_EQ(TargetsOf(Evaluate(c.blur, &drawn)), c.targets) << "type " << c.blur->GetType();
        EXPECT_TRUE(drawn);
    }
}

// A separable blur needs a temporary even for a single iteration, because its first draw cannot go
// to the output. Without handle 2 the evaluation has to fail before any draw, leave the node in
// the failed state and name the missing parameter in the log.
TEST_F(RenderPassTest, ABlurMissingItsTemporariesFailsAndSaysWhy) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* input = Target();
    NullTarget* output = Target();
    qvRenderEffectBlurSep7* blur = Make<qvRenderEffectBlurSep7>();
    ASSERT_TRUE(blur->Connect(Source(input), 0, 0));
    blur->SetOutputTarget(0, output->target);
    ScopedLogCapture log(qvRenderGetLibrary());
    // Starts as true so that the false expected below can only come from the evaluation.
    bool drawn = true;
    EXPECT_TRUE(Evaluate(blur, &drawn).empty());
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(log.channel.Contains("kBlurTemporaries"));
    EXPECT_EQ(blur->evalState, kEffectFailed);
}

// A shader that reads no weights (the box blur's) gets none written, and the pass still draws.
TEST_F(RenderPassTest, ConstantsGoOnlyWhereTheShaderReadsThem) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* input = Target();
    NullTarget* output = Target();
    qvRenderEffectBlurBox* box = Make<qvRenderEffectBlurBox>();
    ASSERT_TRUE(box->Connect(Source(input), 0, 0));
    box->SetOutputTarget(0, output->target);
    // Remembers the end of the call record, so that the count below leaves out constants written
    // during start-up.
    size_t mark = Mark();
    EXPECT_EQ(Evaluate(box).size(), 1u);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetPixelConstants), 0);
    // The half-texel step reaches the vertex shader's register.
    EXPECT_FLOAT_EQ(Null().vertexConstants[0][0], 0.5f / kImage);
    qvRenderEffectBlurSep9* sep = Make<qvRenderEffectBlurSep9>();
    ASSERT_TRUE(sep->Connect(Source(input), 0, 0));
    sep->SetOutputTarget(0, output->target);
    NullTarget* t0 = Target();
    // One separable iteration goes input to 0 and 0 to output, so the second entry is never drawn
    // into and may repeat the first.
    qvRenderTarget* temps[2] = {t0->target, t0->target};
    sep->SetParamHandle(2, temps);
    mark = Mark();
    EXPECT_EQ(Evaluate(sep).size(), 2u);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetPixelConstants), 4) << "weights 143 and 144, each of two draws";
    qvMathVec weights[2];
    qvRenderBlurWeights(kBlurKindSep9, 1.0f, weights);
    // Registers 3 and 4 are those the shader's layout gives to the two weight constants. The
    // node's sigma was not set, so matching weights for 1.0 also pin its default.
    EXPECT_FLOAT_EQ(Null().pixelConstants[3][0], weights[0].x);
    EXPECT_FLOAT_EQ(Null().pixelConstants[4][0], weights[1].x);
    // The first draw steps by (1 / 32, 0) and the second by (0, 1 / 32). The null device keeps the
    // last write, so a y of 1 / 32 shows that the vertical draw came second.
    EXPECT_FLOAT_EQ(Null().vertexConstants[0][1], 1.0f / kImage) << "the last draw steps vertically";
}

// The channel is a bit number: channel 2 gives the write mask 1 << 2 = 4. The mask must be in
// force at the draw itself and be full again afterwards, or later draws would lose three of their
// channels.
TEST_F(RenderPassTest, TheChannelLimitsColourWritesToItsBitForTheDraw) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* input = Target();
    NullTarget* output = Target();
    qvRenderEffectCopy* copy = Make<qvRenderEffectCopy>();
    ASSERT_TRUE(copy->Connect(Source(input), 0, 0));
    copy->SetOutputTarget(0, output->target);
    copy->channel = 2;
    const size_t mark = Mark();
    ASSERT_EQ(Evaluate(copy).size(), 1u);
    std::vector<uint32_t> masks;
    bool drawnWith4 = false;
    // The final state alone cannot show what the draw used, so the record is replayed: the last
    // mask written before the draw is the one it was drawn with. If no mask was written, the flag
    // stays false.
    for (size_t i = mark; i < Null().calls.size(); ++i) {
        const GfxNullCallRecord& call = Null().calls[i];
        if (call.call == kGfxNullSetRenderState && call.a == kGfxStateColorWriteEnable) {
            masks.push_back(call.c);
        }
        if (call.call == kGfxNullDrawPrimitive) {
            drawnWith4 = !masks.empty() && masks.back() == 4;
        }
    }
    EXPECT_TRUE(drawnWith4);
    EXPECT_EQ(Null().renderStates[kGfxStateColorWriteEnable], 0xFu) << "every channel again after the draw";
}

// The screen blit goes to the target bound when the evaluation began, even after the copy before it
// bound its own; its default state draws without blending, the blit's blends by its parameters.
TEST_F(RenderPassTest, AScreenBlitDrawsIntoTheTargetBoundBeforeTheGraph) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* screen = Target();
    NullTarget* input = Target();
    NullTarget* copied = Target();
    qvRenderEffectCopy* copy = Make<qvRenderEffectCopy>();
    ASSERT_TRUE(copy->Connect(Source(input), 0, 0));
    copy->SetOutputTarget(0, copied->target);
    qvRenderEffectScreenBlit* blit = Make<qvRenderEffectScreenBlit>();
    // The copy is the blit's input, so evaluating the blit alone also draws the copy, and draws it
    // first.
    ASSERT_TRUE(blit->Connect(copy, 0, 0));
    // This takes the place of SetOutputTarget: the screen blit has no target of its own and uses
    // what is bound when the evaluation starts.
    qvRenderStateCache::BindOutputTarget(screen->target, kImage, kImage);
    const std::vector<GfxNullDraw> draws = Evaluate(blit);
    EXPECT_EQ(TargetsOf(draws), (std::vector<uint32_t>{copied->Surface(), screen->Surface()}));
    EXPECT_EQ(Null().renderStates[kGfxStateAlphaBlendEnable], 0u);

    qvRenderEffectBlit* blend = Make<qvRenderEffectBlit>();
    ASSERT_TRUE(blend->Connect(copy, 0, 0));
    blend->SetOutputTarget(0, screen->target);
    // Integer 0 is the blend operation, 1 the source factor and 2 the destination factor. They
    // reach the render states unchanged, as the checks below show.
    blend->SetParamInt(0, 5);
    blend->SetParamInt(1, kGfxBlendSrcAlpha);
    blend->SetParamInt(2, kGfxBlendInvSrcAlpha);
    // Two draws, because the new evaluation runs the copy again. The states read afterwards are
    // the blit's, as it draws last.
    ASSERT_EQ(Evaluate(blend).size(), 2u);
    EXPECT_EQ(Null().renderStates[kGfxStateAlphaBlendEnable], 1u);
    EXPECT_EQ(Null().renderStates[kGfxStateBlendOp], 5u);
    EXPECT_EQ(Null().renderStates[kGfxStateSrcBlend], static_cast<uint32_t>(kGfxBlendSrcAlpha));
    EXPECT_EQ(Null().renderStates[kGfxStateDestBlend], static_cast<uint32_t>(kGfxBlendInvSrcAlpha));
}

// A blit without blending into every channel of a target of its input's size is a device copy of the
// input's texture, when the target has the input's format, or is the back buffer and the input a
// floating-point picture (the HDR picture's compose); blending, a channel, another size or another
// target of another format draws it through the quad.
TEST_F(RenderPassTest, AnUnblendedBlitOfTheSameSizeIsACopy) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    constexpr int32_t kEight = kRenderFormatA8R8G8B8;
    constexpr int32_t kHalf = kRenderFormatA16B16G16R16F;
    constexpr int32_t kBackBuffer = -1;  // the output is the default target, the input of its size
    struct Case {
        int32_t blendOp;
        int32_t channel;
        int32_t outputSize;
        int32_t inputFormat;
        int32_t outputFormat;
        bool copies;
    };
    // The first row is the plain copy, and each of the next five changes one thing about it:
    // blending, channel, size, input format, output format. The last two rows draw a
    // floating-point input to the back buffer, without and with blending.
    const Case cases[] = {
        {kQuadBlendOff, -1, kImage, kEight, kEight, true},
        {1, -1, kImage, kEight, kEight, false},
        {kQuadBlendOff, 2, kImage, kEight, kEight, false},
        {kQuadBlendOff, -1, kImage / 2, kEight, kEight, false},
        {kQuadBlendOff, -1, kImage, kHalf, kEight, false},
        {kQuadBlendOff, -1, kImage, kEight, kHalf, false},
        {kQuadBlendOff, -1, kImage, kHalf, kBackBuffer, true},
        {1, -1, kImage, kHalf, kBackBuffer, false},
    };
    qvRenderTarget* back = qvRenderGetDefaultTarget();
    ASSERT_NE(back, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blendOp << " " << c.channel << " " << c.outputSize << " "
                                        << c.inputFormat << " " << c.outputFormat);
        const bool toBack = c.outputFormat == kBackBuffer;
        // The input must match the back buffer in both dimensions, and these need not be equal. A
        // square image would fail the size condition and be drawn through the quad.
        NullTarget* input = toBack ? Target(static_cast<int32_t>(qvRenderTarget::GetWidth(back)), c.inputFormat,
                                            static_cast<int32_t>(qvRenderTarget::GetHeight(back)))
                                   : Target(kImage, c.inputFormat);
        qvRenderTarget* output = toBack ? back : Target(c.outputSize, c.outputFormat)->target;
        qvRenderEffectBlit* blit = Make<qvRenderEffectBlit>();
        ASSERT_TRUE(blit->Connect(Source(input), 0, 0));
        blit->SetOutputTarget(0, output);
        blit->SetParamInt(0, c.blendOp);
        blit->channel = c.channel;
        // The null device counts calls over the whole test, so each case compares the difference
        // and not the total.
        const int32_t copiesBefore = Null().Count(kGfxNullStretchRect);
        bool drawn = false;
        const std::vector<GfxNullDraw> draws = Evaluate(blit, &drawn);
        EXPECT_TRUE(drawn);
        // A copy makes no draw call at all, yet the evaluation still reports success. That result
        // means the output holds its picture, not that the quad was used.
        EXPECT_EQ(draws.size(), c.copies ? 0u : 1u);
        EXPECT_EQ(Null().Count(kGfxNullStretchRect) - copiesBefore, c.copies ? 1 : 0);
    }
}

// An unregistered shader key fails Create: nothing is drawn and the next evaluation tries again. A lost
// device makes every pass drop its shaders; they are looked up again at the next evaluation.
TEST_F(RenderPassTest, ShadersAreLookedUpAgainAfterALossOrAMiss) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* input = Target();
    NullTarget* output = Target();
    qvRenderEffectColourBalance* balance = Make<qvRenderEffectColourBalance>();
    ASSERT_TRUE(balance->Connect(Source(input), 0, 0));
    balance->SetOutputTarget(0, output->target);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    registry.ReleaseAll();  // the table is empty until registered again
    bool drawn = true;
    EXPECT_TRUE(Evaluate(balance, &drawn).empty());
    EXPECT_FALSE(drawn);
    // The pass stays unprepared after the failed lookup, and this is what makes the next
    // evaluation look the shaders up again instead of drawing without them.
    EXPECT_EQ(balance->pass->prepared, 0);
    ASSERT_TRUE(registry.ReRegister());
    EXPECT_EQ(Evaluate(balance, &drawn).size(), 1u);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(balance->pass->prepared, 1);
    EXPECT_NE(balance->pass->pixelShader, nullptr);
    EXPECT_EQ(balance->pass->vertexShader, nullptr) << "key 0: the quad's default";
    // Colour balance: 136 = (P0, 0.5 - 0.5 P4, P4, 0), then the pair.
    EXPECT_FLOAT_EQ(Null().pixelConstants[0][1], 0.0f);
    // Both figures come from parameters the test never sets. The 0 above is 0.5 - 0.5 * 1, so P4
    // starts at 1. The 1 here is the scale 1 - |0| of a neutral balance, which leaves the colour
    // as it is.
    EXPECT_FLOAT_EQ(Null().pixelConstants[6][0], 1.0f);

    // The evaluation left its scene open, so it is closed before the device is made to report a
    // loss.
    Renderer().EndScene(false);
    Null().cooperative = kGfxDeviceNotReset;
    const size_t resets = static_cast<size_t>(Null().Count(kGfxNullReset));
    // One check both notices the loss and resets the device, so it already answers usable. The
    // reset is where the passes drop their shaders.
    EXPECT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
    // The scripted answer stays until it is changed. Left as it was, the check inside the next
    // evaluation would find the device not reset once more.
    Null().cooperative = kGfxOk;
    ASSERT_EQ(static_cast<size_t>(Null().Count(kGfxNullReset)), resets + 1);
    // Checked before the next evaluation, to show that the reset itself cleared the pass and that
    // no pointer to a released shader stays behind.
    EXPECT_EQ(balance->pass->prepared, 0);
    EXPECT_EQ(balance->pass->pixelShader, nullptr);
    EXPECT_EQ(Evaluate(balance).size(), 1u);
    EXPECT_EQ(balance->pass->prepared, 1);
}

// A parameter holder succeeds without drawing: it needs neither an output target nor its shader.
TEST_F(RenderPassTest, AParameterNodeSucceedsWithoutTargetShaderOrDraw) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderEffectParams* params = Make<qvRenderEffectParams>();
    ASSERT_TRUE(params->Connect(Source(Target()), 0, 0));
    // The registry is emptied so that any attempt to look up a shader would fail the node.
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    registry.ReleaseAll();
    bool drawn = false;
    EXPECT_TRUE(Evaluate(params, &drawn).empty());
    // The result reports success and not a draw call: the list is empty and the node still counts
    // as drawn, so nodes that depend on it can go on.
    EXPECT_TRUE(drawn);
    EXPECT_EQ(params->evalState, static_cast<uint32_t>(kEffectDrawn));
    // Fills the shared registry again so that the rest of the run does not meet an empty one.
    ASSERT_TRUE(registry.ReRegister());
}

// Input slot 0 is the scene and slot 1 the previous adapted luminance. With adaptation on, four
// reductions fill the chain in order and a fifth draw writes the adapted value to the output.
TEST_F(RenderPassTest, TheLuminanceChainReducesThenAdapts) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* scene = Target();
    NullTarget* previous = Target();
    NullTarget* adapted = Target();
    NullTarget* chain[4] = {Target(), Target(), Target(), Target()};
    qvRenderEffectLuminance* luminance = Make<qvRenderEffectLuminance>();
    ASSERT_TRUE(luminance->Connect(Source(scene), 0, 0));
    ASSERT_TRUE(luminance->Connect(Source(previous), 0, 1));
    luminance->SetOutputTarget(0, adapted->target);
    for (int32_t i = 0; i < 4; ++i) {
        luminance->SetParamHandle(i, chain[i]->target);
    }
    EXPECT_EQ(TargetsOf(Evaluate(luminance)),
              (std::vector<uint32_t>{chain[0]->Surface(), chain[1]->Surface(), chain[2]->Surface(),
                                     chain[3]->Surface(), adapted->Surface()}));
    EXPECT_FLOAT_EQ(Null().pixelConstants[6][0], 2.5f) << "the adaptation rate";
    // Without adaptation the third draw writes the output and there is no fourth.
    luminance->SetParamInt(7, 0);
    // Draws are counted from 0 here, so there are four in all and the last goes to the output. The
    // fourth chain target, index 3, is not touched.
    EXPECT_EQ(TargetsOf(Evaluate(luminance)), (std::vector<uint32_t>{chain[0]->Surface(), chain[1]->Surface(),
                                                                     chain[2]->Surface(), adapted->Surface()}));
}

TEST_F(RenderPassTest, StreaksDrawEveryDirectionThenCombine) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* input = Target();
    NullTarget* output = Target();
    qvRenderTarget* temps[kStreakTargets];
    // The loop variable is a reference to the pointer, so that the assignment fills the array. The
    // node gets the array's address and needs it until the last evaluation.
    for (qvRenderTarget*& t : temps) {
        t = Target()->target;
    }
    qvRenderEffectStreaks* streaks = Make<qvRenderEffectStreaks>();
    ASSERT_TRUE(streaks->Connect(Source(input), 0, 0));
    streaks->SetOutputTarget(0, output->target);
    streaks->SetParamHandle(0, temps);
    // Three passes are the default: four directions of three draws each, and one more to combine
    // them, 13 in all.
    EXPECT_EQ(Evaluate(streaks).size(), 4u * 3u + 1u);
    streaks->SetParamInt(1, 1);
    const std::vector<GfxNullDraw> draws = Evaluate(streaks);
    ASSERT_EQ(draws.size(), 5u);
    // With a single pass there are no intermediates. Direction t goes straight to temporary t, so
    // draw 3 is the last direction, and draw 4 combines the four into the output.
    EXPECT_EQ(draws[3].renderTarget, temps[3]->colour.id);
    EXPECT_EQ(draws[4].renderTarget, output->Surface());
    ScopedLogCapture log(qvRenderGetLibrary());
    // One pass more than the limit is refused as a whole. Nothing is drawn, not even the first
    // three passes, and the log names the limit.
    streaks->SetParamInt(1, 4);
    EXPECT_TRUE(Evaluate(streaks).empty());
    EXPECT_TRUE(log.channel.Contains("kStreakMaxPasses=3"));
}

// A radial blur of no intensity reads every tap at the pixel itself: drawn into its own input it would
// write back what it reads, so it draws nothing there and succeeds. Into another target, with some
// intensity, or resolving its output afterwards, it draws.
TEST_F(RenderPassTest, ARadialBlurOfNoIntensityInPlaceDrawsNothing) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    NullTarget* mask = Target();
    struct Case {
        float intensity;
        bool inPlace;
        bool resolve;
        size_t draws;
    };
    // The first row is the only one that may skip its draw, and the others each break one of its
    // conditions. The negative intensity is there because a test for "not above 0" would wrongly
    // skip it: only exactly 0 reads every tap in place.
    const Case cases[] = {
        {0.0f, true, false, 0u},
        {0.0f, false, false, 1u},
        {0.0f, true, true, 1u},
        {0.25f, true, false, 1u},
        {-0.25f, true, false, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intensity << " " << c.inPlace << " " << c.resolve);
        NullTarget* picture = Target();
        // Drawing in place means that source and output are the same target. A new picture is made
        // for each case, so no case depends on an earlier one.
        NullTarget* output = c.inPlace ? picture : Target();
        qvRenderEffectDualTexture* blur = Make<qvRenderEffectDualTexture>();
        ASSERT_TRUE(blur->Connect(Source(picture), 0, 0));
        blur->SetOutputTarget(0, output->target);
        blur->SetParam(0, 0.5f);
        blur->SetParam(1, 0.5f);
        blur->SetParam(2, c.intensity);
        // Handle 4 takes the texture itself, whereas the output above is given as a target.
        blur->SetParamHandle(4, &mask->handle);
        blur->flags = c.resolve ? kRenderEffectFlagResolve : 0u;
        bool drawn = false;
        const std::vector<GfxNullDraw> draws = Evaluate(blur, &drawn);
        // The skipped draw must still count as success, because the picture in the output is
        // already the right one.
        EXPECT_TRUE(drawn);
        ASSERT_EQ(draws.size(), c.draws);
        if (c.draws == 1u) {
            EXPECT_EQ(draws[0].renderTarget, output->Surface());
        }
    }
}

// The glyph texture on a device whose textures are at most 128 wide: shrunk into 128 x 128, white with
// the coverage's upper four bits as alpha.
TEST_F(RenderPassTest, TheFontTextureFitsTheDevice) {
    // The limits have to be scripted before Start(), because the font texture is already there
    // when it returns and its size was chosen from them.
    Null().caps.maxTextureWidth = 128;
    Null().caps.maxTextureHeight = 128;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    const qvRenderFont& font = qvRenderGetFont();
    ASSERT_NE(font.texture.id, 0u);
    EXPECT_EQ(font.textureWidth, 128);
    // The scale records that the glyph sheet was halved to fit, so that text can allow for the
    // smaller glyphs.
    EXPECT_FLOAT_EQ(font.textScale, 0.5f);
    const GfxNullTexture& texture = NullTexture(font.texture);
    EXPECT_EQ(texture.desc.width, 128);
    const std::vector<uint8_t>& level = texture.levels[0];
    int32_t covered = 0;
    // Four bytes make a texel, and the bound keeps the copy below from running past the end of the
    // level.
    for (size_t i = 0; i + 4 <= level.size(); i += 4) {
        uint32_t texel = 0;
        memcpy(&texel, &level[i], 4);
        // A four-bit coverage n widens to n * 17, so 15 becomes 255 and 8 becomes 136. Every valid
        // alpha is therefore a multiple of 17. An uncovered texel is 0 in all channels.
        ASSERT_TRUE(texel == 0 || ((texel & 0x00FFFFFF) == 0x00FFFFFF && (texel >> 24) % 17 == 0)) << std::hex << texel;
        covered += texel ? 1 : 0;
    }
    // Without this a blank texture would pass the loop above, as every zero texel is allowed
    // there.
    EXPECT_GT(covered, 500);
}

// A text draw sets its states and puts every one back; the space draws nothing; long texts are drawn
// in batches of at most kFontFlushVertices + 6 vertices.
TEST_F(RenderPassTest, TextDrawsInBatchesAndPutsTheStateBack) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ASSERT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
    // These states are set first so that the text draw has to put back what the caller had, and
    // not just a fixed default.
    qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 0);
    qvRenderStateCache::SetSamplerState(0, kGfxSampMinFilter, kGfxFilterLinear);
    // A copy by value of the whole device state. A reference would change along with the device
    // and make every comparison below hold.
    const GfxNullState before = Null();
    qvRenderFont& font = qvRenderGetFont();
    const size_t first = Null().draws.size();
    font.DrawTextPixels(4.0f, 4.0f, 0xFFFFFFFF, "a b", kTextFiltered);
    ASSERT_EQ(Null().draws.size(), first + 1);
    // Each glyph is a quad of two triangles, so two glyphs give four primitives.
    EXPECT_EQ(Null().draws[first].primitives, 4u) << "two glyphs, the space none";
    for (int32_t state = 0; state < kGfxRenderStateCount; ++state) {
        EXPECT_EQ(Null().renderStates[state], before.renderStates[state]) << "render state " << state;
    }
    for (int32_t s = 0; s < kGfxSamplerStateCount; ++s) {
        EXPECT_EQ(Null().samplerStates[0][s], before.samplerStates[0][s]) << "sampler state " << s;
    }
    // The texture and the shaders are bound separately from the render and sampler states, so the
    // two loops above would not notice if they were left changed.
    EXPECT_EQ(Null().stageTextures[0].id, before.stageTextures[0].id);
    EXPECT_EQ(Null().vertexShader.id, before.vertexShader.id);
    EXPECT_EQ(Null().pixelShader.id, before.pixelShader.id);

    // At six vertices a glyph, 499 glyphs make 2994, which does not yet pass the flush limit. The
    // 500th makes 3000 and sends the batch as 1000 triangles. The other 100 glyphs follow as 200,
    // so a batch may exceed the limit by one glyph at most.
    const std::string longText(600, 'x');
    const size_t again = Null().draws.size();
    font.DrawTextPixels(0.0f, 0.0f, 0xFFFFFFFF, longText.c_str(), 0);
    ASSERT_EQ(Null().draws.size(), again + 2);
    EXPECT_EQ(Null().draws[again].primitives, 1000u) << "500 glyphs pass 2994 vertices";
    EXPECT_EQ(Null().draws[again + 1].primitives, 200u);
}

// Printing only queues the text, and the draws come when a frame is drawn. The text with a line
// break is one queue entry and one draw, hence two draws for three visible lines. The queue is
// then empty, so the second frame adds nothing; a text meant to stay must be printed again for
// each frame.
TEST_F(RenderPassTest, QueuedLinesAreDrawnAtTheEndOfTheSceneAndForgotten) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderDebugPrint(10, 10, "one");
    qvRenderDebugPrint(10, 30, "two\nlines");
    const size_t first = Null().draws.size();
    ASSERT_EQ(qvRenderLibraryDrawFrame(qvRenderGetLibrary(), true), QV_RENDER_READY);
    EXPECT_EQ(Null().draws.size(), first + 2);
    EXPECT_EQ(qvRenderGetFont().queueCount, 0u);
    ASSERT_EQ(qvRenderLibraryDrawFrame(qvRenderGetLibrary(), true), QV_RENDER_READY);
    EXPECT_EQ(Null().draws.size(), first + 2);
}

}  // namespace
