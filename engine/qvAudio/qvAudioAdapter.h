#pragma once
// qvAudioAdapter: converts one channel layout into another through an 8 x 8 gain matrix,
// gain[out][in], mixing its first input's buffer into its parent's. SetStandardGains fills the
// matrix for a pair of channel counts; a router is an adapter whose creator sets single gains.
// Channel order: FL FR RL RR C LFE 6 7.

#include "qvAudio/qvAudioNode.h"

class qvAudioAdapter : public qvAudioNode {
public:
    qvAudioAdapter(int32_t inputChannelCount, int32_t outputChannelCount);  // all gains 0

    void SetGain(float gain, int32_t in, int32_t out);
    float GetGain(int32_t in, int32_t out) const;
    void ClearGains();
    // The standard conversion for the node's channel counts; pairs without one stay silent.
    void SetStandardGains();
    void Process(qvAudioProcessContext& context) override;

protected:
    float gains[kAudioMaxChannels][kAudioMaxChannels] = {};  // [out][in]
};

// The standard gains of an in → out conversion into gains[out][in] (cleared first).
void qvAudioStandardGains(int32_t in, int32_t out, float (&gains)[kAudioMaxChannels][kAudioMaxChannels]);
