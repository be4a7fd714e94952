/*
 * Compiles the text of a movie into one binary image and keeps RGBA pages for its fonts and PNG
 * bitmaps. Parse reads the source line by line into timelines of records; inside an actions,
 * button or shape block the lines go to a builder, and end turns the block into one record.
 * Sprites nest through a stack of timeline indices. Write then lays the timelines out after a
 * 72-byte header, so Parse has to succeed first. Integers are stored low byte first, and offsets
 * are patched once the data before their target is in place.
 */
#include "vmfwriter/VMFWriter.h"

#include "bankwriter/BankWriter.h"
#include "font/Font.h"
#include "resimagebuilder/TextureImageWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

constexpr uint32_t kHeaderSize = 72;
// Twips a pixel: a position of 5.5 pixels is stored as 110.
constexpr uint32_t kTwips = 20;
constexpr uint16_t kDepthLimit = 0xFFFF;
constexpr uint32_t kKindEnd = 0, kKindShowFrame = 1, kKindBackground = 9, kKindDoAction = 12, kKindPlace = 26,
                   kKindRemove = 28, kKindSprite = 39, kKindLabel = 43;

// Stores the low 16 bits, low byte first, and drops the rest. Signed values are cast through
// int16_t before they come here, so -6 is stored as FA FF.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutFloat(std::vector<uint8_t>& b, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    Put32(b, bits);
}
// Overwrites four bytes that must already be in the buffer. It fills placeholders for offsets that
// are known only after the data in between has been written.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void PutText(std::vector<uint8_t>& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
// Record data is padded so that the record (8-byte header included) stays 4-aligned.
void Align4(std::vector<uint8_t>& b) {
    // Padding counts from the start of this buffer, which works because the image header is 72
    // bytes and a record header 8, so a record's data itself starts on a multiple of four.
    while (b.size() % 4) {
        b.push_back(0);
    }
}

// Splits a line into words; quoted texts keep blanks and take \" and \\ escapes.
bool Tokenize(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted) {
    // A quote opens a text only at the start of a word; in the middle of one it is an ordinary
    // character. To give an option a value with blanks, the whole option is quoted: "name=left
    // door" arrives as the single word name=left door. The quoted list runs parallel to words and
    // tells the text "12" from the number 12.
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string w;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash keeps the next character whatever it is, so \n in a text gives the
                // letter n and not a line break.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                }
                w += line[i];
            }
            if (i >= line.size()) {
                return false;
            }
            ++i;
            words.push_back(w);
            quoted.push_back(true);
        } else {
            std::string w;
            // A # ends the word and then the line, even without a blank before it; a text that
            // needs one has to be quoted.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
                w += line[i++];
            }
            words.push_back(w);
            quoted.push_back(false);
        }
    }
    return true;
}

// Accepts the word only when the number uses all of it. Base 0 means that 0x10 is 16 and 010 is 8.
// The output may be written even when the result is false.
bool ParseLong(const std::string& w, long& out) {
    if (w.empty()) {
        return false;
    }
    char* end = nullptr;
    out = strtol(w.c_str(), &end, 0);
    return *end == '\0';
}

bool ParseFloat(const std::string& w, float& out) {
    if (w.empty()) {
        return false;
    }
    char* end = nullptr;
    out = strtof(w.c_str(), &end);
    return *end == '\0';
}

// Splits at commas and demands exactly count numbers: "1,2" passes for two, while "1,,2" fails on
// its empty middle part. The output is cleared first and may be partly filled after a failure.
bool ParseFloats(const std::string& w, std::vector<float>& out, size_t count) {
    std::stringstream ss(w);
    std::string part;
    out.clear();
    while (std::getline(ss, part, ',')) {
        float f;
        if (!ParseFloat(part, f)) {
            return false;
        }
        out.push_back(f);
    }
    return out.size() == count;
}

// Appends to the output rather than replacing it, two digits a byte: "0aff" adds 10 and 255. An
// odd number of digits is refused before anything is added.
bool ParseHex(const std::string& w, std::vector<uint8_t>& out) {
    if (w.size() % 2) {
        return false;
    }
    for (size_t i = 0; i < w.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = w.substr(i, 2);
        out.push_back(static_cast<uint8_t>(strtoul(pair.c_str(), &end, 16)));
        if (*end != '\0') {
            return false;
        }
    }
    return true;
}

// Record kinds whose data opens with a character id. Write uses this to find the highest id, so a
// kind that defines a character has to be listed here to be counted.
bool IsDefinition(uint32_t kind) {
    switch (kind) {
    case 2: case 7: case 10: case 11: case 14: case 20: case 37: case 39: case 46: case 64: return true;
    default: return false;
    }
}

// ---- Actions ----------------------------------------------------------------------------------

const std::map<std::string, uint16_t>& SimpleActions() {
    // Actions written as a single word with no arguments. All codes but that of call lie below
    // 0x80; call is stored with a length field of 0, so it weighs 3 positions where the others
    // weigh 1.
    static const std::map<std::string, uint16_t> table = {
        {"next", 0x04}, {"prev", 0x05}, {"play", 0x06}, {"stop", 0x07}, {"add", 0x0A}, {"sub", 0x0B},
        {"mul", 0x0C}, {"div", 0x0D}, {"eq", 0x0E}, {"lt", 0x0F}, {"and", 0x10}, {"or", 0x11}, {"not", 0x12},
        {"streq", 0x13}, {"strlen", 0x14}, {"substr", 0x15}, {"pop", 0x17}, {"int", 0x18}, {"getvar", 0x1C},
        {"setvar", 0x1D}, {"settarget2", 0x20}, {"concat", 0x21}, {"getprop", 0x22}, {"setprop", 0x23},
        {"clone", 0x24}, {"removesprite", 0x25}, {"trace", 0x26}, {"strlt", 0x29}, {"random", 0x30},
        {"ord", 0x32}, {"chr", 0x33}, {"time", 0x34}, {"call", 0x9E},
    };
    return table;
}

// One action before its place in the stream is known. The payload holds the bytes without padding,
// because both the stored length and the branch arithmetic count it unpadded.
struct Action {
    uint16_t code = 0;
    std::vector<uint8_t> payload;
    std::string branch;  // a label whose position the i16 payload gets
};

// Positions count one per code below 0x80 and 3 + payload length for the others.
int32_t Weight(const Action& a) { return a.code >= 0x80 ? 3 + static_cast<int32_t>(a.payload.size()) : 1; }

// Collects the actions of one block and writes them as a stream. Line gathers actions and labels,
// and Finish resolves the branches, so a jump may name a label that comes later. A label missing
// from the block is found out only in Finish and reported at the line of the closing end.
class ActionAssembler {
public:
    bool Line(const std::vector<std::string>& w, const std::vector<bool>& quoted, std::string& error) {
        const std::string& op = w[0];
        if (w.size() == 1 && op.size() > 1 && op.back() == ':') {
            // A label stores the index of the next action, not a byte position, since positions
            // are worked out in Finish. A label on the last line gets an index one past the final
            // action. Repeating a label moves it to the later place.
            labels[op.substr(0, op.size() - 1)] = static_cast<int>(actions.size());
            return true;
        }
        Action a;
        auto simple = SimpleActions().find(op);
        if (simple != SimpleActions().end() && w.size() == 1) {
            a.code = simple->second;
        } else if (op == "push" && w.size() >= 2) {
            a.code = 0x96;
            // Each value is a type byte and its data: 0 with a zero-ended text, 1 with a float.
            // push "a" 1 makes 3 + 5 = 8 payload bytes, and with the code and length fields it
            // weighs 11 positions.
            for (size_t i = 1; i < w.size(); ++i) {
                float f;
                if (quoted[i]) {
                    a.payload.push_back(0);
                    PutText(a.payload, w[i]);
                } else if (ParseFloat(w[i], f)) {
                    a.payload.push_back(1);
                    PutFloat(a.payload, f);
                } else {
                    error = "push takes quoted texts and numbers";
                    return false;
                }
            }
        } else if (op == "gotoframe" && w.size() == 2) {
            long frame;
            // Frames count from 1 in the source and from 0 in the stream, so the upper limit
            // 0x10000 is stored as 0xFFFF and still fits 16 bits.
            if (!ParseLong(w[1], frame) || frame < 1 || frame > 0x10000) {
                error = "gotoframe takes a frame number from 1";
                return false;
            }
            a.code = 0x81;
            Put16(a.payload, static_cast<uint32_t>(frame - 1));
        } else if (op == "geturl" && w.size() == 3) {
            a.code = 0x83;
            PutText(a.payload, w[1]);
            PutText(a.payload, w[2]);
        } else if ((op == "settarget" || op == "gotolabel") && w.size() == 2) {
            a.code = op == "settarget" ? 0x8B : 0x8C;
            PutText(a.payload, w[1]);
        } else if (op == "gotoframe2" && w.size() == 2 && (w[1] == "play" || w[1] == "stop")) {
            a.code = 0x9F;
            a.payload.push_back(w[1] == "play" ? 1 : 0);
        } else if ((op == "jump" || op == "if" || op == "waitforframe2") && w.size() == 2) {
            a.code = op == "jump" ? 0x99 : op == "if" ? 0x9D : 0x8D;
            long offset;
            // A number is taken as a ready offset, in positions. Because this test comes first, a
            // label whose name reads as a number cannot be the target of a branch.
            if (ParseLong(w[1], offset)) {
                Put16(a.payload, static_cast<uint16_t>(static_cast<int16_t>(offset)));
            } else {
                // The two zero bytes hold the place of the offset, so that Weight already counts
                // the branch at its final size of 5 when Finish adds up the positions.
                a.branch = w[1];
                Put16(a.payload, 0);
            }
        } else if (op == "op" && (w.size() == 2 || w.size() == 3)) {
            long code;
            // Code 0 is refused because it ends the stream. Codes below 0x80 have no length field,
            // so a payload could not be stored with them.
            if (!ParseLong(w[1], code) || code <= 0 || code > 0xFFFF || (w.size() == 3 && !ParseHex(w[2], a.payload)) ||
                (code < 0x80 && !a.payload.empty())) {
                error = "op takes a code and, for codes from 0x80, hexadecimal payload bytes";
                return false;
            }
            a.code = static_cast<uint16_t>(code);
        } else {
            error = "unknown action \"" + op + "\"";
            return false;
        }
        actions.push_back(a);
        return true;
    }

    // The stream: codes, lengths and padded payloads, closed by a 0 code.
    bool Finish(std::vector<uint8_t>& out, std::string& error) {
        // position[i] is the sum of the weights before action i. The extra last entry is the end
        // of the stream, which a label after the final action refers to.
        std::vector<int32_t> position(actions.size() + 1, 0);
        for (size_t i = 0; i < actions.size(); ++i) {
            position[i + 1] = position[i] + Weight(actions[i]);
        }
        for (size_t i = 0; i < actions.size(); ++i) {
            Action& a = actions[i];
            if (!a.branch.empty()) {
                auto label = labels.find(a.branch);
                if (label == labels.end()) {
                    error = "no label \"" + a.branch + "\"";
                    return false;
                }
                // Jumps count from the end of the branch, a wait from its own position.
                const int32_t from = a.code == 0x8D ? position[i] : position[i + 1];
                // For a label before a play and a jump back to it, play is at 0, the jump at 1 and
                // its end at 6, so the offset is 0 - 6 = -6. A waitforframe2 in the place of the
                // jump would count from 1 and get -1.
                const int32_t offset = position[label->second] - from;
                a.payload.clear();
                Put16(a.payload, static_cast<uint16_t>(static_cast<int16_t>(offset)));
            }
            Put16(out, a.code);
            if (a.code >= 0x80) {
                if (a.payload.size() > 0xFFFF) {
                    error = "an action payload over 65535 bytes";
                    return false;
                }
                // The stored length leaves out the padding byte added below, in step with Weight;
                // the padding just keeps the next code on an even offset.
                Put16(out, static_cast<uint32_t>(a.payload.size()));
                out.insert(out.end(), a.payload.begin(), a.payload.end());
                if (a.payload.size() % 2) {
                    out.push_back(0);
                }
            }
        }
        // The closing 0 code is written even for a block without actions, whose stream is then
        // four zero bytes after alignment.
        Put16(out, 0);
        Align4(out);
        return true;
    }

private:
    // Actions in source order; labels maps a name to an index into them.
    std::vector<Action> actions;
    std::map<std::string, int> labels;
};

// ---- Buttons ----------------------------------------------------------------------------------

// button ID HITSHAPE [menu] [x=X y=Y], then "condition BITS [key=CODE]" lines each followed by its
// actions, and "end". BITS are transition bits joined by commas, by number or name.
class ButtonBuilder {
public:
    ButtonBuilder(uint32_t id, uint32_t hit, bool menu, float x, float y) : id(id), hit(hit), menu(menu), x(x), y(y) {}

    // A condition line opens a new condition, and action lines go to the newest one. Each
    // condition owns an assembler, so labels are private to it and two conditions can use the same
    // name.
    bool Line(const std::vector<std::string>& w, const std::vector<bool>& quoted, std::string& error) {
        if (w[0] == "condition" && (w.size() == 2 || w.size() == 3)) {
            Condition c;
            if (!ParseBits(w[1], c.word)) {
                error = "a condition takes transition bits joined by commas";
                return false;
            }
            if (w.size() == 3) {
                long key = 0;
                if (w[2].rfind("key=", 0) != 0 || !ParseLong(w[2].substr(4), key) || key <= 0 || key > 127) {
                    error = "a condition's key is key=CODE with a code from 1 to 127";
                    return false;
                }
                // The key code sits above the nine transition bits: over_down with key=13 gives 4
                // + 13 * 512 = 6660. The limits 0x1FF and 127 together fill the 16 bits exactly
                // without overlapping.
                c.word = static_cast<uint16_t>(c.word | (key << 9));
            }
            conditions.push_back(std::move(c));
            return true;
        }
        if (conditions.empty()) {
            error = "button actions come after a condition";
            return false;
        }
        return conditions.back().actions.Line(w, quoted, error);
    }

    // +8 id, +12 flags, +16 list offset from +4, +20 reserved, +24 hit shape id, +28 hit matrix, +52 list.
    bool Data(std::vector<uint8_t>& d, std::string& error) {
        // An offset in the record is the index in d plus 8 for the record header. The six 32-bit
        // and 16-bit fields and the matrix take 44 bytes, which puts the condition list at +52.
        Put32(d, id);
        Put32(d, menu ? 1u : 0u);
        // Counted from +4, so 4 + 48 reaches the list at +52; a field added before the list has to
        // change this number.
        Put32(d, 48);
        Put32(d, 0);
        Put16(d, hit);
        Put16(d, 0);
        // Scale 1, 1 and no rotation, then the position turned from pixels into twips.
        for (const float f : {1.0f, 1.0f, 0.0f, 0.0f, x * kTwips, y * kTwips}) {
            PutFloat(d, f);
        }
        for (size_t i = 0; i < conditions.size(); ++i) {
            std::vector<uint8_t> stream;
            if (!conditions[i].actions.Finish(stream, error)) {
                return false;
            }
            // The size of an entry covers its own two words and the action stream: one stop makes
            // a stream of 4 bytes and an entry of 8. Finish pads streams to four bytes, so the
            // entries stay aligned without more padding.
            const size_t size = 4 + stream.size();
            if (size > 0xFFFF) {
                error = "a button condition over 65535 bytes";
                return false;
            }
            // The size leads on to the next entry, and 0 marks the last one. The limit above still
            // applies to the last entry, although its size is not stored.
            Put16(d, i + 1 < conditions.size() ? static_cast<uint32_t>(size) : 0u);
            Put16(d, conditions[i].word);
            d.insert(d.end(), stream.begin(), stream.end());
        }
        // Without conditions the list still gets one entry, with size 0, no transition bits and an
        // empty action stream, so the offset in the header has something to point to.
        if (conditions.empty()) {
            Put16(d, 0);
            Put16(d, 0);
            Put16(d, 0);
            Align4(d);
        }
        return true;
    }

private:
    // One entry of the list: its bits with the key in the upper part, and the actions that belong
    // to it.
    struct Condition {
        uint16_t word = 0;
        ActionAssembler actions;
    };

    // Joins the parts by OR, so "over_down,down_over" gives 4 | 8 = 12 and a repeated name changes
    // nothing. Numbers may be mixed with names but stay within the nine transition bits, leaving
    // the rest for the key.
    static bool ParseBits(const std::string& text, uint16_t& word) {
        static const std::map<std::string, uint16_t> kNames = {
            {"idle_over", 1}, {"over_idle", 2}, {"over_down", 4}, {"down_over", 8}, {"down_out", 16},
            {"out_down", 32}, {"out_idle", 64}, {"menu_down", 128}, {"menu_up", 256}, {"none", 0},
        };
        word = 0;
        std::stringstream parts(text);
        std::string part;
        while (std::getline(parts, part, ',')) {
            long n = 0;
            auto named = kNames.find(part);
            if (named != kNames.end()) {
                word = static_cast<uint16_t>(word | named->second);
            } else if (ParseLong(part, n) && n >= 0 && n <= 0x1FF) {
                word = static_cast<uint16_t>(word | n);
            } else {
                return false;
            }
        }
        return true;
    }

    uint32_t id;
    uint32_t hit;
    bool menu;
    float x, y;
    std::vector<Condition> conditions;
};

// ---- Places -----------------------------------------------------------------------------------

bool BuildPlace(const std::vector<std::string>& w, bool move, std::vector<uint8_t>& out, std::string& error) {
    // Builds the data of a place or move record in two passes: the options set values and flag
    // bits, then the fields are written in a fixed order under those flags. The order of the
    // options in the source therefore has no effect on the layout.
    long depth = 0, id = 0;
    // Index of the first option word; a move carries no character id, so its options start one
    // word earlier.
    const size_t first = move ? 2 : 3;
    if (w.size() < first || !ParseLong(w[1], depth) || depth < 0 || depth > 0xFFFF ||
        (!move && (!ParseLong(w[2], id) || id < 0 || id > 0xFFFF))) {
        error = move ? "move takes a depth" : "place takes a depth and a character id";
        return false;
    }
    uint16_t flags = move ? 0x01 : 0x02;
    // The translation starts at zero, so giving just x= stores 0 for y. The other vectors stay
    // empty and are read only under the flag that their own option sets.
    std::vector<float> scale, rotate, translate = {0.0f, 0.0f}, colour;
    bool hasTranslate = false;
    long ratio = 0, clipDepth = 0;
    std::string name;
    for (size_t i = first; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        const std::string key = w[i].substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        float f = 0.0f;
        bool ok = true;
        if (key == "name") {
            name = value;
            flags |= 0x20;
        } else if (key == "x" || key == "y") {
            // x and y are in pixels, while translate below is stored as written: x=5 y=2 gives the
            // same values as translate=100,40. The later of two options for the same axis wins.
            ok = ParseFloat(value, f);
            translate[key == "x" ? 0 : 1] = f * kTwips;
            hasTranslate = true;
        } else if (key == "translate") {
            ok = ParseFloats(value, translate, 2);
            hasTranslate = true;
        } else if (key == "scale") {
            ok = ParseFloats(value, scale, 2);
            flags |= 0x04 | 0x100;
        } else if (key == "rotate") {
            ok = ParseFloats(value, rotate, 2);
            flags |= 0x04 | 0x80;
        } else if (key == "colour") {
            ok = ParseFloats(value, colour, 8);
            flags |= 0x08;
        } else if (key == "ratio") {
            ok = ParseLong(value, ratio) && ratio >= 0 && ratio <= 0xFFFF;
            flags |= 0x10;
        } else if (key == "clipdepth") {
            ok = ParseLong(value, clipDepth) && clipDepth >= 0 && clipDepth <= 0xFFFF;
            flags |= 0x40;
        } else {
            ok = false;
        }
        if (!ok) {
            error = "bad place option \"" + w[i] + "\"";
            return false;
        }
    }
    // The translation bit is set here once because three different options lead to it; 0x04
    // announces that a matrix follows in whichever parts are flagged.
    if (hasTranslate) {
        flags |= 0x04 | 0x200;
    }
    // Offsets inside the record: the 8-byte header comes first, and alignment is of the image.
    auto align = [&out]() {
        while ((out.size() + 8) % 4) {
            out.push_back(0);
        }
    };
    // With an id the fixed part is 6 bytes, so the align call adds two before the matrix floats; a
    // move has 4 and needs none. Alignment is applied only where a matrix or colour block follows.
    Put16(out, static_cast<uint32_t>(depth));
    Put16(out, flags);
    if (flags & 0x02) {
        Put16(out, static_cast<uint32_t>(id));
    }
    if (flags & 0x04) {
        align();
        if (flags & 0x100) {
            PutFloat(out, scale[0]);
            PutFloat(out, scale[1]);
        }
        if (flags & 0x80) {
            PutFloat(out, rotate[0]);
            PutFloat(out, rotate[1]);
        }
        if (flags & 0x200) {
            PutFloat(out, translate[0]);
            PutFloat(out, translate[1]);
        }
    }
    // Eight values cut to whole 16-bit numbers; the fraction is lost, so 255.9 becomes 255.
    if (flags & 0x08) {
        align();
        for (const float c : colour) {
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(c)));
        }
    }
    if (flags & 0x10) {
        Put16(out, static_cast<uint32_t>(ratio));
    }
    if (flags & 0x40) {
        Put16(out, static_cast<uint32_t>(clipDepth));
    }
    if (flags & 0x20) {
        PutText(out, name);
    }
    Align4(out);
    return true;
}


// ---- Shapes -----------------------------------------------------------------------------------

struct Point {
    float x, y;
};

// Twice the signed area of the triangle o, a, b. The sign tells the direction of the turn: (0,0),
// (1,0), (0,1) gives 1, and swapping the last two gives -1.
float Cross(const Point& o, const Point& a, const Point& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Points on an edge count as inside. The triangle has to have positive area, which Triangulate
// provides by turning the polygon first.
bool Inside(const Point& p, const Point& a, const Point& b, const Point& c) {
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Ear clipping of a simple polygon; the triangles come out as index triples.
bool Triangulate(std::vector<Point> poly, std::vector<Point>& out) {
    // Twice the signed area of the polygon. A negative sum means the corners run the other way,
    // and they are reversed so that a positive Cross marks a convex corner in the loop below. The
    // polygon is taken by value because it is reversed and used up here.
    float area = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Point& a = poly[i];
        const Point& b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0) {
        std::reverse(poly.begin(), poly.end());
    }
    // Each pass cuts off one corner, so n corners give n - 2 triangles: a square yields two, as
    // six points.
    while (poly.size() > 3) {
        bool clipped = false;
        for (size_t i = 0; i < poly.size() && !clipped; ++i) {
            const size_t n = poly.size();
            const Point& a = poly[(i + n - 1) % n];
            const Point& b = poly[i];
            const Point& c = poly[(i + 1) % n];
            // A reflex or straight corner cannot be an ear and is passed over.
            if (Cross(a, b, c) <= 0) {
                continue;
            }
            bool empty = true;
            // The corner is an ear only when no other corner of what remains lies in its triangle;
            // the three corners of the triangle itself are left out of the test.
            for (size_t k = 0; k < n && empty; ++k) {
                if (k != i && k != (i + n - 1) % n && k != (i + 1) % n && Inside(poly[k], a, b, c)) {
                    empty = false;
                }
            }
            if (empty) {
                // The corners are copied out before the erase, since a, b and c refer to elements
                // of poly. The output holds whole points with unchanged coordinates, which the
                // morph case in Geometry relies on.
                out.insert(out.end(), {a, b, c});
                poly.erase(poly.begin() + static_cast<long>(i));
                clipped = true;
            }
        }
        if (!clipped) {
            return false;  // not a simple polygon
        }
    }
    if (poly.size() == 3) {
        out.insert(out.end(), poly.begin(), poly.end());
    }
    return true;
}

// Pixels to twips, limited to the 16-bit range: 2000 pixels would be 40000 and is stored as 32767.
// The fraction of a twip is cut off.
int16_t Twip(float pixels) {
    const float t = pixels * kTwips;
    return static_cast<int16_t>(t < -32768.0f ? -32768.0f : t > 32767.0f ? 32767.0f : t);
}

// One shape or morph shape being written: fill tables, sub-records and its extent.
class ShapeBuilder {
public:
    // The first fill table exists from the start, so fill statements need no table statement
    // before them.
    explicit ShapeBuilder(bool morph) : morph(morph) { tables.emplace_back(); }

    bool Line(const std::vector<std::string>& w, std::string& error) {
        const std::string& op = w[0];
        if (op == "fill" && w.size() >= 2) {
            return Fill(w, error);
        }
        if (op == "table" && w.size() == 1) {
            // Later fills and geometry refer to the new table. The sub-record is queued among the
            // geometry, so the switch takes place at the same point as in the source.
            tables.emplace_back();
            subs.push_back(Sub{3, 0, {}, {}, {}, tables.size() - 1});
            return true;
        }
        if (op == "rect" || op == "polygon" || op == "ellipse" || op == "line") {
            return Geometry(w, error);
        }
        error = "unknown shape statement \"" + op + "\"";
        return false;
    }

    std::vector<uint8_t> Data(uint32_t id) const {
        std::vector<uint8_t> d;  // offsets below count from the record + 4, i.e. d index + 4 + 4 (header)
        // With one solid fill the id and extent take 20 bytes, the offset field is at 20, the
        // table entry at 24 and the fill at 28 to 35. The first sub-record is then at index 36,
        // stored as 40.
        Put32(d, id);
        const float rect[4] = {minX, maxX, minY, maxY};
        for (const float f : rect) {
            PutFloat(d, seen ? f : 0.0f);
        }
        const size_t firstAt = d.size();
        Put32(d, 0);
        WriteTable(d, 0);
        // Filled in now because the length of the table is known only after it has been written.
        Set32(d, firstAt, Rel(d.size()));
        for (const Sub& s : subs) {
            // A table switch stores the offset of the sub-record after it, since the table in
            // between varies in length; at + 4 is that field.
            if (s.kind == 3) {
                const size_t at = d.size();
                Put32(d, 3);
                Put32(d, 0);
                WriteTable(d, s.table);
                Set32(d, at + 4, Rel(d.size()));
                continue;
            }
            Put32(d, s.kind);
            // Kind 8 counts triangles and the others count points: an ellipse of 24 segments has
            // 72 points and a count of 24, while a rectangle has a count of 4.
            const uint32_t count = s.kind == 8 ? static_cast<uint32_t>(s.start.size() / 3) : static_cast<uint32_t>(s.start.size());
            Put16(d, count);
            // A line carries its own colour bytes, and a filled piece carries the number of its
            // fill, counted from 1.
            if (s.kind == 9) {
                Put16(d, 0);
                d.insert(d.end(), s.colour.begin(), s.colour.end());
            } else {
                Put16(d, s.fill);
            }
            // In a morph each start point is followed directly by its end point, so start and end
            // must have the same length and order.
            for (size_t i = 0; i < s.start.size(); ++i) {
                Put16(d, static_cast<uint16_t>(Twip(s.start[i].x)));
                Put16(d, static_cast<uint16_t>(Twip(s.start[i].y)));
                if (morph) {
                    Put16(d, static_cast<uint16_t>(Twip(s.end[i].x)));
                    Put16(d, static_cast<uint16_t>(Twip(s.end[i].y)));
                }
            }
        }
        // A kind of 0 closes the list of sub-records.
        Put32(d, 0);
        return d;
    }

private:
    // One queued sub-record. Kind 3 uses only the table index; kind 9 uses the colour, and the
    // other kinds use the fill number. The end points are filled for plain shapes too but written
    // only for morphs.
    struct Sub {
        uint32_t kind;
        uint32_t fill;
        std::vector<Point> start, end;
        std::vector<uint8_t> colour;
        size_t table;
    };

    // Record data offset (after the 8-byte header) as an offset from the record + 4.
    static uint32_t Rel(size_t dataOffset) { return static_cast<uint32_t>(dataOffset + 4); }

    // Writes one offset for each fill and then the fills. The zeros reserve the offsets, which are
    // set as each fill is appended, because a solid and a bitmap fill differ in length.
    void WriteTable(std::vector<uint8_t>& d, size_t index) const {
        const auto& fills = tables[index];
        const size_t at = d.size();
        for (size_t i = 0; i < fills.size(); ++i) {
            Put32(d, 0);
        }
        for (size_t i = 0; i < fills.size(); ++i) {
            Set32(d, at + 4 * i, Rel(d.size()));
            d.insert(d.end(), fills[i].begin(), fills[i].end());
        }
    }

    // Checks one fill and adds it to the newest table, where its position plus one becomes its
    // number. An error leaves the table as it was.
    bool Fill(const std::vector<std::string>& w, std::string& error) {
        std::vector<uint8_t> f;
        long v;
        if (w[1] == "solid" && (w.size() == 6 || (morph && w.size() == 10))) {
            Put32(f, 0);
            for (size_t i = 2; i < w.size(); ++i) {
                if (!ParseLong(w[i], v) || v < 0 || v > 255) {
                    error = "a fill colour takes bytes";
                    return false;
                }
                f.push_back(static_cast<uint8_t>(v));
            }
            if (morph && w.size() == 6) {
                f.insert(f.end(), f.begin() + 4, f.begin() + 8);
            }
        } else if (w[1] == "bitmap" && (w.size() == 9 || (morph && w.size() == 15))) {
            // fill bitmap ID a d b c tx ty [end matrix]: the matrix maps bitmap pixels to stage pixels.
            if (!ParseLong(w[2], v) || v < 0) {
                error = "a bitmap fill takes a character id";
                return false;
            }
            Put32(f, 64);
            Put32(f, static_cast<uint32_t>(v));
            std::vector<float> m;
            for (size_t i = 3; i < w.size(); ++i) {
                float x;
                if (!ParseFloat(w[i], x)) {
                    error = "a bitmap matrix takes numbers";
                    return false;
                }
                m.push_back(x);
            }
            if (m.size() == 6) {
                m.insert(m.end(), m.begin(), m.end());
            }
            // The matrix 1 1 0 0 5 0 is stored as 20 20 0 0 100 0: one bitmap pixel covers 20
            // twips, and the shift is in twips as well.
            for (size_t i = 0; i < m.size(); ++i) {
                PutFloat(f, m[i] * kTwips);  // bitmap pixels to twips
            }
        } else {
            error = morph ? "fill solid R G B A [R G B A] or fill bitmap ID a d b c tx ty [a d b c tx ty]"
                          : "fill solid R G B A or fill bitmap ID a d b c tx ty";
            return false;
        }
        tables.back().push_back(f);
        return true;
    }

    // Points are "x,y" or, in morph shapes, "x,y>x2,y2".
    bool ParsePoint(const std::string& word, Point& a, Point& b) const {
        // Without an arrow, substr takes the whole word and the end point equals the start, so in
        // a morph "1,2" stays still while "1,2>3,4" moves. The arrow is refused outside morph
        // shapes.
        const size_t arrow = word.find('>');
        std::vector<float> v;
        if (!ParseFloats(word.substr(0, arrow), v, 2)) {
            return false;
        }
        a = {v[0], v[1]};
        b = a;
        if (arrow != std::string::npos) {
            if (!morph || !ParseFloats(word.substr(arrow + 1), v, 2)) {
                return false;
            }
            b = {v[0], v[1]};
        }
        return true;
    }

    // Grows the extent, kept in twips, by one point. The first point sets all four limits, so the
    // extent does not wrongly take in the origin.
    void Extent(const Point& p) {
        if (!seen) {
            minX = maxX = p.x * kTwips;
            minY = maxY = p.y * kTwips;
            seen = true;
        }
        minX = std::min(minX, p.x * kTwips);
        maxX = std::max(maxX, p.x * kTwips);
        minY = std::min(minY, p.y * kTwips);
        maxY = std::max(maxY, p.y * kTwips);
    }

    // Checks one drawing statement, turns it into points and queues a sub-record. The statement is
    // checked in full before the extent or the queue is changed, so a refused one leaves no trace.
    bool Geometry(const std::vector<std::string>& w, std::string& error) {
        const std::string& op = w[0];
        Sub s{8, 0, {}, {}, {}, tables.size() - 1};
        size_t first = 2;
        long v = 0;
        if (op == "line") {
            s.kind = 9;
            // The word line, four colour bytes and at least two points make seven words.
            if (w.size() < 7) {
                error = "line R G B A x,y x,y...";
                return false;
            }
            for (size_t i = 1; i <= 4; ++i) {
                if (!ParseLong(w[i], v) || v < 0 || v > 255) {
                    error = "a line colour takes bytes";
                    return false;
                }
                s.colour.push_back(static_cast<uint8_t>(v));
            }
            if (morph) {
                s.colour.insert(s.colour.end(), s.colour.begin(), s.colour.end());
            }
            first = 5;
        } else {
            // Fill numbers run from 1 to the size of the newest table, so a fill has to be written
            // before the geometry that uses it, and the numbering starts again after a table
            // statement.
            if (w.size() < 3 || !ParseLong(w[1], v) || v < 1 || v > static_cast<long>(tables.back().size())) {
                error = op + " takes a fill index of the table in force";
                return false;
            }
            s.fill = static_cast<uint32_t>(v);
        }
        std::vector<Point> a, b;
        // The fifth word of an ellipse is its segment count, not a point, so reading stops after
        // the centre and the radii.
        const size_t last = op == "ellipse" ? std::min<size_t>(w.size(), 4) : w.size();
        for (size_t i = first; i < last; ++i) {
            Point p, q;
            if (!ParsePoint(w[i], p, q)) {
                error = "bad point \"" + w[i] + "\"";
                return false;
            }
            a.push_back(p);
            b.push_back(q);
        }
        if (op == "rect") {
            // rect FILL x0,y0 x1,y1: a strip of four corners.
            if (a.size() != 2) {
                error = "rect FILL x0,y0 x1,y1";
                return false;
            }
            s.kind = 264;
            // In the strip order the corners go top row first and then the bottom row, for x0,y0
            // the top left: 0,0 and 4,2 give (0,0), (4,0), (0,2), (4,2).
            s.start = {{a[0].x, a[0].y}, {a[1].x, a[0].y}, {a[0].x, a[1].y}, {a[1].x, a[1].y}};
            s.end = {{b[0].x, b[0].y}, {b[1].x, b[0].y}, {b[0].x, b[1].y}, {b[1].x, b[1].y}};
        } else if (op == "ellipse") {
            // ellipse FILL cx,cy rx,ry [segments]: a fan cut into a triangle list.
            if (a.size() < 2) {
                error = "ellipse FILL cx,cy rx,ry [segments]";
                return false;
            }
            long segments = 24;
            if (w.size() == 5 && (!ParseLong(w[4], segments) || segments < 3 || segments > 360)) {
                error = "ellipse segments from 3 to 360";
                return false;
            }
            // Each segment is a triangle of the centre and two rim points, and neighbours share
            // the angle between them. Four segments step by a quarter turn and make 12 points.
            for (long k = 0; k < segments; ++k) {
                const float t0 = 6.2831853f * static_cast<float>(k) / static_cast<float>(segments);
                const float t1 = 6.2831853f * static_cast<float>(k + 1) / static_cast<float>(segments);
                // Start and end are built from the same angles, so each corner of a morph moves to
                // its own counterpart even when centre and radii both change.
                for (int m = 0; m < 2; ++m) {
                    const Point& c = m ? b[0] : a[0];
                    const Point& r = m ? b[1] : a[1];
                    auto& out = m ? s.end : s.start;
                    out.push_back(c);
                    out.push_back({c.x + r.x * std::cos(t0), c.y + r.y * std::sin(t0)});
                    out.push_back({c.x + r.x * std::cos(t1), c.y + r.y * std::sin(t1)});
                }
            }
        } else if (op == "polygon") {
            if (a.size() < 3 || !Triangulate(a, s.start)) {
                error = "polygon takes three or more points of a simple polygon";
                return false;
            }
            if (morph) {
                // The end shape keeps the start's triangulation: each start corner maps to its end corner.
                for (const Point& p : s.start) {
                    // The exact comparison of floats works because Triangulate copies the corners
                    // without changing them.
                    for (size_t k = 0; k < a.size(); ++k) {
                        if (a[k].x == p.x && a[k].y == p.y) {
                            s.end.push_back(b[k]);
                            break;
                        }
                    }
                }
            } else {
                s.end = s.start;
            }
        } else {
            s.start = a;
            s.end = b;
        }
        if (s.start.size() > 0xFFFF * 3) {
            error = "too many points";
            return false;
        }
        for (const Point& p : s.start) {
            Extent(p);
        }
        // For a morph the extent covers both end states; for a plain shape the end points just
        // repeat the start.
        for (const Point& p : s.end) {
            if (morph) {
                Extent(p);
            }
        }
        subs.push_back(s);
        return true;
    }

    bool morph;
    // First the table, then the fill in it, then the stored bytes of that fill.
    std::vector<std::vector<std::vector<uint8_t>>> tables;
    std::vector<Sub> subs;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // False until a point has been added; Data then writes a zero extent.
    bool seen = false;
};


// ---- Fonts and texts --------------------------------------------------------------------------

constexpr uint32_t kFontUnits = 1024;  // glyph units an em
// Codes below this have a direct entry of 4 bytes each, from offset 88 on; 88 + 256 * 4 = 1112 is
// where the glyph table begins, so these numbers change together.
constexpr uint32_t kFontDirectCodes = 256;
constexpr uint32_t kFontGlyphTable = 1112;
// Cells in one row of a font page: character 17 sits in column 1 of row 1.
constexpr int32_t kPageColumns = 16;
constexpr uint32_t kGlyphElementRect = 8;

// Reads four bytes from the words starting at first. The bound is checked before each word, so a
// line that is too short is an error and not a read past the end.
bool ParseColour(const std::vector<std::string>& w, size_t first, uint8_t out[4]) {
    for (size_t i = 0; i < 4; ++i) {
        long v;
        if (first + i >= w.size() || !ParseLong(w[first + i], v) || v < 0 || v > 255) {
            return false;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

}  // namespace

// Returns null when no font with this id has been written yet, which is why a text has to come
// after its font.
const VMFWriter::FontInfo* VMFWriter::FindFont(uint32_t id) const {
    for (const auto& f : fonts) {
        if (f.first == id) {
            return &f.second;
        }
    }
    return nullptr;
}

// The font record and its page: every character rasterised into a cell of the page.
bool VMFWriter::Font(const std::vector<std::string>& w, std::vector<uint8_t>& out, std::string& error) {
    // Ids are held to 16 bits because the record stores them in that width. The size limits also
    // keep the pixel height away from 0, which the units below divide by.
    long id, page, pixels;
    if (w.size() < 6 || !ParseLong(w[1], id) || id <= 0 || id > 0xFFFF || !ParseLong(w[2], page) || page <= 0 ||
        page > 0xFFFF || !ParseLong(w[4], pixels) || pixels < 4 || pixels > 256 || w[5].empty()) {
        error = "font ID PAGEID \"FACE\" PIXELS \"CHARACTERS\" [extra=CODE,...]";
        return false;
    }
    // Codes and pictures run in parallel. A character of the string is stored and drawn as its own
    // byte; a code from extra= may be too large for one, so it is drawn as #.
    std::vector<uint32_t> codes;
    std::vector<char> pictures;  // the byte drawn for each code
    for (const char c : w[5]) {
        codes.push_back(static_cast<uint8_t>(c));
        pictures.push_back(c);
    }
    if (w.size() == 7) {
        if (w[6].rfind("extra=", 0) != 0) {
            error = "font options: extra=CODE,...";
            return false;
        }
        std::stringstream ss(w[6].substr(6));
        std::string part;
        while (std::getline(ss, part, ',')) {
            long code;
            if (!ParseLong(part, code) || code <= 0 || code > 0x10FFFF) {
                error = "bad extra code \"" + part + "\"";
                return false;
            }
            codes.push_back(static_cast<uint32_t>(code));
            pictures.push_back('#');
        }
    }
    if (codes.size() > 0xFFFF) {
        error = "too many characters";
        return false;
    }
    FontDesc desc;
    desc.face = w[3].c_str();
    desc.pixelHeight = static_cast<int32_t>(pixels);
    // The face is held until FontClose below, and nothing in between returns early; a new error
    // exit there would have to close it first.
    FontFace* face = FontOpen(desc);
    if (!face) {
        error = std::string("font: ") + FontLastError();
        return false;
    }
    std::vector<int32_t> advancePx(codes.size());
    // Cells are all as wide as the widest advance, and at least one pixel, so a glyph's cell
    // follows from its index alone.
    int32_t cellW = 1;
    for (size_t i = 0; i < codes.size(); ++i) {
        FontExtent e;
        FontMeasureText(face, &pictures[i], 1, &e);
        advancePx[i] = e.width;
        cellW = std::max(cellW, e.width);
    }
    FontExtent cell;
    FontMeasureText(face, "A", 1, &cell);
    const int32_t cellH = std::max(1, cell.height);
    const int32_t ascentPx = FontAscent(face);
    const int32_t columns = std::min<int32_t>(kPageColumns, static_cast<int32_t>(codes.size()));
    // Rounds up to whole rows: 20 characters need (20 + 15) / 16 = 2. With fewer than 16
    // characters the page is just as many columns wide.
    const int32_t rows = (static_cast<int32_t>(codes.size()) + kPageColumns - 1) / kPageColumns;
    Page pg;
    pg.bitmapId = static_cast<uint32_t>(page);
    pg.width = std::max(1, columns * cellW);
    pg.height = std::max(1, rows * cellH);
    std::vector<uint8_t> coverage(static_cast<size_t>(pg.width) * pg.height, 0);
    FontSurface surface{coverage.data(), pg.width, pg.height, pg.width};
    for (size_t i = 0; i < codes.size(); ++i) {
        const int32_t cx = static_cast<int32_t>(i % kPageColumns) * cellW, cy = static_cast<int32_t>(i / kPageColumns) * cellH;
        FontDrawText(face, &pictures[i], 1, cx, cy, surface);
    }
    FontClose(face);
    // The page is white throughout, with the coverage as alpha, so smooth edges show as partial
    // transparency.
    pg.rgba.resize(coverage.size() * 4);
    for (size_t i = 0; i < coverage.size(); ++i) {
        pg.rgba[4 * i] = pg.rgba[4 * i + 1] = pg.rgba[4 * i + 2] = 255;
        pg.rgba[4 * i + 3] = coverage[i];
    }

    // The font record: header, direct table, glyph table, then the glyphs.
    const float unitsPerPixel = static_cast<float>(kFontUnits) / static_cast<float>(pixels);
    // At 32 pixels one pixel is 1024 / 32 = 32 units, so an ascent of 26 pixels is 832 units and a
    // cell of 34 leaves 8 pixels, or 256 units, of descent.
    const int32_t ascentUnits = static_cast<int32_t>(static_cast<float>(ascentPx) * unitsPerPixel);
    const int32_t descentUnits = static_cast<int32_t>(static_cast<float>(cellH - ascentPx) * unitsPerPixel);
    FontInfo info;
    std::vector<uint8_t>& d = out;
    Put16(d, static_cast<uint32_t>(id));
    Put16(d, static_cast<uint32_t>(codes.size()));
    Put32(d, static_cast<uint32_t>(page));
    Put16(d, static_cast<uint16_t>(ascentUnits));
    Put16(d, static_cast<uint16_t>(descentUnits));
    Put16(d, 0);  // leading
    // Reserves the rest of the header and both tables as zeros, so a direct entry for a code the
    // font lacks stays 0. The 8 taken off is the record header, which d does not contain.
    d.resize(kFontGlyphTable - 8 + 8 * codes.size(), 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        // A glyph takes 64 bytes. With two characters the glyph table ends at 1112 + 16, so the
        // glyphs start at 1128 and 1192.
        const uint32_t glyphAt = static_cast<uint32_t>(d.size() + 8);  // offsets count from the record
        // Larger codes have no direct entry and are listed in the glyph table alone.
        if (codes[i] < kFontDirectCodes) {
            Set32(d, 88 - 8 + 4 * codes[i], glyphAt);
        }
        Set32(d, kFontGlyphTable - 8 + 8 * i, codes[i]);
        Set32(d, kFontGlyphTable - 8 + 8 * i + 4, glyphAt);
        const int32_t advance = static_cast<int32_t>(static_cast<float>(advancePx[i]) * unitsPerPixel);
        info.codes.push_back(codes[i]);
        info.advances.push_back(advance);
        const float cx = static_cast<float>(static_cast<int32_t>(i % kPageColumns) * cellW);
        const float cy = static_cast<float>(static_cast<int32_t>(i / kPageColumns) * cellH);
        Put32(d, codes[i]);
        Put32(d, static_cast<uint32_t>(advance));
        // One textured rectangle: the cell, the baseline at glyph y 0.
        Put32(d, kGlyphElementRect);
        PutFloat(d, unitsPerPixel);  // page pixels to glyph units
        PutFloat(d, unitsPerPixel);
        // The shift takes the cell's own corner on the page to glyph position 0 and minus the
        // ascent: page pixel (cx, cy) times the scale cancels out and leaves the top of the cell
        // above the baseline.
        PutFloat(d, -cx * unitsPerPixel);
        PutFloat(d, -static_cast<float>(ascentUnits) - cy * unitsPerPixel);
        const float x1 = static_cast<float>(advancePx[i]) * unitsPerPixel;
        // Two corners, each as x, y, u and v. The rectangle is as wide as the glyph's own advance
        // and not the whole cell, so the unused part of a cell is left out.
        PutFloat(d, 0.0f);
        PutFloat(d, static_cast<float>(-ascentUnits));
        PutFloat(d, cx / static_cast<float>(pg.width));
        PutFloat(d, cy / static_cast<float>(pg.height));
        PutFloat(d, x1);
        PutFloat(d, static_cast<float>(cellH) * unitsPerPixel - static_cast<float>(ascentUnits));
        PutFloat(d, (cx + static_cast<float>(advancePx[i])) / static_cast<float>(pg.width));
        PutFloat(d, (cy + static_cast<float>(cellH)) / static_cast<float>(pg.height));
        Put32(d, 0);  // ends the element list
    }
    Align4(d);
    // The page is added only once the record is complete, and Parse then reads it back as the
    // newest page.
    pages.push_back(std::move(pg));
    fonts.emplace_back(static_cast<uint32_t>(id), std::move(info));
    return true;
}

// text ID FONT PIXELS R G B A x,y "TEXT": one font run at the pen, one glyph a character.
bool VMFWriter::Text(const std::vector<std::string>& w, std::vector<uint8_t>& d, std::string& error) const {
    // The point is the pen position on the baseline, in pixels. Characters are looked up as single
    // bytes in the font, and a missing one fails the statement instead of leaving a gap.
    long id, fontId, pixels;
    uint8_t colour[4];
    std::vector<float> at;
    if (w.size() != 10 || !ParseLong(w[1], id) || id <= 0 || !ParseLong(w[2], fontId) || !ParseLong(w[3], pixels) ||
        pixels <= 0 || !ParseColour(w, 4, colour) || !ParseFloats(w[8], at, 2)) {
        error = "text ID FONT PIXELS R G B A x,y \"TEXT\"";
        return false;
    }
    const FontInfo* font = FindFont(static_cast<uint32_t>(fontId));
    if (!font) {
        error = "text names a font not written before it";
        return false;
    }
    const std::string& text = w[9];
    const uint32_t size = static_cast<uint32_t>(pixels * kTwips);  // glyph units to twips: size / 1024
    std::vector<std::pair<uint32_t, int32_t>> glyphs;
    float width = 0;
    for (const char c : text) {
        const auto it = std::find(font->codes.begin(), font->codes.end(), static_cast<uint8_t>(c));
        // The index is stored in one byte, so characters placed after the first 256 of a font
        // cannot be used in a text.
        if (it == font->codes.end() || it - font->codes.begin() > 255) {
            error = std::string("the font has no glyph for '") + c + "'";
            return false;
        }
        const size_t index = static_cast<size_t>(it - font->codes.begin());
        // An advance of 512 units at 20 pixels, which is 400 twips, gives 512 * 400 / 1024 = 200
        // twips. The 64-bit product cannot overflow at large sizes.
        const int32_t advance = static_cast<int32_t>(int64_t{font->advances[index]} * size / kFontUnits);
        glyphs.emplace_back(static_cast<uint32_t>(index), advance);
        width += static_cast<float>(advance);
    }
    const float height = static_cast<float>(size);
    Put32(d, static_cast<uint32_t>(id));
    // Left, right, top and bottom: one full size above the baseline and a quarter below. At 20
    // pixels and y = 50 the box runs from 600 to 1100 twips.
    const float rect[4] = {at[0] * kTwips, at[0] * kTwips + width, at[1] * kTwips - height, at[1] * kTwips + height / 4};
    for (const float f : rect) {
        PutFloat(d, f);
    }
    const float matrix[6] = {1, 1, 0, 0, at[0] * kTwips, at[1] * kTwips};
    for (const float f : matrix) {
        PutFloat(d, f);
    }
    d.insert(d.end(), {4, 0, 0, 0});
    d.insert(d.end(), colour, colour + 4);
    d.push_back(8);
    d.push_back(0);
    Put16(d, static_cast<uint32_t>(fontId));
    Put32(d, static_cast<uint32_t>(glyphs.size()));
    d.push_back(16);
    d.push_back(0);
    Put16(d, size);
    Put16(d, size);
    // Each glyph stores its index and its own advance in twips, so the spacing is settled here and
    // not looked up from the font again.
    for (const auto& g : glyphs) {
        d.push_back(255);
        d.push_back(static_cast<uint8_t>(g.first));
        Put16(d, static_cast<uint16_t>(static_cast<int16_t>(g.second)));
    }
    d.push_back(0);
    Align4(d);
    return true;
}

bool VMFWriter::EditText(const std::vector<std::string>& w, std::vector<uint8_t>& d, std::string& error) {
    // Unlike a text, the font id is not looked up here, so a field may name a font that comes
    // later. The limit of 3000 pixels keeps the height at 60000 twips, within its 16 bits.
    long id, fontId, pixels;
    std::vector<float> p0, p1;
    if (w.size() < 6 || !ParseLong(w[1], id) || id <= 0 || !ParseLong(w[2], fontId) || fontId < 0 ||
        fontId > 0xFFFF || !ParseLong(w[3], pixels) || pixels <= 0 || pixels > 3000 || !ParseFloats(w[4], p0, 2) ||
        !ParseFloats(w[5], p1, 2)) {
        error = "edittext ID FONT PIXELS x0,y0 x1,y1 [options] [\"INITIAL\"]";
        return false;
    }
    std::string var, initial;
    uint8_t flags = 0, colour[4] = {0, 0, 0, 255};
    long left = 0, right = 0, top = 0, spacing = 0, maxLength = 0;
    for (size_t i = 6; i < w.size(); ++i) {
        const std::string& o = w[i];
        const size_t eq = o.find('=');
        const std::string key = o.substr(0, eq), value = eq == std::string::npos ? "" : o.substr(eq + 1);
        std::vector<float> c;
        // A last word without an equals sign is the initial text, unless it is one of the three
        // bare options. An initial text that contains an equals sign is read as an option instead.
        if (i == w.size() - 1 && eq == std::string::npos && key != "wrap" && key != "password" && key != "noselect") {
            initial = o;
        } else if (key == "var" && value.size() < 62) {
            var = value;
        } else if (key == "align") {
            const char* names[4] = {"left", "right", "center", "justify"};
            bool ok = false;
            for (uint8_t k = 0; k < 4; ++k) {
                if (value == names[k]) {
                    // The alignment takes the two lowest flag bits, so they are cleared first and
                    // a second align replaces the first.
                    flags = static_cast<uint8_t>((flags & ~3) | k);
                    ok = true;
                }
            }
            if (!ok) {
                error = "align is left, right, center or justify";
                return false;
            }
        } else if (key == "wrap") {
            flags |= 0x04;
        } else if (key == "password") {
            flags |= 0x20;
        } else if (key == "noselect") {
            flags |= 0x10;  // never takes the keyboard focus
        } else if (key == "max" && ParseLong(value, maxLength) && maxLength >= 0 && maxLength <= 0xFFFF) {
        } else if (key == "colour" && ParseFloats(value, c, 4)) {
            for (int k = 0; k < 4; ++k) {
                colour[k] = static_cast<uint8_t>(std::clamp(c[k], 0.0f, 255.0f));
            }
        } else if ((key == "left" && ParseLong(value, left)) || (key == "right" && ParseLong(value, right)) ||
                   (key == "top" && ParseLong(value, top)) || (key == "spacing" && ParseLong(value, spacing))) {
        } else {
            error = "bad edittext option \"" + o + "\"";
            return false;
        }
    }
    const uint32_t height = static_cast<uint32_t>(pixels * kTwips);
    Put32(d, static_cast<uint32_t>(id));
    const float rect[4] = {p0[0] * kTwips, p1[0] * kTwips, p0[1] * kTwips, p1[1] * kTwips};
    for (const float f : rect) {
        PutFloat(d, f);
    }
    Put16(d, static_cast<uint32_t>(fontId));
    Put16(d, height);
    d.insert(d.end(), colour, colour + 4);
    Put16(d, static_cast<uint16_t>(static_cast<int16_t>(left * kTwips)));
    Put16(d, static_cast<uint32_t>(right * kTwips));
    Put16(d, static_cast<uint32_t>(top * kTwips));
    Put16(d, static_cast<uint16_t>(static_cast<int16_t>(spacing * kTwips)));
    Put16(d, height);  // font width
    d.push_back(flags);
    d.push_back(0);
    Put16(d, static_cast<uint32_t>(maxLength));  // characters a player may type into it
    d.insert(d.end(), var.begin(), var.end());
    // The name begins at 42 in the data and has 62 bytes, so a name of up to 61 characters keeps a
    // closing zero. Two words of 4 bytes bring the data to 112, which puts the initial text at
    // +120 of the record.
    d.resize(120 - 8, 0);  // the name field and the two words the player keeps
    PutText(d, initial);
    Align4(d);
    return true;
}

namespace {
// ---- Image ------------------------------------------------------------------------------------

void WriteRecord(std::vector<uint8_t>& image, uint32_t kind, const std::vector<uint8_t>& data) {
    // The stored size includes the 8-byte header, so a record without data has size 8. The data
    // has to be padded to four bytes already.
    Put32(image, kind);
    Put32(image, static_cast<uint32_t>(8 + data.size()));
    image.insert(image.end(), data.begin(), data.end());
}

// A sprite record with its frame table, its records and its End; the root's End is written by the caller.
void WriteSprite(std::vector<uint8_t>& image, const std::vector<VMFWriter::Timeline>& timelines, int index,
                 bool root) {
    // Each show-frame record ends a frame, so counting them first gives the size of the frame
    // table.
    const VMFWriter::Timeline& t = timelines[index];
    uint32_t frames = 0;
    for (const auto& r : t.records) {
        frames += r.kind == kKindShowFrame;
    }
    const size_t start = image.size();
    Put32(image, kKindSprite);
    // This size covers the sprite header and the frame table only; the sprite's records follow as
    // records of their own, up to its End.
    Put32(image, 20 + 4 * frames);
    Put32(image, t.id);
    Put16(image, frames);
    Put16(image, kDepthLimit);
    Put32(image, 0);  // offset to the End record, filled below
    for (uint32_t f = 0; f < frames; ++f) {
        Put32(image, 0);
    }
    uint32_t frame = 1;
    bool frameOpen = false;
    for (const auto& r : t.records) {
        // Notes where a frame begins, at its first record. Frames count from 1, so frame 1 uses
        // the entry at start + 20. Records after the last show-frame belong to no frame and get no
        // entry.
        if (!frameOpen && frame <= frames) {
            Set32(image, start + 16 + 4 * frame, static_cast<uint32_t>(image.size() - start));
            frameOpen = true;
        }
        if (r.child >= 0) {
            // A nested sprite is written in place, between the records around it. Its offsets
            // count from its own start, so they do not depend on the depth of nesting.
            WriteSprite(image, timelines, r.child, false);
        } else {
            WriteRecord(image, r.kind, r.data);
        }
        if (r.kind == kKindShowFrame) {
            ++frame;
            frameOpen = false;
        }
    }
    // The End record comes directly after this point, whether it is written here or, for the root,
    // by Write.
    Set32(image, start + 16, static_cast<uint32_t>(image.size() - start));
    if (!root) {
        WriteRecord(image, kKindEnd, {});
    }
}

}  // namespace

// The CRC-32 of zlib, started from zero; Write uses it for the header.
uint32_t VMFHeaderCrc(const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(size)));
}

namespace {

// A character id names one character of the movie: a second definition under it (a font's page
// counts as a bitmap) would leave the player drawing whichever came last in place of the other.
bool DefineIds(const std::vector<std::string>& w, std::set<long>& defined, std::string& why) {
    static const std::set<std::string> kDefiners = {"sprite", "shape",    "morph", "button", "bitmap",
                                                    "keyed",  "text",     "edittext", "font"};
    // Statements that define no character pass through. Too few words are left for the statement
    // itself to report.
    if (w.size() < 2 || !kDefiners.count(w[0])) {
        return true;
    }
    // A font defines two ids, its own and that of its page. Ids are compared as numbers, so 16 and
    // 0x10 clash; a word that is not a number is left for the statement to refuse.
    for (size_t i = 1; i <= (w[0] == "font" && w.size() > 2 ? 2u : 1u); ++i) {
        long id = 0;
        if (ParseLong(w[i], id) && !defined.insert(id).second) {
            why = "character id " + w[i] + " is already defined";
            return false;
        }
    }
    return true;
}

}  // namespace

bool VMFWriter::Parse(const std::string& source, std::string* error) {
    // Parsing starts from a fresh writer, so nothing of an earlier source remains; the base
    // directory is a setting of the caller and has to survive the reset.
    const std::string keepDir = baseDir;
    *this = VMFWriter();
    baseDir = keepDir;
    // Indices and not pointers, because the vector of timelines grows while sprites are open.
    // Index 0 is the root and stays on the stack to the end.
    std::vector<int> open{0};  // timelines being written, innermost last
    std::set<long> defined;    // character ids defined so far
    std::vector<uint8_t> actionBytes;
    // Not null while an actions block is open, and then points to current. At most one of
    // assembler, button and shape is active, because the statements that open them are reached
    // only when none is.
    ActionAssembler* assembler = nullptr;
    ActionAssembler current;
    std::unique_ptr<ShapeBuilder> shape;
    std::unique_ptr<ButtonBuilder> button;
    uint32_t shapeKind = 0, shapeId = 0;
    std::stringstream lines(source);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = "line " + std::to_string(number) + ": " + why;
        }
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> w;
        std::vector<bool> quoted;
        if (!Tokenize(line, w, quoted)) {
            return fail("an unterminated text");
        }
        if (w.empty()) {
            continue;
        }
        Timeline& t = timelines[open.back()];
        std::string why;
        // Open blocks take the line before the ordinary statements do, so inside a block words
        // such as frame or place have no meaning of their own, and end closes the block and not
        // the sprite.
        if (assembler) {
            if (w[0] == "end" && w.size() == 1) {
                Record r;
                r.kind = kKindDoAction;
                if (!assembler->Finish(r.data, why)) {
                    return fail(why);
                }
                t.records.push_back(r);
                assembler = nullptr;
            } else if (!assembler->Line(w, quoted, why)) {
                return fail(why);
            }
            continue;
        }
        if (button) {
            if (w[0] == "end" && w.size() == 1) {
                Record r;
                r.kind = 7;
                if (!button->Data(r.data, why)) {
                    return fail(why);
                }
                t.records.push_back(r);
                button.reset();
            } else if (!button->Line(w, quoted, why)) {
                return fail(why);
            }
            continue;
        }
        if (shape) {
            if (w[0] == "end" && w.size() == 1) {
                // The finished shape becomes one record at the point of its end line, under the id
                // kept from the opening line.
                Record r;
                r.kind = shapeKind;
                r.data = shape->Data(shapeId);
                t.records.push_back(r);
                shape.reset();
            } else if (!shape->Line(w, why)) {
                return fail(why);
            }
            continue;
        }
        const std::string& op = w[0];
        long a = 0, b = 0;
        Record r;
        // Runs before the statement is handled and sees only lines outside blocks. Definitions
        // given through a raw record statement are not noted here.
        if (!DefineIds(w, defined, why)) {
            return fail(why);
        }
        if (op == "stage" && w.size() == 3) {
            if (!ParseFloat(w[1], stageWidth) || !ParseFloat(w[2], stageHeight)) {
                return fail("stage takes a width and a height in pixels");
            }
            stageWidth *= kTwips;
            stageHeight *= kTwips;
        } else if ((op == "rate" || op == "entries" || op == "clips") && w.size() == 2) {
            // These three values go into 16-bit header fields, hence the common range.
            if (!ParseLong(w[1], a) || a < 0 || a > 0xFFFF) {
                return fail(op + " takes a number from 0 to 65535");
            }
            (op == "rate" ? frameRate : op == "entries" ? entryCount : clipCount) = static_cast<uint16_t>(a);
        } else if (op == "background" && w.size() == 5) {
            r.kind = kKindBackground;
            for (int i = 1; i <= 4; ++i) {
                if (!ParseLong(w[i], a) || a < 0 || a > 255) {
                    return fail("background takes four bytes");
                }
                r.data.push_back(static_cast<uint8_t>(a));
            }
            t.records.push_back(r);
        } else if (op == "sprite" && w.size() == 2) {
            if (!ParseLong(w[1], a) || a <= 0 || a > 0xFFFF) {
                return fail("sprite takes a character id from 1 to 65535");
            }
            Timeline child;
            child.id = static_cast<uint32_t>(a);
            timelines.push_back(child);
            r.kind = kKindSprite;
            r.child = static_cast<int>(timelines.size() - 1);
            // Indexes the vector again instead of using t, because the push above may have moved
            // the timelines and left that reference dangling.
            timelines[open.back()].records.push_back(r);
            open.push_back(r.child);
        } else if (op == "end" && w.size() == 1) {
            // The root is not closed by a statement; it ends with the source, where the stack must
            // hold the root alone.
            if (open.size() == 1) {
                return fail("end without a sprite");
            }
            open.pop_back();
        } else if ((op == "shape" || op == "morph") && w.size() == 2) {
            if (!ParseLong(w[1], a) || a <= 0 || a > 0xFFFF) {
                return fail(op + " takes a character id from 1 to 65535");
            }
            shape = std::make_unique<ShapeBuilder>(op == "morph");
            shapeKind = op == "morph" ? 46 : 2;
            shapeId = static_cast<uint32_t>(a);
        } else if (op == "button" && w.size() >= 3) {
            // The hit shape is stored by its id without checking that it is defined, so it may
            // come later in the source.
            long hit = 0;
            bool menu = false;
            float at[2] = {0.0f, 0.0f};
            if (!ParseLong(w[1], a) || a <= 0 || a > 0xFFFF || !ParseLong(w[2], hit) || hit <= 0 || hit > 0xFFFF) {
                return fail("button takes a character id and its hit shape's id");
            }
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "menu") {
                    menu = true;
                } else if ((w[i].rfind("x=", 0) == 0 || w[i].rfind("y=", 0) == 0) &&
                           ParseFloat(w[i].substr(2), at[w[i][0] == 'x' ? 0 : 1])) {
                } else {
                    return fail("a button's options are menu, x= and y=");
                }
            }
            button = std::make_unique<ButtonBuilder>(static_cast<uint32_t>(a), static_cast<uint32_t>(hit), menu, at[0], at[1]);
        } else if (op == "bitmap" && w.size() == 3 && w[2].rfind("png=", 0) == 0) {
            if (!ParseLong(w[1], a) || a <= 0 || a > 0xFFFF) {
                return fail("bitmap takes a character id from 1 to 65535");
            }
            // The path is relative to the base directory; without one it is used as written.
            const std::string path = (baseDir.empty() ? std::string() : baseDir + "/") + w[2].substr(4);
            std::vector<uint8_t> file;
            TexturePixels pixels;
            std::string reason;
            if (!ReadFileBytes(path, file, &reason) || !TextureReadPng(file, &pixels, &reason)) {
                return fail("cannot read the picture " + path + (reason.empty() ? "" : ": " + reason));
            }
            Page picture;
            picture.bitmapId = static_cast<uint32_t>(a);
            picture.width = static_cast<int32_t>(pixels.width);
            picture.height = static_cast<int32_t>(pixels.height);
            // Unpacks 0xAARRGGBB into R, G, B, A bytes, the order the pages use: 0x80FF4000
            // becomes FF 40 00 80.
            for (const uint32_t argb : pixels.argb) {
                picture.rgba.insert(picture.rgba.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                                         static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)});
            }
            r.kind = 20;
            Put32(r.data, static_cast<uint32_t>(a));
            Put32(r.data, pixels.width);
            Put32(r.data, pixels.height);
            // The picture is used whole, so its sub-rectangle runs from 0,0 to 1,1. The pixels go
            // into a page and not into the record.
            for (const float f : {0.0f, 0.0f, 1.0f, 1.0f}) {
                PutFloat(r.data, f);
            }
            Put32(r.data, 0);
            pages.push_back(std::move(picture));
            t.records.push_back(r);
        } else if ((op == "bitmap" && (w.size() == 4 || w.size() == 8)) || (op == "keyed" && w.size() == 5)) {
            // bitmap ID W H [u0 v0 u1 v1] / keyed ID W H KEY: a bitmap whose texture the loader binds.
            long width = 0, height = 0;
            if (!ParseLong(w[1], a) || a <= 0 || a > 0xFFFF || !ParseLong(w[2], width) || width < 0 ||
                !ParseLong(w[3], height) || height < 0) {
                return fail(op + " takes a character id, a width and a height");
            }
            float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            // The four optional numbers replace the whole-texture rectangle; a keyed bitmap keeps
            // it, since its fifth word is the key.
            for (size_t i = 4; op == "bitmap" && i < w.size(); ++i) {
                if (!ParseFloat(w[i], uv[i - 4])) {
                    return fail("a bitmap's sub-rectangle takes four numbers");
                }
            }
            r.kind = op == "bitmap" ? 20 : 64;
            Put32(r.data, static_cast<uint32_t>(a));
            Put32(r.data, static_cast<uint32_t>(width));
            Put32(r.data, static_cast<uint32_t>(height));
            for (const float f : uv) {
                PutFloat(r.data, f);
            }
            Put32(r.data, 0);
            if (op == "keyed") {
                std::vector<uint8_t> key;
                if (!ParseHex(w[4], key) || key.size() > 32) {
                    return fail("a key is at most 32 bytes in hexadecimal");
                }
                // The key field has a fixed 32 bytes, and shorter keys are filled up with zeros at
                // the end.
                key.resize(32, 0);
                r.data.insert(r.data.end(), key.begin(), key.end());
            }
            t.records.push_back(r);
        } else if (op == "font" || op == "text" || op == "edittext") {
            r.kind = op == "font" ? 10 : op == "text" ? 11 : 37;
            const bool ok = op == "font" ? Font(w, r.data, why) : op == "text" ? Text(w, r.data, why) : EditText(w, r.data, why);
            if (!ok) {
                return fail(why);
            }
            if (op == "font") {
                // The page comes first: a bitmap of the whole texture the loader binds by its id.
                const Page& page = pages.back();
                Record bitmap;
                bitmap.kind = 20;
                Put32(bitmap.data, page.bitmapId);
                Put32(bitmap.data, static_cast<uint32_t>(page.width));
                Put32(bitmap.data, static_cast<uint32_t>(page.height));
                for (const float f : {0.0f, 0.0f, 1.0f, 1.0f}) {
                    PutFloat(bitmap.data, f);
                }
                Put32(bitmap.data, 0);
                t.records.push_back(bitmap);
            }
            t.records.push_back(r);
        } else if (op == "frame" && w.size() == 1) {
            r.kind = kKindShowFrame;
            t.records.push_back(r);
        } else if (op == "label" && w.size() == 2) {
            r.kind = kKindLabel;
            PutText(r.data, w[1]);
            Align4(r.data);
            t.records.push_back(r);
        } else if (op == "place" || op == "move") {
            r.kind = kKindPlace;
            if (!BuildPlace(w, op == "move", r.data, why)) {
                return fail(why);
            }
            t.records.push_back(r);
        } else if (op == "remove" && w.size() == 2) {
            if (!ParseLong(w[1], a) || a < 0 || a > 0xFFFF) {
                return fail("remove takes a depth");
            }
            r.kind = kKindRemove;
            Put16(r.data, static_cast<uint32_t>(a));
            Align4(r.data);
            t.records.push_back(r);
        } else if (op == "actions" && w.size() == 1) {
            // A new assembler for each block, so labels and actions of an earlier block cannot
            // leak into this one.
            current = ActionAssembler();
            assembler = &current;
        } else if (op == "record" && (w.size() == 2 || w.size() == 3)) {
            // Raw bytes are stored as given and padded to four, so the following records stay
            // aligned.
            if (!ParseLong(w[1], b) || b < 0 || (w.size() == 3 && !ParseHex(w[2], r.data))) {
                return fail("record takes a kind and hexadecimal bytes");
            }
            r.kind = static_cast<uint32_t>(b);
            Align4(r.data);
            t.records.push_back(r);
        } else {
            return fail("unknown statement \"" + op + "\"");
        }
    }
    // A block still open at the end would otherwise be lost without notice, since its record is
    // added only by its end line.
    if (assembler) {
        return fail("actions without end");
    }
    if (shape) {
        return fail("shape without end");
    }
    if (button) {
        return fail("button without end");
    }
    if (open.size() != 1) {
        return fail("sprite without end");
    }
    return true;
}

bool VMFWriter::Write(std::vector<uint8_t>& out, std::string* error) const {
    // The highest character id sizes the player's dictionary: sprites and raw definition records count.
    uint32_t highest = 0;
    // Sprites count through the id of their timeline, and the other definitions through the first
    // bytes of their data.
    for (const Timeline& t : timelines) {
        highest = std::max(highest, t.id);
        for (const Record& r : t.records) {
            if (IsDefinition(r.kind) && r.data.size() >= 4) {
                // Fonts hold a 16-bit id (their glyph count follows it).
                const uint32_t id = r.kind == 10 ? uint32_t{r.data[0]} | (uint32_t{r.data[1]} << 8)
                                                 : r.data[0] | (r.data[1] << 8) | (r.data[2] << 16) | (uint32_t{r.data[3]} << 24);
                // A font with id 5 and 300 glyphs read as 32 bits would give 19660805, hence the
                // 16-bit read above. The limit of 0xFFFF fits the header field.
                highest = std::max(highest, std::min(id, uint32_t{0xFFFF}));
            }
        }
    }
    std::vector<uint8_t> image(kHeaderSize, 0);
    image[0] = 'V';
    image[1] = 'M';
    image[2] = 'F';
    image[5] = 2;
    image[6] = 8;
    // The fields take 20 bytes and fill 48 to 67, right up to the checksum at 68; adding one would
    // overwrite it.
    std::vector<uint8_t> fields;
    PutFloat(fields, stageWidth);
    Put32(fields, 0);
    PutFloat(fields, stageHeight);
    Put16(fields, frameRate);
    Put16(fields, highest);
    Put16(fields, entryCount);
    Put16(fields, clipCount);
    std::copy(fields.begin(), fields.end(), image.begin() + 48);
    // Timeline 0 is the root, and the sprites are reached from it through the child indices of its
    // records.
    WriteSprite(image, timelines, 0, true);
    // The root's End: not read, then an empty binding table; it closes the chain.
    Put32(image, kKindEnd);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 0);
    // Covers the first 68 bytes, so it has to come after the header fields are set; the records
    // are not part of it.
    Set32(image, 68, VMFHeaderCrc(image.data(), 68));
    if (image.size() > UINT32_MAX) {
        if (error) {
            *error = "the image is over 4 GiB";
        }
        return false;
    }
    // The result is handed over only on success, so a failure leaves the caller's buffer as it
    // was.
    out.swap(image);
    return true;
}

bool VMFWriter::Build(const std::string& source, std::vector<uint8_t>& out, std::string* error) {
    // Parses and writes with a writer of its own, so the caller cannot set a base directory for
    // PNG pictures; VMFBuildMovieBank uses Parse and Write itself for that, and to read the pages
    // afterwards.
    VMFWriter writer;
    return writer.Parse(source, error) && writer.Write(out, error);
}
