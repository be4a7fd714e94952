// The audio engine's "Pipelines" debug page: the "Refresh" button and "Index" selector, the selected
// pipeline's values as menu items, and its lines with the counts indented under its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../qvDebug/DebugFixture.h"
#include "audio/AudioDebugPages.h"
#include "audio/GSAudio.h"
#include "audio/GSAudioPages.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvDebug/qvDebugMenu.h"

namespace {

// Checks the audio debug pages by what they put in the menu, on the screen and in text lines.
// Pipelines built in a test body join a registry, and the page builder, the page drawer and the
// spatial view find them there, so the fixture empties that registry and gives the audio heap
// fresh memory before each test. Menu checks follow the page's own cycle: build, change the
// selected item, refresh, draw. The last test needs none of this and formats the service's
// overview straight from a local GSAudio.
class AudioPipelinesPageTest : public DebugFixture {
protected:
    void SetUp() override {
        DebugFixture::SetUp();
        // The heap works inside this 1 MiB block, so it must be handed over before a test
        // constructs any node or pipeline.
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        qvAudioResetPipelineRegistry();
    }
    // Runs after the test body's locals are gone; the heap lets go of the block before the fixture
    // frees it.
    void TearDown() override {
        qvAudioResetPipelineRegistry();
        qvAudioHeapInit(nullptr, 0);
        DebugFixture::TearDown();
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (int32_t i = 0; i < library.menu.count; ++i) {
            labels.push_back(library.menu.items[i]->label);
        }
        return labels;
    }
    // Must not be resized while the heap is set up on it, since a reallocation would move the
    // bytes.
    std::vector<uint8_t> memory;
};

}  // namespace

TEST_F(AudioPipelinesPageTest, TheSelectedPipelineShowsItsValuesAndLines) {
    // Declared before the pipeline that plays into it, so it is destroyed after it. Construction
    // order also sets the page's index: mono is 0, spatial is 1.
    qvAudioNode target(2, 2);
    qvAudioMonoPipeline mono(&target);
    mono.GetOutputNode()->SetName("ClientVoiceTutorial");
    qvAudioSpatialPipeline spatial;

    BuildAudioPipelinesPage(handle);
    const std::vector<std::string> first = {"Refresh", "Index", "Volume ", "Pitch  ", "Muted  ", "Paused "};
    EXPECT_EQ(Labels(), first) << "index 0: the mono pipeline";
    // The item holds the address of the node's own volume, so an edit in the menu acts on the live
    // pipeline.
    EXPECT_EQ(library.menu.items[2]->value, static_cast<void*>(&mono.GetOutputNode()->volume));
    g_drawn.clear();
    ShowAudioPipelinesPage(handle);
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(g_drawn.size(), 2u);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Name : ClientVoiceTutorial"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Sources : 0+0/0"), texts.end());

    // "Index" to 1, then "Refresh": the spatial pipeline's items and lines.
    library.menu.selected = 1;
    qvDebugMenu::IncreaseValue(handle);
    library.menu.selected = 0;
    qvDebugMenu::IncreaseValue(handle);
    // Read again because the refresh rebuilt the list: 2 controls, 4 common values and 7 spatial
    // switches make 13, with the switches at 6 to 12.
    const std::vector<std::string> labels = Labels();
    ASSERT_EQ(labels.size(), 13u);
    EXPECT_EQ(labels[4], "Muted  ");
    EXPECT_EQ(labels[6], "Show listener position");
    EXPECT_EQ(labels[12], "Show cluster        ");
    g_drawn.clear();
    ShowAudioPipelinesPage(handle);
    // -1 means "not drawn": a missing name stops at the assertion, and a missing cluster line
    // can't equal nameX + 10, which is at least 10.
    int32_t nameX = -1;
    int32_t clustersX = -1;
    for (const DrawnPiece& piece : g_drawn) {
        if (piece.text == "Name : Pipeline Spatial") {
            nameX = piece.x;
        } else if (piece.text == "Clusters : 0/16") {
            clustersX = piece.x;
        }
    }
    ASSERT_GE(nameX, 0);
    EXPECT_EQ(clustersX, nameX + 10) << "the counts are indented under the name";
}

namespace {

// Counts what reaches a debug-draw command and keeps its last arguments.
class CountingPrimitive : public qvDebugDrawPrimitive {
public:
    explicit CountingPrimitive(const char* name) : qvDebugDrawPrimitive(name) {}
    bool Execute(const qvDebugArgs& args) override {
        ++calls;
        last = args;
        return true;
    }
    int32_t calls = 0;
    qvDebugArgs last;
};

}  // namespace

TEST_F(AudioPipelinesPageTest, TheSpatialViewGoesThroughTheRenderersCommands) {
    qvDebug& shared = qvDebugGetLibrary();
    CountingPrimitive line("3DLine");
    CountingPrimitive sphere("PrimSphere");
    // A copy by value, so putting it back restores both the entries and the count.
    const qvDebugRegistries saved = shared.registries;
    shared.registries.primitives[shared.registries.primitiveCount++] = &line;
    shared.registries.primitives[shared.registries.primitiveCount++] = &sphere;
    {
        // The inner scope destroys the pipeline while both commands are still registered.
        qvAudioSpatialPipeline spatial;
        AudioDrawPipelines();
        EXPECT_EQ(line.calls, 0) << "every switch off";
        spatial.debugSwitches[kAudioShowListenerPosition] = true;
        spatial.debugSwitches[kAudioShowListenerSpeed] = true;
        spatial.debugSwitches[kAudioShowSourceCone] = true;  // no "Cone" command: nothing drawn, no fault
        AudioDrawPipelines();
        // The counter was still 0 after the first draw, so all 4 calls come from the second.
        EXPECT_EQ(line.calls, 4) << "three axes and the speed";
        // Asserted before args[2] is read; the speed is the last line drawn, so its arguments are
        // the ones kept.
        ASSERT_EQ(line.last.count, 5) << "two points, the colour and two flags";
        EXPECT_EQ(line.last.args[2].type, QV_DEBUG_ARG_COLOUR);
        EXPECT_EQ(line.last.args[2].colour[0], 255);
        EXPECT_EQ(line.last.args[2].colour[1], 255) << "the speed in yellow";
        EXPECT_EQ(line.last.args[2].colour[2], 0);
        // The command is registered, so a zero count means that nothing asked for a sphere.
        EXPECT_EQ(sphere.calls, 0) << "no group yet";
    }
    // The registries hold pointers to the two local commands, which end with this test.
    shared.registries = saved;
}

namespace {

// The audio service's overview: the mix's mode by name ("Unknown" without a mode, "GAME_MODE_UNKNOWN"
// outside the 31 ids), each mixer with its output ("Output" at the top) and each client with its pause.
TEST(AudioOverviewPage, TheModeTheMixersAndTheClients) {
    struct Case {
        bool hasMode;
        int32_t id;
        const char* label;
    };
    // Ids 30 and 31 sit on either side of the upper limit, -1 lies below the lower one, and the
    // first case shows that a missing mode wins over a valid id.
    for (const Case& c : {Case{false, 1, "Unknown"}, Case{true, 1, "FREERIDE"}, Case{true, 30, "INTRO_DEMO"},
                          Case{true, 31, "GAME_MODE_UNKNOWN"}, Case{true, -1, "GAME_MODE_UNKNOWN"}}) {
        EXPECT_STREQ(GSAudioModeLabel(c.hasMode, c.id), c.label) << c.id;
    }
    GSAudio audio;
    GSAudioMixerDesc master{"MixerMaster", "Output", 0.5f, true, false};
    // The last two values are enabled and muted, the reverse of the order in which the page prints
    // them.
    GSAudioMixerDesc music{"MixerMusic", "MixerMaster", 0.7f, false, true};
    ASSERT_TRUE(audio.AddMixer(master) && audio.AddMixer(music));
    GSAudioClientDesc radio;
    snprintf(radio.name, sizeof radio.name, "%s", "ClientRadio");
    snprintf(radio.mixer, sizeof radio.mixer, "%s", "MixerMusic");
    ASSERT_TRUE(audio.AddClient(radio));
    GSAudioPageText text;
    // Mode id 0 is what the clients' heading below names as BOOTMENU.
    GSAudioFormatOverview(audio, true, 0, text);
    std::vector<std::string> lines(text.lines, text.lines + text.count);
    auto has = [&](const std::string& start) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has("Timing"));
    EXPECT_TRUE(has("Processor usage   : "));
    EXPECT_TRUE(has("Thread sleep time : "));
    EXPECT_TRUE(has("Clients ( Mix - BOOTMENU )"));
    // Matches on the first column, so the music row, which also contains "MixerMaster", isn't
    // taken for the master's. The added space rejects longer names with the same beginning; no
    // match gives an empty string, which fails the checks that follow.
    auto row = [&](const std::string& name) {
        for (const std::string& l : lines) {
            if (l.rfind(name + " ", 0) == 0) {
                return l;
            }
        }
        return std::string();
    };
    const std::string masterRow = row("MixerMaster");
    EXPECT_NE(masterRow.find("Output"), std::string::npos) << masterRow;
    EXPECT_NE(masterRow.find("0.500000"), std::string::npos) << masterRow;
    const std::string musicRow = row("MixerMusic");
    EXPECT_NE(musicRow.find("MixerMaster"), std::string::npos) << musicRow;
    EXPECT_NE(musicRow.find("YES    NO"), std::string::npos) << "muted, not enabled: " << musicRow;
    const std::string radioRow = row("ClientRadio");
    EXPECT_NE(radioRow.find("YES"), std::string::npos) << "paused until a mix: " << radioRow;
    EXPECT_NE(radioRow.find("0 / 0"), std::string::npos) << "no pipeline: " << radioRow;
}

}  // namespace
