/*
 * Expands section-sign markers in database texts and hands the results to movie variables. Format
 * checks the placeholder numbers, takes the caller's arguments and lets FormatInto walk the text,
 * with ResolveLabel filling the named labels from the static sources or the named variables.
 * SetVariableFormat stores an expanded text in the kept table, where the movie can refer to it
 * after the call returns, and passes a text without markers by reference as it is. Sources and
 * named variables have to be set before the formatting that needs them.
 */
#include "flash/MngFlashLocalize.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "qvSys/qvSysMutex.h"

MngFlashLocalize* MngFlashLocalize::instance = nullptr;
LocalizeSources MngFlashLocalize::sources;
char MngFlashLocalize::versionText[kVersionTextBufferSize] = "VERSION UKNOW";
const char* const kNoLocalizeArguments[kLocalizeArgumentCount] = {};

namespace {

constexpr size_t kMarkerLength = 2;
constexpr int32_t kLabelSize = 512;
// (ERR:1) replaces a whole text whose placeholder numbers have a gap, (ERR:2) stands for one
// argument not supplied, (ERR:3) for a label without a value.
constexpr const char* kErrorGap = "(ERR:1)";
constexpr const char* kErrorArgument = "(ERR:2)";
constexpr const char* kErrorLabel = "(ERR:3)";
// Indexed by the level, 0 to 5, so ResolveLabel's range check has to match the number of entries.
constexpr uint64_t kLevelTextIds[] = {58383731, 59383731, 61383731, 60383731, 62383731, 60455810};
constexpr uint64_t kDrivingModeTextIds[] = {54635810, 55635810, 62385810};
constexpr uint64_t kRaceLuxTextId = 61565287;
constexpr int32_t kRaceLuxTable = 7;

bool IsMarker(const char* p) { return strncmp(p, kLocalizeMarker, kMarkerLength) == 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of the UTF-8 character that starts with this lead byte; a stray byte counts as one.
size_t CharLength(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    return 1;
}

// The character's bytes, never past the text's end.
size_t CharBytes(const char* p) {
    const size_t n = CharLength(static_cast<uint8_t>(*p));
    size_t k = 1;
    while (k < n && p[k]) {
        ++k;
    }
    return k;
}

void CopyCut(char* out, size_t size, const char* text) {
    if (size > 0) {
        snprintf(out, size, "%s", text);
    }
}

const char* LookupText(int32_t table, uint64_t id) {
    const LocalizeSources& s = MngFlashLocalize::Sources();
    return s.text ? s.text(table, id) : nullptr;
}

// Appends whole UTF-8 characters while they fit; the output stays terminated.
struct Output {
    char* buffer;
    size_t size;
    size_t length = 0;
    // False once a character did not fit.
    bool AppendChar(const char* p, size_t n) {
        // The >= keeps one byte for the terminator: with size 512 and length 509 a two-byte
        // character fits, a three-byte one does not.
        if (length + n >= size) {
            return false;
        }
        memcpy(buffer + length, p, n);
        length += n;
        buffer[length] = '\0';
        return true;
    }
    // A run of n bytes: at once when it fits, else whole characters while they fit.
    void AppendRun(const char* text, size_t n) {
        if (length + n < size) {
            memcpy(buffer + length, text, n);
            length += n;
            buffer[length] = '\0';
            return;
        }
        // Copies character by character until one does not fit, so a two- or three-byte character
        // is kept whole or left out.
        for (const char* p = text; p < text + n && *p;) {
            const size_t k = CharBytes(p);
            if (!AppendChar(p, k)) {
                return;
            }
            p += k;
        }
    }
    void Append(const char* text) { AppendRun(text, strlen(text)); }
};

}  // namespace

MngFlashLocalize::MngFlashLocalize() {
    if (!instance) {
        instance = this;
    }
}

// Only the registered manager clears the pointer; a second one constructed meanwhile does not take
// its place.
MngFlashLocalize::~MngFlashLocalize() {
    if (instance == this) {
        instance = nullptr;
    }
}

void MngFlashLocalize::ClearVariables() { memset(variables, 0, sizeof variables); }

// Fills the first free entry; with all ten taken the value is dropped. A name set again goes into
// a further entry, and FindVariable keeps answering the earlier one until ClearVariables.
void MngFlashLocalize::SetVariable(const char* name, const char* value) {
    if (!name || !value || !name[0]) {
        return;
    }
    for (Variable& v : variables) {
        if (!v.name[0]) {
            // The closing marker is stored with the name so that the prefix compare in
            // FindVariable matches whole labels: a variable AB does not answer for the label ABC.
            // 15 bytes, the marker's two and the terminator fill the 18 exactly.
            snprintf(v.name, sizeof v.name, "%.15s%s", name, kLocalizeMarker);
            CopyCut(v.value, sizeof v.value, value);
            return;
        }
    }
}

void MngFlashLocalize::SetVariableInt(const char* name, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    SetVariable(name, text);
}

void MngFlashLocalize::SetVariableFloat(const char* name, float value) {
    char text[kLocalizeVariableValueSize];
    snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    SetVariable(name, text);
}

// `text` points just behind an opening marker and runs on to the end of the whole text, hence the
// compare over the stored name's length.
const char* MngFlashLocalize::FindVariable(const char* text) const {
    for (const Variable& v : variables) {
        if (v.name[0] && strncmp(text, v.name, strlen(v.name)) == 0) {
            return v.value;
        }
    }
    return nullptr;
}

// Answers the highest n for which 1 to n all occur, 0 for none or a null text, and -1 for a gap: a
// text with 1 and 3 gives -1, one with 2, 1 and 2 gives 2. Labels that start with a letter are not
// counted.
int32_t MngFlashLocalize::CountPlaceholders(const char* text) {
    bool seen[kLocalizeArgumentCount] = {};
    for (const char* p = text; p && *p; ++p) {
        if (IsMarker(p) && IsDigit(p[kMarkerLength])) {
            const int32_t n = atoi(p + kMarkerLength);
            if (n >= 1 && n <= 9) {
                seen[n] = true;
            }
        }
    }
    int32_t count = 0;
    while (count + 1 < kLocalizeArgumentCount && seen[count + 1]) {
        ++count;
    }
    for (int32_t n = count + 1; n <= 9; ++n) {
        if (seen[n]) {
            return -1;
        }
    }
    return count;
}

// A gap also answers true, since CountPlaceholders then gives -1.
bool MngFlashLocalize::TextHasPlaceholders(uint64_t textId) const {
    return HasPlaceholders(LookupText(language, textId));
}

// True means that a marker was replaced or the gap error written; false tells the caller that the
// original text can be used unchanged. A null text leaves the buffer untouched.
bool MngFlashLocalize::Format(char* buffer, size_t size, const char* text, Arguments args) {
    if (!text) {
        return false;
    }
    const int32_t count = CountPlaceholders(text);
    if (count == -1) {
        CopyCut(buffer, size, kErrorGap);
        return true;
    }
    const char* taken[kLocalizeArgumentCount] = {};
    // Copying stops at the first null, so with three placeholders and the arguments a, null, c the
    // second and the third both show (ERR:2).
    for (int32_t i = 0; i < count && args[i]; ++i) {
        taken[i] = args[i];
    }
    return FormatInto(buffer, size, text, taken);
}

bool MngFlashLocalize::FormatText(char* buffer, size_t size, uint64_t textId, Arguments args) {
    return Format(buffer, size, LookupText(language, textId), args);
}

// `text` must not be null here; Format has checked it. Inserted arguments and labels are not
// scanned again, so markers inside them are shown as they are.
bool MngFlashLocalize::FormatInto(char* buffer, size_t size, const char* text, Arguments args) {
    if (!buffer || size == 0) {
        return false;
    }
    Output out{buffer, size};
    buffer[0] = '\0';
    bool replaced = false;
    const char* p = text;
    while (*p) {
        if (!IsMarker(p)) {
            // Up to the next marker in one run.
            const char* next = strstr(p, kLocalizeMarker);
            const size_t n = next ? static_cast<size_t>(next - p) : strlen(p);
            out.AppendRun(p, n);
            p += n;
            continue;
        }
        const char* inner = p + kMarkerLength;
        // A number is a single digit directly followed by the closing marker; anything else, such
        // as 12, is looked up as a label.
        if (IsDigit(*inner) && IsMarker(inner + 1)) {
            const int32_t n = *inner - '0';
            // The numbers 0 and 1 both read the first entry.
            const char* arg = args[n == 0 ? 0 : n - 1];
            out.Append(arg ? arg : kErrorArgument);
        } else {
            char label[kLabelSize];
            ResolveLabel(inner, label, sizeof label);
            out.Append(label);
        }
        replaced = true;
        // On to the closing marker; an unclosed one ends the text.
        const char* close = strstr(inner, kLocalizeMarker);
        p = close ? close + kMarkerLength : inner + strlen(inner);
    }
    return replaced;
}

// The label is not terminated at its closing marker, so the built-in names are tested as prefixes.
// They come before the named variables: a label beginning with NEWS never reaches a variable.
void MngFlashLocalize::ResolveLabel(const char* label, char* out, size_t size) {
    const auto is = [label](const char* name) { return strncmp(label, name, strlen(name)) == 0; };
    const LocalizeSources& s = sources;
    const auto text = [&](int32_t table, uint64_t id, const char* error) {
        const char* found = LookupText(table, id);
        CopyCut(out, size, found ? found : error);
    };
    int32_t value = 0;
    if (is("PLNA")) {
        CopyCut(out, size, s.playerName && s.playerName() ? s.playerName() : "");
    } else if (is("NEWS")) {
        snprintf(out, size, "%d", s.newsCount ? s.newsCount() : 0);
    } else if (is("ACHV_PTS")) {
        snprintf(out, size, "%d", s.achievementPoints && s.achievementPoints(&value) ? value : 0);
    } else if (is("LEVEL")) {
        if (s.playerLevel && s.playerLevel(&value) && value >= 0 && value <= 5) {
            // Table 0 is read here and for DRV_MODE, whatever `language` holds.
            text(0, kLevelTextIds[value], "(ERR:LVL)");
        } else {
            CopyCut(out, size, "(ERR:LVL)");
        }
    } else if (is("COMPL_PCT")) {
        const uint32_t points = s.achievementPoints && s.achievementPoints(&value) ? static_cast<uint32_t>(value) : 0;
        // 1000 points make 100 percent and the fraction is dropped: 255 points give 25.5 and show
        // 25.
        snprintf(out, size, "%d", static_cast<int32_t>(static_cast<double>(points) * 0.001 * 100.0));
    } else if (is("DRV_MODE")) {
        const int32_t mode = s.drivingMode ? s.drivingMode() : 0;
        // Modes start at 1, so mode 1 takes entry 0; a missing source gives 0 and ends in the
        // error text.
        if (mode >= 1 && mode <= 3) {
            text(0, kDrivingModeTextIds[mode - 1], "(ERR:NODRVMODE)");
        } else {
            CopyCut(out, size, "(ERR:NODRVMODE)");
        }
    } else if (is("RACE_LUX")) {
        text(kRaceLuxTable, kRaceLuxTextId, "(ERR:RACE_LX)");
    } else if (is("MY_CLUB")) {
        const char* club = s.clubName ? s.clubName() : nullptr;
        CopyCut(out, size, club && club[0] ? club : "ERR:NO_CLUB");
    } else if (is("REW_MAX")) {
        if (s.rewardMax && s.rewardMax(&value)) {
            char number[kFormatNumberSize];
            FormatNumber(number, value);
            CopyCut(out, size, number);
        } else {
            CopyCut(out, size, kErrorLabel);
        }
    } else {
        const char* found = FindVariable(label);
        CopyCut(out, size, found ? found : kErrorLabel);
    }
}

void MngFlashLocalize::SetVariableFormat(qvFlashHandle player, const char* path, const char* text, Arguments args) {
    if (!text || !path || strlen(path) > static_cast<size_t>(kKeptNameSize)) {
        return;
    }
    // The gap is caught before Format so that no kept entry is spent on the error text.
    if (CountPlaceholders(text) == -1) {
        if (player) {
            qvSysMutexLock lock(GetFlashService().flashLock);
            qvFlashSetVariableString(player, path, kErrorGap);
        }
        return;
    }
    char formatted[kKeptTextSize];
    if (Format(formatted, sizeof formatted, text, args)) {
        SetKeptVariable(player, path, formatted);
    } else if (player) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        // Nothing was replaced, so the movie refers to the caller's text itself, which has to stay
        // in place as long as the variable uses it.
        qvFlashSetVariableStringRef(player, path, text);
    }
}

// An id without a text leaves the movie's variable as it was.
void MngFlashLocalize::SetVariableText(qvFlashHandle player, const char* path, uint64_t textId, Arguments args) {
    SetVariableFormat(player, path, LookupText(language, textId), args);
}

// Entries are keyed by the path alone, not by the player, so movies that use the same path share
// one entry.
const MngFlashLocalize::KeptText* MngFlashLocalize::FindKept(const char* path) const {
    for (const KeptText& k : keptTexts) {
        if (k.name[0] && strncmp(k.name, path, kKeptNameSize - 1) == 0) {
            return &k;
        }
    }
    return nullptr;
}

void MngFlashLocalize::SetKeptVariable(qvFlashHandle player, const char* path, const char* text) {
    int32_t slot = -1;
    // A path that already has an entry is rewritten in place, so the address the movie refers to
    // stays the same.
    if (const KeptText* found = FindKept(path)) {
        slot = static_cast<int32_t>(found - keptTexts);
    }
    for (int32_t i = 0; slot < 0 && i < kKeptTextCount; ++i) {
        if (!keptTexts[i].name[0]) {
            slot = i;
        }
    }
    // Every entry holds another path: the one written longest ago gives way (a reference to the
    // caller's own buffer would dangle once it returns).
    if (slot < 0) {
        slot = 0;
        for (int32_t i = 1; i < kKeptTextCount; ++i) {
            // The smallest age is the oldest write: ages 7, 3 and 9 in the first three entries
            // lead to slot 1.
            slot = keptAge[i] < keptAge[slot] ? i : slot;
        }
    }
    KeptText& k = keptTexts[slot];
    CopyCut(k.name, sizeof k.name, path);
    CopyCut(k.text, sizeof k.text, text);
    // Each write takes the next clock value, so rewriting a known path makes it the newest again.
    keptAge[slot] = ++keptClock;
    // Without a player the text is still kept, but no movie variable is set.
    if (player) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableStringRef(player, k.name, k.text);
    }
}

// A missing or empty source text leaves the previous one standing. The buffer is static, so the
// references handed out by PublishVersion do not depend on a manager's lifetime.
void MngFlashLocalize::RefreshVersionText() {
    const char* text = sources.versionText ? sources.versionText() : nullptr;
    if (text && text[0]) {
        CopyCut(versionText, sizeof versionText, text);
    }
}

// Reaches the movies listed in layers 0 and 1 at the time of the call and skips entries without a
// player. The lock is taken anew for each movie.
void MngFlashLocalize::PublishVersion() {
    GServiceFlash& flash = GetFlashService();
    for (int32_t layer = 0; layer <= 1; ++layer) {
        for (int32_t n = 0; n < flash.CountMovies(layer); ++n) {
            if (qvFlashHandle player = flash.GetMoviePlayer(n, layer)) {
                qvSysMutexLock lock(flash.flashLock);
                qvFlashSetVariableStringRef(player, "/:Version", versionText);
            }
        }
    }
}
