#pragma once
// The program's command line: the splitter that cuts the line into words in place, and the switches
// ("-w", "-vbl 2", "-orb host" ...) whose values the services read once start-up is over.

#include <cstdint>
#include <string>

constexpr int32_t kCommandLineWordCapacity = 32;    // word 0 (always empty) and at most 31 words
constexpr int32_t kCommandLineSwitchCapacity = 32;  // a 33rd switch is ignored
constexpr int32_t kServerHostSize = 128;            // 127 characters and the terminator
constexpr const char* kDefaultServerHost = "localhost";

// Cuts the line in place: blanks (only ' ') become terminators, a double-quoted part keeps its quotes
// and blanks, an unterminated quote runs to the end. Word 0 is the empty text; a line of more than 31
// words leaves the rest unsplit inside word 31. Every other word is null. Returns the word count.
int32_t SplitCommandLine(char* line, char* (&words)[kCommandLineWordCapacity]);

// The same words from arguments the system has already split (argument 0, the program, is left out):
// beyond 31 words the rest is joined with blanks into word 31, kept in tail, as the splitter leaves it.
int32_t WordsFromArguments(int argc, char** argv, char* (&words)[kCommandLineWordCapacity], std::string& tail);

class CCommandLineSwitch {
public:
    // Registers itself with the global command line.
    CCommandLineSwitch(const char* name, int32_t argumentCount);
    virtual ~CCommandLineSwitch() = default;
    // arguments: the first word after the switch, or null when the switch is the last word.
    virtual void Apply(char** arguments) = 0;

    const char* name;  // without the dash; case matters
    int32_t argumentCount;
};

class CCommandLine {
public:
    CCommandLine();   // publishes itself in g_commandLine
    ~CCommandLine();  // clears g_commandLine

    void Add(CCommandLineSwitch* commandSwitch);
    CCommandLineSwitch* Find(const char* name) const;
    // Applies every known switch followed by exactly as many plain words as it takes; the rest of the
    // line (plain words, unknown switches, wrong argument counts) is passed over without a message.
    void Parse(char** words, int32_t count);

    CCommandLineSwitch* switches[kCommandLineSwitchCapacity] = {};
    int32_t switchCount = 0;
    bool windowed = false;
    int32_t verticalBlankCount = 0;
    bool showFrameRate = false;
    bool showPosition = false;
    char serverHost[kServerHostSize];
    bool noAdvertising = false;
};

extern CCommandLine* g_commandLine;
