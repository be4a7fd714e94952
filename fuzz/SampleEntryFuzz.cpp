// Sample entries as sound banks store them: the document is read and its sound file decoded, with the
// checks of the WAVE harness.

#include "AudioFuzzSupport.h"
#include "qvAudio/qvAudioSampleEntry.h"
#include "soundwriter/SampleEntryWriter.h"

using namespace fuzzaudio;

// A sample entry as a sound bank stores it: the document is read, its sound file decoded.
bool FuzzSampleEntry(const uint8_t* data, size_t size) {
    Registry();
    std::vector<uint8_t> image(data, data + size);  // the reader may convert the image in place
    const uint8_t* file = nullptr;
    uint32_t bytes = 0;
    if (!qvAudioFindSampleData(image.data(), image.size(), &file, &bytes)) {
        return false;
    }
    FUZZ_CHECK(file >= image.data() && file + bytes <= image.data() + image.size(), "the sound file lies outside the image");
    return DecodeAll(file, bytes, 0, 2);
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
