// The collision sounds' configuration: the chunk tree as our writer lays it out read back (samples,
// pair records, mass ranges, two layers, entries, settings), records outside the table left out, and
// every way a hostile file points outside itself or into a loop refused with nothing kept.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "audio/PhysicsSoundConfig.h"
#include "frame/GGameLibrary.h"
#include "soundwriter/SfxConfigWriter.h"

namespace {

// Builds sound configurations from descriptions, turns them into byte images with the writer and
// checks what PhysicsSoundConfig::Read makes of them. TwoPairs supplies the description most tests
// start from, so the values they assert are the ones set there and in Entry. For the refusal test,
// Walk follows the chunk links of an undamaged image to find offsets, and Poke overwrites single
// header fields at them. Messages are checked through a log capture on g_gameLibrary, which has to
// exist before the Read whose message it should catch.
SfxEntryDesc Entry(int32_t sample, float low, float high) {
    SfxEntryDesc e;
    e.sample = sample;
    e.volume[0] = 0.2f;
    e.volume[1] = 0.8f;
    e.pitch[0] = 0.9f;
    e.pitch[1] = 1.3f;
    e.speed[0] = low;
    e.speed[1] = high;
    return e;
}

// Tests index into this result and spell out its numbers, so a pair added here moves the positions
// they expect: the one extra record kept in the table test is looked up as pairs[2], right after
// impact and slide.
SfxConfigDesc TwoPairs() {
    SfxConfigDesc desc;
    desc.samples = {"thump", "scrape"};
    SfxPairDesc impact{16, 0, 0, {}};
    SfxRangeDesc range;
    range.firstMass[0] = 100.0f;
    range.firstMass[1] = 5000.0f;
    // The two entries of this layer meet at speed 30: thump covers 1 to 30 and the next one 30 to
    // 100. The shared bound lets the lookup test show which entry owns it.
    SfxEntryDesc thump = Entry(0, 1.0f, 30.0f);
    thump.effects[0] = "PRT_DUST";
    thump.emission[0] = 2.0f;
    thump.size[0] = 1.5f;
    thump.effectSpeed[0] = 0.5f;
    range.layers = {SfxLayerDesc{{thump, Entry(0, 30.0f, 100.0f)}}, SfxLayerDesc{{Entry(1, 0.0f, 5.0f)}},
                    SfxLayerDesc{{Entry(1, 0.0f, 5.0f)}}};  // a third layer does not count
    impact.ranges = {range};
    // The default range leaves both masses unset. This pair differs from impact in its second
    // class and its kind, so a reader that mixed up the records would show.
    SfxPairDesc slide{16, 6, 2, {SfxRangeDesc{}}};
    slide.ranges[0].layers = {SfxLayerDesc{{Entry(1, 0.25f, 40.0f)}}};
    slide.ranges[0].layers[0].entries[0].effects[0] = "SPARKLES";
    desc.pairs = {impact, slide};
    desc.clipNear = 2.0f;
    desc.clipFar = 80.0f;
    desc.refraction = 0.5f;
    return desc;
}

// Copies the bytes because a field in the vector need not be aligned for T. Callers name T
// explicitly: a plain literal would deduce int and write four bytes, so a poke at the 16-bit child
// count (+12) would also overwrite the child link at +14. There is no bounds check.
template <typename T>
void Poke(std::vector<uint8_t>& image, size_t at, T value) {
    std::memcpy(image.data() + at, &value, sizeof value);
}

// Chunk offsets in the image of TwoPairs, found by walking it as the writer lays it out.
struct Layout {
    // Stays 0, since the root chunk begins the image and the walk starts from it.
    size_t root = 0;
    size_t samples = 0;
    size_t pairs = 0;
    size_t firstPair = 0;
    size_t firstRange = 0;
    size_t firstLayer = 0;
};

// Both links are relative to the start of the chunk that holds them: a 16-bit one at +14 leads to
// the first child, a 32-bit one at +8 to the next sibling. Nothing is checked against the image
// size, so pass only an image straight from the writer.
Layout Walk(const std::vector<uint8_t>& image) {
    auto child = [&](size_t at) {
        int16_t offset;
        std::memcpy(&offset, image.data() + at + 14, 2);
        return at + static_cast<size_t>(offset);
    };
    auto sibling = [&](size_t at) {
        int32_t offset;
        std::memcpy(&offset, image.data() + at + 8, 4);
        return at + static_cast<size_t>(offset);
    };
    Layout l;
    // Each step needs the one before it. The pair list is reached as the sibling of the sample
    // list, while the pair, range and layer are first children going down.
    l.samples = child(l.root);
    l.pairs = sibling(l.samples);
    l.firstPair = child(l.pairs);
    l.firstRange = child(l.firstPair);
    l.firstLayer = child(l.firstRange);
    return l;
}

TEST(PhysicsSoundConfigTest, ReadsEveryPartOfTheTree) {
    const std::vector<uint8_t> image = SfxWriteConfig(TwoPairs());
    PhysicsSoundConfig config;
    ASSERT_TRUE(config.Read(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(config.samples, (std::vector<std::string>{"thump", "scrape"}));
    EXPECT_TRUE(config.hasPairList);
    EXPECT_FLOAT_EQ(config.clipNear, 2.0f);
    EXPECT_FLOAT_EQ(config.clipFar, 80.0f);
    EXPECT_FLOAT_EQ(config.refraction, 0.5f);
    ASSERT_EQ(config.pairs.size(), 2u);
    const SfxPairRecord& impact = config.pairs[0];
    EXPECT_EQ(impact.firstClass, 16);
    EXPECT_EQ(impact.secondClass, 0);
    EXPECT_EQ(impact.kind, 0);
    ASSERT_EQ(impact.ranges.size(), 1u);
    const SfxMassRange& range = impact.ranges[0];
    // The first mass runs from 100 to 5000 with both ends included, so 99 fails. The second mass
    // was left at its default, which has to accept 0 as well as 1.0e9.
    EXPECT_TRUE(range.Holds(100.0f, 0.0f));
    EXPECT_TRUE(range.Holds(5000.0f, 1.0e9f));
    EXPECT_FALSE(range.Holds(99.0f, 10.0f));
    ASSERT_EQ(range.layers[0].size(), 2u);
    ASSERT_EQ(range.layers[1].size(), 1u);
    const SfxSoundEntry& thump = range.layers[0][0];
    EXPECT_EQ(thump.sample, 0);
    EXPECT_FLOAT_EQ(thump.volumeLow, 0.2f);
    EXPECT_FLOAT_EQ(thump.volumeHigh, 0.8f);
    EXPECT_FLOAT_EQ(thump.pitchLow, 0.9f);
    EXPECT_FLOAT_EQ(thump.pitchHigh, 1.3f);
    EXPECT_FLOAT_EQ(thump.speedLow, 1.0f);
    EXPECT_FLOAT_EQ(thump.speedHigh, 30.0f);
    EXPECT_STREQ(thump.families[0], "PRT_DUST");
    // An effect slot that the description leaves unset reads back as an empty string, not as a
    // null pointer.
    EXPECT_STREQ(thump.families[1], "");
    EXPECT_FLOAT_EQ(thump.emission[0], 2.0f);
    EXPECT_FLOAT_EQ(thump.size[0], 1.5f);
    EXPECT_FLOAT_EQ(thump.speed[0], 0.5f);
    EXPECT_STREQ(config.pairs[1].ranges[0].layers[0][0].families[0], "SPARKLES");
    EXPECT_EQ(config.pairs[1].kind, 2);
}

TEST(PhysicsSoundConfigTest, AnEntryIsChosenByTheContactSpeedFromItsLowUpToItsHigh) {
    const std::vector<uint8_t> image = SfxWriteConfig(TwoPairs());
    PhysicsSoundConfig config;
    ASSERT_TRUE(config.Read(image.data(), static_cast<uint32_t>(image.size())));
    const std::vector<SfxSoundEntry>& layer = config.pairs[0].ranges[0].layers[0];
    // The low bound belongs to an entry and the high bound does not: 29.9 still finds entry 0,
    // 30.0 already finds entry 1, and 100.0 finds none. The comparison is by address, so FindEntry
    // must return a pointer into the layer itself, not to a copy.
    const struct {
        float speed;
        int32_t entry;  // -1: none
    } cases[] = {{0.5f, -1}, {1.0f, 0}, {29.9f, 0}, {30.0f, 1}, {99.9f, 1}, {100.0f, -1}};
    for (const auto& c : cases) {
        const SfxSoundEntry* found = PhysicsSoundConfig::FindEntry(layer, c.speed);
        EXPECT_EQ(found, c.entry < 0 ? nullptr : &layer[static_cast<size_t>(c.entry)]) << c.speed;
    }
}

TEST(PhysicsSoundConfigTest, RecordsOutsideTheTableAreLeftOutAndLogged) {
    SfxConfigDesc desc = TwoPairs();
    // The first four records each have one field just outside its limits: class 22, class -1, kind
    // 4 and kind -1. The fifth sits on the upper limits, classes 21 and kind 3, and must be kept,
    // giving 2 + 1 = 3 pairs.
    desc.pairs.push_back(SfxPairDesc{22, 0, 0, {}});
    desc.pairs.push_back(SfxPairDesc{0, -1, 0, {}});
    desc.pairs.push_back(SfxPairDesc{3, 3, 4, {}});
    desc.pairs.push_back(SfxPairDesc{3, 3, -1, {}});
    desc.pairs.push_back(SfxPairDesc{21, 21, 3, {SfxRangeDesc{}}});
    const std::vector<uint8_t> image = SfxWriteConfig(desc);
    ScopedLogCapture log(g_gameLibrary);
    PhysicsSoundConfig config;
    ASSERT_TRUE(config.Read(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_EQ(config.pairs.size(), 3u);
    EXPECT_EQ(config.pairs[2].firstClass, 21);
    EXPECT_EQ(config.pairs[2].kind, 3);
    EXPECT_TRUE(log.channel.Contains("is outside the table"));
}

TEST(PhysicsSoundConfigTest, AFileWithoutAPairListHasSamplesOnly) {
    SfxChunk root;
    SfxChunk samples;
    // The payload is the name with its closing zero, which the reader requires; the same chunk
    // without the zero is one of the refused cases.
    samples.children.push_back(SfxChunk{{'a', 0}, {}});
    root.children = {samples};
    const std::vector<uint8_t> image = SfxWriteChunkTree(root);
    PhysicsSoundConfig config;
    ASSERT_TRUE(config.Read(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_FALSE(config.hasPairList);
    EXPECT_EQ(config.samples, std::vector<std::string>{"a"});
}

TEST(PhysicsSoundConfigTest, AHostileFileIsRefusedWithNothingKept) {
    const std::vector<uint8_t> good = SfxWriteConfig(TwoPairs());
    const Layout at = Walk(good);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Offsets in the edits count from a chunk's start: +8 sibling link, +12 child count, +14 child
    // link, +16 the first payload field. The first layer holds two entries, so a count of 3 is one
    // too many.
    const struct {
        const char* name;
        // Takes the whole vector by reference, so a case can shorten the image or replace it, not
        // just overwrite bytes.
        Edit edit;
    } cases[] = {
        {"cut inside the root header", [](std::vector<uint8_t>& f) { f.resize(10); }},
        {"cut inside an entry", [](std::vector<uint8_t>& f) { f.resize(f.size() - 200); }},
        {"children past the end", [&](std::vector<uint8_t>& f) { Poke<int16_t>(f, at.root + 14, 0x7FF0); }},
        {"children inside the header", [&](std::vector<uint8_t>& f) { Poke<int16_t>(f, at.root + 14, 8); }},
        {"a negative child count", [&](std::vector<uint8_t>& f) { Poke<int16_t>(f, at.pairs + 12, -1); }},
        {"more children than follow", [&](std::vector<uint8_t>& f) { Poke<int16_t>(f, at.pairs + 12, 400); }},
        {"a sibling pointing back", [&](std::vector<uint8_t>& f) { Poke<int32_t>(f, at.samples + 8, -16); }},
        {"a sibling pointing at itself", [&](std::vector<uint8_t>& f) { Poke<int32_t>(f, at.samples + 8, 0); }},
        {"a sibling past the end", [&](std::vector<uint8_t>& f) { Poke<int32_t>(f, at.samples + 8, 0x7FFFFFF0); }},
        {"more entries than the layer holds",
         [&](std::vector<uint8_t>& f) { Poke<int32_t>(f, at.firstLayer + 16, 3); }},
        {"a negative entry count", [&](std::vector<uint8_t>& f) { Poke<int32_t>(f, at.firstLayer + 16, -1); }},
        {"a sample name without an end", [](std::vector<uint8_t>& f) {
             SfxChunk root;
             SfxChunk samples;
             samples.children.push_back(SfxChunk{{'a', 'b'}, {}});
             root.children = {samples};
             f = SfxWriteChunkTree(root);
         }},
        {"a pair list without settings", [](std::vector<uint8_t>& f) {
             SfxChunk tree = SfxBuildConfigTree(TwoPairs());
             // The settings are the root's last child, so this leaves the samples and the pair
             // list in place.
             tree.children.pop_back();
             f = SfxWriteChunkTree(tree);
         }},
        {"settings cut short", [](std::vector<uint8_t>& f) {
             SfxChunk tree = SfxBuildConfigTree(TwoPairs());
             tree.children.back().payload.resize(8);
             f = SfxWriteChunkTree(tree);
         }},
        {"a root without lists", [](std::vector<uint8_t>& f) { f = SfxWriteChunkTree(SfxChunk{}); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = good;
        c.edit(image);
        ScopedLogCapture log(g_gameLibrary);
        PhysicsSoundConfig config;
        // Reading the good image first fills the config. Without it, the empty lists checked below
        // would also pass if a failed Read simply left the old contents alone.
        ASSERT_TRUE(config.Read(good.data(), static_cast<uint32_t>(good.size())));
        EXPECT_FALSE(config.Read(image.data(), static_cast<uint32_t>(image.size()))) << c.name;
        EXPECT_TRUE(config.samples.empty()) << c.name;
        EXPECT_TRUE(config.pairs.empty()) << c.name;
        EXPECT_FALSE(config.hasPairList) << c.name;
        EXPECT_TRUE(log.channel.Contains("SFXConfig:")) << c.name;
    }
}

}  // namespace
