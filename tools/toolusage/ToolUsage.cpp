/*
 * Answers the parts of a command line that data tools have in common and words their refusals.
 * ToolRunDumpCommand tries help first, then the dump, then the usage error. ToolReasonChannel
 * takes log texts through ToolPlainReason, so that a logged reason fits the single line ToolRefuse
 * prints.
 */
#include "toolusage/ToolUsage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kErrorsAndWarnings = (1u << QV_LOG_ERROR) | (1u << QV_LOG_WARNING);

// Code names look like "qvXMBNode::Open", "CXmlDoc" or "qvRenderResource": a class name with an
// optional "::Method".
bool IsCodeName(const char* text, size_t length) {
    if (length < 2) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!isalnum(c) && c != '_' && c != ':') {
            return false;
        }
    }
    // Letters alone are not enough: "Cannot" has a lower-case second letter and stays in the
    // reason, while "CXmlDoc" passes.
    const bool engineName = text[0] == 'q' && text[1] == 'v';
    const bool className = text[0] == 'C' && isupper(static_cast<unsigned char>(text[1]));
    return engineName || className || memmem(text, length, "::", 2) != nullptr;
}

}  // namespace

bool ToolAnswerHelp(int argc, char** argv, const ToolUsage& usage) {
    if (argc != 2 || (strcmp(argv[1], "--help") != 0 && strcmp(argv[1], "-h") != 0)) {
        return false;
    }
    printf("%s\n%s\n", usage.usage, usage.purpose);
    return true;
}

int ToolRunDumpCommand(int argc, char** argv, const ToolUsage& usage, int (*dump)(const char* path)) {
    if (ToolAnswerHelp(argc, argv, usage)) {
        return kToolExitHelp;
    }
    if (argc == 3 && strcmp(argv[1], "dump") == 0) {
        return dump(argv[2]);
    }
    return ToolUsageError(usage);
}

int ToolUsageError(const ToolUsage& usage) {
    fprintf(stderr, "%s\n", usage.usage);
    return kToolExitUsage;
}

int ToolRefuse(const char* tool, const char* file, const char* reason) {
    fprintf(stderr, "%s: %s: %s\n", tool, file, reason);
    return kToolExitRefused;
}

std::string ToolPlainReason(const char* text) {
    std::string reason = text ? text : "";
    const size_t colon = reason.find(": ");
    if (colon != std::string::npos && IsCodeName(reason.c_str(), colon)) {
        reason.erase(0, colon + 2);
    }
    // One line: line ends inside become blanks and trailing ones go.
    for (char& c : reason) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!reason.empty() && reason.back() == ' ') {
        reason.pop_back();
    }
    return reason;
}

ToolReasonChannel::ToolReasonChannel() {
    levelMask = kErrorsAndWarnings;
    breakMask = 0;
}

void ToolReasonChannel::Write(int, const char*, const char*, int, const char* text) {
    // A text that comes out empty leaves the slot free for the next one.
    if (reason.empty()) {
        reason = ToolPlainReason(text);
    }
}
