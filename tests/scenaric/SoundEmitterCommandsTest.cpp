// The scenaric sound emitters: the draws of volume and pitch from the emitter's own generator, the
// four commands with and without a source, the redraw of a looping source, and the streamed files'
// shared loads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../data/TestDataFolder.h"
#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioHeap.h"
#include "scenaric/SCSoundEmitter.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"

namespace {

// The generator as the emitters step it, written out here on its own.
double NextUnit(uint32_t& seed) {
    // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus. The seed is
    // stepped before it is read and the division by 2^32 gives a value from 0 up to but not
    // including 1. The caller's seed is advanced in place, so a test can compare it with the
    // emitter's afterwards.
    seed = seed * 2147001325u + 715136305u;
    return static_cast<double>(seed) / 4294967296.0;
}

// A draw is the volume plus the range times (u - 0.5), held at 1. With 0.9 and 0.4 the lowest is
// 0.7 at u = 0, u = 0.5 gives 0.9, and u = 0.9 would give 1.06 and becomes 1. The hold begins at u
// = 0.75.
TEST(SoundEmitterDraws, AVolumeRangeOfPointFourAroundPointNineStaysWithinSevenTenthsAndOne) {
    SCSoundEmitter emitter;
    emitter.volume = 0.9f;
    emitter.volumeRange = 0.4f;
    emitter.seed = 20;
    uint32_t seed = 20;
    int clamped = 0;
    for (int i = 0; i < 500; ++i) {
        const double u = NextUnit(seed);
        double expected = 0.9 + 0.4 * u - 0.2;
        expected = expected > 1.0 ? 1.0 : expected;
        const float drawn = emitter.DrawVolume();
        EXPECT_NEAR(drawn, expected, 1e-5) << i;
        EXPECT_GE(drawn, 0.7f - 1e-6f);
        EXPECT_LE(drawn, 1.0f);
        clamped += drawn == 1.0f ? 1 : 0;
    }
    EXPECT_GT(clamped, 0) << "a quarter of the draws lie above 1 and are held there";
    // Equal seeds after 500 draws show that a draw takes exactly one step of the generator, held
    // at 1 or not.
    EXPECT_EQ(emitter.seed, seed);
}

TEST(SoundEmitterDraws, APitchRangeStretchesUpAndShrinksDown) {
    SCSoundEmitter emitter;
    emitter.pitch = 1.2f;
    emitter.pitchRange = 0.5f;
    emitter.seed = 7;
    uint32_t seed = 7;
    bool up = false;
    bool down = false;
    for (int i = 0; i < 200; ++i) {
        // The unit draw is spread over -1 to 1 and its sign picks the formula. For u = 0.75, c is
        // 0.5 and the pitch is (0.25 + 1) * 1.2 = 1.5.
        const double c = 2.0 * NextUnit(seed) - 1.0;
        const double expected = c >= 0.0 ? (c * 0.5 + 1.0) * 1.2 : 1.2 / 1.5 * (1.0 - c) + c * 1.2;
        EXPECT_NEAR(emitter.DrawPitch(), expected, 1e-5) << i;
        up = up || c >= 0.0;
        down = down || c < 0.0;
    }
    // Both signs must have come up in the 200 draws, or one of the two formulas would have gone
    // untested.
    EXPECT_TRUE(up && down);
}

// The comparisons are exact on purpose: without a range the stored value comes back with no
// arithmetic done on it, and the seed must not move.
TEST(SoundEmitterDraws, NoRangeGivesTheValueAndLeavesTheGeneratorAlone) {
    SCSoundEmitter emitter;
    emitter.volume = 0.6f;
    emitter.pitch = 0.8f;
    emitter.seed = 99;
    EXPECT_EQ(emitter.DrawVolume(), 0.6f);
    EXPECT_EQ(emitter.DrawPitch(), 0.8f);
    EXPECT_EQ(emitter.seed, 99u);
}

// One row of the command table: the loop flag before the command, then the answer and both flags
// after it. The restart flag starts at 0 in each row.
struct CommandCase {
    const char* command;
    uint8_t loopBefore;
    bool answer;
    uint8_t loopAfter;
    uint8_t restartAfter;
};

class SoundEmitterCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SoundEmitterCommands, WithoutASourceTheCommandsKeepTheirFlags) {
    const CommandCase& c = GetParam();
    SCSoundEmitter emitter;
    emitter.loop = c.loopBefore;
    emitter.restart = 0;
    EXPECT_EQ(emitter.HandleCommand(c.command, nullptr), c.answer) << c.command;
    EXPECT_EQ(emitter.loop, c.loopAfter) << c.command;
    EXPECT_EQ(emitter.restart, c.restartAfter) << c.command;
}

// "pllo" sets the loop flag and "plon" clears it; "play" and "stop" leave it, and "stop" also
// raises the restart flag. An unknown word, a shortened one, an empty one and a null pointer are
// refused with both flags untouched.
INSTANTIATE_TEST_SUITE_P(Table, SoundEmitterCommands,
                         ::testing::Values(CommandCase{"pllo", 0, true, 1, 0}, CommandCase{"plon", 1, true, 0, 0},
                                           CommandCase{"play", 1, true, 1, 0}, CommandCase{"stop", 1, true, 1, 1},
                                           CommandCase{"pton", 0, false, 0, 0}, CommandCase{"plo", 0, false, 0, 0},
                                           CommandCase{"", 1, false, 1, 0}, CommandCase{nullptr, 0, false, 0, 0}),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             // Cases are named by index because the commands include an empty and
                             // a null one, and a test name must be non-empty and unique.
                             return "case" + std::to_string(info.index);
                         });

// An emitter with a source in the audio heap, the sample a short tone's entry.
class SoundEmitterSource : public ::testing::Test {
protected:
    // The order matters: the audio heap must exist before the standard decoders are registered,
    // since they live in it, and the source services must be filled in before a source is made.
    void SetUp() override {
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        registry->RegisterStandard();
        qvAudioGetSourceServices().registry = registry.get();
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
        std::string error;
        const std::vector<double> tone = SoundTone(440.0, 0.1, 0.5, 48000);
        ASSERT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(SoundMakeWave(tone, 1, 48000)), true, &entry, &error))
            << error;
        // The emitter holds a plain pointer into the vector, so the entry must not be resized or
        // freed while a source uses it.
        emitter.sample = entry.data();
        // These values are set before AttachSource, which carries them into the source's block.
        emitter.volume = 0.9f;
        emitter.volumeRange = 0.4f;
        emitter.pitchRange = 0.2f;
        emitter.dopplerFactor = 0.5f;
        emitter.nearDistance = 3.0f;
        emitter.farDistance = 40.0f;
        source = qvAudioNew<qvAudioEmitter>();
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(emitter.AttachSource(source, entry.size()));
    }
    void TearDown() override {
        // The emitter is a fixture member and outlives this function, so it drops its pointer
        // before the source is deleted. The services let go of the registry before it is
        // destroyed, and the registry goes while its heap is still there. Only then can the used
        // bytes be zero.
        emitter.source = nullptr;
        qvAudioDelete(source);
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        registry.reset();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
        qvAudioHeapInit(nullptr, 0);
    }
    std::vector<uint8_t> memory;
    std::unique_ptr<qvAudioDecoderRegistry> registry = std::make_unique<qvAudioDecoderRegistry>();  // its decoders live in the audio heap
    std::vector<uint8_t> entry;
    SCSoundEmitter emitter;
    qvAudioEmitter* source = nullptr;
};

TEST_F(SoundEmitterSource, TheSourceIsSetUpFromTheEmitter) {
    const qvAudioEmitterParams block = source->GetGameBlock();
    EXPECT_STREQ(source->GetName(), kSoundEmitterSourceName);
    EXPECT_TRUE(source->HasSample());
    // The volume is drawn when the source is attached, so only its bounds are checked; the Doppler
    // factor and the distances are copied unchanged.
    EXPECT_GE(block.volume, 0.7f - 1e-6f);
    EXPECT_LE(block.volume, 1.0f);
    EXPECT_FLOAT_EQ(block.dopplerFactor, 0.5f);
    EXPECT_FLOAT_EQ(block.nearDistance, 3.0f);
    EXPECT_FLOAT_EQ(block.farDistance, 40.0f);
    EXPECT_NE(block.pitch, 1.0f) << "drawn";
    EXPECT_FALSE(source->IsPlaying()) << "nothing plays before a command";
}

TEST_F(SoundEmitterSource, PlayOnceThenPlayStaysOnceAndLoopThenPlayLoops) {
    EXPECT_TRUE(emitter.HandleCommand("plon", nullptr));
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->GetLoopCount(), 0);
    // "play" follows the loop flag as the last command left it: cleared by "plon" here, set by
    // "pllo" further down.
    EXPECT_TRUE(emitter.HandleCommand("play", nullptr));
    EXPECT_EQ(source->GetLoopCount(), 0) << "plays once";

    EXPECT_TRUE(emitter.HandleCommand("stop", nullptr));
    EXPECT_FALSE(source->IsPlaying()) << "stopped at the next block";
    EXPECT_EQ(emitter.restart, 1);

    SCSoundEmitter looping;  // a fresh emitter and source: loop, then play
    looping.sample = entry.data();
    qvAudioEmitter* second = qvAudioNew<qvAudioEmitter>();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(looping.AttachSource(second, entry.size()));
    EXPECT_TRUE(looping.HandleCommand("pllo", nullptr));
    EXPECT_TRUE(second->IsPlaying());
    EXPECT_EQ(second->GetLoopCount(), kAudioLoopForever);
    EXPECT_TRUE(looping.HandleCommand("play", nullptr));
    EXPECT_EQ(second->GetLoopCount(), kAudioLoopForever) << "keeps looping";
    EXPECT_FALSE(looping.HandleCommand("ptof", nullptr));
    EXPECT_TRUE(second->IsPlaying()) << "a refused command changes nothing";
    // The fixture deletes only its own source, so this one is given back here; otherwise the check
    // for an empty heap in TearDown would fail.
    looping.source = nullptr;
    qvAudioDelete(second);
}

TEST_F(SoundEmitterSource, ALoopingSourceDrawsAgainWhenItsPositionGoesBack) {
    ASSERT_TRUE(emitter.HandleCommand("pllo", nullptr));
    // The seed is taken after the command, because attaching the source has already drawn from the
    // generator.
    const uint32_t seed = emitter.seed;
    emitter.lastPlayTime = 0.0f;
    emitter.UpdateSound();  // the position did not go back
    EXPECT_EQ(emitter.seed, seed);
    emitter.lastPlayTime = 0.08f;  // it had come this far before the loop began again
    emitter.UpdateSound();
    EXPECT_NE(emitter.seed, seed) << "a volume and a pitch were drawn";
    // The expected values are replayed from the saved seed. The volume takes the first step and
    // the pitch the second, so swapping the two draws would change the volume checked here.
    uint32_t expected = seed;
    double u = NextUnit(expected);
    double volume = 0.9 + 0.4 * u - 0.2;
    volume = volume > 1.0 ? 1.0 : volume;
    EXPECT_NEAR(source->GetGameBlock().volume, volume, 1e-5);
    NextUnit(expected);
    EXPECT_EQ(emitter.seed, expected);
    // The update stores the current position, so the next one compares with it and does not draw
    // again for the same return to the start.
    EXPECT_FLOAT_EQ(emitter.lastPlayTime, source->GetPlayPosition(false));
}

// ---- streamed files ----

class StreamedLoads : public ::testing::Test {
protected:
    static std::string& Root() { return TestDataFolder::Root(); }
    void SetUp() override {
        ASSERT_TRUE(folder.Start({"Sound/Cinematics"}));
        // The table of loads is static and shared by the emitters, so it is emptied before each
        // test; the entry numbers expected below count from 0.
        SCStreamedSoundEmitter::ClearLoads();
        ASSERT_TRUE(WriteFileBytes(Root() + "Sound/Cinematics/music.wav", std::vector<uint8_t>(1000, 7)));
    }
    void TearDown() override {
        // Pending loads must finish first, since an abandoned one keeps its entry until its
        // completion runs. The folder is removed last, when nothing reads from it.
        files.WaitPendingLoads();
        for (const SCStreamedLoad& entry : SCStreamedSoundEmitter::loads) {
            EXPECT_TRUE(entry.IsFree()) << "every load was given back";
        }
        folder.Stop();
    }
    // Counts the taken entries of the shared table, including those whose emitter is already gone.
    int32_t LoadsInUse() const {
        int32_t n = 0;
        for (const SCStreamedLoad& entry : SCStreamedSoundEmitter::loads) {
            n += entry.IsFree() ? 0 : 1;
        }
        return n;
    }
    TestDataFolder folder;
    GSFile& files = GetFileService();
};

TEST_F(StreamedLoads, SixteenFilesLoadAtOnceAndTheSeventeenthStaysSilent) {
    std::vector<std::unique_ptr<SCStreamedSoundEmitter>> emitters;
    // The bound is inclusive, which makes one emitter more than there are entries.
    for (int32_t i = 0; i <= kStreamedSoundLoads; ++i) {
        emitters.push_back(std::make_unique<SCStreamedSoundEmitter>());
        emitters.back()->fileName = "music.wav";
        emitters.back()->LoadFile();
    }
    for (int32_t i = 0; i < kStreamedSoundLoads; ++i) {
        // State 1 is loading and 2 is finished; 0 means nothing was asked for or no entry was
        // free. Entries are handed out from the lowest free index, so emitter i gets entry i.
        EXPECT_EQ(emitters[static_cast<size_t>(i)]->loadState, 1) << i;
        EXPECT_EQ(emitters[static_cast<size_t>(i)]->loadEntry, i);
    }
    EXPECT_EQ(emitters.back()->loadState, 0);
    EXPECT_EQ(emitters.back()->loadEntry, -1);
    files.WaitPendingLoads();
    SCStreamedSoundEmitter& first = *emitters.front();
    EXPECT_EQ(first.loadState, 2);
    ASSERT_NE(first.fileBuffer, nullptr);
    EXPECT_EQ(first.sample, first.fileBuffer);
    // The file is 1000 bytes of 7, so the last byte shows that it was read to its end.
    EXPECT_EQ(first.fileBuffer[999], 7);
    first.LoadFile();  // loaded already: nothing more
    // A finished load keeps its entry until it is released, so the table is still full here.
    EXPECT_EQ(LoadsInUse(), kStreamedSoundLoads);
    first.ReleaseFile();
    EXPECT_EQ(first.loadState, 0);
    EXPECT_EQ(first.fileBuffer, nullptr);
    EXPECT_EQ(first.sample, nullptr);
    // The refused emitter stayed in state 0 and may therefore ask again; it takes the only free
    // entry.
    emitters.back()->LoadFile();
    EXPECT_EQ(emitters.back()->loadEntry, 0) << "the released load is free again";
}

TEST_F(StreamedLoads, AMissingOrAbandonedFileLeavesNothingBehind) {
    {
        SCStreamedSoundEmitter missing;
        missing.fileName = "absent.wav";
        missing.LoadFile();
        // A failure ends in state 2 like a success, and the null buffer is what tells them apart.
        // Staying in 2 is also what stops a second request.
        EXPECT_EQ(missing.loadState, 2) << "failed: silent, not loading";
        EXPECT_EQ(missing.fileBuffer, nullptr);
        missing.LoadFile();
        EXPECT_EQ(missing.loadState, 2) << "not asked again";
    }
    EXPECT_EQ(LoadsInUse(), 0) << "its load went with it";
    {
        SCStreamedSoundEmitter abandoned;
        abandoned.fileName = "music.wav";
        abandoned.LoadFile();
        EXPECT_EQ(abandoned.loadState, 1);
    }
    // Destroying an emitter in mid-load cannot free the entry, because the read still writes to
    // the buffer; the completion frees it instead.
    EXPECT_EQ(LoadsInUse(), 1) << "the file still loads into its buffer";
    files.WaitPendingLoads();
    EXPECT_EQ(LoadsInUse(), 0) << "the completion freed it";

    SCStreamedSoundEmitter released;
    released.fileName = "music.wav";
    released.LoadFile();
    // Releasing in mid-load is the same case with the emitter still alive: it returns to state 0
    // at once, and the later completion must not hand it a buffer.
    released.ReleaseFile();
    EXPECT_EQ(released.loadState, 0);
    files.WaitPendingLoads();
    EXPECT_EQ(released.fileBuffer, nullptr) << "the completion did not touch the emitter";
    EXPECT_EQ(LoadsInUse(), 0);
    // Without a file name no entry is taken and the state stays 0.
    SCStreamedSoundEmitter unnamed;
    unnamed.LoadFile();
    EXPECT_EQ(unnamed.loadState, 0);
}

}  // namespace
