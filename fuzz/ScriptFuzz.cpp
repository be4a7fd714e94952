// Command scripts: the interpreter runs the input with a table that accepts every word of it, for the
// leading block and for each section it names. Every delivered argument must be well formed: a text
// argument is a piece of the script, a numeric one prints back its own value.

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"
#include "qvScript/qvScript.h"
#include "qvSys/qvSysLibrary.h"

namespace {

constexpr int kFuzzScriptWords = 512;     // commands registered per input, as many as the largest owner's
constexpr int kFuzzScriptSections = 8;    // sections run per input
constexpr int kFuzzScriptCalls = 32;      // CALLSCRIPT runs per input: a script may call itself many times a line
constexpr uint32_t kFuzzArenaSize = 1u << 16;
constexpr double kPrintableMagnitude = 2147483648.0;  // thousandths that still fit the printed form
constexpr const char* kSelfName = "self.ini";  // the only script CALLSCRIPT may run: the input itself

qvPlainLibrary g_scriptLog{"FuzzScript", 1, 0, 0, "", ""};

bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }
char Upper(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

class AnyWordTable : public qvScriptCommandTable {
public:
    AnyWordTable(const uint8_t* data, size_t size, void* base, uint32_t baseSize) : input(data), inputSize(size) {
        for (size_t i = 0; i < size && words.size() < kFuzzScriptWords;) {
            size_t j = i;
            while (j < size && !Blank(data[j])) {
                ++j;
            }
            if (j > i && j - i < kScriptCommandNameSize) {
                std::string word;
                for (size_t k = i; k < j; ++k) {
                    word += Upper(data[k]);
                }
                if (word.find('\0') == std::string::npos) {
                    words.insert(word);
                }
            }
            i = j + 1;
        }
        declaredCount = static_cast<int32_t>(words.size());
        arenaBase = base;
        arenaSize = baseSize;
        library = &g_scriptLog;
        FUZZ_CHECK(Init() == 0, "a table of %d commands did not start", declaredCount);
        for (int32_t i = 0; i < entryCount; ++i) {
            if (strcmp(entries[i].name, "CALLSCRIPT") == 0) {
                entries[i].handler.function = &qvScriptMethod<AnyWordTable, &AnyWordTable::CallSelf>;
            }
        }
        for (const std::string& word : words) {
            FUZZ_CHECK(AddCommand(word.c_str(), &qvScriptMethod<AnyWordTable, &AnyWordTable::Any>, kScriptMaxArgs,
                                  this),
                       "'%s' not registered", word.c_str());
        }
    }

    void Any(qvScriptArgs& args) {
        const int count = args.Count();
        FUZZ_CHECK(count >= 0 && count <= kScriptMaxArgs, "%d arguments", count);
        for (int i = 1; i <= count; ++i) {
            const qvScriptArg& a = args[i];
            const size_t length = strnlen(a.text, kScriptArgTextSize);
            FUZZ_CHECK(length <= kScriptArgMaxChars, "argument %d: %zu characters", i, length);
            FUZZ_CHECK(a.numeric <= 1, "argument %d: numeric flag %u", i, a.numeric);
            if (a.numeric) {
                FUZZ_CHECK(IsPrintedNumber(a), "argument %d: '%s' is not its value %d", i, a.text, a.intValue);
            } else {
                const uint8_t* text = reinterpret_cast<const uint8_t*>(a.text);
                FUZZ_CHECK(std::search(input, input + inputSize, text, text + length) != input + inputSize,
                           "argument %d: '%s' is not in the script", i, a.text);
            }
        }
        ++calls;
    }

    // CALLSCRIPT runs only the input again, and only so often: any other path stays unopened.
    void CallSelf(qvScriptArgs& args) {
        for (int i = 1; i + 1 <= args.Count(); i += 2) {
            if (strcasecmp(args[i].text, kSelfName) == 0 && selfCalls < kFuzzScriptCalls) {
                ++selfCalls;
                qvScriptRunFile(this, selfPath.c_str(), args[i + 1].text);
            }
        }
    }

    const uint8_t* input;
    size_t inputSize;
    std::set<std::string> words;
    std::string selfPath;
    int calls = 0;
    int selfCalls = 0;

private:
    // Whole numbers print as integers; numbers with a point print their float value with three
    // decimals, or "ERROR" past the printable range.
    static bool IsPrintedNumber(const qvScriptArg& a) {
        if (strcmp(a.text, "ERROR") == 0) {
            return !(std::fabs(static_cast<double>(a.floatValue)) * 1000.0 <= kPrintableMagnitude);
        }
        if (!strchr(a.text, '.')) {
            char printed[kScriptArgTextSize];
            snprintf(printed, sizeof printed, "%d", a.intValue);
            return strcmp(printed, a.text) == 0;
        }
        const double value = a.floatValue;
        return std::fabs(strtod(a.text, nullptr) - value) <= 0.0005 + std::fabs(value) * 1e-6;
    }
};

// The names of the input's section headers: "[" at a line start, up to "]" or the line's end.
std::vector<std::string> Sections(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    for (size_t i = 0; i < size && out.size() < kFuzzScriptSections; ++i) {
        if (data[i] != '[' || (i > 0 && data[i - 1] != '\n')) {
            continue;
        }
        size_t j = i + 1;
        while (j < size && data[j] != ']' && data[j] != '\r') {
            ++j;
        }
        out.emplace_back(reinterpret_cast<const char*>(data + i + 1), j - i - 1);
    }
    return out;
}

}  // namespace

bool FuzzScript(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return false;
    }
    // Half of the inputs run with an arena of the table's own, as owners with a fixed block do.
    static uint8_t arena[kFuzzArenaSize];
    const bool withArena = size % 2 == 1;
    AnyWordTable table(data, size, withArena ? arena : nullptr, withArena ? kFuzzArenaSize : 0);
    table.selfPath = FuzzWriteScratch(std::string("script/") + kSelfName, data, size);
    std::vector<std::string> sections = Sections(data, size);
    sections.insert(sections.begin(), "");
    for (const std::string& section : sections) {
        if (section.find('\0') != std::string::npos) {
            continue;
        }
        FUZZ_CHECK(qvScriptRun(&table, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size),
                               section.c_str()),
                   "qvScriptRun failed");
    }
    return true;
}

void SeedScript(FuzzSeeds& out) {
    const char* const scripts[] = {
        "// leading block\r\nSETVALUE 1 2.5 -3 0x1F [4*5] \"quoted text\" word\r\n",
        "LEADING 1\r\n[Video]\r\nSETSCREENRATIO = RATIO_4_3\r\n[COMMON]\r\nSHARED 1+2*3 7/0 1.5/3\r\n"
        "[System]\r\nTUTORIAL = ON # comment\r\nEND\r\nNOTRUN 1\r\n",
        "[Router]\r\nADDLEVEL = Level_0\r\nCALLSCRIPT self.ini Video\r\n[Video]\r\nSETMOVIE ON\r\n",
        "A 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22\r\n"
        "B 12345678901234567 99999999999.999 -0.0005 +.5 ..1\r\n",
        "LONG \"0123456789012345678901234567890123456789012345678901234567890123456789\"\r\n",
    };
    int n = 0;
    for (const char* s : scripts) {
        out.push_back({"script" + std::to_string(n++) + ".ini", FuzzText(s)});
    }
    // And the game's own built-in configuration scripts.
    for (const auto& file : std::filesystem::directory_iterator(MRV_SOURCE_DIR "/game/app/scripts")) {
        FuzzBytes bytes;
        if (ReadFileBytes(file.path().string(), bytes)) {
            out.push_back({file.path().filename().string(), bytes});
        }
    }
}
