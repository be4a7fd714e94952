// WAVE files through the decoder registry: the input's first byte picks the size of the chunks the
// byte stream hands out (1 to 64 bytes, or the whole file; its top bit asks for a mono result); the
// rest is the file. An accepted file decodes to its end in blocks no larger than the decoder's, and
// every byte of the audio heap it took comes back.

#include "AudioFuzzSupport.h"

using namespace fuzzaudio;

bool FuzzWave(const uint8_t* data, size_t size) {
    if (size < 1) {
        return false;
    }
    const int32_t limit = data[0] % 65;  // 0: the whole file in one chunk
    const int32_t requested = (data[0] & 0x80) ? 1 : 2;
    return DecodeAll(data + 1, size - 1, limit, requested);
}

void SeedWave(FuzzSeeds& out) {
    int n = 0;
    for (bool adpcm : {false, true}) {
        for (int32_t channels : {1, 2}) {
            for (bool cues : {false, true}) {
                FuzzBytes file = Tone(channels, adpcm, cues);
                for (uint8_t selector : {0, 3, 0x87}) {
                    FuzzBytes seed = {selector};
                    seed.insert(seed.end(), file.begin(), file.end());
                    out.push_back({"wave" + std::to_string(n++), seed});
                }
            }
        }
    }
}

