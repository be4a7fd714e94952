/*
 * Judges texts against a word list and acknowledges save-game calls. LoadWords and AddWord fill
 * the list in lower case, and Refused lowers the text the same way before it searches, so both
 * sides must go through Lower. OnCall pops a request's fields in order, checks for a read error
 * once, and only then writes its one-byte verdict into the answer.
 */
#include "localserver/CheckResponder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "online/DiscoveryTexts.h"

namespace {

std::string Lower(std::string text) {
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
    // which would be undefined behaviour.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr int kCheckTextMax = 1023;

}  // namespace

bool CheckResponder::LoadWords(const char* path) {
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) {
        fprintf(stderr, "localserver: %s: cannot open the word list\n", path ? path : "(none)");
        return false;
    }
    char line[256];
    while (fgets(line, sizeof line, file)) {
        if (char* hash = strchr(line, '#')) {
            *hash = '\0';
        }
        std::string word = line;
        // Spaces inside the line go too, not just the line end: "bad word" is stored as "badword".
        word.erase(std::remove_if(word.begin(), word.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
                   word.end());
        // A blank or comment-only line must not be added: an empty word is found in every text and
        // would refuse them all.
        if (!word.empty()) {
            AddWord(word);
        }
    }
    fclose(file);
    return true;
}

void CheckResponder::AddWord(const std::string& word) { words.push_back(Lower(word)); }

bool CheckResponder::Refused(const std::string& text) const {
    const std::string lower = Lower(text);
    for (const std::string& word : words) {
        // A word also matches inside a longer one: "cat" refuses "Concatenate".
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool CheckResponder::OnCall(LocalCall& call) {
    qvStore& in = call.payload;
    qvStore& answer = call.item.answer;
    if (in.id == kCheckRCheckString.id) {
        in.pop_uint();  // user id
        char text[kCheckTextMax + 1] = {};
        in.pop_string_noalloc(text, kCheckTextMax);
        if (in.has_error()) {
            return false;
        }
        answer.begin_write(kCheckACheckString.id);
        answer.push_byte(Refused(text) ? 1 : 0);
        return true;
    }
    if (in.id == kSavegameRCheck.id || in.id == kSavegameRSave.id) {
        in.pop_uint();  // user id
        if (in.has_error()) {
            return false;
        }
        const bool save = in.id == kSavegameRSave.id;
        saves += save ? 1 : 0;
        answer.begin_write(save ? kSavegameASave.id : kSavegameACheck.id);
        answer.push_byte(1);
        return true;
    }
    return false;
}
