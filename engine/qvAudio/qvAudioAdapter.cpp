/*
 * Fills and applies a gain matrix that maps input channels to output channels. The matrix is set
 * either gain by gain or from a table of standard conversions, and Process then adds each weighted
 * input plane to the output planes. Audio is planar: channel c starts at sample c x frame count.
 * Because Process adds, the output buffer must hold valid samples, or zeros, before it runs.
 */
#include "qvAudio/qvAudioAdapter.h"

#include <cstring>

namespace {

constexpr int32_t FL = 0, FR = 1, RL = 2, RR = 3, C = 4, LFE = 5;

// Guards the matrix bounds, not the node's own channel counts: a gain beyond those counts is
// stored, but Process does not reach it.
bool InRange(int32_t channel) { return channel >= 0 && channel < kAudioMaxChannels; }

}  // namespace

void qvAudioStandardGains(int32_t in, int32_t out, float (&g)[kAudioMaxChannels][kAudioMaxChannels]) {
    memset(g, 0, sizeof g);
    // A count outside the matrix leaves every gain zero, so the conversion is silent.
    if (in < 1 || out < 1 || in > kAudioMaxChannels || out > kAudioMaxChannels) {
        return;
    }
    // Equal counts pass each channel straight through, including counts such as 3 or 7 that have
    // no other conversion.
    if (in == out) {
        for (int32_t c = 0; c < in; ++c) {
            g[c][c] = 1.0f;
        }
        return;
    }
    const bool toSurround = out == 6 || out == 8;
    // Pairs that match no branch keep the zeros from the memset; 1 to 3 and 6 to 2 are examples.
    switch (in) {
        case 1:
            if (out == 2) {
                g[FL][0] = g[FR][0] = 1.0f;
            } else if (out == 4 || out == 5) {
                g[FL][0] = g[FR][0] = g[RL][0] = g[RR][0] = 1.0f;
                g[C][0] = out == 5 ? 0.5f : 0.0f;
            } else if (toSurround) {
                // Mono goes at full gain to the first six channels; with eight outputs, channels 6
                // and 7 stay silent.
                for (int32_t o = 0; o <= LFE; ++o) {
                    g[o][0] = 1.0f;
                }
            }
            break;
        case 2:
            if (out == 1) {
                // Each side is weighted by about 1/sqrt(2): a sample of 0.5 on both sides gives
                // 0.707.
                g[0][0] = g[0][1] = 0.707f;
            } else if (out == 4) {
                g[FL][0] = g[RL][0] = 0.5f;
                g[FR][1] = g[RR][1] = 0.5f;
            } else if (out == 5 || toSurround) {
                g[FL][0] = g[RL][0] = 1.0f;
                g[FR][1] = g[RR][1] = 1.0f;
                // Each side gives half to the centre, so equal left and right samples arrive there
                // at their original level.
                g[C][0] = g[C][1] = 0.5f;
                if (toSurround) {
                    g[LFE][0] = g[LFE][1] = 0.5f;
                }
            }
            break;
        case 4:
        case 5:
            if (out == 1) {
                for (int32_t i = 0; i < in; ++i) {
                    g[0][i] = 0.5f;
                }
            } else if (out == 2) {  // a centre input is not mixed into stereo
                g[0][FL] = g[0][RL] = 0.5f;
                g[1][FR] = g[1][RR] = 0.5f;
            } else if (out == 4 && in == 5) {
                g[FL][FL] = g[FR][FR] = g[RL][RL] = g[RR][RR] = 1.0f;
                // The centre has no output of its own here, so half of it goes to each front
                // channel.
                g[FL][C] = g[FR][C] = 0.5f;
            } else if (out == 5 && in == 4) {
                g[FL][FL] = g[FR][FR] = g[RL][RL] = g[RR][RR] = 1.0f;
                g[C][FL] = g[C][FR] = 0.5f;
            } else if (toSurround) {
                for (int32_t c = 0; c < in; ++c) {
                    g[c][c] = 1.0f;
                }
                if (in == 4) {
                    g[C][FL] = g[C][FR] = 0.5f;
                }
                // The four corner channels give a quarter each, so LFE receives their average. A
                // centre input is left out of it.
                g[LFE][FL] = g[LFE][FR] = g[LFE][RL] = g[LFE][RR] = 0.25f;
            }
            break;
        default:
            break;
    }
}

qvAudioAdapter::qvAudioAdapter(int32_t inputChannelCount, int32_t outputChannelCount)
    : qvAudioNode(inputChannelCount, outputChannelCount) {}

void qvAudioAdapter::SetGain(float gain, int32_t in, int32_t out) {
    if (InRange(in) && InRange(out)) {
        gains[out][in] = gain;
    }
}

float qvAudioAdapter::GetGain(int32_t in, int32_t out) const {
    return InRange(in) && InRange(out) ? gains[out][in] : 0.0f;
}

// Clears only the part of the matrix that the node's channel counts cover, which is the part
// Process reads.
void qvAudioAdapter::ClearGains() {
    for (int32_t out = 0; out < outputChannels && out < kAudioMaxChannels; ++out) {
        for (int32_t in = 0; in < inputChannels && in < kAudioMaxChannels; ++in) {
            gains[out][in] = 0.0f;
        }
    }
}

void qvAudioAdapter::SetStandardGains() { qvAudioStandardGains(inputChannels, outputChannels, gains); }

void qvAudioAdapter::Process(qvAudioProcessContext& context) {
    // Without an input there is nothing to convert, and the output keeps what it already holds.
    if (context.inputCount < 1) {
        return;
    }
    const float* input = context.inputs[0];
    const int32_t frames = context.frameCount;
    const int32_t outs = outputChannels < kAudioMaxChannels ? outputChannels : kAudioMaxChannels;
    const int32_t ins = inputChannels < kAudioMaxChannels ? inputChannels : kAudioMaxChannels;
    for (int32_t o = 0; o < outs; ++o) {
        float rowSum = 0.0f;
        for (int32_t i = 0; i < ins; ++i) {
            rowSum += gains[o][i];
        }
        // An output whose gains do not add up to more than zero is skipped whole. The negated test
        // also skips a NaN sum.
        if (!(rowSum > 0.0f)) {
            continue;
        }
        float* target = context.output + o * frames;
        for (int32_t i = 0; i < ins; ++i) {
            const float gain = gains[o][i];
            // Only positive gains are mixed; zero, negative and NaN gains are passed over.
            if (!(gain > 0.0f)) {
                continue;
            }
            const float* source = input + i * frames;
            for (int32_t k = 0; k < frames; ++k) {
                target[k] += gain * source[k];
            }
        }
    }
}
