#pragma once
// qvAudioOutput: the main output node "Output", the root of the mixing graph. Each pass it asks for as
// many frames as its ring has room for (at most 1024), low-passes the low-frequency channel on 5.1 and
// 7.1 speakers, interleaves the planar channels in the device's order and writes them to the ring that
// the output thread empties. Its volume is the master volume.

#include <cstdint>

#include "qvAudio/qvAudioNode.h"
#include "qvAudio/qvAudioRingBuffer.h"

constexpr int32_t kAudioRingFrames = 4096;        // the ring holds as much as the device buffer
constexpr uint32_t kAudioSpeakerLowFrequency = 0x20;
constexpr int32_t kAudioLowFrequencyChannel = 5;  // internal order: FL FR RL RR C LFE 6 7
constexpr int32_t kAudioLowPassHistory = 2048;
constexpr int32_t kAudioLowPassLength = 256;      // samples summed
constexpr float kAudioLowPassScale = 0.015625f;   // 1/64: a gain of 4 at low frequencies
extern const char kAudioOutputName[];             // "Output"

// A device speaker configuration: the engine's speaker mask, the device's channel count and its
// channel mask.
struct qvAudioSpeakerRow {
    uint32_t speakerMask;
    int32_t channels;
    uint32_t channelMask;
};
// The row of a speaker configuration; an unknown one keeps the current mask with one channel.
qvAudioSpeakerRow qvAudioSpeakerRowFor(int32_t configuration, uint32_t currentMask);
// "Monophonic", "Stereophonic", "Quadriphonic", "5.1", "7.1", or "Unkown".
const char* qvAudioSpeakerLabel(uint32_t speakerMask);
// The device position of an internal channel: 0→0, 1→1, 2→4, 3→5, 4→2, 5→3, 6→6, 7→7.
int32_t qvAudioDevicePosition(int32_t internalChannel);
// Truncates toward zero, then clamps to the 16-bit range; not-a-number gives 0.
int16_t qvAudioFloatToS16(float sample);
// Frames of one pass for the ring's free floats: at most 1024, 0 when there is no room.
int32_t qvAudioPassFrames(int32_t ringFree, int32_t channels);

// The low-frequency channel's filter: each sample becomes the sum of itself and the 255 before it, / 64.
class qvAudioLowPass {
public:
    void Reset();
    void Apply(float* samples, int32_t count);

private:
    float history[kAudioLowPassHistory] = {};
    int32_t index = 0;
};

class qvAudioOutput : public qvAudioNode {
public:
    qvAudioOutput();
    ~qvAudioOutput() override;

    // The ring of channels x 4096 floats and the channel count; false when the heap is exhausted.
    bool CreateRing(int32_t channels, uint32_t speakerMask);
    void FreeRing() { ring.Free(); }

    bool Prepare(qvAudioProcessContext& context) override;
    void Process(qvAudioProcessContext& context) override;

    qvAudioRingBuffer ring;
    uint32_t speakerMask = 0;
    qvAudioLowPass lowPass;
    int32_t lastPassFrames = 0;  // frames of the latest pass, 0 when the ring was full
};
