/*
 * Runs a feedback echo on each of five channels. Attaching the node allocates and resets the
 * channel states, so taps and levels are set after it; detaching frees them. In a pass a channel
 * reads its delay line at the tap distances, adds the result to the output and writes a low-passed
 * blend back into the line. The line, the write index and the feedback sample carry the echo from
 * one pass to the next.
 */
#include "qvAudio/qvAudioReverb.h"

#include <cmath>
#include <cstring>

#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvMath/qvCRand.h"

const char kAudioReverbBufferName[] = "Reverb buffer";

namespace {

constexpr float kSoundSpeed = 340.0f;          // metres a second
constexpr float kCutoffPerHertz = 2.0833333e-5f;  // 1 / 48000
constexpr float kRandScale = 3.0518509e-5f;    // 1 / 32767
constexpr int32_t kLineMask = kAudioReverbLine - 1;

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

void qvAudioReverbChannel::Reset() {
    writeIndex = 0;
    memset(line, 0, sizeof line);
    mix = 0.5f;
    cutoff = 0.5f;
    tapCount = 0;
    dry = 1.0f;
    wet = 1.0f;
    feedback = 0.0f;
    for (qvAudioReverbTap& tap : taps) {
        tap = qvAudioReverbTap{};
    }
}

void qvAudioReverbChannel::SetMix(float value) { mix = Clamp(value, 0.0f, 1.0f); }

void qvAudioReverbChannel::SetCutoff(float hertz) { cutoff = hertz * kCutoffPerHertz; }

void qvAudioReverbChannel::ClearTaps(int32_t from) {
    for (int32_t j = from < 0 ? 0 : from; j < kAudioReverbTaps; ++j) {
        taps[j] = qvAudioReverbTap{};
    }
}

void qvAudioReverbChannel::SetRandomTaps(float distance, int32_t count, float spread) {
    count = count > kAudioReverbTaps ? kAudioReverbTaps : count;
    ClearTaps(count);
    tapCount = count < 0 ? 0 : count;
    if (count < 1) {
        Normalise();
        return;
    }
    distance = Clamp(distance, 0.0f, kAudioReverbMaxDistance);
    spread = Clamp(spread, 0.0f, 1.0f);
    for (int32_t j = 0; j < count; ++j) {
        const float e = j == 0 ? distance : distance - spread * distance * (static_cast<float>(qvCRand()) * kRandScale);
        // A tap at 20 metres gets gain 10^-0.1, about 0.79, and a delay of 0.689 of the line, or
        // 5647 samples. The 25 metre limit gives 7058, which still fits the 8192 with the minimum
        // delay added.
        taps[j].gain = Clamp(std::pow(10.0f, -0.005f * e), 0.0f, 1.0f);
        taps[j].delay = e * 96000.0f / (static_cast<float>(kAudioReverbLine) * kSoundSpeed);
        Normalise();
    }
}

// A gain set at or beyond the tap count is stored but not heard.
void qvAudioReverbChannel::SetTapGain(int32_t index, float gain) {
    if (index < 0 || index >= kAudioReverbTaps) {
        return;
    }
    taps[index].gain = Clamp(gain, 0.0f, 1.0f);
    Normalise();
}

void qvAudioReverbChannel::Normalise() {
    float sum = 0.0f;
    for (int32_t j = 0; j < tapCount; ++j) {
        sum += taps[j].gain;
    }
    // The shares add up to 1, so more taps do not raise the total: gains 1 and 0.5 become 0.667
    // and 0.333. When all gains are 0, the divisor 1 avoids 0 / 0.
    const float total = sum > 0.0f ? sum : 1.0f;
    for (int32_t j = 0; j < tapCount; ++j) {
        taps[j].normalisedGain = taps[j].gain / total;
    }
}

void qvAudioReverbChannel::Clear() {
    memset(line, 0, sizeof line);
    feedback = 0.0f;
}

void qvAudioReverbChannel::Process(const float* input, float* output, int32_t frames) {
    float s = feedback;
    // A NaN here may also sit in the line, where the taps would bring it back, so both are
    // cleared.
    if (std::isnan(s)) {
        s = 0.0f;
        memset(line, 0, sizeof line);
    } else if (std::fabs(s) < kAudioReverbSilence) {
        s = 0.0f;
    } else {
        s = Clamp(s, -32768.0f, 32767.0f);
    }
    int32_t distances[kAudioReverbTaps];
    for (int32_t j = 0; j < tapCount; ++j) {
        // At least 8 samples back, so a tap reads what an earlier sample stored and not the slot
        // about to be written.
        distances[j] = kAudioReverbMinDelay + static_cast<int32_t>(taps[j].delay * kAudioReverbLine);
    }
    // One-pole low-pass: h is the share of the previous value that is kept. A cutoff of 0.5 gives
    // h = 0.043.
    const float h = std::exp(-2.0f * static_cast<float>(M_PI) * cutoff);
    const float l = 1.0f - h;
    for (int32_t k = 0; k < frames; ++k) {
        float sum = 0.0f;
        for (int32_t j = 0; j < tapCount; ++j) {
            sum += line[(writeIndex + k - distances[j]) & kLineMask] * taps[j].normalisedGain;  // never negative
        }
        output[k] += wet * sum + dry * input[k];
        // input[k] is read again after output[k] has changed, so the two buffers must not overlap.
        // With mix at 1 only the input enters the line and the echo does not repeat.
        s = ((1.0f - mix) * sum + mix * input[k]) * l + h * s;
        if (std::fabs(s) < kAudioReverbSilence) {
            s = 0.0f;
        }
        line[(writeIndex + k) & kLineMask] = s;
    }
    feedback = s;
    writeIndex = (writeIndex + frames) & kLineMask;
}

qvAudioReverb::qvAudioReverb() : qvAudioNode(kAudioReverbChannels, kAudioReverbChannels) {
    inputBuffer.SetName(kAudioReverbBufferName);
    AddInput(this, &inputBuffer);
}

qvAudioReverb::~qvAudioReverb() {
    RemoveAllInputs(&inputBuffer);
    RemoveAllInputs(this);
    // Freed here as well as in Detach: once the base destructor runs, a virtual call no longer
    // reaches this class's override.
    for (qvAudioReverbChannel*& channel : channels) {
        qvAudioDelete(channel);
        channel = nullptr;
    }
}

void qvAudioReverb::Attach(qvAudioNode*) {
    for (qvAudioReverbChannel*& channel : channels) {
        if (!channel) {
            channel = qvAudioNew<qvAudioReverbChannel>();
        }
        // A failed allocation leaves the pointer null, and Process skips that channel.
        if (channel) {
            channel->Reset();
        }
    }
}

void qvAudioReverb::Detach(qvAudioNode*) {
    for (qvAudioReverbChannel*& channel : channels) {
        qvAudioDelete(channel);
        channel = nullptr;
    }
}

qvAudioReverbChannel* qvAudioReverb::GetChannel(int32_t index) {
    return index >= 0 && index < kAudioReverbChannels ? channels[index] : nullptr;
}

void qvAudioReverb::ClearAll() {
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());  // the mixing thread runs the delay lines
    for (qvAudioReverbChannel* channel : channels) {
        if (channel) {
            channel->Clear();
        }
    }
}

void qvAudioReverb::Process(qvAudioProcessContext& context) {
    // Without an input buffer the delay lines do not advance.
    if (context.inputCount < 1) {
        return;
    }
    const int32_t frames = context.frameCount;
    for (int32_t c = 0; c < kAudioReverbChannels; ++c) {
        if (channels[c]) {
            channels[c]->Process(context.inputs[0] + c * frames, context.output + c * frames, frames);
        }
    }
}
