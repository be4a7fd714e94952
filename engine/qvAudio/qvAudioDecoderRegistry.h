#pragma once
// The decoder registry: the prototypes a stream is offered to, in registration order.

#include <cstdint>

class qvAudioDecoder;

constexpr int32_t kAudioDecoderSlots = 4;

struct qvAudioDecoderRegistry {
    qvAudioDecoder* prototypes[kAudioDecoderSlots] = {};
    int32_t count = 0;
};
