/*
 * Builds mission images in two ways. The first parses a text source statement by statement into a
 * game mode description and a list of objects, then hands both to the IGE writer; the first bad
 * line stops it with a message. The second lays out two older image forms byte by byte through a
 * small appender, without the writer, so their layout stays fixed when the writer changes.
 */
#include "missionwriter/MissionWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "challenge/CGameModeDesc.h"
#include "challenge/CMissionObject.h"
#include "challenge/IGEFile.h"

namespace {

// Returns false in every case, so a caller can report and leave in one statement; a null `error`
// just drops the text.
bool Fail(std::string* error, int line, const std::string& why) {
    if (error) {
        *error = "line " + std::to_string(line) + ": " + why;
    }
    return false;
}

// Leaves `code` untouched unless the word has exactly four characters. The fifth byte of `text`
// stays zero and ends the string for `FourCC`.
bool FourCharacters(const std::string& word, int32_t& code) {
    if (word.size() != 4) {
        return false;
    }
    char text[5] = {};
    memcpy(text, word.data(), 4);
    code = FourCC(text);
    return true;
}

// Extraction of the keyword stops at the blank behind it, so the rest starts with that blank,
// which is trimmed here; blanks inside the text stay. For "name  My race " the result is "My
// race".
std::string RestOfLine(std::istringstream& words) {
    std::string rest;
    std::getline(words, rest);
    const size_t first = rest.find_first_not_of(" \t");
    const size_t last = rest.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
}

// Rotation about the y axis with the position in the last row. Row 2 is the facing direction:
// heading 0 gives (0, 0, 1), and heading 90 gives s = 1 and c close to 0, so about (1, 0, 0). Row
// 1 keeps the y axis.
qvMathMatrix Placement(float x, float y, float z, float headingDegrees) {
    const double h = headingDegrees * 3.14159265358979323846 / 180.0;
    const float s = static_cast<float>(std::sin(h)), c = static_cast<float>(std::cos(h));
    qvMathMatrix m{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    m.row[0] = {c, 0.0f, -s, 0.0f};
    m.row[2] = {s, 0.0f, c, 0.0f};
    m.row[3] = {x, y, z, 1.0f};
    return m;
}

}  // namespace

bool BuildMissionImage(const std::string& source, std::vector<uint8_t>& image, std::string* error) {
    CGameModeDesc desc;
    // Defaults for a source without `kind` or `type` statements: a solo time attack.
    desc.kind.SetValue(kChallengeKindTimeAttack, false);
    desc.type.SetValue(kChallengeTypeSolo, false);
    // `objects` owns the mission objects, while `list` holds bare pointers to them for the writer.
    // Owning them by pointer keeps their addresses valid when the vector grows.
    std::vector<std::unique_ptr<CMissionObject>> objects;
    std::vector<IGEObject> list;
    std::istringstream lines(source);
    std::string text;
    // Blank and comment lines are counted too, so an error gives the line number as an editor
    // shows it.
    for (int line = 1; std::getline(lines, text); ++line) {
        // The comment is cut before the statement is read, so a name or description cannot contain
        // '#'.
        const size_t hash = text.find('#');
        if (hash != std::string::npos) {
            text.resize(hash);
        }
        std::istringstream words(text);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        if (word == "name" || word == "description") {
            const std::string rest = RestOfLine(words);
            // A text of exactly kFlashControlTextSize bytes is refused as well, because the field
            // needs one byte for the closing zero.
            if (rest.size() >= kFlashControlTextSize) {
                return Fail(error, line, word + " longer than 63 characters");
            }
            word == "name" ? desc.SetName(rest.c_str()) : desc.SetDescription(rest.c_str());
            continue;
        }
        if (word == "type") {
            std::string kind;
            words >> kind;
            // 0 marks an unknown word, which works only as long as none of the three constants is
            // 0.
            const int32_t type = kind == "solo" ? kChallengeTypeSolo : kind == "multi" ? kChallengeTypeMulti
                                 : kind == "club" ? kChallengeTypeClub : 0;
            if (!type) {
                return Fail(error, line, "type is solo, multi or club");
            }
            desc.type.SetValue(type, false);
            continue;
        }
        if (word == "object") {
            std::string type;
            uint32_t kind = 0;
            int32_t index = 0, code = 0;
            float x = 0, y = 0, z = 0, heading = 0;
            if (!(words >> type >> kind >> index >> x >> y >> z >> heading) || !FourCharacters(type, code)) {
                return Fail(error, line, "object TYPE KIND INDEX X Y Z HEADING");
            }
            objects.push_back(std::make_unique<CMissionObject>(static_cast<uint32_t>(code)));
            objects.back()->matrix = Placement(x, y, z, heading);
            objects.back()->checkpointIndex = index;
            list.push_back({objects.back().get(), kind, true});
            continue;
        }
        int64_t v[3] = {};
        // The number of values the statement takes. For `switch`, the 2 counts its id and its
        // value; the id is read separately just below, so the loop then reads a single integer.
        const int wanted = word == "times" || word == "speeds" ? 3 : word == "switch" || word == "laps" ? 2 : 1;
        int32_t switchId = 0;
        if (word == "switch") {
            std::string id;
            // The control is looked up here already, so the second `Find` further down can be
            // dereferenced without a check.
            if (!(words >> id) || !FourCharacters(id, switchId) || !desc.Find(switchId)) {
                return Fail(error, line, "switch names no control of the description");
            }
        }
        for (int i = 0; i < (word == "switch" ? 1 : wanted); ++i) {
            // Read as 64 bits and checked against the 32-bit range, so the casts below cannot
            // change a value: 3000000000 is refused, not wrapped.
            if (!(words >> v[i]) || v[i] < INT32_MIN || v[i] > INT32_MAX) {
                return Fail(error, line, "'" + word + "' wants " + std::to_string(wanted) + " integers");
            }
        }
        if (word == "kind") {
            desc.kind.SetValue(static_cast<int32_t>(v[0]), false);
        } else if (word == "dbname") {
            desc.databaseName.SetValue(static_cast<int32_t>(v[0]), false);
        } else if (word == "reward") {
            desc.reward.SetValue(static_cast<int32_t>(v[0]), false);
        } else if (word == "times") {
            desc.timeGold.SetValue(static_cast<int32_t>(v[0]), false);
            desc.timeSilver.SetValue(static_cast<int32_t>(v[1]), false);
            desc.timeBronze.SetValue(static_cast<int32_t>(v[2]), false);
        } else if (word == "speeds") {
            desc.speedGold.SetValue(static_cast<int32_t>(v[0]), false);
            desc.speedSilver.SetValue(static_cast<int32_t>(v[1]), false);
            desc.speedBronze.SetValue(static_cast<int32_t>(v[2]), false);
        } else if (word == "laps") {
            desc.lapsOn.SetValue(1, false);
            desc.laps.SetValue(static_cast<int32_t>(v[0]), false);
            desc.lapCheckpoints.SetValue(static_cast<int32_t>(v[1]), false);
        } else if (word == "switch") {
            desc.Find(switchId)->SetValue(static_cast<int32_t>(v[0]), true);
        } else {
            return Fail(error, line, "unknown statement '" + word + "'");
        }
    }
    // `image` is first touched here, so a source refused in the loop leaves the caller's bytes as
    // they were. The buffer starts at the upper bound for this many objects.
    image.assign(IGESizeBound(static_cast<uint32_t>(list.size()), false), 0);
    // Passed in as the room available; after the call it is the length the image is cut to.
    uint32_t size = static_cast<uint32_t>(image.size());
    if (!IGEFile::WriteMission(image.data(), size, desc.controls, list.data(), static_cast<uint32_t>(list.size()))) {
        return Fail(error, 0, "the mission does not fit its buffer");
    }
    image.resize(size);
    return true;
}

namespace {

// Appends numbers high byte first, whatever the machine's byte order. Each chunk is bracketed by
// `Open` and `Close`, the latter taking the offset that the former returned.
struct ImageBytes {
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
    }
    void U16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    // Writes a field of fixed size: a longer text is cut to leave a closing zero, a shorter one is
    // padded with zeros.
    void Text(const char* text) {
        uint8_t field[kFlashControlTextSize] = {};
        memcpy(field, text, std::min(strlen(text), sizeof field - 1));
        bytes.insert(bytes.end(), field, field + sizeof field);
    }
    // The size is unknown yet, so a zero holds its place. The offset returned is that of the tag,
    // 8 bytes back from the end.
    size_t Open(uint32_t tag) {
        U32(tag);
        U32(0);
        return bytes.size() - 8;
    }
    // The size counts from the tag, its 8 header bytes included. Unlike the other numbers it is
    // stored low byte first: 300 becomes 2C 01 00 00.
    void Close(size_t at) {
        const uint32_t size = static_cast<uint32_t>(bytes.size() - at);
        for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    // `framed` puts a 16-bit type and a 16-bit byte count before each property's data; the data
    // itself is the same in both forms.
    void Checkpoint(uint32_t kind, float x, bool framed) {
        const size_t at = Open(kIGETagEntities);
        U32(1);
        U32(kIGETypeCheckpoint);
        U32(kind);
        U32(2);
        U32(0);
        if (framed) {
            U16(static_cast<uint16_t>(kSCPropertyMatrixValueType));
            U16(kSCMatrixPropertySize);
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // An identity matrix with x as the first element of the last row, the place where
                // `Placement` puts the position.
                const float v = r == 3 && c == 0 ? x : (r == c ? 1.0f : 0.0f);
                uint32_t bits;
                // Copies the float's bit pattern so that it goes out high byte first like an
                // integer: 1.0f becomes 3F 80 00 00.
                memcpy(&bits, &v, 4);
                U32(bits);
            }
        }
        U32(1);
        if (framed) {
            U16(static_cast<uint16_t>(kSCPropertyMatrixValueType));
            U16(4);
        }
        U32(0);
        Close(at);
    }
};

}  // namespace

std::vector<uint8_t> OldFormMissionImage(int32_t kind, const char* name, uint32_t checkpointKind, float x) {
    ImageBytes image;
    const size_t chunk = image.Open(kIGETagOld);
    image.U32(2);
    image.U32(static_cast<uint32_t>(FourCC("gmth")));
    image.U32(static_cast<uint32_t>(kind));
    image.U32(static_cast<uint32_t>(FourCC("mnme")));
    image.Text(name);
    // Closed before the checkpoint is added, since the checkpoint is a chunk of its own and must
    // not count in this size.
    image.Close(chunk);
    image.Checkpoint(checkpointKind, x, false);
    return image.bytes;
}

// Differs from the older form by the version word after the chunk header and by two 16-bit words
// before each record's data, the second being the data's size in bytes. The checkpoint's
// properties are framed to match.
std::vector<uint8_t> Version515MissionImage(int32_t kind, const char* name, uint32_t checkpointKind, float x) {
    ImageBytes image;
    const size_t chunk = image.Open(kIGETagCurrent);
    image.U32(515);
    image.U32(2);
    image.U32(static_cast<uint32_t>(FourCC("gmth")));
    image.U16(514);
    image.U16(4);
    image.U32(static_cast<uint32_t>(kind));
    image.U32(static_cast<uint32_t>(FourCC("mnme")));
    image.U16(514);
    image.U16(kFlashControlTextSize);
    image.Text(name);
    image.Close(chunk);
    image.Checkpoint(checkpointKind, x, true);
    return image.bytes;
}
