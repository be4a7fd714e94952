#include "frame/GConfigCommand.h"

#include <cstring>

namespace {

constexpr uint32_t kBootPickMultiplier = 0x7FF8A3ED;  // the boot menu's draw from the clock
constexpr uint32_t kBootPickIncrement = 0x2AA01D31;

}  // namespace

void GAddConfigCommands(qvScriptCommandTable& table, std::initializer_list<GConfigCommand> rows) {
    for (const GConfigCommand& row : rows) {
        table.AddCommand(row.name, row.function, row.declared, row.object);
    }
}

// The names fill the list's first slots; r = t × 0x7FF8A3ED + 0x2AA01D31 (mod 2^32) picks name r mod n.
const char* GConfigCommandTable::PickBootMovieName(uint32_t tick) const {
    uint32_t count = 0;
    while (count < kConfigBootMenuCount && bootMenu[count][0] != '\0') {
        ++count;
    }
    if (count == 0) {
        return "boot";
    }
    const uint32_t draw = tick * kBootPickMultiplier + kBootPickIncrement;
    return bootMenu[draw % count];
}

void GConfigCopyText(char* field, size_t size, const char* text) {
    if (size == 0) {
        return;
    }
    const size_t length = text ? strnlen(text, size - 1) : 0;
    memcpy(field, text ? text : "", length);
    field[length] = '\0';
}
