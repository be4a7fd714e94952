// Sample entries as sound banks store them: the document is read and its sound file decoded, with the
// checks of the WAVE harness.

#include "AudioFuzzSupport.h"
#include "qvAudio/qvAudioNode.h"
#include "qvAudio/qvAudioSampleEntry.h"
#include "qvAudio/qvAudioSource.h"
#include "soundwriter/SampleEntryWriter.h"

using namespace fuzzaudio;

namespace {

// A source plays the entry for a few passes, looping, seeking into the loop and at a raised pitch:
// every frame it mixes lies in its parent's buffer and it gives its heap back when detached.
void PlayEntry(const uint8_t* data, size_t size) {
    qvAudioGetSourceServices().registry = &Registry();
    const uint32_t before = qvAudioHeapUsedBytes();
    std::vector<uint8_t> image(data, data + size);
    std::vector<float> buffer(2 * 256 + 1, 0.0f);
    buffer.back() = 12345.0f;  // a guard just past the parent's buffer
    {
        qvAudioNode parent(2, 2);
        qvAudioSource source;
        qvAudioNode::AddInput(&parent, &source);
        if (source.SetSample(image.data(), image.size())) {
            source.SetLoopCount(size % 3 == 0 ? kAudioLoopForever : static_cast<int32_t>(size % 3));
            source.pitch = 1.0f + static_cast<float>(size % 7);
            source.SetPlayPosition(source.GetDuration() * 0.75f, true);
            source.Play(0.0f);
            for (int32_t pass = 0; pass < 8; ++pass) {
                qvAudioProcessContext context;
                context.frameCount = 256;
                context.output = buffer.data();
                context.pitch = source.pitch;
                if (source.Prepare(context)) {
                    source.Process(context);
                }
            }
        }
        qvAudioNode::RemoveAllInputs(&parent);
        source.SetSample(nullptr, 0);
    }
    qvAudioGetSourceServices() = qvAudioSourceServices{};
    FUZZ_CHECK(buffer.back() == 12345.0f, "the source wrote past its parent's buffer");
    FUZZ_CHECK(qvAudioHeapUsedBytes() == before, "the source kept %u heap bytes", qvAudioHeapUsedBytes() - before);
}

}  // namespace

// A sample entry as a sound bank stores it: the document is read, its sound file decoded and played.
bool FuzzSampleEntry(const uint8_t* data, size_t size) {
    Registry();
    std::vector<uint8_t> image(data, data + size);  // the reader may convert the image in place
    const uint8_t* file = nullptr;
    uint32_t bytes = 0;
    if (!qvAudioFindSampleData(image.data(), image.size(), &file, &bytes)) {
        return false;
    }
    FUZZ_CHECK(file >= image.data() && file + bytes <= image.data() + image.size(), "the sound file lies outside the image");
    const bool decoded = DecodeAll(file, bytes, 0, 2);
    PlayEntry(data, size);
    return decoded;
}

void SeedSampleEntry(FuzzSeeds& out) {
    int n = 0;
    for (bool adpcm : {false, true}) {
        for (bool asArray : {false, true}) {
            FuzzBytes image;
            std::string error;
            if (SoundWriteSampleEntry(Tone(1, adpcm, true), asArray, &image, &error)) {
                out.push_back({"entry" + std::to_string(n++), image});
            }
        }
    }
}
