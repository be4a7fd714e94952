#pragma once
// Sample entries of the engine's tests, made by the sound writer, and the fixture that gives the
// engine a heap, a decoder registry and a clock of the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSource.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundWriter.h"

// A mono 48000 Hz sample entry of frames frames, every one of the value.
inline std::vector<uint8_t> ConstantSampleEntry(int32_t frames, int16_t value) {
    SoundWave wave;
    wave.samples.assign(static_cast<size_t>(frames), value);
    std::vector<uint8_t> entry;
    std::string error;
    EXPECT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(wave), true, &entry, &error)) << error;
    return entry;
}

class AudioHeapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(4 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
        qvAudioGetSourceServices().registry = &registry;
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
    }
    void TearDown() override {
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        registry.~qvAudioDecoderRegistry();
        new (&registry) qvAudioDecoderRegistry();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "everything went back to the heap";
        qvAudioHeapInit(nullptr, 0);
    }

    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
};
