#pragma once
// qvAudioDecoder: turns a byte stream into blocks of 16-bit planar PCM. A decoder is chosen for a stream
// by the registry (Probe, then Create and Open); it then seeks and decodes block by block. Output
// blocks are planar: channel c starts at sample c x block size; a block stays valid until the next
// Decode. Every allocation comes from the audio heap.

#include <cstdint>

class qvAudioByteStream;

constexpr int32_t kAudioDecoderNameSize = 32;
constexpr int32_t kAudioDecoderMaxChannels = 8;

class qvAudioDecoder {
public:
    qvAudioDecoder() = default;
    virtual ~qvAudioDecoder() = default;
    qvAudioDecoder(const qvAudioDecoder&) = delete;
    qvAudioDecoder& operator=(const qvAudioDecoder&) = delete;

    virtual qvAudioDecoder* Create() = 0;  // a new decoder of the kind; null when the heap is exhausted
    virtual bool Probe(qvAudioByteStream& stream, int32_t requestedChannels) = 0;
    virtual bool Open(qvAudioByteStream& stream) = 0;
    virtual int32_t Seek(int32_t frame) = 0;  // the frame actually reached
    virtual const int16_t* Decode(int32_t* frames, bool* end) = 0;
    // Frees a decoder made by Create (its block and tables too).
    virtual void Destroy() = 0;

    bool Open(qvAudioByteStream& stream, int32_t requested);
    void SetFormat(int32_t channelCount, int32_t blockFrames, int32_t rate, int32_t bits, int32_t frames,
                   int32_t loopBegin, int32_t loopFinish, int32_t cues, const int32_t* cueTable, int32_t end);
    // The mean of the first two planes into the first, truncated toward zero, over frames samples.
    static void Downmix(int16_t* block, int32_t frames, int32_t planeDistance);

    char name[kAudioDecoderNameSize] = {};
    qvAudioByteStream* stream = nullptr;
    int32_t requestedChannels = 0;
    int32_t channels = 0;
    int32_t blockSize = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t length = 0;
    float duration = 0.0f;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t cueCount = 0;
    const int32_t* cuePositions = nullptr;
    int32_t containerEnd = 0;
    bool rewindAtEnd = false;
};

// The prototypes a stream is offered to, in registration order (PCM, MS-ADPCM, MPEG Layer 3).
constexpr int32_t kAudioDecoderSlots = 4;

struct qvAudioDecoderRegistry {
    ~qvAudioDecoderRegistry();
    bool Register(qvAudioDecoder* prototype);  // false when the four slots are taken
    void RegisterStandard();                   // PCM, MS-ADPCM, MPEG Layer 3
    // The first decoder whose Probe and Open accept the stream, or null.
    qvAudioDecoder* Choose(qvAudioByteStream& stream, int32_t requestedChannels);

    qvAudioDecoder* prototypes[kAudioDecoderSlots] = {};
    int32_t count = 0;
};
