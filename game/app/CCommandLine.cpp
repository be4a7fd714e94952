/*
 * Turns the start-up words into option values on one shared object. Static construction comes
 * first: the global command line publishes itself, then each switch adds itself to its table.
 * Later the entry point passes the words to Parse, which looks up each dashed word by name and
 * lets the matching switch write its value into the object. Both splitters produce the same word
 * layout, and the words point into the caller's storage, which must outlive them.
 */
#include "app/CCommandLine.h"

#include <cstring>

CCommandLine* g_commandLine = nullptr;

int32_t SplitCommandLine(char* line, char* (&words)[kCommandLineWordCapacity]) {
    static char emptyWord[] = "";
    for (char*& word : words) {
        word = nullptr;
    }
    words[0] = emptyWord;
    int32_t count = 1;
    if (!line || !*line) {
        return count;
    }
    char* cursor = line;
    // At 32 words the loop stops before the next blank is overwritten, which is what leaves the
    // rest of the line whole inside word 31.
    while (count < kCommandLineWordCapacity) {
        while (*cursor == ' ') {
            *cursor++ = '\0';
        }
        if (!*cursor) {
            break;
        }
        words[count++] = cursor;
        while (*cursor && *cursor != ' ') {
            if (*cursor == '"') {
                // Jumping to the closing quote steps over the blanks between. Text touching the
                // quote stays in the same word, so a"b c"d is one word.
                char* closing = strchr(cursor + 1, '"');
                cursor = closing ? closing : cursor + strlen(cursor);
                if (!*cursor) {
                    break;
                }
            }
            ++cursor;
        }
        if (!*cursor) {
            break;
        }
    }
    return count;
}

int32_t WordsFromArguments(int argc, char** argv, char* (&words)[kCommandLineWordCapacity], std::string& tail) {
    static char emptyWord[] = "";
    for (char*& word : words) {
        word = nullptr;
    }
    words[0] = emptyWord;
    int32_t count = 1;
    for (int i = 1; i < argc && count < kCommandLineWordCapacity - 1; ++i) {
        words[count++] = argv[i];
    }
    // Arguments 1 to 30 are used directly and slot 31 is kept for the rest. With argc 34,
    // arguments 31, 32 and 33 are joined there; with argc 32, argument 31 goes through tail alone.
    const int last = kCommandLineWordCapacity - 1;
    if (argc > last) {
        tail = argv[last];
        for (int i = last + 1; i < argc; ++i) {
            tail += ' ';
            tail += argv[i];
        }
        // This points into tail's own buffer, so tail must stay alive and unchanged while the
        // words are in use.
        words[count++] = tail.data();
    }
    return count;
}

CCommandLineSwitch::CCommandLineSwitch(const char* name_, int32_t argumentCount_)
    : name(name_), argumentCount(argumentCount_) {
    if (g_commandLine) {
        g_commandLine->Add(this);
    }
}

CCommandLine::CCommandLine() {
    strncpy(serverHost, kDefaultServerHost, kServerHostSize - 1);
    serverHost[kServerHostSize - 1] = '\0';
    g_commandLine = this;
}

CCommandLine::~CCommandLine() {
    if (g_commandLine == this) {
        g_commandLine = nullptr;
    }
}

void CCommandLine::Add(CCommandLineSwitch* commandSwitch) {
    if (switchCount < kCommandLineSwitchCapacity) {
        switches[switchCount++] = commandSwitch;
    }
}

CCommandLineSwitch* CCommandLine::Find(const char* name) const {
    for (int32_t i = 0; i < switchCount; ++i) {
        if (strcmp(switches[i]->name, name) == 0) {
            return switches[i];
        }
    }
    return nullptr;
}

void CCommandLine::Parse(char** words, int32_t count) {
    int32_t i = 0;
    while (i < count) {
        const char* word = words[i];
        CCommandLineSwitch* found = word && word[0] == '-' ? Find(word + 1) : nullptr;
        ++i;
        if (!found) {
            continue;
        }
        // When another switch follows directly, this points at that switch with a count of 0, so
        // Apply may read only as many words as it declared.
        char** arguments = i < count ? &words[i] : nullptr;
        int32_t argumentCount = 0;
        while (i < count && words[i] && words[i][0] != '-') {
            ++argumentCount;
            ++i;
        }
        // "-vbl 2 -w" applies both switches. "-vbl 2 3" counts two words against one, so vbl is
        // skipped and its words are passed over.
        if (argumentCount == found->argumentCount) {
            found->Apply(arguments);
        }
    }
}

// The global command line and its switches, registered in this order before the entry point runs.
namespace {

// Must stay above the switches: objects in one source file are constructed in order, and a switch
// built while g_commandLine is null is not registered.
CCommandLine g_commandLineObject;

class CSwitchWindowed : public CCommandLineSwitch {
public:
    CSwitchWindowed() : CCommandLineSwitch("w", 0) {}
    void Apply(char**) override { g_commandLine->windowed = true; }
};

class CSwitchVerticalBlank : public CCommandLineSwitch {
public:
    CSwitchVerticalBlank() : CCommandLineSwitch("vbl", 1) {}
    void Apply(char** arguments) override {
        // Parse calls this only with exactly one word, so arguments[0] exists. A first character
        // outside 0 to 2 leaves the earlier value.
        const char first = arguments[0][0];
        if (first >= '0' && first <= '2') {
            g_commandLine->verticalBlankCount = first - '0';
        }
    }
};

class CSwitchFrameRate : public CCommandLineSwitch {
public:
    CSwitchFrameRate() : CCommandLineSwitch("fps", 0) {}
    void Apply(char**) override { g_commandLine->showFrameRate = true; }
};

class CSwitchPosition : public CCommandLineSwitch {
public:
    CSwitchPosition() : CCommandLineSwitch("pos", 0) {}
    void Apply(char**) override { g_commandLine->showPosition = true; }
};

class CSwitchServerHost : public CCommandLineSwitch {
public:
    CSwitchServerHost() : CCommandLineSwitch("orb", 1) {}
    void Apply(char** arguments) override {
        strncpy(g_commandLine->serverHost, arguments[0], kServerHostSize - 1);
        // strncpy writes no terminator when the host fills all 127 characters.
        g_commandLine->serverHost[kServerHostSize - 1] = '\0';
    }
};

class CSwitchNoAdvertising : public CCommandLineSwitch {
public:
    CSwitchNoAdvertising() : CCommandLineSwitch("nopub", 0) {}
    void Apply(char**) override { g_commandLine->noAdvertising = true; }
};

CSwitchWindowed g_switchWindowed;
CSwitchVerticalBlank g_switchVerticalBlank;
CSwitchFrameRate g_switchFrameRate;
CSwitchPosition g_switchPosition;
CSwitchServerHost g_switchServerHost;
CSwitchNoAdvertising g_switchNoAdvertising;

}  // namespace
