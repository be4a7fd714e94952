#pragma once
// Runs script lines through a fresh table of the configuration, as the start-up runners do, and lists
// the command words the table did not know.

#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "app/GSConfig.h"
#include "app/IniFile.h"

// The lines, each ended by CRLF, run as the script's leading block.
inline void RunConfigLines(GSConfig& config, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    GSConfigCommandTable table(config);
    qvScriptRun(&table, text.data(), static_cast<uint32_t>(text.size()), "");
}

// Runs a built-in script for each section with one table, as its runner does.
inline void RunBuiltInScript(GSConfig& config, const char* name, const std::vector<std::string>& sections) {
    GSConfigCommandTable table(config);
    IniText text;
    if (!IniFile::Load(name, &text, *config.library)) {
        return;
    }
    for (const std::string& section : sections) {
        qvScriptRun(&table, text.data, text.length, section.c_str());
    }
    IniFile::Release(text);
}

// The words of the "Command unknown" lines captured so far.
inline std::vector<std::string> UnknownCommands(const TestLogChannel& channel) {
    std::vector<std::string> words;
    const std::string prefix = "Command unknown >>";
    for (const TestLogChannel::Line& line : channel.lines) {
        if (line.text.rfind(prefix, 0) == 0) {
            const size_t start = prefix.size();
            words.push_back(line.text.substr(start, line.text.find_first_of(" \t\r\n<", start) - start));
        }
    }
    return words;
}
