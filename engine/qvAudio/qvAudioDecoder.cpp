/*
 * Holds what the decoders share and picks one for a stream. The registry owns one prototype per
 * format; Choose lets each probe the stream in registration order, then creates and opens a fresh
 * decoder from the one that accepts. A decoder's own Open reports the stream's properties through
 * SetFormat.
 */
#include "qvAudio/qvAudioDecoder.h"

#include "qvAudio/qvAudioDecoderADPCM.h"
#include "qvAudio/qvAudioDecoderMP3.h"
#include "qvAudio/qvAudioDecoderPCM.h"
#include "qvAudio/qvAudioHeap.h"

bool qvAudioDecoder::Open(qvAudioByteStream& byteStream, int32_t requested) {
    // Both fields are set before the format's own Open runs, so it and later Seek and Decode calls
    // can use them.
    stream = &byteStream;
    requestedChannels = requested;
    return Open(byteStream);
}

void qvAudioDecoder::SetFormat(int32_t channelCount, int32_t blockFrames, int32_t rate, int32_t bits, int32_t frames,
                               int32_t loopBegin, int32_t loopFinish, int32_t cues, const int32_t* cueTable,
                               int32_t end) {
    channels = channelCount;
    blockSize = blockFrames;
    sampleRate = rate;
    bitsPerSample = bits;
    length = frames;
    duration = rate > 0 ? static_cast<float>(frames) / static_cast<float>(rate) : 0.0f;
    loopStart = loopBegin;
    loopEnd = loopFinish;
    // The test needs length, which is set above. With 1000 frames, a loop of 0 to 0 becomes 0 to
    // 1000.
    if (loopStart >= loopEnd) {  // a missing or inverted loop is the whole sample
        loopStart = 0;
        loopEnd = length;
    }
    cueCount = cues;
    // Only the pointer is kept, so the table must live as long as the decoder uses it.
    cuePositions = cueTable;
    containerEnd = end;
}

void qvAudioDecoder::Downmix(int16_t* block, int32_t frames, int32_t planeDistance) {
    for (int32_t k = 0; k < frames; ++k) {
        // The sum is formed in int, so it cannot overflow: 30000 and 30000 give 30000.
        block[k] = static_cast<int16_t>((block[k] + block[planeDistance + k]) / 2);
    }
}

qvAudioDecoderRegistry::~qvAudioDecoderRegistry() {
    for (int32_t i = 0; i < count; ++i) {
        prototypes[i]->Destroy();
        prototypes[i] = nullptr;
    }
    count = 0;
}

bool qvAudioDecoderRegistry::Register(qvAudioDecoder* prototype) {
    // On success the registry owns the prototype and destroys it in its destructor; a refused one
    // stays with the caller.
    if (!prototype || count >= kAudioDecoderSlots) {
        return false;
    }
    prototypes[count++] = prototype;
    return true;
}

void qvAudioDecoderRegistry::RegisterStandard() {
    Register(qvAudioNew<qvAudioDecoderPCM>());
    Register(qvAudioNew<qvAudioDecoderADPCM>());
    Register(qvAudioNew<qvAudioDecoderMP3>());
}

qvAudioDecoder* qvAudioDecoderRegistry::Choose(qvAudioByteStream& stream, int32_t requestedChannels) {
    for (int32_t i = 0; i < count; ++i) {
        // Each probe moves the stream, so the next must start again from byte 0.
        if (!stream.Seek(0, 0) || !prototypes[i]->Probe(stream, requestedChannels)) {
            continue;
        }
        qvAudioDecoder* decoder = prototypes[i]->Create();
        if (!decoder) {
            return nullptr;  // the heap is exhausted: no decoder at all
        }
        if (stream.Seek(0, 0) && decoder->Open(stream, requestedChannels)) {
            return decoder;
        }
        // A failed Open may have left allocations behind; Destroy releases them before the next
        // prototype is tried.
        decoder->Destroy();
    }
    return nullptr;
}
