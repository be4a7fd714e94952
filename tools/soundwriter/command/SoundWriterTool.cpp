// soundwriter: writes test and sample sounds.
//
//   soundwriter wav SPEC OUT
//   soundwriter entry IN OUT
//
// entry wraps the sound file IN into the sample-entry document a sound bank stores (OUT).
//
// SPEC is a list of key=value words separated by commas: kind=tone|noise (tone), freq=Hz (440),
// seconds (1), amp (16000), rate (48000), channels (1), codec=pcm|adpcm (pcm), block=bytes (1024, for
// adpcm), attack and release (seconds, 0), harmonics=N (1: the fundamental alone; N partials at 1/n),
// cutoff=Hz (noise, 4000), seed (noise, 1), loop=START:END (frames, cue points labelled "loop").

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"
#include "toolinput/ToolInput.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: soundwriter wav SPEC OUT | entry IN OUT",
                          "Writes synthesised test and sample sounds as WAVE files, and sound files as sample entries."};

// An entry stores the file as an XMB array, whose count and offsets are 32-bit.
constexpr uint64_t kEntryInputMax = 0x7FFFFFFFull;

int Usage() { return ToolUsageError(kUsage); }

// Opening with "wb" empties an existing file at once. The refusal is printed here, so callers only
// need to return the exit code.
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* out = fopen(path, "wb");
    const bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out) {
        fclose(out);
    }
    if (!written) {
        ToolRefuse("soundwriter", path, "cannot be written");
    }
    return written;
}

// OUT is opened only after the entry has been built, so an input that is refused leaves an
// existing OUT as it was.
int Entry(const char* in, const char* out) {
    std::vector<uint8_t> sound;
    std::string error;
    if (!ToolReadInput(in, kEntryInputMax, sound, error)) {
        return ToolRefuse("soundwriter", in, error.c_str());
    }
    // ToolReadInput succeeds on an empty file, so the case has to be refused here.
    if (sound.empty()) {
        return ToolRefuse("soundwriter", in, "empty file");
    }
    std::vector<uint8_t> image;
    if (!SoundWriteSampleEntry(sound, true, &image, &error)) {
        return ToolRefuse("soundwriter", in, error.c_str());
    }
    if (!WriteFile(out, image)) {
        return kToolExitRefused;
    }
    // Tab-separated: the output path, the size of the sound read and the size of the entry
    // written.
    printf("%s\t%zu\t%zu\n", out, sound.size(), image.size());
    return 0;
}

const char* const kKeys[] = {"kind", "freq", "seconds", "amp", "rate", "channels", "codec", "block",
                             "attack", "release", "harmonics", "cutoff", "seed", "loop"};

// False for a word that is not key=value of a known key.
bool ParseSpec(const char* text, std::map<std::string, std::string>* spec) {
    std::string word;
    // The added comma ends the last word too, so the loop needs no extra step after it.
    // "freq=220,amp=8000" gives two words; an empty SPEC gives one empty word, which has no "="
    // and is refused.
    const std::string all = std::string(text) + ",";
    for (char c : all) {
        if (c != ',') {
            word += c;
            continue;
        }
        // Only the first "=" splits the word, and the key must match a known one exactly,
        // including case. A key given twice keeps its last value.
        const size_t equals = word.find('=');
        bool known = false;
        for (const char* key : kKeys) {
            known = known || (equals != std::string::npos && word.substr(0, equals) == key);
        }
        if (!known) {
            return false;
        }
        (*spec)[word.substr(0, equals)] = word.substr(equals + 1);
        word.clear();
    }
    return true;
}

// The fallback is for a key that is absent. A key whose text does not start with a number gives 0
// from atof, not the fallback.
double Number(const std::map<std::string, std::string>& spec, const char* key, double fallback) {
    const auto found = spec.find(key);
    return found == spec.end() ? fallback : atof(found->second.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    // Comes before the reading and the synthesis, where the large allocations are made.
    ToolExitWhenMemoryRunsOut("soundwriter");
    if (argc == 4 && strcmp(argv[1], "entry") == 0) {
        return Entry(argv[2], argv[3]);
    }
    if (argc != 4 || strcmp(argv[1], "wav") != 0) {
        return Usage();
    }
    std::map<std::string, std::string> spec;
    if (!ParseSpec(argv[2], &spec)) {
        return Usage();
    }
    const int32_t rate = static_cast<int32_t>(Number(spec, "rate", 48000));
    const int32_t channels = static_cast<int32_t>(Number(spec, "channels", 1));
    const double seconds = Number(spec, "seconds", 1.0);
    const double amplitude = Number(spec, "amp", 16000.0);
    // Checked before any signal is made, because length and rate together decide how much memory
    // it takes: 600 s at 48000 Hz is 28.8 million frames.
    if (rate < 1 || channels < 1 || channels > 2 || seconds <= 0.0 || seconds > 600.0) {
        return Usage();
    }
    std::vector<double> signal;
    const auto kind = spec.find("kind");
    // The noise branch needs the exact word; with no kind, or another one, the signal is built
    // from partials.
    if (kind != spec.end() && kind->second == "noise") {
        signal = SoundNoise(Number(spec, "cutoff", 4000.0), seconds, amplitude, rate,
                            static_cast<uint32_t>(Number(spec, "seed", 1)));
    } else {
        std::vector<SoundHarmonic> partials;
        const int32_t count = static_cast<int32_t>(Number(spec, "harmonics", 1));
        // With harmonics=3 the partials are 1, 2 and 3 times the frequency at weights 1, 0.5 and
        // 0.333. A count below 1 is taken as 1, so the list always has the fundamental.
        for (int32_t n = 1; n <= (count < 1 ? 1 : count); ++n) {
            partials.push_back(SoundHarmonic{static_cast<double>(n), 1.0 / n});
        }
        signal = SoundHarmonics(Number(spec, "freq", 440.0), partials, seconds, amplitude, rate);
    }
    SoundEnvelope(signal, Number(spec, "attack", 0.0), Number(spec, "release", 0.0), rate);
    SoundWave wave = SoundMakeWave(signal, channels, rate);
    const auto loop = spec.find("loop");
    if (loop != spec.end()) {
        // The colon splits the two frame positions: loop=0:48000 gives cue 1 at frame 0 and cue 2
        // at frame 48000.
        const size_t colon = loop->second.find(':');
        if (colon == std::string::npos) {
            return Usage();
        }
        wave.cues.push_back(SoundCue{1, atoi(loop->second.substr(0, colon).c_str()), "loop"});
        wave.cues.push_back(SoundCue{2, atoi(loop->second.substr(colon + 1).c_str()), "loop"});
    }
    const auto codec = spec.find("codec");
    const bool adpcm = codec != spec.end() && codec->second == "adpcm";
    const int32_t block = static_cast<int32_t>(Number(spec, "block", 1024));
    // The lower bound is 8 bytes for mono and 15 for stereo; the upper one is the largest value
    // the 16-bit block align field of a WAVE header can hold. PCM ignores the block size, so it is
    // not checked there.
    if (adpcm && (block < 7 * channels + 1 || block > 65535)) {
        return Usage();
    }
    const std::vector<uint8_t> bytes = adpcm ? SoundWriteWaveADPCM(wave, block) : SoundWriteWavePCM(wave);
    if (!WriteFile(argv[3], bytes)) {
        return kToolExitRefused;
    }
    // Tab-separated: the output path, the number of frames, the channels and the rate.
    printf("%s\t%d\t%d\t%d\n", argv[3], wave.Frames(), channels, rate);
    return 0;
}
