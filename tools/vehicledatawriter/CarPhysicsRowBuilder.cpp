/*
 * Edits a table held as text: Open splits it into header, field list and rows of value strings,
 * the setters change one working row, and TableText joins it all again. The header is kept word
 * for word except for its items line, which is rewritten from the row count. Calls go Open,
 * StartFrom, setters, AddRow; until StartFrom succeeds on a new builder the working row is empty
 * and every setter returns false.
 */
#include "vehicledatawriter/CarPhysicsRowBuilder.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Bytes a field takes in the binary row; an unknown type counts 0, so it moves no later offset.
int Width(char type) {
    switch (type) {
        case 'c': return 1;
        case 'b': case 'd': case 'i': case 't': case 'f': case 'p': return 4;
        case 'h': case 'u': case 'l': case 'r': case 'x': return 8;
        case 's': return 24;
        default: return 0;
    }
}

// A value counts only once its semicolon is reached: "1;2;" gives two values, while "1;2" gives
// one and drops the 2.
std::vector<std::string> SplitValues(const std::string& line) {
    std::vector<std::string> values;
    std::string value;
    for (char c : line) {
        if (c == ';') {
            values.push_back(value);
            value.clear();
        } else if (c != '\r') {
            value += c;
        }
    }
    return values;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) {
        *error = why;
    }
    return false;
}

}  // namespace

bool CarPhysicsRowBuilder::Open(const std::string& text, std::string* error) {
    header.clear();
    fields.clear();
    rows.clear();
    std::istringstream in(text);
    std::string line;
    bool tableLine = false;
    int offset = 0;
    bool inRows = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (inRows) {
            if (!line.empty() && line.compare(0, 2, "//") != 0) {
                rows.push_back(SplitValues(line));
            }
            continue;
        }
        if (line.compare(0, 9, "// items:") == 0) {
            inRows = true;
            continue;
        }
        header += line + "\n";
        if (line.empty() || line[0] != '{') {
            continue;
        }
        if (!tableLine) {
            tableLine = true;  // "{Table} id"
            continue;
        }
        const size_t close = line.find('}');
        if (close == std::string::npos || close + 2 >= line.size()) {
            return Fail(error, "unreadable field line: " + line);
        }
        // The type letter stands two characters after the brace, past one separator.
        const char type = line[close + 2];
        // Offsets are running sums without alignment padding: a 'c' field at 0 puts the next field
        // at 1.
        fields.push_back({offset, type});
        offset += Width(type);
    }
    if (!inRows || fields.empty()) {
        return Fail(error, "no fields or no items line");
    }
    // Put uses a field's index as the column in the row, so every row must have exactly one value
    // per field.
    for (const auto& row : rows) {
        if (row.size() != fields.size()) {
            return Fail(error, "a row whose value count differs from the field count");
        }
    }
    return true;
}

bool CarPhysicsRowBuilder::StartFrom(int index) {
    if (index < 0 || index >= static_cast<int>(rows.size())) {
        return false;
    }
    current = rows[index];
    return true;
}

bool CarPhysicsRowBuilder::Put(int offset, const std::string& text, const char* kinds) {
    for (size_t i = 0; i < fields.size(); ++i) {
        // The width test passes over a field of unknown type, which shares its offset with the
        // field after it.
        if (fields[i].offset == offset && Width(fields[i].type) > 0) {
            if (!strchr(kinds, fields[i].type) || i >= current.size()) {
                return false;
            }
            current[i] = text;
            return true;
        }
    }
    return false;
}

bool CarPhysicsRowBuilder::SetInt(int offset, int32_t value) { return Put(offset, std::to_string(value), "bdit"); }
bool CarPhysicsRowBuilder::SetByte(int offset, uint8_t value) { return Put(offset, std::to_string(value), "bdit"); }

bool CarPhysicsRowBuilder::SetFloat(int offset, float value) {
    char text[48];
    // Nine significant digits are enough for any finite float to read back as the same value; 0.1f
    // is written as 0.100000001.
    snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return Put(offset, text, "fp");
}

bool CarPhysicsRowBuilder::SetText(int offset, uint64_t id) { return Put(offset, std::to_string(id), "hu"); }
bool CarPhysicsRowBuilder::SetRow(int offset, uint64_t key) { return Put(offset, std::to_string(key), "rx"); }

// The working row is copied and stays as it was, so the next row can be made by changing only what
// differs.
void CarPhysicsRowBuilder::AddRow() { rows.push_back(current); }

std::string CarPhysicsRowBuilder::TableText() const {
    std::string text = header + "// items: " + std::to_string(rows.size()) + "\n";
    for (const auto& row : rows) {
        for (const std::string& value : row) {
            text += value + ";";
        }
        text += "\n";
    }
    return text;
}
