/*
 * Reads a text source line by line and builds the image of either a cinematic or a scene. The
 * first statement picks which of the two it is, and from then on statements fill that one
 * description, with the words of the other kind refused. Keys go to the track opened last, whose
 * kind decides how many numbers a key takes. When the lines run out, the matching writer turns the
 * description into bytes; the first refusal ends the run with its line number.
 */
#include "cinwriter/CinSource.h"

#include <cstdlib>
#include <sstream>

#include "cinwriter/CinWriter.h"

namespace {

struct Property {
    const char* word;
    uint32_t id;
};
constexpr Property kProperties[] = {
    {"position", kCinWriterPosition}, {"heading", kCinWriterHeading},       {"up", kCinWriterUp},
    {"fov", kCinWriterFov},           {"scale", kCinWriterScale},           {"visibility", kCinWriterVisibility},
    {"animation", kCinWriterAnimation}, {"messages", kCinWriterMessages}, {"effects", kCinWriterEffects},
};

// The whole word must be a number. Ids and counts also pass through here, which loses nothing, as
// a double holds every 32-bit integer exactly. Unlike the result, out is not protected: it is
// written on failure too.
bool ParseNumber(const std::string& word, double& out) {
    char* end = nullptr;
    out = strtod(word.c_str(), &end);
    return !word.empty() && end && *end == '\0';
}

// Digits are hexadecimal with or without a 0x prefix, so 10 means 16.
bool ParseHex(const std::string& word, uint64_t& out) {
    char* end = nullptr;
    out = strtoull(word.c_str(), &end, 16);
    return !word.empty() && end && *end == '\0';
}

// Known names are tried first, then the word is read as a hexadecimal id, which lets a source use
// a property that has no name here: 1F gives 31. An id above 32 bits is refused.
bool ParseProperty(const std::string& word, uint32_t& out) {
    for (const Property& p : kProperties) {
        if (word == p.word) {
            out = p.id;
            return true;
        }
    }
    uint64_t id = 0;
    if (ParseHex(word, id) && id <= UINT32_MAX) {
        out = static_cast<uint32_t>(id);
        return true;
    }
    return false;
}

// Good for one source only, since Read does not reset the members it fills.
class SourceReader {
public:
    bool Read(const std::string& source, std::vector<uint8_t>& image, std::string* error);

private:
    bool Statement(std::istringstream& words, const std::string& word, const std::string& line);
    // Always returns false, so a caller can refuse and return in one statement; Read adds the line
    // number.
    bool Refuse(const std::string& why) {
        reason = why;
        return false;
    }
    bool Numbers(std::istringstream& words, std::vector<double>& out, size_t count);
    bool Key(std::istringstream& words);

    bool isScene = false;
    bool started = false;
    CinWriterScene scene;
    CinWriterCinematic cinematic;
    // Points into a vector of scene or cinematic. A statement that grows that vector can move its
    // elements, so it sets this pointer anew right after the push.
    CinWriterTrack* track = nullptr;
    // Tells Key how to read its numbers; it has a meaning only while track is set.
    enum class TrackKind { None, Cut, Message, Property } kind = TrackKind::None;
    std::string reason;
};

// Reads to the end of the line and wants exactly count numbers, so a surplus word is an error and
// not ignored.
bool SourceReader::Numbers(std::istringstream& words, std::vector<double>& out, size_t count) {
    out.clear();
    std::string word;
    while (words >> word) {
        double value = 0.0;
        if (!ParseNumber(word, value)) {
            return Refuse("not a number: " + word);
        }
        out.push_back(value);
    }
    if (out.size() != count) {
        return Refuse("expected " + std::to_string(count) + " numbers, found " + std::to_string(out.size()));
    }
    return true;
}

bool SourceReader::Key(std::istringstream& words) {
    if (!track) {
        return Refuse("a key outside a track");
    }
    std::vector<double> n;
    // A cut key is 14 numbers: the key's own leading number, then length, scene, camera, scene
    // start and end, the fade-in with its three colour parts at 7 to 9, and the fade-out with its
    // colour at 11 to 13.
    if (kind == TrackKind::Cut) {
        if (!Numbers(words, n, 14)) {
            return false;
        }
        CinWriterCut cut;
        cut.length = static_cast<float>(n[1]);
        cut.scene = static_cast<uint32_t>(n[2]);
        cut.camera = static_cast<uint32_t>(n[3]);
        cut.sceneStart = static_cast<float>(n[4]);
        cut.sceneEnd = static_cast<float>(n[5]);
        cut.fadeIn = static_cast<float>(n[6]);
        cut.fadeOut = static_cast<float>(n[10]);
        for (int c = 0; c < 3; ++c) {
            cut.fadeInColour[c] = static_cast<float>(n[7 + c]);
            cut.fadeOutColour[c] = static_cast<float>(n[11 + c]);
        }
        track->keys().AddPacked(static_cast<float>(n[0]), CinWriterCutKey(cut));
        return true;
    }
    // A layout holds one character per field. Messages always use "if", two fields, so with the
    // leading number their keys take three numbers; other tracks get theirs from the property and
    // subtype.
    const char* layout = kind == TrackKind::Message ? "if" : CinWriterLayout(track->property, track->subtype);
    if (!layout) {
        return Refuse("keys of an unknown property");
    }
    const size_t fields = std::string(layout).size();
    if (!Numbers(words, n, fields + 1)) {
        return false;
    }
    track->keys().AddFields(static_cast<float>(n[0]), layout, std::vector<double>(n.begin() + 1, n.end()));
    return true;
}

bool SourceReader::Statement(std::istringstream& words, const std::string& word, const std::string& line) {
    // Settings after the opening word come in pairs of name and number. Both kinds take version,
    // but second belongs to a cinematic alone.
    if (!started) {
        if (word != "cinematic" && word != "scene") {
            return Refuse("the source starts with neither \"cinematic\" nor \"scene\"");
        }
        started = true;
        isScene = word == "scene";
        std::string name;
        double value = 0.0;
        while (words >> name) {
            std::string number;
            if (!(words >> number) || !ParseNumber(number, value)) {
                return Refuse("expected a number after " + name);
            }
            if (name == "version") {
                (isScene ? scene.version : cinematic.version) = static_cast<uint32_t>(value);
            } else if (name == "second" && !isScene) {
                cinematic.second = static_cast<uint32_t>(value);
            } else {
                return Refuse("unknown setting " + name);
            }
        }
        return true;
    }
    std::vector<double> n;
    if (word == "ref") {
        CinWriterRef ref;
        double type = 0.0;
        std::string typeWord, hash;
        if (!(words >> typeWord >> hash) || !ParseNumber(typeWord, type)) {
            return Refuse("ref TYPE HASH TEXT");
        }
        ref.type = static_cast<uint8_t>(type);
        // A lone dash stands for no hashcode, which is kept apart from a hashcode of zero by the
        // flag.
        if (hash != "-") {
            if (!ParseHex(hash, ref.hashcode)) {
                return Refuse("not a hashcode: " + hash);
            }
            ref.hasHashcode = true;
        }
        // The text is the rest of the line, so it may hold spaces. A dash means no name, while
        // leaving the text out gives a name that is present but empty.
        std::string text;
        std::getline(words >> std::ws, text);
        ref.hasName = text != "-";
        ref.name = ref.hasName ? text : "";
        (isScene ? scene.refs : cinematic.refs).push_back(ref);
        return true;
    }
    if (word == "key") {
        return Key(words);
    }
    if (!isScene) {
        if (word == "duration") {
            if (!Numbers(words, n, 1)) {
                return false;
            }
            cinematic.duration = static_cast<float>(n[0]);
        } else if (word == "entry") {
            if (!Numbers(words, n, 2)) {
                return false;
            }
            cinematic.scenes.push_back({static_cast<uint32_t>(n[0]), static_cast<uint32_t>(n[1])});
        } else if (word == "work") {
            if (!Numbers(words, n, 1)) {
                return false;
            }
            cinematic.sceneWorkWords = static_cast<uint32_t>(n[0]);
        } else if (word == "cut") {
            std::string subtype;
            cinematic.cuts.push_back(CinWriterTrack());
            track = &cinematic.cuts.back();
            track->subtype = 1;
            double value = 0.0;
            if (words >> subtype) {
                if (!ParseNumber(subtype, value)) {
                    return Refuse("not a subtype: " + subtype);
                }
                track->subtype = static_cast<uint16_t>(value);
            }
            kind = TrackKind::Cut;
        } else if (word == "messages") {
            cinematic.messages.push_back(CinWriterTrack());
            track = &cinematic.messages.back();
            track->property = kCinWriterMessages;
            std::string property;
            // The property word is optional; without it the track keeps the messages property set
            // above.
            if (words >> property && !ParseProperty(property, track->property)) {
                return Refuse("unknown property " + property);
            }
            kind = TrackKind::Message;
        } else {
            return Refuse("unknown statement " + word);
        }
        return true;
    }
    if (word == "placement") {
        if (!Numbers(words, n, 16)) {
            return false;
        }
        for (int i = 0; i < 16; ++i) {
            // The numbers come row by row, so the seventh, i = 6, lands in placement[1][2].
            scene.placement[i / 4][i % 4] = static_cast<float>(n[i]);
        }
    } else if (word == "camera" || word == "object") {
        CinWriterObject object;
        object.camera = word == "camera";
        std::string id, hash;
        double value = 0.0;
        if (!(words >> id >> object.name) || !ParseNumber(id, value)) {
            return Refuse(word + " ID NAME");
        }
        object.id = static_cast<uint32_t>(value);
        if (words >> hash && !ParseHex(hash, object.hashcode)) {
            return Refuse("not a hashcode: " + hash);
        }
        scene.objects.push_back(object);
        // Keys after a new object must wait for its own track. The push above can also move the
        // objects, so the old pointer must not be kept.
        track = nullptr;
    } else if (word == "track") {
        if (scene.objects.empty()) {
            return Refuse("a track outside a camera or an object");
        }
        std::string property, subtype;
        double value = 0.0;
        CinWriterTrack added;
        if (!(words >> property >> subtype) || !ParseProperty(property, added.property) || !ParseNumber(subtype, value)) {
            return Refuse("track PROPERTY SUBTYPE");
        }
        added.subtype = static_cast<uint16_t>(value);
        // This flag is what lets a later channel statement add a block to the track.
        added.effects = added.property == kCinWriterEffects;
        scene.objects.back().tracks.push_back(added);
        track = &scene.objects.back().tracks.back();
        kind = TrackKind::Property;
    } else if (word == "channel") {
        if (!track || !track->effects) {
            return Refuse("a channel outside an effect track");
        }
        track->blocks.emplace_back();
    } else {
        return Refuse("unknown statement " + word);
    }
    (void)line;
    return true;
}

bool SourceReader::Read(const std::string& source, std::vector<uint8_t>& image, std::string* error) {
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            // Cut before the split, so the text of a ref cannot contain # either.
            line.erase(hash);
        }
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        if (!Statement(words, word, line)) {
            if (error) {
                *error = "line " + std::to_string(number) + ": " + reason;
            }
            return false;
        }
    }
    // True when the source held nothing but blank lines and comments.
    if (!started) {
        if (error) {
            *error = "an empty source";
        }
        return false;
    }
    // Assigned only after every statement has passed, so a refused source leaves the caller's
    // image as it was.
    image = isScene ? CinWriteScene(scene) : CinWriteCinematic(cinematic);
    return true;
}

}  // namespace

bool CinBuildFromSource(const std::string& source, std::vector<uint8_t>& image, std::string* error) {
    return SourceReader().Read(source, image, error);
}
