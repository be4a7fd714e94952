#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvScript/qvScriptLocal.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr std::string_view kCommonSection = "COMMON";
constexpr double kPrintLimit = 2147483648.0;  // a magnitude times 1000 above this prints "ERROR"

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }
bool StartsNumber(char c) { return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == '['; }

bool AtComment(const char* p, const char* end) { return *p == '#' || (*p == '/' && p + 1 < end && p[1] == '/'); }

// A line ends with a carriage return and one more byte, which is skipped unseen.
const char* SkipLineEnd(const char* p, const char* end) { return end - p > 2 ? p + 2 : end; }

const char* NextLine(const char* p, const char* end) {
    while (p < end && *p != '\r') {
        ++p;
    }
    return p < end ? SkipLineEnd(p, end) : end;
}

// The first significant character at or after p: blanks, line ends and comment lines are passed over.
const char* SkipInsignificant(const char* p, const char* end) {
    while (p < end) {
        if (IsBlank(*p)) {
            ++p;
        } else if (*p == '\r') {
            p = SkipLineEnd(p, end);
        } else if (AtComment(p, end)) {
            p = NextLine(p, end);
        } else {
            break;
        }
    }
    return p;
}

const char* WordEnd(const char* p, const char* end) {
    while (p < end && !IsBlank(*p) && *p != '\r' && !AtComment(p, end)) {
        ++p;
    }
    return p;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

const qvScriptCommand* LookUp(const qvScriptCommandTable& table, const char* p, const char* end) {
    char word[kScriptWordMaxChars + 1];
    if (end - p >= 3 && Upper(p[0]) == 'E' && Upper(p[1]) == 'N' && Upper(p[2]) == 'D') {
        return table.Find("END");
    }
    const ptrdiff_t length = WordEnd(p, end) - p;
    if (length > kScriptWordMaxChars) {
        return nullptr;
    }
    for (ptrdiff_t i = 0; i < length; ++i) {
        word[i] = Upper(p[i]);
    }
    word[length] = '\0';
    return table.Find(word);
}

// The text's leading number: an optional sign, digits, and after a point further digits.
float LeadingNumber(const char* text) {
    float sign = 1.0f;
    if (*text == '+' || *text == '-') {
        sign = *text == '-' ? -1.0f : 1.0f;
        ++text;
    }
    float value = 0.0f;
    while (IsDigit(*text)) {
        value = value * 10.0f + static_cast<float>(*text++ - '0');
    }
    if (*text == '.') {
        float scale = 0.1f;
        while (IsDigit(*++text)) {
            value += static_cast<float>(*text - '0') * scale;
            scale *= 0.1f;
        }
    }
    return sign * value;
}

const char* ReadText(const char* p, const char* end, qvScriptArg& arg) {
    int n = 0;
    if (*p == '"') {
        ++p;
        while (p < end && *p != '"' && n < kScriptArgMaxChars) {
            arg.text[n++] = *p++;
        }
        if (p < end && *p == '"') {
            ++p;  // also a closing quote right after the 65th character, which would otherwise open a text
        }
    } else {
        while (p < end && !IsBlank(*p) && *p != '\r' && n < kScriptArgMaxChars) {
            arg.text[n++] = *p++;
        }
    }
    arg.text[n] = '\0';
    arg.numeric = 0;
    arg.floatValue = LeadingNumber(arg.text);
    return p;
}

struct Term {
    uint32_t intValue = 0;  // wraps like the 32-bit arithmetic it stands for
    float floatValue = 0.0f;
    bool point = false;
};

int HexDigit(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

Term ReadTerm(const char*& p, const char* end) {
    Term term;
    int digits = 0;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2; p < end && HexDigit(*p) >= 0; ++p) {
            if (digits++ < kScriptTermMaxDigits) {
                term.intValue = term.intValue * 16u + static_cast<uint32_t>(HexDigit(*p));
            }
        }
        return term;
    }
    float scale = 0.1f;
    for (; p < end; ++p) {
        if (IsDigit(*p)) {
            const uint32_t digit = static_cast<uint32_t>(*p - '0');
            if (digits++ >= kScriptTermMaxDigits) {
                continue;
            }
            if (term.point) {
                term.floatValue += static_cast<float>(digit) * scale;
                scale *= 0.1f;
            } else {
                term.intValue = term.intValue * 10u + digit;
                term.floatValue = term.floatValue * 10.0f + static_cast<float>(digit);
            }
        } else if (*p == '.' && !term.point) {
            term.point = true;
        } else {
            break;
        }
    }
    return term;
}

// Division by zero leaves an integer result of 0; the float result follows float division.
int32_t DivideInt(int32_t a, int32_t b) {
    if (b == 0) {
        return 0;
    }
    if (a == INT32_MIN && b == -1) {
        return INT32_MIN;
    }
    return a / b;
}

void Apply(char op, uint32_t& intAcc, float& floatAcc, const Term& term) {
    switch (op) {
    case '+':
        intAcc += term.intValue;
        floatAcc += term.floatValue;
        break;
    case '-':
        intAcc -= term.intValue;
        floatAcc -= term.floatValue;
        break;
    case '*':
        intAcc *= term.intValue;
        floatAcc *= term.floatValue;
        break;
    default:
        intAcc = static_cast<uint32_t>(DivideInt(static_cast<int32_t>(intAcc), static_cast<int32_t>(term.intValue)));
        floatAcc /= term.floatValue;
        break;
    }
}

// The product is taken in double precision so the digits are those of the float value itself.
void PrintThreeDecimals(float value, char* out, size_t size) {
    const double scaled = std::fabs(static_cast<double>(value)) * 1000.0;
    if (!(scaled <= kPrintLimit)) {
        snprintf(out, size, "ERROR");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(scaled + 0.5);
    snprintf(out, size, "%s%u.%03u", value < 0.0f ? "-" : "", n / 1000u, n % 1000u);
}

// An expression evaluated strictly left to right. A character that is neither a digit, a point, an
// operator nor the terminator ends the argument; the next argument begins there.
const char* ReadNumber(const char* p, const char* end, qvScriptArg& arg) {
    const bool bracket = *p == '[';
    if (bracket) {
        ++p;
    }
    uint32_t intAcc = 0;
    float floatAcc = 0.0f;
    char op = '+';
    if (p < end && IsOperator(*p)) {
        op = *p++;
    }
    bool lastPoint = false;
    for (;;) {
        const Term term = ReadTerm(p, end);
        Apply(op, intAcc, floatAcc, term);
        lastPoint = term.point;
        if (p < end && IsOperator(*p) && !g_qvScript.stop) {
            op = *p++;
            continue;
        }
        break;
    }
    if (bracket && p < end && *p == ']') {
        ++p;
    }
    arg.numeric = 1;
    arg.intValue = static_cast<int32_t>(intAcc);
    arg.floatValue = floatAcc;
    if (lastPoint) {
        PrintThreeDecimals(floatAcc, arg.text, sizeof arg.text);
    } else {
        snprintf(arg.text, sizeof arg.text, "%d", arg.intValue);
    }
    return p;
}

void RunLine(qvScriptCommandTable& table, const qvScriptCommand& command, const char* p, const char* end) {
    qvScriptArgs args;
    memset(&args, 0, sizeof args);
    p = WordEnd(p, end);
    int count = 0;
    while (count < kScriptMaxArgs) {
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p >= end || *p == '\r' || AtComment(p, end) || g_qvScript.stop) {
            break;
        }
        ++count;
        p = StartsNumber(*p) ? ReadNumber(p, end, args[count]) : ReadText(p, end, args[count]);
    }
    args[0].intValue = count;
    table.RunCommand(command, args);
}

void LogUnknown(const char* p, const char* end) {
    if (!g_qvScript.messageLibrary) {
        return;
    }
    const ptrdiff_t shown = end - p < kScriptLogMaxChars ? end - p : kScriptLogMaxChars;
    qvLogInfo(*g_qvScript.messageLibrary, "Command unknown >>%.*s<<\n", static_cast<int>(shown), p);
}

// Runs the lines from p up to the next header, the end of the text or a set stop flag; answers where it stopped.
const char* RunBlock(qvScriptCommandTable& table, const char* p, const char* end) {
    for (;;) {
        p = SkipInsignificant(p, end);
        if (p >= end || *p == '[' || g_qvScript.stop) {
            return p;
        }
        const qvScriptCommand* command = LookUp(table, p, end);
        if (command) {
            RunLine(table, *command, p, end);
        } else {
            LogUnknown(p, end);
        }
        p = NextLine(p, end);
    }
}

// The name of the header at p: from after "[" to the next "]", wherever that is. A header whose "]" is
// missing takes the following lines into its name, so it names no section.
std::string_view HeaderName(const char* p, const char* end) {
    const char* start = p + 1;
    const char* q = start;
    while (q < end && *q != ']') {
        ++q;
    }
    return std::string_view(start, static_cast<size_t>(q - start));
}

void GiveBack(qvScriptCommandTable& table, char* buffer, uint32_t length) {
    if (table.arena.start) {
        qvMemArenaGiveBack(table.arena, buffer, length);
    } else {
        qvMemFree(buffer);
    }
}

// The whole file in a buffer of its length, from the table's arena or the heap; null when the file
// cannot be opened (silently), has no buffer ("RunScript File not found") or cannot be read whole.
char* ReadScript(qvScriptCommandTable& table, const char* path, uint32_t* length) {
    qvLibrary* library = g_qvScript.messageLibrary;
    // Scripts name files the Windows way: "\" or "/" between folders, any case.
    char native[kFileSystemPathSize];
    if (!qvFileSystemPath(path, native, sizeof native)) {
        if (library) {
            QV_LOG_ERR(*library, "qvScriptRunFile: %.64s...: does not fit kFileSystemPathSize = %zu", path,
                       kFileSystemPathSize);
        }
        return nullptr;
    }
    FILE* file = fopen(native, "rb");
    if (!file) {
        return nullptr;
    }
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) {
        size = ftell(file);
    }
    rewind(file);
    char* buffer = nullptr;
    if (size >= 0 && static_cast<unsigned long>(size) <= UINT32_MAX) {
        *length = static_cast<uint32_t>(size);
        // The heap rounds the size up to 16 bytes and aligns to 16.
        buffer = static_cast<char*>(table.arena.start ? qvMemArenaAlloc(table.arena, *length) : qvMemAlloc(*length));
    }
    if (!buffer) {
        fclose(file);
        if (library) {
            qvLogInfo(*library, "RunScript File not found %s !!\n", path);
        }
        return nullptr;
    }
    const size_t got = fread(buffer, 1, *length, file);
    fclose(file);
    if (got != *length) {
        GiveBack(table, buffer, *length);
        if (library) {
            QV_LOG_ERR(*library, "qvScriptRunFile: %s: read %zu of %u bytes", path, got, *length);
        }
        return nullptr;
    }
    return buffer;
}

}  // namespace

bool qvScriptRun(qvScriptCommandTable* table, const char* text, uint32_t length, const char* section) {
    g_qvScript.stop = false;
    if (!table || !text) {
        return true;
    }
    const char* end = text + length;
    const char* p = SkipInsignificant(text, end);
    if (p < end && *p != '[') {
        p = RunBlock(*table, p, end);
    }
    const std::string_view wanted = section ? section : "";
    while (!wanted.empty() && !g_qvScript.stop) {
        p = SkipInsignificant(p, end);
        if (p >= end) {
            break;
        }
        if (*p != '[') {
            p = NextLine(p, end);  // a line of a section that is not run
            continue;
        }
        const std::string_view name = HeaderName(p, end);
        p = NextLine(p, end);
        if (name == wanted || name == kCommonSection) {
            p = RunBlock(*table, p, end);
        }
    }
    g_qvScript.stop = false;
    return true;
}

namespace {

// The log line and the nesting bound of a script file about to run; false when it may not.
bool EnterScriptFile(const char* path) {
    qvLibrary* library = g_qvScript.messageLibrary;
    if (library) {
        qvLogInfo(*library, "Run Script: %s \n", path);
    }
    if (g_qvScript.callDepth >= kScriptMaxCallDepth) {
        if (library) {
            QV_LOG_ERR(*library, "qvScriptRunFile: %s not run, kScriptMaxCallDepth = %d scripts already running",
                       path, kScriptMaxCallDepth);
        }
        return false;
    }
    return true;
}

void RunScriptFile(qvScriptCommandTable* table, const char* text, uint32_t length, const char* section) {
    ++g_qvScript.callDepth;
    qvScriptRun(table, text, length, section ? section : "");
    --g_qvScript.callDepth;
}

}  // namespace

bool qvScriptRunFile(qvScriptCommandTable* table, const char* path, const char* section) {
    if (!table || !path || !EnterScriptFile(path)) {
        return false;
    }
    uint32_t length = 0;
    char* buffer = ReadScript(*table, path, &length);
    if (!buffer) {
        return false;
    }
    RunScriptFile(table, buffer, length, section);
    GiveBack(*table, buffer, length);
    return true;
}

bool qvScriptRunFileText(qvScriptCommandTable* table, const char* path, const char* text, uint32_t length,
                         const char* section) {
    if (!table || !path || !text || !EnterScriptFile(path)) {
        return false;
    }
    RunScriptFile(table, text, length, section);
    return true;
}
