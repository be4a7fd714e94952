/*
 * Turns a mixing pass into interleaved samples in the ring, and holds the speaker tables around
 * it. CreateRing comes first, since it sets the channel count and the ring's size. In a pass,
 * Prepare takes the frame count from the ring's free space and clears the buffer, the inputs mix
 * into it, and Process filters, reorders and writes it.
 */
#include "qvAudio/qvAudioOutput.h"

#include <cmath>
#include <cstring>

#include "sound/Sound.h"

const char kAudioOutputName[] = "Output";

// Only the low byte of configuration selects the row; higher bits are ignored.
qvAudioSpeakerRow qvAudioSpeakerRowFor(int32_t configuration, uint32_t currentMask) {
    switch (configuration & 0xFF) {
        case kSoundSpeakersHeadphone:
        case kSoundSpeakersStereo:
            return {3, 2, 0x3};
        case kSoundSpeakersMono:
            return {1, 1, 0x4};
        case kSoundSpeakersQuad:
            return {15, 2, 0x33};  // four speakers reported, two channels played
        case kSoundSpeakersSurround:
            return {3, 2, 0x107};
        case kSoundSpeakers5Point1:
            return {63, 6, 0x3F};
        case kSoundSpeakers7Point1:
        case kSoundSpeakers7Point1Surround:
            return {255, 8, 0x63F};
        default:
            return {currentMask, 1, 0};
    }
}

const char* qvAudioSpeakerLabel(uint32_t speakerMask) {
    switch (speakerMask) {
        case 1:
            return "Monophonic";
        case 3:
            return "Stereophonic";
        case 15:
            return "Quadriphonic";
        case 63:
            return "5.1";
        case 255:
            return "7.1";
        default:
            return "Unkown";
    }
}

int32_t qvAudioDevicePosition(int32_t internalChannel) {
    static constexpr int32_t kPositions[kAudioMaxChannels] = {0, 1, 4, 5, 2, 3, 6, 7};
    return internalChannel >= 0 && internalChannel < kAudioMaxChannels ? kPositions[internalChannel] : internalChannel;
}

// The limits are tested before the cast because converting a float outside the integer's range is
// undefined. 1.9 gives 1 and -1.9 gives -1.
int16_t qvAudioFloatToS16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    if (sample >= 32767.0f) {
        return 32767;
    }
    if (sample <= -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(static_cast<int32_t>(sample));  // truncates toward zero
}

// Whole frames only: 1000 free floats at 6 channels give 166 frames (996 floats) and leave 4
// unused.
int32_t qvAudioPassFrames(int32_t ringFree, int32_t channels) {
    if (channels < 1 || ringFree < channels) {
        return 0;
    }
    const int32_t frames = ringFree / channels;
    return frames < kAudioMaxFrames ? frames : kAudioMaxFrames;
}

void qvAudioLowPass::Reset() {
    memset(history, 0, sizeof history);
    index = 0;
}

void qvAudioLowPass::Apply(float* samples, int32_t count) {
    constexpr int32_t kMask = kAudioLowPassHistory - 1;
    // The block enters the history before any output is written, so filtering in place works. With
    // at most 1024 new samples and 255 older ones needed, no entry still in use is overwritten.
    for (int32_t k = 0; k < count; ++k) {
        history[(index + k) & kMask] = samples[k];
    }
    // The sum starts afresh from the history each block, so rounding never builds up.
    float sum = 0.0f;
    for (int32_t j = kAudioLowPassLength - 1; j >= 1; --j) {
        sum += history[(index - j) & kMask];
    }
    for (int32_t k = 0; k < count; ++k) {
        // The window slides: add the newest sample, scale, drop the oldest. A steady input of 1
        // settles at 256 / 64 = 4.
        sum += history[(index + k) & kMask];
        samples[k] = sum * kAudioLowPassScale;
        sum -= history[(index + k - (kAudioLowPassLength - 1)) & kMask];
    }
    index = (index + count) & kMask;
}

qvAudioOutput::qvAudioOutput() : qvAudioNode(0, 0) { SetName(kAudioOutputName); }

qvAudioOutput::~qvAudioOutput() { RemoveAllInputs(this); }

bool qvAudioOutput::CreateRing(int32_t channels, uint32_t mask) {
    inputChannels = channels;
    outputChannels = channels;
    speakerMask = mask;
    lowPass.Reset();
    // On failure the ring is left with no free space, so Prepare answers false.
    return ring.Create(channels * kAudioRingFrames);
}

bool qvAudioOutput::Prepare(qvAudioProcessContext& context) {
    const int32_t frames = context.output ? qvAudioPassFrames(ring.GetFree(), outputChannels) : 0;
    lastPassFrames = frames;
    if (frames == 0) {
        return false;
    }
    context.frameCount = frames;
    memset(context.output, 0, sizeof(float) * static_cast<size_t>(frames) * outputChannels);
    return true;
}

void qvAudioOutput::Process(qvAudioProcessContext& context) {
    const int32_t frames = context.frameCount;
    const int32_t channels = outputChannels;
    // An unknown configuration can keep a 5.1 mask with one channel, so the channel count is
    // tested too.
    if ((speakerMask & kAudioSpeakerLowFrequency) && channels > kAudioLowFrequencyChannel) {
        lowPass.Apply(context.output + kAudioLowFrequencyChannel * frames, frames);
    }
    float interleaved[kAudioMaxChannels * kAudioMaxFrames];
    for (int32_t c = 0; c < channels; ++c) {
        int32_t position = qvAudioDevicePosition(c);
        // A position outside the frame falls back to the channel's own index: with 4 channels, 2
        // maps to 4 and so stays 2.
        position = position < channels ? position : c;
        const float* plane = context.output + c * frames;
        for (int32_t k = 0; k < frames; ++k) {
            interleaved[k * channels + position] = plane[k];
        }
    }
    ring.Write(interleaved, frames * channels);
}
