// scriptrun FILE [SECTION]: runs a command script through the game's own interpreter with a table that
// accepts every command word, and prints one line for each command called: the upper-case word, then
// for each argument a tab and "n|<integer>|<float %.6g>|<text>" (numeric) or "t|<float %.6g>|<text>"
// (text). Bytes below 0x20 and backslashes in words and texts print as \xNN. "END" and "CALLSCRIPT"
// print their line and then act as they do in the game. A script that cannot be read exits 1, wrong
// arguments 2.
//
// The table learns its words from the interpreter itself: a run logs "Command unknown >>...<<" for each
// word it lacks, those words are added, and the script runs again until none is missing. Only the
// lines of the last run are printed. Words longer than a table name can hold stay unknown, as in the game.

#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qvScript/qvScript.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "toolinput/ToolInput.h"
#include "toolusage/ToolUsage.h"

namespace {

constexpr int kExitUnreadable = 1;
constexpr std::string_view kUnknownPrefix = "Command unknown >>";

// Collects the words the interpreter did not know, and the messages of the current run.
class ScriptLog : public qvLogChannel {
public:
    void Write(int, const char*, const char*, int, const char* text) override {
        const std::string_view message(text);
        if (message.substr(0, kUnknownPrefix.size()) == kUnknownPrefix) {
            const std::string word = CommandWord(message.substr(kUnknownPrefix.size()));
            if (!word.empty() && word.size() < static_cast<size_t>(kScriptCommandNameSize) && !known.count(word)) {
                missing.insert(word);
            }
        }
        messages += "scriptrun: ";
        messages += message;
        if (message.empty() || message.back() != '\n') {
            messages += '\n';
        }
    }

    // The command word as the interpreter looks it up: up to a blank, a line end or a comment, a to z upper-cased.
    static std::string CommandWord(std::string_view text) {
        std::string word;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const bool comment = c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/');
            if (c == ' ' || c == '\t' || c == '\r' || comment) {
                break;
            }
            word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return word;
    }

    std::set<std::string> known;
    std::set<std::string> missing;
    std::string messages;  // of the current run
};

void AppendText(std::string& out, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", *p);
            out += escaped;
        } else {
            out += static_cast<char>(*p);
        }
    }
}

void AppendArg(std::string& out, const qvScriptArg& arg) {
    char number[64];
    if (arg.numeric) {
        snprintf(number, sizeof number, "\tn|%d|%.6g|", arg.intValue, static_cast<double>(arg.floatValue));
    } else {
        snprintf(number, sizeof number, "\tt|%.6g|", static_cast<double>(arg.floatValue));
    }
    out += number;
    AppendText(out, arg.text);
}

// One word of the table: prints its line, then runs the built-in operation it stands in front of, if any.
struct PrintedCommand {
    std::string word;
    std::string* out = nullptr;
    qvScriptCommandTable* table = nullptr;
    qvScriptHandler builtIn;
};

void PrintCommand(void* object, qvScriptArgs& args) {
    PrintedCommand& command = *static_cast<PrintedCommand*>(object);
    AppendText(*command.out, command.word.c_str());
    for (int i = 1; i <= args.Count(); ++i) {
        AppendArg(*command.out, args[i]);
    }
    *command.out += '\n';
    if (command.builtIn.function) {
        command.builtIn.function(reinterpret_cast<char*>(command.table) + command.builtIn.offset, args);
    }
}

// A table of every known word and the two built-in ones, each bound to a printer in `commands`.
bool BuildTable(qvScriptCommandTable& table, qvLibrary& library, const std::set<std::string>& words,
                std::deque<PrintedCommand>& commands, std::string& out) {
    table.declaredCount = static_cast<int32_t>(words.size());
    table.library = &library;
    if (table.Init() != 0) {
        return false;
    }
    commands.clear();
    for (const char* builtIn : {"END", "CALLSCRIPT"}) {
        const qvScriptCommand* found = table.Find(builtIn);
        if (!found) {
            return false;
        }
        qvScriptCommand& entry = table.entries[found - table.entries];
        commands.push_back({builtIn, &out, &table, entry.handler});
        entry.handler.function = PrintCommand;
        entry.handler.offset = reinterpret_cast<intptr_t>(&commands.back()) - reinterpret_cast<intptr_t>(&table);
    }
    for (const std::string& word : words) {
        commands.push_back({word, &out, &table, {}});
        if (!table.AddCommand(word.c_str(), PrintCommand, 0, &commands.back())) {
            return false;
        }
    }
    return true;
}

// Runs the script until the table knows every word it can hold; prints the lines and messages of the last run.
int Run(const char* path, const char* section) {
    // The script is read once, as a stream when it is one (a pipe gives its bytes only once), and every
    // run takes its text from here.
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ToolReadInput(path, kToolTextMax, bytes, why)) {
        fprintf(stderr, "scriptrun: %s: %s\n", path, why.c_str());
        return kExitUnreadable;
    }
    qvPlainLibrary library("scriptrun", 1, 0, 0, __DATE__, __TIME__);
    ScriptLog log;
    log.breakMask = 0;
    library.logChannel = &log;
    for (;;) {
        log.missing.clear();
        log.messages.clear();
        std::string out;
        std::deque<PrintedCommand> commands;
        qvScriptCommandTable table;
        if (!BuildTable(table, library, log.known, commands, out)) {
            fprintf(stderr, "scriptrun: %s: the command table cannot be built\n", path);
            return kExitUnreadable;
        }
        static const char kEmpty = 0;
        const char* text = bytes.empty() ? &kEmpty : reinterpret_cast<const char*>(bytes.data());
        if (!qvScriptRunFileText(&table, path, text, static_cast<uint32_t>(bytes.size()), section)) {
            fprintf(stderr, "scriptrun: %s: cannot be run\n", path);
            return kExitUnreadable;
        }
        size_t added = 0;
        for (const std::string& word : log.missing) {
            if (log.known.size() >= static_cast<size_t>(kScriptMaxDeclared)) {
                break;
            }
            added += log.known.insert(word).second ? 1 : 0;
        }
        if (added == 0) {
            fputs(log.messages.c_str(), stderr);
            fwrite(out.data(), 1, out.size(), stdout);
            return 0;
        }
    }
}

const ToolUsage kUsage = {
    "usage: scriptrun FILE [SECTION]",
    "Runs a command script, the game's configuration language, and prints each command called with its arguments."};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    if (argc < 2 || argc > 3) {
        return ToolUsageError(kUsage);
    }
    return Run(argv[1], argc == 3 ? argv[2] : "");
}
