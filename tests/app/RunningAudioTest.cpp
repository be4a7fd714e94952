// The running game on the sound layer's test backends: the audio engine starts with the game, its
// mixing and output threads run while the modes do, the mode's fade-in raises the master volume, and
// both threads end with the game. On the memory sink the device plays; with no device the engine
// drains its mix.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/GGameApplication.h"
#include "audio/GSAudio.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvAudio/qvAudioDirectSoundOutput.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioOutput.h"
#include "sound/Sound.h"
#include "sound/SoundMemory.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kListeningFrames = 30;  // frames the game runs at least before it quits
// The sink plays on its own thread and clock: on a loaded machine 30 frames can pass before it is given a
// core, so the game runs on until the sink has played, for this long at most.
constexpr auto kLongestListening = std::chrono::seconds(20);

class ListeningService : public GService {
public:
    const char* GetName() override { return "Test : Listening"; }

    void Update(float, float) override {
        qvAudioEngine& engine = qvAudioGetEngine();
        if (++frames == 1) {
            initialised = engine.IsInitialised();
            mixing = engine.IsMixing();
            outputRunning = engine.IsOutputRunning();
            speakers = qvAudioSpeakerLabel(engine.GetSpeakerMask());
            channels = engine.GetOutputChannels();
            hasDevice = engine.GetDeviceOutput() && engine.GetDeviceOutput()->HasDevice();
            masterVolume = engine.GetMasterVolume();
            firstCaptured = SoundMemoryCapturedFrames();
        }
        if (frames == kListeningFrames) {
            listeningSince = std::chrono::steady_clock::now();
        }
        if (frames >= kListeningFrames && !quitting) {  // the game takes a few frames more to leave
            lastCaptured = SoundMemoryCapturedFrames();
            if (lastCaptured > firstCaptured || !hasDevice ||
                std::chrono::steady_clock::now() - listeningSince > kLongestListening) {
                quitting = true;
                GameModeSetQuitRequested(true);
            }
        }
    }

    int32_t frames = 0;
    std::chrono::steady_clock::time_point listeningSince;
    bool quitting = false;
    bool initialised = false;
    bool mixing = false;
    bool outputRunning = false;
    bool hasDevice = false;
    std::string speakers;
    int32_t channels = 0;
    float masterVolume = -1.0f;
    int64_t firstCaptured = 0;
    int64_t lastCaptured = 0;
};

class ListeningGame : public GGameApplication {
public:
    ListeningGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&listening); }
    ListeningService listening;
};

class RunningAudioTest : public SampleGameFixture {
protected:
    void TearDown() override {
        SoundSetBackend(kSoundBackendSDL);
        SoundMemoryResetSettings();
        SampleGameFixture::TearDown();
    }
};

TEST_F(RunningAudioTest, TheEnginePlaysOnTheMemorySinkWhileTheGameRuns) {
    SoundSetBackend(kSoundBackendMemory);
    SoundMemoryResetSettings();
    GetAudioService().SetMasterVolume(0.0f);  // what a mode's fade-out leaves
    ListeningGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const ListeningService& seen = game.listening;
    ASSERT_GE(seen.frames, kListeningFrames) << "the mode loop ran";
    EXPECT_TRUE(seen.initialised);
    EXPECT_TRUE(seen.mixing);
    EXPECT_TRUE(seen.outputRunning);
    EXPECT_TRUE(seen.hasDevice);
    EXPECT_EQ(seen.speakers, "Stereophonic");
    EXPECT_EQ(seen.channels, 2);
    EXPECT_EQ(kAudioRate, 48000);
    EXPECT_FLOAT_EQ(seen.masterVolume, 1.0f) << "the mode's fade-in raised it";
    EXPECT_GT(seen.lastCaptured, seen.firstCaptured) << "the sink played on its own clock";
    EXPECT_FALSE(qvAudioGetEngine().IsInitialised());
    EXPECT_FALSE(qvAudioGetEngine().IsMixing()) << "the mixing thread ended with the game";
    EXPECT_FALSE(qvAudioGetEngine().IsOutputRunning()) << "the output thread ended with the game";
    EXPECT_FALSE(SoundMemoryIsOpen());
}

TEST_F(RunningAudioTest, WithoutASoundDeviceTheGameRunsSilent) {
    SoundSetBackend(kSoundBackendNone);
    ListeningGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const ListeningService& seen = game.listening;
    ASSERT_GE(seen.frames, kListeningFrames);
    EXPECT_TRUE(seen.initialised);
    EXPECT_TRUE(seen.mixing);
    EXPECT_TRUE(seen.outputRunning) << "the output drains the mix";
    EXPECT_FALSE(seen.hasDevice);
    EXPECT_FALSE(qvAudioGetEngine().IsMixing());
    EXPECT_FALSE(qvAudioGetEngine().IsOutputRunning());
}

}  // namespace
