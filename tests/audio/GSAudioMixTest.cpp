// The mixes of the audio service: the clients a mix preset names, directly or through presets defined
// before it, as one bit per client slot, and the mix that pauses every client it leaves out.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "audio/GSAudio.h"
#include "qvStore/qvStore.h"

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

// Reads a stored image from its start.
void ReadFrom(qvStore& reader, std::vector<uint8_t>& image) {
    reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
    ASSERT_EQ(reader.begin_read(), 0);
}

// The player's audio settings: the speaker count, the mixer count, then each used mixer's volume and muted
// byte, put back on the used mixers in order; read without applying, the record is only checked. A count
// above the mixer pool, or a record cut short, is refused and changes nothing.
TEST_F(AudioMix, TheSettingsGoBackOnTheMixersAndAnOversizedCountIsRefused) {
    GSAudioMixerDesc master{"MixerMaster", "Output", 0.5f, true, false};
    GSAudioMixerDesc music{"MixerMusic", "MixerMaster", 0.7f, true, true};
    ASSERT_TRUE(audio.AddMixer(master) && audio.AddMixer(music));
    audio.output.speakerCount = 2;
    qvStore writer;
    writer.begin_write(1);
    audio.SaveSettings(writer);
    EXPECT_EQ(writer.size, 2 + 4 + 4 + 2 * (4 + 1)) << "id, speakers, count, then a float and a byte a mixer";
    std::vector<uint8_t> image(writer.data, writer.data + writer.size);

    GSAudio other;
    GSAudioMixerDesc plainMaster{"MixerMaster", "Output", 1.0f, true, false};
    GSAudioMixerDesc plainMusic{"MixerMusic", "MixerMaster", 1.0f, true, false};
    ASSERT_TRUE(other.AddMixer(plainMaster) && other.AddMixer(plainMusic));
    qvStore checker;
    ReadFrom(checker, image);
    EXPECT_TRUE(other.LoadSettings(checker, false));
    EXPECT_EQ(other.output.speakerCount, 5) << "checked only";
    EXPECT_FLOAT_EQ(other.FindMixer("MixerMaster")->volume, 1.0f);
    qvStore reader;
    ReadFrom(reader, image);
    ASSERT_TRUE(other.LoadSettings(reader, true));
    EXPECT_EQ(other.output.speakerCount, 2);
    EXPECT_FLOAT_EQ(other.FindMixer("MixerMaster")->volume, 0.5f);
    EXPECT_FALSE(other.FindMixer("MixerMaster")->muted);
    EXPECT_FLOAT_EQ(other.FindMixer("MixerMusic")->volume, 0.7f);
    EXPECT_TRUE(other.FindMixer("MixerMusic")->muted);

    struct Bad {
        const char* what;
        int32_t count;    // the stored mixer count
        int32_t written;  // mixers whose values follow
    };
    for (const Bad& bad : {Bad{"a count above the pool", kAudioMixerCapacity + 1, kAudioMixerCapacity + 1},
                           Bad{"a negative count", -1, 0}, Bad{"cut short", 2, 1}}) {
        qvStore badWriter;
        badWriter.begin_write(1);
        badWriter.push_int(6);
        badWriter.push_int(bad.count);
        for (int32_t i = 0; i < bad.written; ++i) {
            badWriter.push_float(0.1f);
            badWriter.push_byte(0);
        }
        std::vector<uint8_t> badImage(badWriter.data, badWriter.data + badWriter.size);
        qvStore badReader;
        ReadFrom(badReader, badImage);
        EXPECT_FALSE(other.LoadSettings(badReader, true)) << bad.what;
        EXPECT_EQ(other.output.speakerCount, 2) << bad.what << ": nothing changed";
        EXPECT_FLOAT_EQ(other.FindMixer("MixerMaster")->volume, 0.5f) << bad.what;
    }
}

}  // namespace
