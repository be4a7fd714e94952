// The mixes of the audio service: the clients a mix preset names, directly or through presets defined
// before it, as one bit per client slot, and the mix that pauses every client it leaves out.

#include <gtest/gtest.h>

#include <cstdio>

#include "audio/GSAudio.h"

namespace {

class AudioMix : public ::testing::Test {
protected:
    void SetUp() override {
        audio.ResetTables();
        for (const char* name : {"ClientUI", "ClientMusic", "ClientVehicle", "ClientVoice"}) {
            GSAudioClientDesc desc;
            snprintf(desc.name, sizeof desc.name, "%s", name);
            ASSERT_TRUE(audio.AddClient(desc));
        }
    }
    void TearDown() override { audio.ResetTables(); }
    GSAudio audio;
};

// A preset's mask is made when its line is read: a preset or a client added later is not in it.
TEST_F(AudioMix, APresetsMaskHoldsItsClientsAndTheEarlierPresetsItNames) {
    const char* menu[] = {"ClientUI", "ClientMusic", "Nobody"};
    ASSERT_TRUE(audio.AddMixPreset("MixMenu", 3, menu));
    const char* drive[] = {"MixMenu", "ClientVehicle", "MixLater"};
    ASSERT_TRUE(audio.AddMixPreset("MixDrive", 3, drive));
    const char* later[] = {"ClientVoice", "ClientLate"};
    ASSERT_TRUE(audio.AddMixPreset("MixLater", 2, later));
    GSAudioClientDesc late;
    snprintf(late.name, sizeof late.name, "%s", "ClientLate");
    ASSERT_TRUE(audio.AddClient(late));  // slot 4, after the preset that names it
    struct Case {
        const char* name;
        uint32_t mask;
    };
    for (const Case& c : {Case{"MixMenu", 0x3u}, Case{"MixDrive", 0x7u}, Case{"MixLater", 0x8u},
                          Case{"ClientVoice", 0x8u}, Case{"ClientLate", 0x10u}, Case{"Nobody", 0u},
                          Case{nullptr, 0u}}) {
        EXPECT_EQ(audio.GetClientMask(c.name), c.mask) << (c.name ? c.name : "null");
    }
}

TEST_F(AudioMix, SetClientMaskPausesTheClientsItLeavesOut) {
    const char* menu[] = {"ClientUI", "ClientMusic"};
    ASSERT_TRUE(audio.AddMixPreset("MixMenu", 2, menu));
    audio.SetClientMask(audio.GetClientMask("MixMenu"));
    EXPECT_EQ(audio.GetCurrentClientMask(), 0x3u);
    EXPECT_FALSE(audio.FindClient("ClientUI")->paused);
    EXPECT_FALSE(audio.FindClient("ClientMusic")->paused);
    EXPECT_TRUE(audio.FindClient("ClientVehicle")->paused);
    EXPECT_TRUE(audio.FindClient("ClientVoice")->paused);
    audio.SetClientMask(~0u);
    EXPECT_FALSE(audio.FindClient("ClientVehicle")->paused);
}

// The listener's right axis is front x up; the output factors reach the listener too. The output record
// starts with five speakers, a spatial factor of 0.03 and a Doppler factor of 1.
TEST_F(AudioMix, TheListenerTakesItsFrameAndTheOutputFactors) {
    EXPECT_EQ(audio.output.speakerCount, 5);
    EXPECT_FLOAT_EQ(audio.output.spatialFactor, 0.03f);
    EXPECT_FLOAT_EQ(audio.output.dopplerFactor, 1.0f);
    EXPECT_FLOAT_EQ(audio.spatializer.spatialFactor, 0.03f);
    const qvAudioListener& listener = audio.GetListener();
    EXPECT_EQ(listener.spatialFactor, kAudioListenerSpatialFactor);
    EXPECT_EQ(listener.right.x, -1.0f) << "front (0, 0, 1) x up (0, 1, 0)";
    audio.SetListener(qvMathVec{1.0f, 2.0f, 3.0f, 1.0f}, qvMathVec{1.0f, 0.0f, 0.0f, 0.0f},
                      qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, qvMathVec{0.0f, 0.0f, 5.0f, 0.0f});
    EXPECT_EQ(listener.position.y, 2.0f);
    EXPECT_EQ(listener.right.x, 0.0f);
    EXPECT_EQ(listener.right.y, 0.0f);
    EXPECT_EQ(listener.right.z, 1.0f);
    EXPECT_EQ(listener.velocity.z, 5.0f);
    audio.SetOutputSpatialFactor(0.5f);
    audio.SetOutputDopplerFactor(2.0f);
    EXPECT_EQ(listener.spatialFactor, 0.5f);
    EXPECT_EQ(listener.dopplerFactor, 2.0f);
}

}  // namespace
