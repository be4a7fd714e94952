#pragma once
// "MPEG Layer 3": its place in the registry. It recognises no stream yet, so a stream is offered to it
// and refused.

#include <cstring>

#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"

class qvAudioDecoderMP3 : public qvAudioDecoder {
public:
    qvAudioDecoderMP3() { strcpy(name, "MPEG Layer 3"); }
    qvAudioDecoder* Create() override { return qvAudioNew<qvAudioDecoderMP3>(); }
    bool Probe(qvAudioByteStream&, int32_t) override { return false; }
    bool Open(qvAudioByteStream&) override { return false; }
    int32_t Seek(int32_t) override { return 0; }
    const int16_t* Decode(int32_t* frames, bool* end) override {
        *frames = 0;
        *end = true;
        return nullptr;
    }
    void Destroy() override { qvAudioDelete(this); }
    using qvAudioDecoder::Open;
};
