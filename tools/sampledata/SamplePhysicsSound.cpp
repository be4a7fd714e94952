/*
 * Turns the text description of the collision sounds into a config file and a bank of synthesised
 * samples. The parser reads one statement a line into a single source object, hanging each range,
 * layer and entry on the last one opened above it. The builder then synthesises every sample, adds
 * it to the bank, encodes the config and writes the two images. Both outputs depend on the order
 * of the sample list: an entry stores its sample as a position in that list, so the bank must be
 * filled in the same order.
 */
#include "SamplePhysicsSound.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "bankwriter/BankWriter.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"
#include "toolinput/ToolInput.h"

namespace {

// Samples per second, used both to synthesise and to label the wave; if the two differed, pitch
// and length would shift.
constexpr int32_t kRate = 22050;
constexpr double kThumpPitch = 55.0;
constexpr double kThumpDecay = 12.0;  // per second
constexpr double kScrapeCutoff = 2500.0;
constexpr uint32_t kScrapeSeed = 7;

// A low tone with a noise attack, dying away; a scrape of filtered noise, even from end to end so that
// it loops without a click.
std::vector<double> Synthesise(const SamplePhysicsSoundSource::Sample& s) {
    // The tone and the noise are made with the same length and rate, so one index serves both
    // signals in the loop below.
    if (s.kind == "thump") {
        std::vector<double> signal = SoundTone(kThumpPitch, s.seconds, 20000.0, kRate);
        const std::vector<double> knock = SoundNoise(800.0, s.seconds, 9000.0, kRate, 3);
        for (size_t i = 0; i < signal.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double decay = std::exp(-kThumpDecay * t);
            // The noise lasts 0.03 s, samples 0 to 661 at 22050 Hz, and the tone goes on alone.
            // The decay covers both: exp(-12 * 0.5) leaves about 0.25 % after half a second.
            signal[i] = (signal[i] + knock[i] * (t < 0.03 ? 1.0 : 0.0)) * decay;
        }
        // The decay alone does not silence a short thump: at 0.1 s it still stands at exp(-1.2),
        // about 0.30.
        SoundEnvelope(signal, 0.002, 0.05, kRate);
        return signal;
    }
    // The noise is returned without decay or envelope, since a fade would be heard as a dip at
    // each turn of the loop. Every kind other than "thump" lands here; the parser lets through
    // just "thump" and "scrape".
    return SoundNoise(kScrapeCutoff, s.seconds, 9000.0, kRate, kScrapeSeed);
}

// Gives the position of the first sample with this name, or -1. Of two samples with one name,
// entries reach the first.
int32_t SampleIndex(const SamplePhysicsSoundSource& source, const std::string& name) {
    for (size_t i = 0; i < source.samples.size(); ++i) {
        if (source.samples[i].name == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Reads the rest of an entry line. The sample is looked up at once, so its statement must stand
// above the entry that uses it.
bool ReadEntry(std::istringstream& in, const SamplePhysicsSoundSource& source, SfxEntryDesc& e, std::string& why) {
    std::string sample;
    in >> sample >> e.volume[0] >> e.volume[1] >> e.pitch[0] >> e.pitch[1] >> e.speed[0] >> e.speed[1] >>
        e.effects[0] >> e.effects[1] >> e.emission[0] >> e.emission[1] >> e.size[0] >> e.size[1] >>
        e.effectSpeed[0] >> e.effectSpeed[1];
    // A failed read makes the later ones fail too, so one test after the chain covers all fifteen
    // words.
    if (!in) {
        why = "an entry needs a sample and fourteen values";
        return false;
    }
    e.sample = SampleIndex(source, sample);
    if (e.sample < 0) {
        why = "no sample " + sample;
        return false;
    }
    // The stream cannot read an empty word, so "-" holds the place of a missing family and becomes
    // empty text here.
    for (std::string& family : e.effects) {
        if (family == "-") {
            family.clear();
        }
    }
    return true;
}

}  // namespace

// Stops at the first bad statement. The output is cleared first, but after a failure it keeps what
// was read up to that point, so callers must not use it then. The reason pointer may be null.
bool SampleParsePhysicsSound(const std::string& text, SamplePhysicsSoundSource& out, std::string* why) {
    out = SamplePhysicsSoundSource{};
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    std::string reason;
    while (std::getline(lines, line)) {
        ++number;
        // Without a "#" find gives npos, and substr then keeps the whole line. A line left blank
        // is skipped but still counted, so reported numbers match the text file.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) {
            continue;
        }
        SfxConfigDesc& c = out.config;
        bool ok = true;
        if (word == "sample") {
            SamplePhysicsSoundSource::Sample s;
            // Both limits are exclusive: 0 and 10 are refused, 9.99 passes.
            ok = static_cast<bool>(in >> s.name >> s.kind >> s.seconds) && (s.kind == "thump" || s.kind == "scrape") &&
                 s.seconds > 0.0 && s.seconds < 10.0;
            reason = "a sample is a name, thump or scrape, and its length below 10 s";
            // The name goes into both lists in step, so an index found in one holds for the other.
            out.samples.push_back(s);
            c.samples.push_back(s.name);
        } else if (word == "settings") {
            ok = static_cast<bool>(in >> c.clipNear >> c.clipFar >> c.refraction);
            reason = "settings are the clip distances and the refraction";
        } else if (word == "pair") {
            SfxPairDesc p;
            ok = static_cast<bool>(in >> p.first >> p.second >> p.kind);
            reason = "a pair is two classes and a kind";
            c.pairs.push_back(p);
        } else if (word == "range") {
            SfxRangeDesc r;
            // The test for a pair comes first and short-circuits, because back() on an empty list
            // is undefined.
            ok = !c.pairs.empty() &&
                 static_cast<bool>(in >> r.firstMass[0] >> r.firstMass[1] >> r.secondMass[0] >> r.secondMass[1]);
            reason = "a range follows a pair and holds four masses";
            if (ok) {
                c.pairs.back().ranges.push_back(r);
            }
        } else if (word == "layer") {
            ok = !c.pairs.empty() && !c.pairs.back().ranges.empty();
            reason = "a layer follows a range";
            if (ok) {
                c.pairs.back().ranges.back().layers.emplace_back();
            }
        } else if (word == "entry") {
            SfxEntryDesc e;
            // Checked from the outside in: each back() is reached once its list is known to hold
            // something.
            ok = !c.pairs.empty() && !c.pairs.back().ranges.empty() && !c.pairs.back().ranges.back().layers.empty();
            reason = "an entry follows a layer";
            // ReadEntry replaces the reason with its own when it fails; when no layer is open it
            // does not run, and the reason above stands.
            ok = ok && ReadEntry(in, out, e, reason);
            if (ok) {
                c.pairs.back().ranges.back().layers.back().entries.push_back(e);
            }
        } else {
            ok = false;
            reason = "unknown statement " + word;
        }
        if (!ok) {
            if (why) {
                *why = "line " + std::to_string(number) + ": " + reason;
            }
            return false;
        }
    }
    return true;
}

int BuildPhysicsSound(const std::filesystem::path& sources, const std::filesystem::path& data) {
    const std::filesystem::path text = sources / "SFXConfig.txt";
    ByteBuffer bytes;
    std::string why;
    SamplePhysicsSoundSource source;
    // Parsing runs after a successful read, and both steps report through the same reason text.
    if (!ReadFileBytes(text.string(), bytes, &why, kToolTextMax) ||
        !SampleParsePhysicsSound(std::string(bytes.begin(), bytes.end()), source, &why)) {
        fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
        return 1;
    }
    BankWriter writer;
    for (const SamplePhysicsSoundSource::Sample& s : source.samples) {
        ByteBuffer entry;
        if (!SoundWriteSampleEntry(SoundWriteWavePCM(SoundMakeWave(Synthesise(s), 1, kRate)), true, &entry, &why)) {
            fprintf(stderr, "sampledata: sample %s: %s\n", s.name.c_str(), why.c_str());
            return 1;
        }
        // Added in list order, so the sample numbers in the config's entries match the order of
        // the bank.
        writer.Add(s.name, entry.data(), entry.size());
    }
    ByteBuffer bank;
    // An empty result means the config could not be encoded. It brings no reason text, so the
    // message below supplies one.
    const ByteBuffer config = SfxWriteConfig(source.config);
    if (!writer.Build(bank, &why) || config.empty()) {
        fprintf(stderr, "sampledata: Sound/Physics: %s\n", config.empty() ? "a layer too large" : why.c_str());
        return 1;
    }
    const std::filesystem::path folder = data / "Sound" / "Physics";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    // Both images are complete before the first write, so a failed synthesis or encoding leaves
    // existing files untouched. If the second write fails, the new first file stays.
    for (const auto& [name, image] : {std::pair<const char*, const ByteBuffer*>{"SFXConfig.bin", &config},
                                      std::pair<const char*, const ByteBuffer*>{"Samples.bnk", &bank}}) {
        if (!WriteFileBytes((folder / name).string(), *image)) {
            fprintf(stderr, "sampledata: %s: cannot write\n", (folder / name).string().c_str());
            return 1;
        }
        printf("Sound/Physics/%s\t%zu\n", name, image->size());
    }
    return 0;
}
