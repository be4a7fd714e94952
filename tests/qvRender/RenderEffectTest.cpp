// Effect graphs without drawing: the pass pool and table, node types and their defaults, connection
// rules, and the order of evaluation.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../support/TestLog.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderPass.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

// Holds bare node addresses, compared but not followed, so the entries may outlive their nodes. It
// is shared by the passes of every test: TearDown empties it, and a test that evaluates more than
// once clears it before each evaluation it wants to look at.
std::vector<const qvRenderEffect*> g_drawn;  // the nodes whose pass drew, in order

// A pass that records its draws and answers what its owner says.
class RecordingPass : public qvRenderPass {
public:
    using qvRenderPass::qvRenderPass;
    // The owner is recorded before the answer is given, so a pass set to fail still shows up in
    // g_drawn. That is how a test tells a node that drew and failed from one that was not reached.
    bool Render() override {
        g_drawn.push_back(owner);
        if (changeMultisample) {
            // Leaves the state changed on purpose: putting it back is the business of the graph
            // evaluation around the draw, not of the pass.
            qvRenderStateCache::SetMultisampleState(0);
        }
        return succeed;
    }
    // Counted here because qvRenderPassRegistry::ReleaseAll reaches passes through this virtual
    // call; the base still does its own release.
    void Release() override {
        ++releases;
        qvRenderPass::Release();
    }
    bool succeed = true;
    bool changeMultisample = false;
    int32_t releases = 0;
};

class TestNode : public qvRenderEffect {
public:
    // The pass comes from the registry's pool, so the fixture must have carved one first. The node
    // has one output and as many inputs as the test asks for, all of them open until Connect is
    // called.
    explicit TestNode(uint32_t inputs) : qvRenderEffect(inputs, 1) {
        pass = qvRenderGetPassRegistry().CreatePass<RecordingPass>(this);
    }
    // Outside the types 0 to 31 that the tests below expect of the real nodes.
    int32_t GetType() const override { return 99; }
    // The downcast holds because the constructor puts nothing but a RecordingPass in `pass`.
    RecordingPass* Recording() { return static_cast<RecordingPass*>(pass); }
};

// The global pass pool carved from an arena of its own.
class RenderEffectTest : public ::testing::Test {
protected:
    // Carves the largest pool the 64-bit mask can serve, so a test that keeps a whole table of
    // nodes alive (32 in the shader key test) does not run out of slots.
    void SetUp() override { Carve(64); }
    // The order matters: the nodes' passes live inside the pool, so the nodes go first, then the
    // registry lets go of the storage, and the memory under both is freed last.
    void TearDown() override {
        nodes.clear();
        qvRenderGetPassRegistry().Reset();
        qvMemFree(memory);
        g_drawn.clear();
    }

    // May be called again within a test. It takes down the previous pool in the same order as
    // TearDown before it carves the next, so pointers got from Make or Slot before the call are
    // dead afterwards.
    void Carve(uint32_t capacity) {
        nodes.clear();
        qvRenderGetPassRegistry().Reset();
        qvMemFree(memory);
        const uint64_t bytes = qvRenderPassRegistry::MemorySize(capacity) + kRenderArenaGranule;
        memory = static_cast<uint8_t*>(qvMemAllocAligned(bytes, kRenderArenaGranule));
        arena.Set(memory, static_cast<uint32_t>(bytes));
        ASSERT_TRUE(qvRenderGetPassRegistry().SetupPool(arena, capacity));
    }

    // The fixture keeps ownership and hands back a plain pointer, valid until its entry in `nodes`
    // is reset. Entries stand in order of creation, and tests reset them without erasing, so
    // nodes[7] stays the eighth node made. Arguments are passed on by value.
    template <class T, class... Args>
    T* Make(Args... args) {
        nodes.emplace_back(new T(args...));
        return static_cast<T*>(nodes.back().get());
    }

    // Slots lie end to end from the registry's base, so slot i starts i * kRenderPassSlotSize
    // bytes in. Tests compare this address with a node's pass to see which slot it was given.
    static const uint8_t* Slot(int32_t i) {
        return qvRenderGetPassRegistry().slots + static_cast<uintptr_t>(i) * kRenderPassSlotSize;
    }

    uint8_t* memory = nullptr;
    qvRenderArena arena;
    // Owns the nodes made by Make. It has to be emptied while the pool still stands, which is why
    // TearDown and Carve both begin with it.
    std::vector<std::unique_ptr<qvRenderEffect>> nodes;
};

TEST_F(RenderEffectTest, SixtyFourNodesTakeEverySlotAndTheNextGetsNoPass) {
    for (int32_t i = 0; i < kRenderPassPoolLimit; ++i) {
        qvRenderEffect* node = Make<qvRenderEffectCopy>();
        // Slots are handed out from the lowest up, so on a fresh pool the node made i-th sits in
        // slot i.
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(node->pass), Slot(i)) << i;
    }
    EXPECT_EQ(qvRenderGetPassRegistry().SlotsInUse(), 64);
    // A full pool does not stop the node from being built; it is left with a null pass, and it
    // takes no slot.
    qvRenderEffect* extra = Make<qvRenderEffectCopy>();
    EXPECT_EQ(extra->pass, nullptr);
    // Evaluate is called only if the reset succeeds; a false from either step is enough here, as a
    // node without a pass must not end up drawn.
    EXPECT_FALSE(extra->ResetEvaluation() && extra->Evaluate());
    // Any destroyed node frees its slot, and the next node takes the lowest free one.
    nodes[40].reset();
    nodes[7].reset();
    EXPECT_EQ(qvRenderGetPassRegistry().SlotsInUse(), 62);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(Make<qvRenderEffectScalar>()->pass), Slot(7));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(Make<qvRenderEffectScalar>()->pass), Slot(40));
    EXPECT_EQ(Make<qvRenderEffectScalar>()->pass, nullptr);
}

// The pool holds as many slots as were carved: a pool of the default 32 never hands out a 33rd slot
// past its storage, and a capacity past the mask's 64 bits is cut to 64.
TEST_F(RenderEffectTest, ThePoolNeverHandsOutSlotsPastItsStorage) {
    struct Case {
        uint32_t capacity;
        int32_t slots;
    };
    // Covers an empty pool, a single slot, the default, the exact limit and a capacity above it:
    // 70 is asked for, 64 slots are expected.
    const Case cases[] = {{0, 0}, {1, 1}, {32, 32}, {64, 64}, {70, 64}};
    for (const Case& c : cases) {
        // Made anew for each case, so that the message about the limit logged for one capacity
        // cannot be taken for that of the next.
        ScopedLogCapture log(qvRenderGetLibrary());
        Carve(c.capacity);
        EXPECT_EQ(qvRenderGetPassRegistry().capacity, static_cast<uint32_t>(c.slots));
        // Compares two truths: the limit must be reported when the capacity is above 64, and must
        // not be reported otherwise.
        EXPECT_EQ(c.capacity > 64, log.channel.Contains("kRenderPassPoolLimit=64"));
        int32_t taken = 0;
        // Takes bare slots, with no pass built in them, until the pool answers null. The assertion
        // inside the loop ends the test at the first slot too many, so a pool that never ran dry
        // could not loop forever. The slots are not given back one by one; the next Carve resets
        // the registry.
        while (qvRenderGetPassRegistry().AllocatePass()) {
            ASSERT_LE(++taken, c.slots);
        }
        EXPECT_EQ(taken, c.slots) << c.capacity;
    }
    // The fixture still owns the memory at this point, but after Reset the registry has no storage
    // to hand out from.
    qvRenderGetPassRegistry().Reset();
    EXPECT_EQ(qvRenderGetPassRegistry().AllocatePass(), nullptr) << "no storage, no slot";
}

TEST_F(RenderEffectTest, FreeingAPointerThatIsNoSlotDoesNothing) {
    TestNode* node = Make<TestNode>(0u);
    RecordingPass outside(node);  // a pass that does not live in the pool
    // A snapshot of the free slots; the three calls below must leave it bit for bit the same.
    const uint64_t mask = qvRenderGetPassRegistry().freeMask;
    qvRenderGetPassRegistry().FreePass(&outside);
    // Points 8 bytes into slot 0, which the node's pass occupies. It lies inside the pool's memory
    // but not at the start of a slot, so a test of the address range alone, rounding down to a
    // slot, would free a pass in use.
    qvRenderGetPassRegistry().FreePass(reinterpret_cast<qvRenderPass*>(const_cast<uint8_t*>(Slot(0)) + 8));
    qvRenderGetPassRegistry().FreePass(nullptr);
    EXPECT_EQ(qvRenderGetPassRegistry().freeMask, mask);
    // The pool's pass is still registered: nothing destroyed it.
    int32_t registered = 0;
    for (qvRenderPass* entry : qvRenderGetPassRegistry().registered) {
        registered += entry == node->pass ? 1 : 0;
    }
    // Exactly one: the entry was neither dropped by the refused calls nor entered twice.
    EXPECT_EQ(registered, 1);
}

TEST_F(RenderEffectTest, DeviceLossReachesRegisteredPassesOnlyAndTheTableHoldsSixtyFour) {
    TestNode* first = Make<TestNode>(0u);
    TestNode* second = Make<TestNode>(0u);
    qvRenderGetPassRegistry().ReleaseAll();
    EXPECT_EQ(first->Recording()->releases, 1);
    EXPECT_EQ(second->Recording()->releases, 1);
    // Passes made outside the pool fill the table; the 65th is not registered but still works.
    std::vector<std::unique_ptr<RecordingPass>> extra;
    // Starts at 2 because the passes of `first` and `second` already hold two entries. These
    // passes only name `first` as their owner; its own pool pass stays in place.
    for (int32_t i = 2; i < kRenderPassTableSize; ++i) {
        extra.push_back(std::make_unique<RecordingPass>(first));
    }
    // Built when the table is full, so its constructor finds no entry for it; the explicit
    // Register below confirms that with -1.
    RecordingPass unregistered(first);
    EXPECT_EQ(qvRenderGetPassRegistry().Register(&unregistered), -1);
    // Second call of this kind: the passes in `extra` were made after the first one, so their
    // count stands at 1, while the pass without an entry is not reached.
    qvRenderGetPassRegistry().ReleaseAll();
    EXPECT_EQ(unregistered.releases, 0);
    EXPECT_EQ(extra.back()->releases, 1);
    // A destroyed pass leaves the table: its entry is free again.
    nodes[1].reset();
    // Destroying the second node frees entry 1, and the answer is the index of the entry taken, so
    // 1 is expected rather than a place at the end.
    EXPECT_EQ(qvRenderGetPassRegistry().Register(&unregistered), 1);
    // The entry made by hand is taken out by hand, before the local pass goes out of scope.
    qvRenderGetPassRegistry().Unregister(&unregistered);
}

TEST_F(RenderEffectTest, EveryTypeHasItsLinksCountsAndDefaults) {
    struct Case {
        std::unique_ptr<qvRenderEffect> node;
        int32_t type;
        uint32_t inputs;
        uint32_t outputs;
        std::vector<float> floats;  // P0.. as floats where the type gives float defaults
    };
    // Filled by push_back because a Case holds a unique_ptr and can only be moved, while a braced
    // list for a vector would copy. The positions count: the checks at the end of the test index
    // this table, and from entry 1 on the position is the type less 7, so type 19 sits at 12 and
    // type 28 at 21. The blur types have a test of their own.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<qvRenderEffectSource>(), 0, 0, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectDualTexture>(), 8, 1, 1, {0.5f, 0.5f, 0.1f, 0.0f}});
    cases.push_back({std::make_unique<qvRenderEffectTextureMix>(), 9, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectTextureMix3>(), 10, 1, 1, {0.0f, 0.0f, 0.0f}});
    cases.push_back({std::make_unique<qvRenderEffectDepthOfField>(), 11, 3, 1, {10.0f, 2.0f, 2.0f}});
    cases.push_back({std::make_unique<qvRenderEffectDepthOfFieldAlt>(), 12, 3, 1, {10.0f, 2.0f, 2.0f}});
    cases.push_back({std::make_unique<qvRenderEffectParams>(), 13, 1, 1,
                     {20.0f, 400.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 400.0f}});
    cases.push_back({std::make_unique<qvRenderEffectCopy>(), 14, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectCopyAlt>(), 15, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectScalar>(), 16, 1, 1, {0.0f}});
    cases.push_back({std::make_unique<qvRenderEffectMix2>(), 17, 2, 1, {0.0f, 0.32f}});
    cases.push_back({std::make_unique<qvRenderEffectMix2Alt>(), 18, 2, 1, {1.0f, 0.0f, 0.0f, 0.0f}});
    cases.push_back({std::make_unique<qvRenderEffectScreenBlit>(), 19, 1, 0, {}});
    cases.push_back({std::make_unique<qvRenderEffectVectorPass>(), 20, 1, 1, {1.0f, 0.0f, 0.0f, 0.0f}});
    cases.push_back({std::make_unique<qvRenderEffectColourBalance>(), 21, 1, 1, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f}});
    cases.push_back({std::make_unique<qvRenderEffectCombine2>(), 22, 2, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectStreaks>(), 23, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectBlit>(), 24, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectCombine3>(), 25, 3, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectDown4Diagonal>(), 26, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectDown16>(), 27, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectLuminance>(), 28, 2, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectToneMap>(), 29, 4, 1,
                     {0.32f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}});
    cases.push_back({std::make_unique<qvRenderEffectCross4Quarter>(), 30, 1, 1, {}});
    cases.push_back({std::make_unique<qvRenderEffectCross4Eighth>(), 31, 1, 1, {}});
    for (const Case& c : cases) {
        const qvRenderEffect& n = *c.node;
        EXPECT_EQ(n.GetType(), c.type);
        EXPECT_EQ(n.inputCount, c.inputs) << c.type;
        EXPECT_EQ(n.outputCount, c.outputs) << c.type;
        EXPECT_EQ(n.kind, static_cast<uint32_t>(kRenderSceneEffectGraph));
        EXPECT_EQ(n.enabled, 1);
        EXPECT_EQ(n.spare, 0);
        EXPECT_EQ(n.flags, kRenderEffectFlagResolve);
        EXPECT_EQ(n.channel, -1);
        EXPECT_EQ(n.evalState, kEffectNotEvaluated);
        EXPECT_NE(n.pass, nullptr) << c.type;
        // Runs over the full number of link places, not over inputCount, so places the type does
        // not use must be unset as well. Unset is -1 for an index, since 0 is a valid input or
        // output.
        for (int32_t i = 0; i < kRenderEffectMaxInputs; ++i) {
            EXPECT_EQ(n.GetInputNode(i), nullptr);
            EXPECT_EQ(n.GetInputOutputIndex(i), -1);
            EXPECT_EQ(n.GetOutputNode(i), nullptr);
            EXPECT_EQ(n.GetOutputInputIndex(i), -1);
            EXPECT_EQ(n.GetOutputTarget(i), nullptr);
        }
        // Types with an empty list skip this loop; those with handle or integer defaults are
        // checked by position below.
        for (size_t i = 0; i < c.floats.size(); ++i) {
            EXPECT_FLOAT_EQ(n.params[i].f, c.floats[i]) << "type " << c.type << " P" << i;
        }
    }
    // Integer and handle defaults.
    EXPECT_EQ(cases[0].node->params[0].p, nullptr);
    // The parameter after the four floats of type 8 is a handle, so it is read through `p` and not
    // through `f`.
    EXPECT_EQ(cases[1].node->params[4].p, nullptr);
    EXPECT_EQ(cases[12].node->params[0].i, 6);  // screen blit: blending off, source 2, destination 1
    EXPECT_EQ(cases[12].node->params[1].i, 2);
    EXPECT_EQ(cases[12].node->params[2].i, 1);
    EXPECT_EQ(cases[16].node->params[0].p, nullptr);  // streaks: no targets yet, 3 passes a streak
    EXPECT_EQ(cases[16].node->params[1].i, 3);
    EXPECT_EQ(cases[17].node->params[0].i, 1);  // blit: add, 2, 1
    EXPECT_EQ(cases[17].node->params[1].i, 2);
    EXPECT_EQ(cases[17].node->params[2].i, 1);
    // Type 28 mixes its parameters: P0 to P3 are handles, P4 to P6 floats and P7 an integer, so
    // each is read through the matching member.
    const qvRenderEffect& luminance = *cases[21].node;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(luminance.params[i].p, nullptr);
    }
    EXPECT_FLOAT_EQ(luminance.params[4].f, 2.5f);
    EXPECT_FLOAT_EQ(luminance.params[5].f, 0.0f);
    EXPECT_FLOAT_EQ(luminance.params[6].f, 100000.0f);
    EXPECT_EQ(luminance.params[7].i, 1);
}

// Each pass class draws with the shaders of its keys (0: the full-screen context's defaults).
TEST_F(RenderEffectTest, EveryPassClassUsesTheShaderKeysOfItsType) {
    struct Case {
        std::unique_ptr<qvRenderEffect> node;
        uint64_t vertex;
        uint64_t pixel;
    };
    // 32 nodes live at once, each holding a slot, which fits the 64 carved by SetUp. They are
    // destroyed when the test body ends, before TearDown takes the pool away. A vertex key of 0
    // goes with many types that have a pixel key of their own, so the two are checked apart.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<qvRenderEffectSource>(), 0, 0});
    cases.push_back({std::make_unique<qvRenderEffectBlurCross>(), 0xECF48BB0EC0643C7ull, 0x6C6CDC43C32BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlurBox>(), 0xECF48BB0DC0643C7ull, 0x6C6CDC43F32BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlur3x3>(), 0xECF48BB0CC0643C7ull, 0x6C6CDC43E32BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlurOffset>(), 0xECF48BB0FC0643C7ull, 0x6C6CDC43F22BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlurSep5>(), 0xECF48BB0BC0643C7ull, 0x6C6CDC43932BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlurSep7>(), 0xECF48BB0AC0643C7ull, 0x6C6CDC43832BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlurSep9>(), 0xECF48BB09C0643C7ull, 0x6C6CDC43B32BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectDualTexture>(), 0, 0x6C6CDC43D02BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectTextureMix>(), 0, 0x6C6CDC43D72BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectTextureMix3>(), 0, 0x6C6CDC43D82BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectDepthOfField>(), 0, 0x6C6CDC43D62BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectDepthOfFieldAlt>(), 0, 0x6C6CDC43A32BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectParams>(), 0, 0x6C6CDC43D52BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectCopy>(), 0, 0x6C6CDC43D42BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectCopyAlt>(), 0, 0x6C6CDC43DB2BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectScalar>(), 0, 0x6C6CDC43DA2BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectMix2>(), 0, 0x6C6CDC43C92BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectMix2Alt>(), 0, 0x6C6CDC43D92BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectScreenBlit>(), 0, 0});
    cases.push_back({std::make_unique<qvRenderEffectVectorPass>(), 0xECF48BB0F00643C7ull, 0x6C6CDC43DF2BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectColourBalance>(), 0, 0x6C6CDC43532BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectCombine2>(), 0, 0x6C6CDC43DE2BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectStreaks>(), 0xECF48BB0ED0643C7ull, 0x6C6CDC43C22BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectBlit>(), 0, 0});
    cases.push_back({std::make_unique<qvRenderEffectCombine3>(), 0, 0x6C6CDC43C02BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectDown4Diagonal>(), 0, 0x6C6CDC43C82BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectDown16>(), 0, 0x6C6CDC43C72BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectLuminance>(), 0, 0});
    cases.push_back({std::make_unique<qvRenderEffectToneMap>(), 0xECF48BB0CB0643C7ull, 0x6C6CDC43CB2BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectCross4Quarter>(), 0, 0x6C6CDC43CF2BC9DAull});
    cases.push_back({std::make_unique<qvRenderEffectCross4Eighth>(), 0, 0x6C6CDC43CE2BC9DAull});
    for (const Case& c : cases) {
        const qvRenderEffect& n = *c.node;
        // Asserted rather than expected, as the next lines go through the pointer.
        ASSERT_NE(n.pass, nullptr) << n.GetType();
        EXPECT_EQ(n.pass->GetVertexShaderKey(), c.vertex) << "type " << n.GetType();
        EXPECT_EQ(n.pass->GetPixelShaderKey(), c.pixel) << "type " << n.GetType();
    }
}

TEST_F(RenderEffectTest, BlurTypesReportTheirTypeAndKind) {
    struct Case {
        // Held by the blur base class, since GetBlurKind is asked through it.
        std::unique_ptr<qvRenderEffectBlur> node;
        int32_t type;
        int32_t kind;
    };
    Case cases[] = {
        {std::make_unique<qvRenderEffectBlurCross>(), 1, 1}, {std::make_unique<qvRenderEffectBlurBox>(), 2, 2},
        {std::make_unique<qvRenderEffectBlur3x3>(), 3, 3},   {std::make_unique<qvRenderEffectBlurOffset>(), 4, 4},
        {std::make_unique<qvRenderEffectBlurSep5>(), 5, 5},  {std::make_unique<qvRenderEffectBlurSep7>(), 7, 6},
        {std::make_unique<qvRenderEffectBlurSep9>(), 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->GetType(), c.type);
        // The kind is what tells the blurs apart: the Sep7 and Sep9 nodes both answer type 7, but
        // kinds 6 and 7.
        EXPECT_EQ(c.node->GetBlurKind(), c.kind);
        EXPECT_EQ(c.node->inputCount, 1u);
        EXPECT_EQ(c.node->outputCount, 1u);
        EXPECT_EQ(c.node->params[0].i, 1);
        EXPECT_FLOAT_EQ(c.node->params[1].f, 1.0f);
        EXPECT_EQ(c.node->params[2].p, nullptr);
    }
    // Entry 3 is the BlurOffset node, which has a further float default in P3.
    EXPECT_FLOAT_EQ(cases[3].node->params[3].f, 1.0f);
}

TEST_F(RenderEffectTest, ConnectionsOutOfRangeAreRefusedAndChangeNothing) {
    qvRenderEffect* source = Make<qvRenderEffectSource>();
    qvRenderEffect* dof = Make<qvRenderEffectDepthOfField>();  // three inputs
    qvRenderEffect* screen = Make<qvRenderEffectScreenBlit>();  // no output
    struct Case {
        qvRenderEffect* destination;
        qvRenderEffect* source;
        int32_t output;
        int32_t input;
    };
    const Case refused[] = {
        {dof, source, 0, 3},      // input 3 of a type with three inputs
        {dof, source, 0, -1},
        {dof, source, 1, 0},      // no type has a second output
        {dof, screen, 0, 0},      // a node without outputs
        {dof, nullptr, 0, 0},
        {source, dof, 0, 0},      // a node without inputs
    };
    ScopedLogCapture log(qvRenderGetLibrary());
    for (const Case& c : refused) {
        EXPECT_FALSE(c.destination->Connect(c.source, c.output, c.input));
    }
    // One error for each refused connection, six in all, so none of them is turned down silently.
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), static_cast<int>(std::size(refused)));
    for (int32_t i = 0; i < kRenderEffectMaxInputs; ++i) {
        EXPECT_EQ(dof->GetInputNode(i), nullptr);
        EXPECT_EQ(source->GetOutputNode(i), nullptr);
    }
    // Accepted: both links are set; connecting again overwrites them.
    ASSERT_TRUE(dof->Connect(source, 0, 2));
    EXPECT_EQ(dof->GetInputNode(2), source);
    EXPECT_EQ(dof->GetInputOutputIndex(2), 0);
    EXPECT_EQ(dof->GetInputPass(2), source->pass);
    EXPECT_EQ(source->GetOutputNode(0), dof);
    EXPECT_EQ(source->GetOutputInputIndex(0), 2);
    EXPECT_EQ(source->GetOutputPass(0), dof->pass);
    // An output remembers a single reader, the latest, while each reader keeps its own input link.
    // So one source can feed several nodes, but its output link cannot be used to find them all.
    ASSERT_TRUE(screen->Connect(source, 0, 0));
    EXPECT_EQ(source->GetOutputNode(0), screen);
    EXPECT_EQ(source->GetOutputInputIndex(0), 0);
    EXPECT_EQ(dof->GetInputNode(2), source) << "the reader keeps its input";
    // Reading a link or target past the valid range answers null instead of failing.
    EXPECT_EQ(dof->GetInputPass(7), nullptr);
    EXPECT_EQ(source->GetOutputTarget(4), nullptr);
}

TEST_F(RenderEffectTest, AConnectionThatWouldCloseACycleIsRefused) {
    TestNode* a = Make<TestNode>(1u);
    TestNode* b = Make<TestNode>(1u);
    TestNode* c = Make<TestNode>(2u);
    ASSERT_TRUE(b->Connect(a, 0, 0));
    ASSERT_TRUE(c->Connect(b, 0, 0));
    // `a` now reaches `c` directly and through `b`. Two ways in the same direction are allowed;
    // what is refused is a source that already reads the node, directly or further up.
    ASSERT_TRUE(c->Connect(a, 0, 1)) << "a diamond is no cycle";
    ScopedLogCapture log(qvRenderGetLibrary());
    // Three lengths of cycle: `c` reads `a` directly and through `b`, `b` reads it directly, and
    // the last case is a node reading itself.
    EXPECT_FALSE(a->Connect(c, 0, 0));
    EXPECT_FALSE(a->Connect(b, 0, 0));
    EXPECT_FALSE(a->Connect(a, 0, 0));
    EXPECT_TRUE(log.channel.Contains("cycle"));
    // The refusal comes before either side is written, so neither the input of `a` nor the output
    // of `c` holds a link.
    EXPECT_EQ(a->GetInputNode(0), nullptr);
    EXPECT_EQ(c->GetOutputNode(0), nullptr);
    // Replacing an input by one that does not read the node is fine.
    TestNode* d = Make<TestNode>(0u);
    EXPECT_TRUE(a->Connect(d, 0, 0));
}

TEST_F(RenderEffectTest, ANodeReadByTwoIsDrawnOnceAfterItsInputs) {
    TestNode* source = Make<TestNode>(0u);
    TestNode* left = Make<TestNode>(1u);
    TestNode* right = Make<TestNode>(1u);
    TestNode* root = Make<TestNode>(2u);
    // The output link of `source` ends up naming only `right`, connected last. The order expected
    // below can therefore only come from following the inputs.
    ASSERT_TRUE(left->Connect(source, 0, 0));
    ASSERT_TRUE(right->Connect(source, 0, 0));
    ASSERT_TRUE(root->Connect(left, 0, 0));
    ASSERT_TRUE(root->Connect(right, 0, 1));
    // The second round shows that a reset makes a graph drawn before draw in full again.
    for (int32_t frame = 0; frame < 2; ++frame) {
        g_drawn.clear();
        ASSERT_TRUE(root->ResetEvaluation());
        EXPECT_TRUE(root->Evaluate());
        // Inputs go first, by index: root asks left, which asks source; source and left draw. Then
        // right finds source already drawn and draws itself, and root comes last.
        const std::vector<const qvRenderEffect*> expected = {source, left, right, root};
        EXPECT_EQ(g_drawn, expected) << "frame " << frame;
        EXPECT_EQ(source->evalState, kEffectDrawn);
    }
    // Evaluated again without a reset: nothing is drawn twice in a frame.
    g_drawn.clear();
    // The answer comes from the state kept since the last evaluation: root is still marked as
    // drawn, so it reports success without visiting its passes.
    EXPECT_TRUE(root->Evaluate());
    EXPECT_TRUE(g_drawn.empty());
}

TEST_F(RenderEffectTest, AFailedInputFailsItsReadersAndStopsTheRemainingInputs) {
    TestNode* failing = Make<TestNode>(0u);
    TestNode* other = Make<TestNode>(0u);
    TestNode* root = Make<TestNode>(2u);
    ASSERT_TRUE(root->Connect(failing, 0, 0));
    ASSERT_TRUE(root->Connect(other, 0, 1));
    failing->Recording()->succeed = false;
    ASSERT_TRUE(root->ResetEvaluation());
    EXPECT_FALSE(root->Evaluate());
    // The failing pass was called, hence its entry. Root did not draw, and `other` on input 1 was
    // never asked, which is why its state below is still the one the reset gave it.
    EXPECT_EQ(g_drawn, std::vector<const qvRenderEffect*>{failing});
    EXPECT_EQ(failing->evalState, kEffectFailed);
    EXPECT_EQ(root->evalState, kEffectFailed);
    EXPECT_EQ(other->evalState, kEffectNotEvaluated);
}

TEST_F(RenderEffectTest, AnUnconnectedInputFailsTheResetAndKeepsLaterInputsAsTheyWere) {
    TestNode* first = Make<TestNode>(0u);
    TestNode* third = Make<TestNode>(0u);
    TestNode* root = Make<TestNode>(3u);
    ASSERT_TRUE(root->Connect(first, 0, 0));
    ASSERT_TRUE(root->Connect(third, 0, 2));
    // Marked as drawn by hand so that the reset leaves a trace: a node it reaches goes back to not
    // evaluated, one it does not reach keeps this mark.
    first->evalState = kEffectDrawn;
    third->evalState = kEffectDrawn;
    // Inputs are reset in order of index. Input 0 is reset, input 1 is open and ends the walk with
    // false, so `third` on input 2 is not reached.
    EXPECT_FALSE(root->ResetEvaluation());
    EXPECT_EQ(first->evalState, kEffectNotEvaluated);
    EXPECT_EQ(third->evalState, kEffectDrawn);
    // Evaluated anyway, the missing source fails the node.
    EXPECT_FALSE(root->Evaluate());
}

TEST_F(RenderEffectTest, AGraphEvaluationPutsTheMultisampleStateBack) {
    qvRenderStateCache::SetMultisampleState(1);
    TestNode* source = Make<TestNode>(0u);
    TestNode* root = Make<TestNode>(1u);
    ASSERT_TRUE(root->Connect(source, 0, 0));
    // The source's pass sets the state to 0 in the middle of the evaluation, so the 1 read
    // afterwards must have been put back by the evaluation and not merely left alone.
    source->Recording()->changeMultisample = true;
    EXPECT_TRUE(qvRenderEffectEvaluateGraph(root));
    EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateMultisampleAntialias), 1u);
    EXPECT_EQ(g_drawn.size(), 2u);
    // A graph whose reset fails draws nothing, and the state is put back all the same.
    TestNode* open = Make<TestNode>(1u);
    g_drawn.clear();
    EXPECT_FALSE(qvRenderEffectEvaluateGraph(open));
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateMultisampleAntialias), 1u);
    EXPECT_FALSE(qvRenderEffectEvaluateGraph(nullptr));
}

TEST_F(RenderEffectTest, ParametersOutOfRangeAreRefused) {
    qvRenderEffect* node = Make<qvRenderEffectToneMap>();
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_TRUE(node->SetParam(7, 2.0f));
    EXPECT_FLOAT_EQ(node->GetParam(7), 2.0f);
    // P3 is a float by default, yet the integer setter accepts it: the range of the index is
    // checked, not the kind of value the type expects there.
    EXPECT_TRUE(node->SetParamInt(3, 5));
    EXPECT_EQ(node->GetParamInt(3), 5);
    // The node's own address serves as a handle only because it is a pointer known not to be null.
    EXPECT_TRUE(node->SetParamHandle(0, node));
    EXPECT_EQ(node->GetParamHandle(0), node);
    // Valid parameter indices are 0 to 7, so 8 and -1 are the nearest ones outside on either side;
    // output target 4 is likewise past its range.
    EXPECT_FALSE(node->SetParam(8, 1.0f));
    EXPECT_FALSE(node->SetParamInt(-1, 1));
    EXPECT_FALSE(node->SetOutputTarget(4, nullptr));
    EXPECT_EQ(node->GetParamHandle(8), nullptr);
    // Three refused setters and the read of handle 8 account for the four errors.
    EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 4);
}

}  // namespace
