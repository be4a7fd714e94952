#pragma once
// qvAudioReverb: an echo of five channels. Its only input is its inner buffer node "Reverb buffer";
// each channel mixes dry x input with wet x the sum of up to 100 taps read from its delay line of 8192
// samples, and feeds the line with the low-passed blend of the taps and the input. The channel states
// live in the audio heap while the reverb is an input of another node.

#include <cstdint>

#include "qvAudio/qvAudioBufferNode.h"

constexpr int32_t kAudioReverbChannels = 5;
constexpr int32_t kAudioReverbLine = 8192;       // samples of a channel's delay line
constexpr int32_t kAudioReverbTaps = 100;
constexpr int32_t kAudioReverbMinDelay = 8;      // samples before the first tap
constexpr float kAudioReverbMaxDistance = 25.0f; // metres of a random tap set
constexpr float kAudioReverbSilence = 1.0f / 32768.0f;
extern const char kAudioReverbBufferName[];      // "Reverb buffer"

struct qvAudioReverbTap {
    float gain = 0.0f;
    float normalisedGain = 0.0f;
    float delay = 0.0f;  // a fraction of the delay line
    uint32_t spare = 0;
};

class qvAudioReverbChannel {
public:
    void Reset();
    void SetDry(float level) { dry = level; }
    void SetWet(float level) { wet = level; }
    void SetMix(float value);            // clamped to [0, 1]
    void SetCutoff(float hertz);         // stored as a fraction of 48000
    // Taps from `count` on are cleared and the tap count becomes count (at most 100); the first tap is
    // a reflection `distance` metres away (clamped to [0, 25]), the others nearer by up to spread
    // (clamped to [0, 1]) of it, drawn from qvCRand.
    void SetRandomTaps(float distance, int32_t count, float spread);
    void ClearTaps(int32_t from);
    void SetTapGain(int32_t index, float gain);  // clamped to [0, 1]
    void Clear();                        // the delay line and the feedback sample
    // Adds this channel's echo of input into output over frames samples.
    void Process(const float* input, float* output, int32_t frames);

    int32_t GetTapCount() const { return tapCount; }
    const qvAudioReverbTap& GetTap(int32_t index) const { return taps[index]; }
    float GetCutoff() const { return cutoff; }
    float GetFeedback() const { return feedback; }
    float GetLine(int32_t index) const { return line[index & (kAudioReverbLine - 1)]; }
    int32_t GetWriteIndex() const { return writeIndex; }
    void SetFeedbackForTest(float value) { feedback = value; }

private:
    void Normalise();

    float line[kAudioReverbLine];
    int32_t writeIndex = 0;
    float feedback = 0.0f;
    float mix = 0.5f;
    float dry = 1.0f;
    float wet = 1.0f;
    float cutoff = 0.5f;
    int32_t tapCount = 0;
    qvAudioReverbTap taps[kAudioReverbTaps];
};

class qvAudioReverb : public qvAudioNode {
public:
    qvAudioReverb();
    ~qvAudioReverb() override;

    void Attach(qvAudioNode* newParent) override;
    void Detach(qvAudioNode* oldParent) override;
    void Process(qvAudioProcessContext& context) override;

    int32_t GetChannelCount() const { return outputChannels; }
    qvAudioReverbChannel* GetChannel(int32_t index);  // null outside the channels or while detached
    void ClearAll();
    qvAudioBufferNode* GetInputBuffer() { return &inputBuffer; }

private:
    qvAudioBufferNode inputBuffer{kAudioReverbChannels};
    qvAudioReverbChannel* channels[kAudioReverbChannels] = {};
};
