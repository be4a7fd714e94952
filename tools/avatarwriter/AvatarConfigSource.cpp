/*
 * Turns the text form of an avatar configuration into an object, and that object into its tagged
 * image. The source is read line by line: each line loses its comment, is split into words and
 * goes to one statement handler, which checks the words and calls the setters. The first bad line
 * stops the parse with its number and reason. Building an image runs the parse first and
 * serialises only a configuration that was accepted whole.
 */
#include "avatarwriter/AvatarConfigSource.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// The position of a word is the index handed to the setters, and the printing functions use the
// same tables, so the order must match the configuration's own: "bike shoes" is set 1, part 6.
constexpr const char* kSetWords[kAvatarClotheSetCount] = {"car", "bike"};
constexpr const char* kPartWords[kAvatarPartCount] = {"hair",  "pilosity", "eyebrows", "top",   "bottom",
                                                      "hands", "shoes",    "glasses",  "helmet"};
// A whole decimal word from 0 to max.
bool Number(const std::string& word, long max, long& value) {
    // Nine digits are at most 999999999, which fits even a 32-bit long.
    if (word.empty() || word.size() > 9) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = strtol(word.c_str(), &end, 10);
    // The end check refuses trailing characters such as "12x"; signs are refused by hand because
    // strtol accepts them. On false, value may already have been overwritten.
    return errno == 0 && end && *end == '\0' && word[0] != '-' && word[0] != '+' && value >= 0 && value <= max;
}

int32_t IndexOf(const std::string& word, const char* const* words, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (word == words[i]) {
            return i;
        }
    }
    return -1;
}

// One statement; false with the reason.
bool Statement(const std::vector<std::string>& w, AvatarConfiguration& c, std::string& why) {
    const std::string& verb = w[0];
    long v = 0;
    if (verb == "style" || verb == "body" || verb == "skin" || verb == "eye") {
        if (w.size() != 2 || !Number(w[1], 0xFFFF, v)) {
            why = verb + " takes one id from 0 to 65535";
            return false;
        }
        const uint16_t id = static_cast<uint16_t>(v);
        verb == "style" ? c.SetStyleID(id) : verb == "body" ? c.SetBodyID(id) : verb == "skin" ? c.SetSkinID(id) : c.SetEyeID(id);
        return true;
    }
    if (verb == "clothe") {
        if (w.size() != 5) {
            why = "clothe takes SET PART ITEM COLOUR";
            return false;
        }
        const int32_t set = IndexOf(w[1], kSetWords, kAvatarClotheSetCount);
        const int32_t part = IndexOf(w[2], kPartWords, kAvatarPartCount);
        // Keeps this value when the word is "none", since the number check below is then skipped.
        long item = kAvatarNoItem;
        long colour = 0;
        if (set < 0 || part < 0) {
            why = "unknown clothes set or part \"" + w[1] + " " + w[2] + "\"";
            return false;
        }
        if (w[3] != "none" && !Number(w[3], kAvatarSourceMaxItem, item)) {
            why = "item \"" + w[3] + "\" is not an id from 0 to 4094 or none";
            return false;
        }
        if (!Number(w[4], 15, colour)) {
            why = "colour \"" + w[4] + "\" is not from 0 to 15";
            return false;
        }
        c.SetClotheID(set, part, static_cast<uint16_t>(item));
        c.SetColorID(set, part, static_cast<uint8_t>(colour));
        return true;
    }
    if (verb == "face") {
        long index = -1;
        for (int32_t i = 0; i < kAvatarFaceParamCount && w.size() > 1; ++i) {
            // An unmatched name leaves index at -1, and the check below then tries the word as a
            // number: "face 5 12" sets parameter 5 to 12.
            index = w[1] == AvatarFaceParamName(i) ? i : index;
        }
        if (w.size() != 3 || (index < 0 && !Number(w[1], kAvatarFaceParamCount - 1, index)) || !Number(w[2], 15, v)) {
            why = "face takes a parameter's name or index and a value from 0 to 15";
            return false;
        }
        c.SetFaceParam(static_cast<int32_t>(index), static_cast<uint8_t>(v));
        return true;
    }
    if (verb == "moto") {
        if (w.size() != 2 || !Number(w[1], 1, v)) {
            why = "moto takes 0 or 1";
            return false;
        }
        c.SetWearMotoClothesOnBike(v == 1);
        return true;
    }
    if (verb == "form") {
        return true;
    }
    why = "unknown statement \"" + verb + "\"";
    return false;
}

}  // namespace

const char* AvatarSetWord(int32_t set) { return set >= 0 && set < kAvatarClotheSetCount ? kSetWords[set] : "?"; }
const char* AvatarPartWord(int32_t part) { return part >= 0 && part < kAvatarPartCount ? kPartWords[part] : "?"; }

bool ParseAvatarConfiguration(const std::string& source, AvatarConfiguration& out, std::string* error) {
    // Statements fill a local copy, so a failure leaves the caller's configuration untouched.
    AvatarConfiguration c;
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The cut falls at the first '#', even inside a word: "top#x" leaves "top".
        const size_t hash = line.find('#');
        std::istringstream words(hash == std::string::npos ? line : line.substr(0, hash));
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        std::string why;
        // Blank and comment-only lines give no words and are skipped here, because the handler
        // reads the first word unchecked; they still count in the line number.
        if (!w.empty() && !Statement(w, c, why)) {
            if (error) {
                *error = "line " + std::to_string(number) + ": " + why;
            }
            return false;
        }
    }
    out = c;
    return true;
}

bool BuildAvatarTaggedImage(const std::string& source, std::vector<uint8_t>& image, std::string* error) {
    AvatarConfiguration c;
    if (!ParseAvatarConfiguration(source, c, error)) {
        return false;
    }
    qvStore store;
    c.SerializeTagged(store);
    if (store.has_error()) {
        if (error) {
            *error = "the tagged image could not be written";
        }
        return false;
    }
    // Copies the bytes out, as the store is local; image is left as it was on either failure
    // above.
    image.assign(store.data, store.data + store.size);
    return true;
}
