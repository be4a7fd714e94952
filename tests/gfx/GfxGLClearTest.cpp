// The OpenGL backend leaves out a clear that would write what a storage already holds. Every write
// in between must make the next clear happen again, a clear of one half of the depth-stencil storage
// may grow to both halves only with the values they hold, and the state a clear leaves stays as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "GfxGLFixture.h"
#include "gfx/GfxClearedStorage.h"

namespace {

using namespace gfx_gl_test;

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;
constexpr uint32_t kAll = kGfxClearTarget | kGfxClearDepth | kGfxClearStencil;

// A quad over the whole target at the depth vc[0].z.
constexpr float kCorners[4][3] = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};

const char kVertexSource[] = R"(layout(location = 0) in vec3 position;
void main() { gl_Position = gfxClip(vec4(position.xy, position.z * vc[0].z, 1.0)); }
)";

// ---- What the record knows, without a device.

TEST(GfxClearedStorage, KnowsWhatAWholeClearLeftUntilAWrite) {
    GfxClearedStorage record;
    const GfxStorageKey colour{7};
    const GfxStorageKey level{0, 9, 1};
    const GfxClearValues black{kBlack, 1.0f, 0};
    EXPECT_EQ(record.Needed(colour, kGfxClearTarget, black), kGfxClearTarget) << "nothing known yet";
    record.Cleared(colour, kGfxClearTarget, black);
    record.Cleared(level, kGfxClearTarget, black);
    EXPECT_EQ(record.Needed(colour, kGfxClearTarget, black), 0u);
    EXPECT_EQ(record.Needed(colour, kGfxClearTarget, GfxClearValues{kRed, 1.0f, 0}), kGfxClearTarget);
    EXPECT_EQ(record.Needed(GfxStorageKey{0, 9, 0}, kGfxClearTarget, black), kGfxClearTarget) << "another level";
    record.Written(colour, kGfxClearTarget);
    EXPECT_EQ(record.Needed(colour, kGfxClearTarget, black), kGfxClearTarget);
    record.WrittenTexture(9);
    EXPECT_EQ(record.Needed(level, kGfxClearTarget, black), kGfxClearTarget) << "an upload to the texture";
    EXPECT_EQ(record.Size(), 0u);
}

TEST(GfxClearedStorage, DepthAndStencilAreKnownApart) {
    GfxClearedStorage record;
    const GfxStorageKey depth{3};
    record.Cleared(depth, kGfxClearDepth | kGfxClearStencil, GfxClearValues{0, 1.0f, 0x105});
    EXPECT_EQ(record.Needed(depth, kGfxClearStencil, GfxClearValues{0, 0.0f, 5}), 0u) << "the low 8 bits count";
    EXPECT_EQ(record.Needed(depth, kAll, GfxClearValues{0, 0.5f, 5}), kGfxClearTarget | kGfxClearDepth);
    record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 0.5f, 9});
    EXPECT_EQ(record.Needed(depth, kGfxClearStencil, GfxClearValues{0, 0.5f, 5}), 0u) << "the stencil kept its 5";
    // Only a known half is added to a clear, with the value it holds.
    GfxClearValues values{0, 0.25f, 0};
    EXPECT_EQ(record.WithKnown(depth, kGfxClearDepth, kGfxClearDepth | kGfxClearStencil, &values),
              kGfxClearDepth | kGfxClearStencil);
    EXPECT_EQ(values.depth, 0.25f);
    EXPECT_EQ(values.stencil, 5u);
    record.Written(depth, kGfxClearStencil);
    values = GfxClearValues{0, 0.25f, 0};
    EXPECT_EQ(record.WithKnown(depth, kGfxClearDepth, kGfxClearDepth | kGfxClearStencil, &values), kGfxClearDepth);
    record.Released(depth);
    EXPECT_EQ(record.Needed(depth, kGfxClearDepth, GfxClearValues{0, 0.5f, 0}), kGfxClearDepth);
}

TEST(GfxClearedStorage, APutOffClearIsPendingUntilMadeOrReplaced) {
    GfxClearedStorage record;
    const GfxStorageKey depth{3};
    GfxClearValues values;
    record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 0.3f, 0}, true);
    EXPECT_EQ(record.Needed(depth, kGfxClearDepth, GfxClearValues{0, 0.3f, 0}), 0u) << "held, though not made";
    EXPECT_EQ(record.Pending(depth, &values), kGfxClearDepth);
    EXPECT_EQ(values.depth, 0.3f);
    record.Cleared(depth, kGfxClearStencil, GfxClearValues{0, 0.0f, 2}, true);
    EXPECT_EQ(record.Pending(depth, &values), kGfxClearDepth | kGfxClearStencil);
    EXPECT_EQ(values.depth, 0.3f);
    EXPECT_EQ(values.stencil, 2u);
    record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 1.0f, 0});
    EXPECT_EQ(record.Pending(depth, &values), kGfxClearStencil) << "a clear made at once";
    record.Made(depth);
    EXPECT_EQ(record.Pending(depth, &values), 0u);
    EXPECT_EQ(record.Needed(depth, kGfxClearDepth | kGfxClearStencil, GfxClearValues{0, 1.0f, 2}), 0u);
    record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 0.5f, 0}, true);
    record.Released(depth);
    EXPECT_EQ(record.Pending(depth, &values), 0u) << "gone with its storage";
}

TEST(GfxClearedStorage, APartMadeStaysPendingBeyondIt) {
    GfxClearedStorage record;
    const GfxStorageKey depth{3};
    GfxClearValues values;
    int32_t width = -1;
    int32_t height = -1;
    record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 0.3f, 0}, true);
    EXPECT_EQ(record.Pending(depth, &values, &width, &height), kGfxClearDepth);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    record.MadeWithin(depth, 8, 4);
    record.WrittenWithin(depth, kGfxClearDepth | kGfxClearStencil, 8, 4);
    EXPECT_EQ(record.Pending(depth, &values, &width, &height), kGfxClearDepth) << "pending beyond 8 x 4";
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(values.depth, 0.3f);
    EXPECT_EQ(record.Needed(depth, kGfxClearDepth, GfxClearValues{0, 0.3f, 0}), kGfxClearDepth) << "drawn into";
    // A new clear put off in its place starts with nothing made.
    record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 0.6f, 0}, true);
    EXPECT_EQ(record.Pending(depth, &values, &width, &height), kGfxClearDepth);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(values.depth, 0.6f);
    // A write beyond the part made drops the clear, as does its release.
    for (const bool release : {false, true}) {
        record.Cleared(depth, kGfxClearDepth, GfxClearValues{0, 0.6f, 0}, true);
        record.MadeWithin(depth, 8, 4);
        if (release) {
            record.Released(depth);
        } else {
            record.WrittenWithin(depth, kGfxClearDepth, 8, 5);
        }
        EXPECT_EQ(record.Pending(depth, &values, &width, &height), 0u) << release;
        EXPECT_EQ(width, 0);
        EXPECT_EQ(record.Size(), 0u);
    }
}

// A copy held is forgotten at any write of colour into either end, and only then.
TEST(GfxClearedStorage, KnowsACopyUntilEitherEndIsWritten) {
    const GfxStorageKey from{4};
    const GfxStorageKey to{0, 9, 0};
    const GfxStorageKey other{5};
    struct Case {
        const char* name;
        void (*write)(GfxClearedStorage&, const GfxStorageKey&);
        bool forgets;
    };
    const Case cases[] = {
        {"a colour write", [](GfxClearedStorage& r, const GfxStorageKey& k) { r.Written(k, kGfxClearTarget); }, true},
        {"a colour write within a part",
         [](GfxClearedStorage& r, const GfxStorageKey& k) { r.WrittenWithin(k, kGfxClearTarget, 2, 2); }, true},
        {"a clear", [](GfxClearedStorage& r, const GfxStorageKey& k) { r.Cleared(k, kGfxClearTarget, {}); }, true},
        {"a release", [](GfxClearedStorage& r, const GfxStorageKey& k) { r.Released(k); }, true},
        {"an upload", [](GfxClearedStorage& r, const GfxStorageKey& k) { r.WrittenTexture(k.texture ? k.texture : 77); },
         true},
        {"a depth write", [](GfxClearedStorage& r, const GfxStorageKey& k) { r.Written(k, kGfxClearDepth); }, false},
    };
    for (const Case& c : cases) {
        for (const GfxStorageKey& end : {from, to, other}) {
            GfxClearedStorage record;
            record.Copied(from, to);
            ASSERT_TRUE(record.HoldsCopyOf(to, from)) << c.name;
            EXPECT_FALSE(record.HoldsCopyOf(from, to)) << "the other way round";
            c.write(record, end);
            // An upload reaches the texture's levels: the source renderbuffer has none.
            const bool reached = !(end == other) && !(std::string(c.name) == "an upload" && end == from);
            EXPECT_EQ(record.HoldsCopyOf(to, from), !(c.forgets && reached)) << c.name;
        }
    }
    GfxClearedStorage record;
    record.Copied(from, from);
    EXPECT_FALSE(record.HoldsCopyOf(from, from)) << "a storage copied onto itself";
    record.Copied(from, to);
    record.Forget();
    EXPECT_FALSE(record.HoldsCopyOf(to, from));
    EXPECT_EQ(record.Size(), 0u);
}

// ---- The device's clears against the pixels they must leave.

class GfxGLClearTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, true));
        ASSERT_EQ(device->CreateVertexShader(kVertexSource, sizeof kVertexSource - 1, &vertexShader), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &solid), kGfxOk) << GfxLastError();
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kCorners, sizeof kCorners, kQuadIndices, sizeof kQuadIndices));
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->SetPixelShader(solid), kGfxOk);
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZEnable, 1), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZFunc, kGfxCmpLess), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }

    // The quad in `argb` at `depth`, where the depth (and stencil) tests let it through.
    void DrawQuad(uint32_t argb, float depth) {
        const float colour[4] = {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                                 static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                                 1.0f};
        const float place[4] = {1, 1, depth, 1};
        EXPECT_EQ(device->SetPixelShaderConstants(0, colour, 1), kGfxOk);
        EXPECT_EQ(device->SetVertexShaderConstants(0, place, 1), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    }

    std::vector<uint32_t> Read(GfxSurface surface) {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(device->GetRenderTargetData(surface, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }

    static size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
        size_t count = 0;
        for (const uint32_t p : pixels) {
            count += p == colour ? 1 : 0;
        }
        return count;
    }

    GfxShader vertexShader;
    GfxShader solid;
    GfxSurface back;
};

TEST_F(GfxGLClearTest, AClearAfterADrawIsMade) {
    ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kRed, 0.5f);
    ASSERT_EQ(Count(Read(back), kRed), static_cast<size_t>(kWidth) * kHeight);
    // The same clear again: the colour is black and the depth far once more, so green at 0.7 shows.
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    EXPECT_EQ(Count(Read(back), kBlack), static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kGreen, 0.7f);
    EXPECT_EQ(Count(Read(back), kGreen), static_cast<size_t>(kWidth) * kHeight);
}

// Each sequence of clears, with nothing drawn between, leaves what its last clear of each aspect asked.
TEST_F(GfxGLClearTest, RepeatedClearsLeaveWhatTheLastAsked) {
    struct Step {
        uint32_t flags;
        uint32_t colour;
        float depth;
    };
    struct Case {
        std::vector<Step> steps;
        uint32_t colour;  // then a blue quad at 0.5 shows where the depth is beyond it
        bool blueShows;
    };
    const Case cases[] = {
        {{{kAll, kBlack, 1.0f}, {kAll, kBlack, 1.0f}, {kGfxClearDepth, 0, 1.0f}}, kBlue, true},
        {{{kAll, kBlack, 1.0f}, {kGfxClearDepth, 0, 0.25f}}, kBlack, false},
        {{{kAll, kBlack, 0.25f}, {kAll, kRed, 0.25f}, {kGfxClearDepth, 0, 1.0f}}, kBlue, true},
        {{{kGfxClearTarget, kRed, 0}, {kGfxClearTarget, kRed, 0}, {kGfxClearDepth | kGfxClearStencil, 0, 0.25f}}, kRed,
         false},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        for (const Step& step : cases[c].steps) {
            ASSERT_EQ(device->Clear(step.flags, step.colour, step.depth, 0), kGfxOk);
        }
        DrawQuad(kBlue, 0.5f);
        EXPECT_EQ(Count(Read(back), cases[c].blueShows ? kBlue : cases[c].colour), static_cast<size_t>(kWidth) * kHeight)
            << "case " << c;
        // The next case starts from a frame drawn over, whatever the last clear was.
        DrawQuad(kGreen, 0.0f);
    }
}

// A fill, a copy and an upload each write a cleared target: the same clear after them is made.
TEST_F(GfxGLClearTest, WritesBesideDrawsAreSeen) {
    const GfxTexture texture = MakeTargetTexture(kWidth, kHeight, kGfxFormatA8R8G8B8);
    ASSERT_FALSE(HasFailure());
    GfxSurface level;
    ASSERT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
    GfxSurface other;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &other), kGfxOk);
    ASSERT_EQ(device->ColorFill(other, nullptr, kGreen), kGfxOk);
    const auto writes = {
        +[](GfxDevice* d, GfxSurface target, GfxSurface source, GfxTexture) { d->ColorFill(target, nullptr, kBlue); },
        +[](GfxDevice* d, GfxSurface target, GfxSurface source, GfxTexture) { d->StretchRect(source, target); },
        +[](GfxDevice* d, GfxSurface, GfxSurface, GfxTexture t) {
            GfxLockedBox box;
            ASSERT_EQ(d->LockTexture(t, 0, 0, kGfxLockDiscard, &box), kGfxOk);
            memset(box.bits, 0x40, static_cast<size_t>(box.slicePitch));
            d->UnlockTexture(t, 0, 0);
        },
    };
    int index = 0;
    for (const auto write : writes) {
        ASSERT_EQ(device->SetRenderTarget(0, level), kGfxOk);
        ASSERT_EQ(device->SetDepthStencilSurface(GfxSurface{}), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kRed, 1.0f, 0), kGfxOk);
        write(device, level, other, texture);
        ASSERT_NE(Count(Read(level), kRed), static_cast<size_t>(kWidth) * kHeight) << "write " << index;
        ASSERT_EQ(device->Clear(kGfxClearTarget, kRed, 1.0f, 0), kGfxOk);
        EXPECT_EQ(Count(Read(level), kRed), static_cast<size_t>(kWidth) * kHeight) << "write " << index;
        ++index;
    }
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    device->ReleaseSurface(level);
    device->ReleaseSurface(other);
    device->ReleaseTexture(texture);
}

// A clear inside part of the target, or under a colour mask, changes what the target holds but does not
// make it hold the clear's colour: the whole clear of that colour after it is made.
TEST_F(GfxGLClearTest, PartialClearsCountAsWrites) {
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth / 2, kHeight, 0.0f, 1.0f}), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kRed, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
    ASSERT_EQ(Count(Read(back), kRed), static_cast<size_t>(kWidth) * kHeight / 2);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kRed, 1.0f, 0), kGfxOk);
    EXPECT_EQ(Count(Read(back), kRed), static_cast<size_t>(kWidth) * kHeight);
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0x1), kGfxOk);  // red alone
    ASSERT_EQ(device->Clear(kGfxClearTarget, kWhite, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0xF), kGfxOk);
    ASSERT_EQ(Count(Read(back), kRed), static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kWhite, 1.0f, 0), kGfxOk);
    EXPECT_EQ(Count(Read(back), kWhite), static_cast<size_t>(kWidth) * kHeight);
}

// A stencil clear grown to the depth it knows keeps that depth, and the depth writes stay off.
TEST_F(GfxGLClearTest, AStencilClearKeepsTheDepthAndItsWriteMask) {
    ASSERT_EQ(device->Clear(kAll, kBlack, 0.6f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 0), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearStencil, kBlack, 0.0f, 3), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 1), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpEqual), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, 3), kGfxOk);
    DrawQuad(kRed, 0.7f);  // behind the depth of 0.6: hidden
    EXPECT_EQ(Count(Read(back), kBlack), static_cast<size_t>(kWidth) * kHeight);
    DrawQuad(kGreen, 0.5f);  // in front, stencil 3: shown, and writes no depth
    EXPECT_EQ(Count(Read(back), kGreen), static_cast<size_t>(kWidth) * kHeight);
    DrawQuad(kBlue, 0.55f);  // still in front of 0.6
    EXPECT_EQ(Count(Read(back), kBlue), static_cast<size_t>(kWidth) * kHeight);
}

// A depth clear put off is made before the next draw reads the depth, and before a clear of part of
// the surface; a whole clear after it takes its place.
TEST_F(GfxGLClearTest, APutOffDepthClearIsMadeBeforeItIsRead) {
    ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kRed, 0.9f);  // the depth is 0.9 all over
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 0.3f, 0), kGfxOk);
    DrawQuad(kGreen, 0.5f);  // behind 0.3: hidden
    EXPECT_EQ(Count(Read(back), kRed), static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 0.3f, 0), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kGreen, 0.5f);  // the second clear took the first's place
    EXPECT_EQ(Count(Read(back), kGreen), static_cast<size_t>(kWidth) * kHeight);
    // 0.9 again, then 0.3 all over put off, then 1.0 over the left half: the right half holds 0.3.
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kRed, 0.9f);
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 0.3f, 0), kGfxOk);
    ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth / 2, kHeight, 0.0f, 1.0f}), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
    DrawQuad(kBlue, 0.5f);
    const std::vector<uint32_t> pixels = Read(back);
    EXPECT_EQ(Count(pixels, kBlue), static_cast<size_t>(kWidth) * kHeight / 2);
    EXPECT_EQ(Count(pixels, kRed), static_cast<size_t>(kWidth) * kHeight / 2);
    EXPECT_EQ(pixels[0], kBlue);
    EXPECT_EQ(pixels[kWidth - 1], kRed);
}

// A depth surface larger than the target drawn into: the put-off clear is made where that draw reaches
// and stays pending for the rest, which a draw into a target of the surface's size finds cleared, while
// the depth the small draw wrote is kept.
TEST_F(GfxGLClearTest, APutOffDepthClearMadeForASmallerTargetCoversTheWholeSurface) {
    constexpr int32_t kSmall = 8;
    constexpr size_t kAllPixels = static_cast<size_t>(kWidth) * kHeight;
    GfxSurface small;
    ASSERT_EQ(device->CreateRenderTarget(kSmall, kSmall, kGfxFormatA8R8G8B8, 0, &small), kGfxOk);
    auto drawSmall = [&](uint32_t colour, float depth) {
        ASSERT_EQ(device->SetRenderTarget(0, small), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kSmall, kSmall, 0.0f, 1.0f}), kGfxOk);
        DrawQuad(colour, depth);
        ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
    };
    // A target between the small one and the back buffer in size.
    GfxSurface middle;
    ASSERT_EQ(device->CreateRenderTarget(kWidth / 2, kHeight / 2, kGfxFormatA8R8G8B8, 0, &middle), kGfxOk);
    auto drawMiddle = [&](uint32_t colour, float depth) {
        ASSERT_EQ(device->SetRenderTarget(0, middle), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth / 2, kHeight / 2, 0.0f, 1.0f}), kGfxOk);
        DrawQuad(colour, depth);
        ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
    };
    struct Case {
        float smallDepth;  // drawn into the small target after the put-off clear to 0.3
        bool viaMiddle;    // then a draw behind 0.3 into the middle-sized target
        float depth;       // then drawn into the back buffer
        size_t shown;      // of the back buffer's pixels
    };
    const Case cases[] = {
        {0.5f, false, 0.5f, 0},                             // behind 0.3 everywhere
        {0.5f, false, 0.25f, kAllPixels},                   // in front of 0.3 everywhere
        {0.2f, false, 0.25f, kAllPixels - kSmall * kSmall}, // the small draw's 0.2 kept in its corner
        {0.5f, true, 0.5f, 0},
        {0.2f, true, 0.25f, kAllPixels - kSmall * kSmall},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 0), kGfxOk);
        DrawQuad(kRed, 0.9f);  // the depth is 0.9 all over
        ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 0.3f, 0), kGfxOk);  // put off
        drawSmall(kGreen, cases[c].smallDepth);
        drawSmall(kGreen, cases[c].smallDepth);  // inside the part made: nothing more to make
        if (cases[c].viaMiddle) {
            drawMiddle(kGreen, 0.5f);
        }
        DrawQuad(kBlue, cases[c].depth);
        const std::vector<uint32_t> pixels = Read(back);
        EXPECT_EQ(Count(pixels, kBlue), cases[c].shown) << "case " << c;
        EXPECT_EQ(Count(pixels, kRed), kAllPixels - cases[c].shown) << "case " << c;
    }
    // A stencil clear put off beside the depth clear made in part: each reaches the whole surface.
    ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kRed, 0.9f);
    ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 0.3f, 0), kGfxOk);
    drawSmall(kGreen, 0.5f);
    ASSERT_EQ(device->Clear(kGfxClearStencil, kBlack, 0.0f, 3), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 1), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpEqual), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, 3), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateStencilMask, 0xFF), kGfxOk);
    DrawQuad(kGreen, 0.5f);  // behind 0.3: hidden
    DrawQuad(kBlue, 0.25f);  // in front, stencil 3 everywhere
    const std::vector<uint32_t> last = Read(back);
    EXPECT_EQ(Count(last, kBlue), kAllPixels) << Count(last, kRed) << " " << Count(last, kGreen);
    device->ReleaseSurface(small);
    device->ReleaseSurface(middle);
}

// A multisampled target's depth left bound while a target of one sample is drawn into stays off the
// framebuffer (which their different samples would leave incomplete): the draw reaches the target.
TEST_F(GfxGLClearTest, ADepthOfOtherSamplesLeftBoundStaysOffTheFramebuffer) {
    GfxSurface depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, kGfxFormatD24S8, 4, &depth), kGfxOk)
        << GfxLastError();
    GfxSurface target;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &target), kGfxOk);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), kGfxOk);
    ASSERT_EQ(device->SetRenderTarget(0, target), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    DrawQuad(kBlue, 0.5f);
    EXPECT_EQ(Count(Read(target), kBlue), static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    device->ReleaseSurface(target);
    device->ReleaseSurface(depth);
}

// A draw that leaves the depth and stencil alone (no stencil test; no depth test, or one that passes
// everything and writes nothing) is made without its depth test and neither makes a put-off clear nor
// spoils it: the next draw that tests the depth finds the clear made. A draw that writes the depth, or
// tests it, or tests the stencil, is made as it stands.
TEST_F(GfxGLClearTest, ADrawThatLeavesTheDepthAloneKeepsItsPutOffClear) {
    constexpr size_t kAllPixels = static_cast<size_t>(kWidth) * kHeight;
    struct Case {
        const char* name;
        uint32_t zEnable;
        uint32_t zFunc;
        uint32_t zWrite;
        bool stencilEqual3;  // the probe passes only where the stencil holds 3
        uint32_t shown;      // after the probe in green at 0.5 and blue at 0.4 testing less
    };
    const Case cases[] = {
        {"always, no writes", 1, kGfxCmpAlways, 0, false, kGreen},  // blue behind the clear's 0.3
        {"no depth test", 0, kGfxCmpLess, 1, false, kGreen},
        {"always, writes", 1, kGfxCmpAlways, 1, false, kBlue},  // the probe's 0.5 is behind blue
        {"less, no writes", 1, kGfxCmpLess, 0, false, kRed},    // behind the clear's 0.3: hidden
        {"stencil test", 0, kGfxCmpLess, 0, true, kGreen},      // the stencil clear to 3 is made
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 0), kGfxOk);
        DrawQuad(kRed, 0.9f);  // the depth is 0.9 all over, the stencil 0
        ASSERT_EQ(device->Clear(kGfxClearDepth | kGfxClearStencil, kBlack, 0.3f, 3), kGfxOk);  // put off
        ASSERT_EQ(device->SetRenderState(kGfxStateZEnable, c.zEnable), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZFunc, c.zFunc), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, c.zWrite), kGfxOk);
        if (c.stencilEqual3) {
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 1), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpEqual), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, 3), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilMask, 0xFF), kGfxOk);
        }
        DrawQuad(kGreen, 0.5f);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZEnable, 1), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZFunc, kGfxCmpLess), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 1), kGfxOk);
        DrawQuad(kBlue, 0.4f);
        EXPECT_EQ(Count(Read(back), c.shown), kAllPixels) << c.name;
    }
}

// Making a put-off clear leaves the write masks as the draw set them.
TEST_F(GfxGLClearTest, MakingAPutOffClearKeepsTheDrawsMasks) {
    ASSERT_EQ(device->Clear(kAll, kBlack, 0.6f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 0), kGfxOk);
    DrawQuad(kGreen, 0.5f);  // makes the clear, writes no depth
    DrawQuad(kBlue, 0.55f);  // so this one is still in front of 0.6
    EXPECT_EQ(Count(Read(back), kBlue), static_cast<size_t>(kWidth) * kHeight);
}

// A clear writes the depth and stencil whatever their write masks, and leaves the masks as the render
// states set them: draws after it that write no depth or stencil write none, whether the clear is made
// at once (part of the surface) or put off until the draw.
TEST_F(GfxGLClearTest, AClearLeavesTheWriteMasksOfTheRenderStates) {
    constexpr size_t kAllPixels = static_cast<size_t>(kWidth) * kHeight;
    for (const bool whole : {true, false}) {
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
        ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilWriteMask, 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 1), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpAlways), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilPass, kGfxStencilReplace), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, 5), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilMask, 0xFF), kGfxOk);
        if (!whole) {
            ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight - 1, 0.0f, 1.0f}), kGfxOk);
        }
        ASSERT_EQ(device->Clear(kAll, kBlack, 0.6f, 3), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
        DrawQuad(kGreen, 0.5f);  // in front of 0.6: shown; writes neither its depth nor the stencil 5
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpEqual), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, 3), kGfxOk);
        DrawQuad(kBlue, 0.55f);  // still in front of the clear's 0.6, where the clear's stencil 3 is
        const size_t cleared = whole ? kAllPixels : static_cast<size_t>(kWidth) * (kHeight - 1);
        EXPECT_EQ(Count(Read(back), kBlue), cleared) << (whole ? "whole clear" : "part clear");
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilWriteMask, 0xFFFFFFFF), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 1), kGfxOk);
    }
}

// A draw changes only the aspects of the depth-stencil storage it can write: a depth clear after a draw
// that wrote the depth alone fills the stencil with the value it is known to hold, and after a draw that
// wrote the stencil it keeps what the draw wrote there.
TEST_F(GfxGLClearTest, ADepthClearAfterADrawKeepsTheStencilTheDrawLeft) {
    constexpr size_t kAllPixels = static_cast<size_t>(kWidth) * kHeight;
    struct Case {
        const char* name;
        bool stencilTest;      // the draw tests the stencil (always passing, replacing with 5)
        uint32_t writeMask;    // its stencil write mask
        uint32_t zWrite;       // its depth writes
        uint32_t stencilLeft;  // what the stencil holds after it
    };
    const Case cases[] = {
        {"depth written, no stencil test", false, 0xFF, 1, 3},
        {"stencil written", true, 0xFF, 1, 5},
        {"stencil written, depth kept", true, 0xFF, 0, 5},
        {"stencil tested, not written", true, 0, 1, 3},
        {"stencil written in one bit", true, 0x4, 0, 3 | 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kAll, kBlack, 1.0f, 3), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, c.zWrite), kGfxOk);
        if (c.stencilTest) {
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 1), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpAlways), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilPass, kGfxStencilReplace), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, 5), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateStencilWriteMask, c.writeMask), kGfxOk);
        }
        DrawQuad(kRed, 0.5f);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilWriteMask, 0xFF), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilPass, kGfxStencilKeep), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 1), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearDepth, kBlack, 1.0f, 0), kGfxOk);
        // Probes behind the draw's 0.5, where only the cleared depth lets them through.
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 1), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilFunc, kGfxCmpEqual), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilMask, 0xFF), kGfxOk);
        for (const uint32_t other : {3u, 5u, 7u}) {
            if (other != c.stencilLeft) {
                ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, other), kGfxOk);
                DrawQuad(kBlue, 0.9f);
            }
        }
        EXPECT_EQ(Count(Read(back), kRed), kAllPixels) << c.name << ": the stencil holds another value";
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilRef, c.stencilLeft), kGfxOk);
        DrawQuad(kGreen, 0.9f);
        EXPECT_EQ(Count(Read(back), kGreen), kAllPixels) << c.name;
        ASSERT_EQ(device->SetRenderState(kGfxStateStencilEnable, 0), kGfxOk);
    }
}

// After a present the back buffer is other storage: the clear of the next frame is made.
TEST_F(GfxGLClearTest, TheNextFrameIsClearedAfterAPresent) {
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(device->Clear(kAll, kRed, 1.0f, 0), kGfxOk);
        EXPECT_EQ(Count(Read(back), kRed), static_cast<size_t>(kWidth) * kHeight) << "frame " << frame;
        DrawQuad(frame % 2 ? kGreen : kBlue, 0.5f);
        ASSERT_EQ(device->EndScene(), kGfxOk);
        ASSERT_EQ(device->Present(), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }
}

}  // namespace
