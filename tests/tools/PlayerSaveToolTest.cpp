// playersave dump: the achievements' section of a save holds, after its 262 bytes of counters, beaten
// bots and shop unlocks, the achievement count and one word per achievement whenever the game's list
// is not empty; every later section then starts that much further on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "player/CPlayerData.h"
#include "player/CPlayerSaveImage.h"
#include "player/CSaveContext.h"
#include "player/GPlayerOptions.h"
#include "qvStore/qvStore.h"

namespace {

constexpr uint32_t kHeaderBytes = 20;              // version, save counter, three identity checks
constexpr uint32_t kAchievementsFixedBytes = 262;  // 12 counter words, 150 bot bytes, 16 shop words
constexpr uint32_t kSaveCounter = 17;
constexpr uint32_t kSaveSequence = 4242;

// A player image of a fresh player written by the game's writer with an empty achievements list, and
// the size of each of its sections.
std::vector<uint8_t> FreshImage(CPlayerImageReport& layout) {
    std::vector<uint8_t> buffer(kPlayerImageCapacity);
    auto player = std::make_unique<CPlayerData>();
    GPlayerOptions options{};
    qvStore store;
    store.set_external_buffer(buffer.data(), static_cast<int>(buffer.size()));
    store.size = 0;
    store.position = 0;
    WritePlayerImage(store, *player, options, CPlayerImageWords{kSaveCounter, kSaveSequence});
    EXPECT_FALSE(store.has_error());
    buffer.resize(static_cast<size_t>(store.size));
    std::vector<uint8_t> copy = buffer;
    qvStore reader;
    reader.set_external_buffer(copy.data(), static_cast<int>(copy.size()));
    reader.set_position(0);
    auto scratch = std::make_unique<CPlayerData>();
    EXPECT_TRUE(ReadPlayerImage(reader, *scratch, nullptr, false, layout, 0));
    EXPECT_EQ(layout.sectionsRead, IMAGE_SECTION_COUNT);
    EXPECT_EQ(layout.sectionSize[IMAGE_SECTION_ACHIEVEMENTS], kAchievementsFixedBytes);
    return buffer;
}

void PushBigEndian(std::vector<uint8_t>& bytes, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

std::string SaveLine(const char* name, uint32_t value) { return std::string(name) + "\t" + std::to_string(value) + "\n"; }

TEST(PlayerSaveTool, DumpReadsTheAchievementsCountAndStatesAndTheSectionsAfterThem) {
    CPlayerImageReport layout;
    const std::vector<uint8_t> fresh = FreshImage(layout);
    uint32_t achievementsEnd = kHeaderBytes;
    for (int i = 0; i <= IMAGE_SECTION_ACHIEVEMENTS; ++i) {
        achievementsEnd += layout.sectionSize[i];
    }
    const struct Case {
        const char* what;
        bool listed;                  // the writer's list was not empty: the count and states follow
        std::vector<uint32_t> states;  // 1 pending, 0 achieved
    } cases[] = {
        {"an empty list", false, {}},
        {"one achievement", true, {1}},
        {"eight achievements", true, {1, 0, 1, 1, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> section;
        if (c.listed) {
            PushBigEndian(section, static_cast<uint32_t>(c.states.size()));
            for (uint32_t state : c.states) {
                PushBigEndian(section, state);
            }
        }
        std::vector<uint8_t> image = fresh;
        image.insert(image.begin() + achievementsEnd, section.begin(), section.end());
        const uint32_t plain = static_cast<uint32_t>(image.size());
        image.resize(plain + 64);
        const uint32_t sealed = SealSaveImage(image.data(), plain, static_cast<uint32_t>(image.size()));
        ASSERT_GT(sealed, 0u) << c.what;
        image.resize(sealed);

        ScratchFolder scratch;
        scratch.Write("playersave", ByteBuffer(image.begin(), image.end()));
        const ToolResult r = RunTool("playersave", {"dump", scratch / "playersave"});
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        const uint32_t achievements = kAchievementsFixedBytes + static_cast<uint32_t>(section.size());
        EXPECT_NE(r.out.find(SaveLine("section\tachievements", achievements)), std::string::npos) << c.what << ":\n" << r.out;
        EXPECT_NE(r.out.find(SaveLine("section\tstatistics", layout.sectionSize[IMAGE_SECTION_STATISTICS])), std::string::npos)
            << c.what << ":\n" << r.out;
        EXPECT_NE(r.out.find(SaveLine("section\ttutorial", layout.sectionSize[IMAGE_SECTION_TUTORIAL])), std::string::npos)
            << c.what << ":\n" << r.out;
        EXPECT_NE(r.out.find(SaveLine("counter", kSaveCounter)), std::string::npos) << c.what << ":\n" << r.out;
        EXPECT_NE(r.out.find(SaveLine("sequence", kSaveSequence)), std::string::npos) << c.what << ":\n" << r.out;
    }
}

}  // namespace
