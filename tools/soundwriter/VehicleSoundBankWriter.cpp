/*
 * Turns a line-based text into a Source, writes that as an XMB configuration and, for a bank,
 * packs the configuration and the synthesised samples with BankWriter. ReadSource takes the lines
 * in order and hands each to ReadStatement, which adds to the Source; state, at and link lines
 * change the channel read last, so the order of lines matters. WriteConfig then writes the
 * finished Source in the common shape or the car shape. Sample names and sample entries grow
 * together, so one index serves both lists.
 */
#include "soundwriter/VehicleSoundBankWriter.h"

#include <cmath>
#include <sstream>

#include "bankwriter/BankWriter.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"
#include "xmbwriter/XMBWriter.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr double kAmplitude = 12000.0;
constexpr int32_t kMasterSlot = 48;            // the input block's master factor, always 1
constexpr int32_t kFirstTwoSidedChannel = 34;  // the doors and the window: one instance a side
constexpr int32_t kLastTwoSidedChannel = 36;

// The points lie flat as X, Y, X, Y, so a curve of two points holds four floats. ReadLink adds
// them in pairs, which keeps the count even.
struct Link {
    bool volume = false;
    std::vector<int32_t> slots;
    std::vector<float> points;
};

// The initial values are what a channel keeps when no state, at or link line follows it. Empty
// places and links are allowed here; WriteConfig fills them in before writing.
struct Channel {
    int32_t id = 0, wave = 0, bank = 0, panel = 0;
    bool loop = false, trigger = false;
    float volume = 1.0f, nearDistance = 1.0f, farDistance = 100.0f;
    std::string name;
    // Six from the start: a state line overwrites these in place instead of appending, so the
    // written array has the same length for each channel.
    std::vector<float> state = {1, 1, 1, 1, 1, 1};
    std::vector<std::vector<float>> places;
    std::vector<Link> links;
};

struct Reverb {
    float dry = 1, wet = 0, ratio = 0.5f, cutoff = 8000, size = 10;
    int32_t complexity = 4;
    float diffusion = 0.5f;
};

// The samples list has one element for each name, even when synthesise is false; the elements are
// then empty.
struct Source {
    bool synthesise = true;  // else the samples are named only
    std::vector<std::string> sampleNames;
    std::vector<std::vector<uint8_t>> samples;
    std::vector<Reverb> reverbs;
    std::vector<Channel> channels;
    int32_t internal = 0;
};

SoundWave Wave(const std::vector<double>& signal, bool loop) {
    SoundWave wave = SoundMakeWave(signal, 1, kRate);
    if (loop) {
        // The second cue sits one past the last frame: a wave of 96000 frames has frames 0 to
        // 95999 and gets cues at 0 and 96000, so the loop spans the whole wave.
        wave.cues = {{1, 0, "loop"}, {2, wave.Frames(), "loop"}};
    }
    return wave;
}

// Takes the rest of a sample line after the name and leaves a complete sample entry in entry, or
// false with the reason in why.
bool Synthesise(std::istringstream& in, std::vector<uint8_t>& entry, std::string& why) {
    std::string recipe, mode;
    double a = 0, seconds = 0;
    in >> recipe >> a >> seconds;
    // A missing or unreadable number puts the stream in a failed state, so it is refused here
    // together with values out of range.
    if (!in || a <= 0 || seconds <= 0 || seconds > 10) {
        why = "a sample needs a recipe, a frequency and a length of at most 10 s";
        return false;
    }
    in >> mode;
    std::vector<double> signal;
    // The mode word is read after the check above, so a line may end without it. The mode is then
    // empty and the sample does not loop, except for an engine, which loops whatever the word
    // says.
    bool loop = mode == "loop";
    if (recipe == "engine") {
        // Each pair is a multiple of the base frequency and its weight: with 50 Hz the partials
        // lie at 50, 100, 150, 200 and 300 Hz.
        signal = SoundHarmonics(a, {{1, 1.0}, {2, 0.45}, {3, 0.3}, {4, 0.15}, {6, 0.08}}, seconds, kAmplitude, kRate);
        loop = true;
    } else if (recipe == "tone") {
        signal = SoundTone(a, seconds, kAmplitude, kRate);
    } else if (recipe == "noise") {
        signal = SoundNoise(a, seconds, kAmplitude, kRate, 7u);
    } else if (recipe == "chirp") {
        signal = SoundHarmonics(a, {{1, 1.0}, {2, 0.6}, {3, 0.4}, {5, 0.2}}, seconds, kAmplitude * 1.5, kRate);
        // The release scales with the length: a chirp of 0.1 s has an attack of 0.005 s and a
        // release of 0.07 s, so most of it is decay.
        SoundEnvelope(signal, 0.005, seconds * 0.7, kRate);
    } else {
        why = "unknown recipe " + recipe;
        return false;
    }
    // A looped wave must keep its level at both ends, since its end runs on into its start; a fade
    // would be heard as a dip on each pass. The chirp has its own envelope already.
    if (!loop && recipe != "chirp") {
        SoundEnvelope(signal, 0.01, 0.05, kRate);
    }
    return SoundWriteSampleEntry(SoundWriteWavePCM(Wave(signal, loop)), true, &entry, &why);
}

// An empty text gives no parts, and a separator at the very end adds none: "3," gives one part,
// while ",3" gives two, the first of them empty.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// Reads the rest of a link line: "pitch 3,4 0,1 1,2" gives the slots 3 and 4 and the points 0, 1,
// 1, 2. On failure the link may be half filled, and the caller drops it.
bool ReadLink(std::istringstream& in, Link& link, std::string& why) {
    std::string target, slots, point;
    in >> target >> slots;
    link.volume = target == "volume";
    if (!in || (target != "pitch" && target != "volume")) {
        why = "a link is \"link pitch|volume SLOTS X,Y...\"";
        return false;
    }
    for (const std::string& s : Split(slots, ',')) {
        // stoi throws on text that does not start with a number or does not fit an int, as stof
        // does below. Neither is caught here: ReadSource turns the exception into the error for
        // the line.
        link.slots.push_back(std::stoi(s));
    }
    while (in >> point) {
        const std::vector<std::string> xy = Split(point, ',');
        if (xy.size() != 2) {
            why = "a curve point is X,Y";
            return false;
        }
        link.points.push_back(std::stof(xy[0]));
        link.points.push_back(std::stof(xy[1]));
    }
    // The comma operator sets the reason and then yields false, so why is touched only when the
    // left side fails. ReadStatement uses the same form for its stream checks.
    return !link.points.empty() || (why = "a link without points", false);
}

// Handles one line whose keyword has already been taken from the stream. The keywords down to
// channel stand on their own; the later ones need a channel to apply to.
bool ReadStatement(const std::string& keyword, std::istringstream& in, Source& source, std::string& why) {
    if (keyword == "sample") {
        std::string name;
        in >> name;
        std::vector<uint8_t> entry;
        // Without synthesis the recipe words are not looked at, and an empty entry is still added
        // below to keep both lists in step.
        if (source.synthesise && !Synthesise(in, entry, why)) {
            return false;
        }
        source.sampleNames.push_back(name);
        source.samples.push_back(std::move(entry));
        return true;
    }
    if (keyword == "reverb") {
        Reverb r;
        in >> r.dry >> r.wet >> r.ratio >> r.cutoff >> r.size >> r.complexity >> r.diffusion;
        // Added before the stream is checked, as with channels and places below. That is harmless
        // because a false result ends ReadSource, and both builders then return without using the
        // Source.
        source.reverbs.push_back(r);
        return static_cast<bool>(in) || (why = "a reverb has seven values", false);
    }
    if (keyword == "internal") {
        in >> source.internal;
        return static_cast<bool>(in) || (why = "internal INDEX", false);
    }
    if (keyword == "channel") {
        // The name comes last and is a single word, because the stream operator stops at white
        // space.
        Channel c;
        std::string bank;
        int32_t loop = 0, trigger = 0;
        in >> c.id >> c.wave >> bank >> loop >> trigger >> c.panel >> c.volume >> c.nearDistance >> c.farDistance >> c.name;
        c.bank = bank == "common" ? 1 : 0;
        c.loop = loop != 0;
        c.trigger = trigger != 0;
        source.channels.push_back(c);
        return static_cast<bool>(in) || (why = "a channel has ten values", false);
    }
    // Guards the back() below, which must not be called on an empty vector. An unknown keyword
    // ahead of the first channel gets this reason too.
    if (source.channels.empty()) {
        why = keyword + " before any channel";
        return false;
    }
    Channel& last = source.channels.back();
    if (keyword == "state") {
        for (float& f : last.state) {
            in >> f;
        }
        return static_cast<bool>(in) || (why = "state has six factors", false);
    }
    if (keyword == "at") {
        std::vector<float> p(3);
        in >> p[0] >> p[1] >> p[2];
        last.places.push_back(p);
        return static_cast<bool>(in) || (why = "at X Y Z", false);
    }
    if (keyword == "link") {
        Link link;
        if (!ReadLink(in, link, why)) {
            return false;
        }
        last.links.push_back(link);
        return true;
    }
    why = "unknown statement " + keyword;
    return false;
}

// Adds one element to the array configs. The caller passes a channel whose places and links are
// already filled in, so neither array is written empty.
void WriteChannel(XMBWriter& w, XMBWriter::NodeId configs, const Channel& c) {
    const auto node = w.Object(configs, "");
    w.Int(node, "SampleID", XMB_SINT32, c.id);
    w.Int(node, "Bank", XMB_SINT32, c.bank);
    w.Int(node, "nWaveIndex", XMB_SINT32, c.wave);
    w.Int(node, "nMustBeLooped", XMB_BOOL, c.loop ? 1 : 0);
    w.Int(node, "bIsTrigger", XMB_BOOL, c.trigger ? 1 : 0);
    w.Int(node, "PanelID", XMB_SINT32, c.panel);
    w.Real(node, "fBaseVolume", XMB_FLOAT, c.volume);
    w.Real(node, "fClipNear", XMB_FLOAT, c.nearDistance);
    w.Real(node, "fClipFar", XMB_FLOAT, c.farDistance);
    w.Real(node, "fRefractionFactor", XMB_FLOAT, 0.0);
    w.Real(node, "fTrackingClipNear", XMB_FLOAT, c.nearDistance);
    w.Real(node, "fTrackingClipFar", XMB_FLOAT, c.farDistance);
    w.Real(node, "fTrackingRefractionFactor", XMB_FLOAT, 0.0);
    const auto factors = w.Array(node, "TrackingClippingFactors", XMB_FLOAT);
    // Seven factors fixed at 1; no statement of the text sets them.
    for (int32_t i = 0; i < 7; ++i) {
        w.Real(factors, "", XMB_FLOAT, 1.0);
    }
    const auto state = w.Array(node, "PlaybackStateVolume", XMB_FLOAT);
    for (float f : c.state) {
        w.Real(state, "", XMB_FLOAT, f);
    }
    w.Text(node, "sSampleName", c.name.c_str());
    const auto places = w.Array(node, "InstancePosition", XMB_OBJECT);
    for (const std::vector<float>& p : c.places) {
        const auto at = w.Object(places, "");
        // Both sources of a place, the at statement and the default in WriteConfig, make exactly
        // three values, so these indexes hold.
        w.Real(at, "fX", XMB_FLOAT, p[0]);
        w.Real(at, "fY", XMB_FLOAT, p[1]);
        w.Real(at, "fZ", XMB_FLOAT, p[2]);
    }
    const auto links = w.Array(node, "Links", XMB_OBJECT);
    for (const Link& l : c.links) {
        const auto link = w.Object(links, "");
        const auto physic = w.Array(link, "Physic", XMB_SINT32);
        for (int32_t s : l.slots) {
            w.Int(physic, "", XMB_SINT32, s);
        }
        w.Int(link, "Audio", XMB_SINT32, l.volume ? 1 : 0);
        const auto curve = w.Array(link, "CurveSet", XMB_FLOAT);
        for (float f : l.points) {
            w.Real(curve, "", XMB_FLOAT, f);
        }
    }
}

// A common document takes the reverb presets and leaves out channels and the internal index; a car
// document does the reverse. Statements for the other kind are read and checked but do not show up
// in the output.
bool WriteConfig(const Source& source, bool common, std::vector<uint8_t>& image, std::string& why) {
    XMBWriter w;
    const auto root = w.Root(common ? "CommonVSTConfig" : "CarVSTConfig");
    const auto files = w.Array(root, "SampleFiles", XMB_STRING);
    for (const std::string& name : source.sampleNames) {
        w.Text(files, "", name.c_str());
    }
    if (common) {
        const auto presets = w.Array(root, "ReverbPresets", XMB_OBJECT);
        for (const Reverb& r : source.reverbs) {
            const auto p = w.Object(presets, "");
            w.Real(p, "DryVolume", XMB_FLOAT, r.dry);
            w.Real(p, "WetVolume", XMB_FLOAT, r.wet);
            w.Real(p, "DryWetRatio", XMB_FLOAT, r.ratio);
            w.Real(p, "LowPassCutoffFrequency", XMB_FLOAT, r.cutoff);
            const auto room = w.Object(p, "Room");
            w.Real(room, "Size", XMB_FLOAT, r.size);
            w.Int(room, "Complexity", XMB_SINT32, r.complexity);
            w.Real(room, "Diffusion", XMB_FLOAT, r.diffusion);
        }
    } else {
        w.Int(root, "nReverbInternal", XMB_SINT32, source.internal);
        const auto configs = w.Array(root, "SamplesConfig", XMB_OBJECT);
        // The elements of an XMB array share one shape: every channel has at least one instance and
        // one link (the master factor through a flat curve, read by each of its instances: the door and
        // window channels always have two).
        for (Channel c : source.channels) {
            // The loop variable is a copy, so the defaults added here stay out of the source.
            if (c.places.empty()) {
                c.places.push_back({0.0f, 0.0f, 0.0f});
            }
            if (c.links.empty()) {
                // Channel 34 gets the slots 48, 48 even with a single place, while channel 10 with
                // three places gets 48 three times. This has to come after the default place is
                // added, or a channel without places would get no slot. The curve is the single
                // point X 0, Y 1.
                const size_t instances = c.id >= kFirstTwoSidedChannel && c.id <= kLastTwoSidedChannel ? 2 : c.places.size();
                c.links.push_back(Link{true, std::vector<int32_t>(instances, kMasterSlot), {0.0f, 1.0f}});
            }
            WriteChannel(w, configs, c);
        }
    }
    if (!w.Write(image, false)) {
        why = w.Error();
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Stops at the first line that fails. Lines count from 1 and include blank and comment lines, so
// the number matches what an editor shows.
bool ReadSource(const std::string& text, Source& source, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::string why;
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        // Without a "#", find returns npos and substr keeps the whole line. The cut is made at the
        // first "#" wherever it stands, so a name cannot contain one.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword)) {
            continue;
        }
        bool ok = false;
        try {
            ok = ReadStatement(keyword, in, source, why);
        } catch (const std::exception&) {
            why = "a number cannot be read";
        }
        if (!ok) {
            if (error) {
                *error = "line " + std::to_string(number) + ": " + why;
            }
            return false;
        }
    }
    return true;
}

}  // namespace

bool BuildVehicleSoundConfig(const std::string& text, bool common, std::vector<uint8_t>& document, std::string* error) {
    Source source;
    // Must be set before ReadSource, which makes the samples while it reads.
    source.synthesise = false;
    std::string why;
    if (!ReadSource(text, source, error)) {
        return false;
    }
    if (!WriteConfig(source, common, document, why)) {
        if (error) {
            *error = why;
        }
        return false;
    }
    return true;
}

bool BuildVehicleSoundBank(const std::string& text, bool common, std::vector<uint8_t>& bank, std::string* error) {
    Source source;
    std::string why;
    if (!ReadSource(text, source, error)) {
        return false;
    }
    std::vector<uint8_t> config;
    if (!WriteConfig(source, common, config, why)) {
        if (error) {
            *error = why;
        }
        return false;
    }
    BankWriter writer;
    // The configuration goes in first, then the samples in the order of their lines. The config
    // and source buffers stay alive and unchanged until Build returns, so the pointers handed to
    // Add remain valid throughout.
    writer.Add(common ? "CommonVSTConfig.xmb" : "CarVSTConfig.xmb", config.data(), config.size());
    for (size_t i = 0; i < source.samples.size(); ++i) {
        writer.Add(source.sampleNames[i], source.samples[i].data(), source.samples[i].size());
    }
    return writer.Build(bank, error);
}
