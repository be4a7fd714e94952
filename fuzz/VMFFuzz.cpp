// VMF movies: the image is checked and, when accepted, played: a player is created in a block of
// exactly the size the movie asks for, frames are stepped with a recording host and a moving clock,
// and the API reads and writes through it; every few frames the movie is drawn into a batch that
// counts what it receives, in the normal and the outline modes. A refused image is left as it was and keeps no player.

#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvCRand.h"
#include "vmfwriter/VMFWriter.h"

namespace {

// Twelve updates are enough to reach all three draws in Play, at i = 1, 5 and 9, with the jump
// back at i = 4 falling between the first two.
constexpr int kFuzzFrames = 12;  // updates per input
constexpr float kFuzzFrameTime = 0.1f;

// Shared with the host callbacks, which capture nothing and so reach their state at namespace
// scope. InstallHost sets both back to zero, so one input's run does not carry into the next.
float g_clock = 0.0f;
int g_commands = 0;

// Counts the primitives and checks that no vertex is added outside one.
class CountingBatch : public qvFlashBatch {
public:
    bool Begin(int, int count) override {
        // Primitives may not nest: the flag set here has to be cleared by End before the next
        // Begin.
        FUZZ_CHECK(!open, "a primitive began inside another");
        FUZZ_CHECK(count >= 0, "a primitive reserved a negative count");
        open = true;
        ++prims;
        return true;
    }
    void End() override { open = false; }
    void SetTexture(uint32_t) override {}
    void SetColour(uint32_t) override {}
    void SetUV(float, float) override {}
    void AddVertex(float, float, float) override { ++vertices; }
    bool open = false;
    int prims = 0;
    long vertices = 0;
};

// Draws one frame into a batch that lives on this stack frame. The render context belongs to the
// player and outlives the call, so the batch pointer is cleared before returning; left in place,
// it would dangle.
void Draw(qvFlashHandle h, int renderMode) {
    CountingBatch batch;
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
    ctx->batch = &batch;
    ctx->width = 320.0f;
    ctx->height = 240.0f;
    qvFlashGetSettings(h)->renderMode = renderMode;
    qvFlashDraw(h);
    FUZZ_CHECK(!batch.open, "a primitive was left open");
    ctx->batch = nullptr;
    // Back to mode 0, so the updates that follow a draw in mode 1 do not run with that mode still
    // set.
    qvFlashGetSettings(h)->renderMode = 0;
}

// Has to run before the memory size is asked for, because that size is computed from the library
// settings reset here. The fixed random seed and zeroed clock make a failing input repeatable.
void InstallHost() {
    qvFlashHost host;
    host.GetTime = [] { return g_clock; };
    host.command = [](const char*, void*) { ++g_commands; };
    qvFlashInstallHost(&host);
    qvFlashGetLibrary().settings = qvFlashSettings();
    qvCRandSeed(1);
    g_clock = 0.0f;
    g_commands = 0;
}

void Play(qvFlashHandle h) {
    qvFlashAdvance(h, 0, true, false);
    for (int i = 0; i < kFuzzFrames; ++i) {
        // The step cycles through 0, 0.1 and 0.2, so some updates see a clock that has not moved
        // and others a double step; twelve updates add up to about 1.2.
        g_clock += kFuzzFrameTime * static_cast<float>(i % 3);
        qvFlashAdvance(h, 0, false, false);
        if (i % 4 == 1) {
            // Of the three draws, i = 1 and i = 9 use mode 0 and i = 5 uses mode 1.
            Draw(h, i % 8 == 1 ? 0 : 1);
        }
        if (i == 4) {
            qvFlashGotoFrame(h, 0, "/", true);
            qvFlashSetVariableInt(h, "/:n", i);
        }
    }
    // The text read back is not compared with anything, since the movie's own actions may have
    // changed or removed the variable; the call is made for its memory accesses.
    char text[kFlashTextSize];
    qvFlashGetVariable(h, "/:n", text);
    qvFlashClipHandle root;
    FUZZ_CHECK(qvFlashGetTarget(&root, h, "/"), "the root does not resolve");
    qvFlashClipGetProperty(root, kFlashPropX);
    qvFlashGotoLabel(h, "start", "/", false);
    qvFlashAdvance(h, 0, false, false);
}

}  // namespace

bool FuzzVMF(const uint8_t* data, size_t size) {
    InstallHost();
    // The player works on this copy, leaving the caller's bytes untouched as the reference for the
    // comparison after a refusal.
    FuzzBytes image(data, data + size);
    const qvFlashSettings& settings = qvFlashGetLibrary().settings;
    const size_t arena = qvFlashGetMemorySize(settings, image.data(), image.size());
    const bool accepted = qvFlashCheckImage(image.data(), image.size(), nullptr) == kFlashImageOk;
    // A size of zero stands for refusal, so the two calls must agree on every input.
    FUZZ_CHECK(accepted == (arena > 0), "the memory size disagrees with the check");
    const size_t blockSize = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() + arena;
    // Whole 64-bit words keep the block aligned, and the extra one covers the remainder: 20 bytes
    // give 3 words. Creation is still told the exact blockSize, not the rounded one. The zero fill
    // is what gives the later tests of block[0] their meaning.
    std::vector<uint64_t> block(blockSize / 8 + 1);
    // Tried for refused images too, to prove that creation itself turns them down and leaves the
    // handle word at zero.
    qvFlashHandle h = qvFlashCreatePlayer(qvFlashGetLibrary(), block.data(), blockSize, image.data(), image.size(), "fuzz");
    if (!accepted) {
        FUZZ_CHECK(h == nullptr && block[0] == 0, "a refused image made a player");
        // An empty input skips memcmp, whose pointers may then be null.
        FUZZ_CHECK(size == 0 || memcmp(image.data(), data, size) == 0, "a refused image was changed");
        qvFlashInstallHost(nullptr);
        return false;
    }
    FUZZ_CHECK(h != nullptr, "an accepted image in a block of its own size made no player");
    if (h) {
        Play(h);
        qvFlashDestroyPlayer(h);
        // The first word of the block serves as the handle word, and destruction must clear it.
        FUZZ_CHECK(block[0] == 0, "a destroyed player left its handle");
    }
    qvFlashInstallHost(nullptr);
    return h != nullptr;
}

void SeedVMF(FuzzSeeds& out) {
    const char* sources[][2] = {
        {"empty.vmf", "stage 320 240\nrate 10\n"},
        {"timeline.vmf",
         "stage 320 240\nrate 10\nbackground 0 0 0 255\nsprite 9\n frame\n frame\nend\nlabel start\n"
         "place 1 9 name=a x=10 y=20 scale=2,2 rotate=0.5,-0.5 colour=256,256,256,128,0,0,0,0 ratio=3\n"
         "frame\nmove 1 x=30\nplace 2 9 name=b clipdepth=4\nframe\nremove 1\nframe\n"},
        {"actions.vmf",
         "stage 320 240\nrate 10\nsprite 9\n actions\n  push \"../:x\" 1\n  setvar\n end\n frame\nend\n"
         "place 1 9 name=kid\nactions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\n"
         " push \"kid\" 0 \"25\"\n setprop\n push \"s\" \"ab\" \"cd\"\n concat\n setvar\n"
         " push 1\n if skip\n push \"x\" 3 0\n div\n setvar\n skip:\n settarget \"kid\"\n stop\n settarget \"\"\n"
         " geturl \"FSCommand:quit\" \"\"\n push 2\n gotoframe2 play\nend\nframe\nframe\n"
         "actions\n push \"kid:start\"\n call\n gotolabel \"start\"\n play\nend\nframe\n"},
        {"nested.vmf",
         "stage 320 240\nrate 10\nsprite 8\n frame\nend\nsprite 9\n sprite 7\n  frame\n end\n place 1 8 name=in\n"
         " frame\n remove 1\n frame\nend\nplace 1 9 name=out\nframe\nrecord 77 01020304\nframe\n"},
        {"shapes.vmf",
         "stage 320 240\nrate 10\nbitmap 5 8 8 0 0 0.5 0.5\nshape 1\nfill solid 255 0 0 255\nfill bitmap 5 2 2 0 0 0 0\n"
         "rect 1 0,0 40,40\npolygon 2 0,0 30,0 30,30 15,10 0,30\ntable\nfill solid 0 0 255 128\nellipse 1 50,50 10,5 8\n"
         "line 1 2 3 4 0,0 5,5 9,0\nend\nmorph 2\nfill solid 255 0 0 255 0 0 255 255\nrect 1 0,0>20,20 10,10>30,30\n"
         "line 9 9 9 255 0,0>4,4 8,8>1,1\nend\nsprite 9\n place 1 1\n frame\nend\n"
         "place 1 2 clipdepth=3 ratio=30000\nplace 2 1 x=10 colour=128,256,256,256,0,0,40,0\nplace 3 9 name=c rotate=0.5,-0.5\n"
         "place 4 2 ratio=65535\nframe\nmove 1 ratio=100\nframe\n"},
        {"texts.vmf",
         "stage 320 240\nrate 10\nfont 1 2 \"DejaVu Sans\" 10 \" #*ABCabc\"\ntext 3 1 10 255 255 255 255 10,20 \"Ab c\"\n"
         "edittext 4 1 10 0,0 40,60 var=t wrap align=justify \"ABC abc ABCabcABC\"\n"
         "edittext 5 1 10 0,0 60,20 password align=right \"abc\"\nplace 1 3 rotate=0.3,-0.3\nplace 2 4\nplace 3 5 x=100\n"
         "frame\nactions\n push \"t\" \"A~B C\"\n setvar\nend\nframe\n"},
    };
    for (const auto& s : sources) {
        std::vector<uint8_t> image;
        std::string error;
        // A source that does not build is skipped without a report, so the seed set merely becomes
        // smaller.
        if (VMFWriter::Build(s[1], image, &error)) {
            out.push_back({s[0], image});
        }
    }
}
