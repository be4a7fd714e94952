// The keyboard: the key-name table, the keys as controls, the scan-code and character controls, and
// the characters of the current layout.

#include <cstring>
#include <initializer_list>

#include "qvDev/qvDevLocal.h"

namespace {

// A name does not lead back to a single key: 0xDB and 0xDC are both "ROS".
struct KeyName {
    uint8_t scanCode;
    const char* name;
};

// The names follow the key caps of a French keyboard for the letter and punctuation rows: the key at
// scan code 0x10 is "A", the one at 0x1E is "Q".
constexpr KeyName kKeyNames[] = {
    {0x01, "ESC"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"}, {0x08, "7"},
    {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "CLOSE_BRACKET"}, {0x0D, "EQUAL"}, {0x0E, "BACKSPACE"},
    {0x0F, "TAB"}, {0x10, "A"}, {0x11, "Z"}, {0x12, "E"}, {0x13, "R"}, {0x14, "T"}, {0x15, "Y"}, {0x16, "U"},
    {0x17, "I"}, {0x18, "O"}, {0x19, "P"}, {0x1A, "TREMA"}, {0x1B, "DOLLAR"}, {0x1C, "ENTER"}, {0x1D, "LCTRL"},
    {0x1E, "Q"}, {0x1F, "S"}, {0x20, "D"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x24, "J"}, {0x25, "K"},
    {0x26, "L"}, {0x27, "M"}, {0x28, "PERCENT"}, {0x29, "SQUARE"}, {0x2A, "LSHIFT"}, {0x2B, "STAR"}, {0x2C, "W"},
    {0x2D, "X"}, {0x2E, "C"}, {0x2F, "V"}, {0x30, "B"}, {0x31, "N"}, {0x32, "COMMA"}, {0x33, "SEMI_COLON"},
    {0x34, "COLON"}, {0x35, "EXCLAMATION"}, {0x36, "RSHIFT"}, {0x37, "PAD_MUL"}, {0x38, "LALT"}, {0x39, "SPACE"},
    {0x3A, "CAPS_LOCK"}, {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x45, "LOCK_NUM"}, {0x46, "SCROLL_LOCK"},
    {0x47, "PAD_7"}, {0x48, "PAD_8"}, {0x49, "PAD_9"}, {0x4A, "PAD_MINUS"}, {0x4B, "PAD_4"}, {0x4C, "PAD_5"},
    {0x4D, "PAD_6"}, {0x4E, "PAD_PLUS"}, {0x4F, "PAD_1"}, {0x50, "PAD_2"}, {0x51, "PAD_3"}, {0x52, "PAD_0"},
    {0x53, "PAD_DOT"}, {0x56, "LOWER"}, {0x57, "F11"}, {0x58, "F12"}, {0x90, "PREV_TRACK"}, {0x99, "NEXT_TRACK"},
    {0x9C, "PAD_ENTER"}, {0x9D, "RCTRL"}, {0xA0, "MUTE"}, {0xA1, "CALC"}, {0xA2, "PLAY_PAUSE"},
    {0xA4, "MEDIA_STOP"}, {0xAE, "VOL_MINUS"}, {0xB0, "VOL_PLUS"}, {0xB2, "WEB_HOME"}, {0xB5, "PAD_DIV"},
    {0xB7, "PRINT_SCRN"}, {0xB8, "RALT"}, {0xC5, "PAUSE"}, {0xC7, "HOME"}, {0xC8, "UP"}, {0xC9, "PAGE_UP"},
    {0xCB, "LEFT"}, {0xCD, "RIGHT"}, {0xCF, "END"}, {0xD0, "DOWN"}, {0xD1, "PAGE_DOWN"}, {0xD2, "INS"},
    {0xD3, "SUP"}, {0xDB, "ROS"}, {0xDC, "ROS"}, {0xDD, "APPLICATION"}, {0xDE, "POWER"}, {0xDF, "SLEEP"},
    {0xE3, "WAKE"}, {0xE5, "SEARCH"}, {0xE6, "FAVORITES"}, {0xE7, "REFRESH"}, {0xE8, "WEB_STOP"},
    {0xE9, "FORWARD"}, {0xEA, "BACK"}, {0xEB, "COMPUTER"}, {0xEC, "MAIL"}, {0xED, "MEDIA"},
};

// Keys that never count as the key typed: the Shift, Control and AltGr keys.
constexpr uint8_t kModifierKeys[] = {0x2A, 0x36, 0x1D, 0x9D, 0xB8};
// Decode tests these three by themselves to choose the layout table. Left Alt, 0x38, is neither
// here nor in the list above, so it can count as the key typed.
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kRightAlt = 0xB8;

enum LayoutTable { kPlain = 0, kShifted = 1, kAltGr = 2 };

bool IsModifier(int32_t scanCode) {
    for (uint8_t key : kModifierKeys) {
        if (key == scanCode) {
            return true;
        }
    }
    return false;
}

}  // namespace

// There are two fallbacks: code 0 gives kDevUnnamed, and a code without a row, such as 0x54, gives
// the literal at the end.
const char* qvDevKeyName(int32_t scanCode) {
    if (scanCode == 0) {
        return kDevUnnamed;
    }
    for (const KeyName& key : kKeyNames) {
        if (key.scanCode == scanCode) {
            return key.name;
        }
    }
    return "unamed";
}

// Takes the next free control for a button or an axis. Both share the limit digitalCount +
// analogCount, which keeps the controls after it free for the scan code and the character; objects
// beyond it are dropped without a message. Slots go by arrival, while Decode reads the first
// digitalCount controls as keys, so buttons have to come before axes.
void qvDevKeyboard::AddObject(const InputObject& object) {
    if (object.kind == kInputObjectButton) {
        if (nextControl < digitalCount + analogCount) {
            qvDevControl& key = controls[nextControl++];
            key.kind = QV_CTRL_DIGITAL;
            key.dataOffset = object.offset;
            qvDevSetName(key.name, qvDevKeyName(object.offset));
        }
    } else if (object.kind == kInputObjectAxis && nextControl < digitalCount + analogCount) {
        qvDevControl& half = controls[nextControl++];
        half.kind = QV_CTRL_HALF_AXIS;
        half.dataOffset = object.offset;
        half.flags = kDevCtrlAxis;
    }
}

// The second-last control holds the scan code of the key typed, the last its character; the layout's
// characters are taken again with every keyboard made.
void qvDevKeyboard::SetDefaults() {
    for (int32_t i = 0; i < controlCount; ++i) {
        qvDevControl& control = controls[i];
        // The last two controls are left out by position, because they get their own kinds only
        // after this loop.
        if (control.kind == QV_CTRL_DIGITAL && i < controlCount - 2) {
            control.rateUp = kDevDigitalRate;
            control.rateDown = kDevDigitalRate;
        } else {
            control.releaseThreshold = kDevNeverReleased;
            control.pressThreshold = kDevNeverPressed;
        }
    }
    if (controlCount >= 2) {
        controls[controlCount - 2].kind = QV_CTRL_SCAN_CODE;
        controls[controlCount - 1].kind = QV_CTRL_CHARACTER;
    }
    library->system->GetLayout(layout[kPlain], layout[kShifted], layout[kAltGr]);
}

void qvDevKeyboard::Decode() {
    qvDevDevice::Decode();
    int32_t scanCode = -1;
    bool shift = false;
    bool altGr = false;
    for (int32_t i = 0; i < digitalCount; ++i) {
        const qvDevControl& key = controls[i];
        if (!key.IsDown()) {
            continue;
        }
        shift = shift || key.dataOffset == kLeftShift || key.dataOffset == kRightShift;
        altGr = altGr || key.dataOffset == kRightAlt;
        // The first key in control order wins, not the latest pressed: a second key with a higher
        // control index changes nothing until the first is let go.
        if (scanCode < 0 && !IsModifier(key.dataOffset)) {
            scanCode = key.dataOffset;
        }
    }
    // The character control follows the scan-code control.
    if (specialControl) {
        specialControl->intValue = scanCode;
    }
    qvDevControl* character = specialControl ? Control(static_cast<int32_t>(specialControl - controls) + 1) : nullptr;
    if (character && character->kind == QV_CTRL_CHARACTER) {
        // AltGr outranks Shift, so with both held the AltGr table is read.
        const LayoutTable table = altGr ? kAltGr : (shift ? kShifted : kPlain);
        // The mask keeps the index from going negative: with no key typed, -1 becomes 255 and the
        // character is entry 255 of the chosen table.
        character->intValue = layout[table][scanCode & 0xFF];
    }
}

// Answers a control index, not a scan code. The plain table is searched before the shifted and
// AltGr ones, so a character found in several gets its unmodified key; the answer does not tell
// which modifier is needed.
int32_t qvDevKeyboard::FindKeyForCharacter(char c) {
    if (c == 0) {
        return -1;
    }
    for (const uint8_t* table : {layout[kPlain], layout[kShifted], layout[kAltGr]}) {
        for (int32_t scanCode = 1; scanCode < kInputKeyCount; ++scanCode) {
            // The tables hold unsigned bytes, while char may be signed: without the cast, 0xE9
            // could compare as -23 against 233 and be missed.
            if (table[scanCode] != static_cast<uint8_t>(c)) {
                continue;
            }
            // A scan code that no control carries is passed over and the search goes on.
            for (int32_t i = 0; i < digitalCount; ++i) {
                if (controls[i].dataOffset == scanCode) {
                    return i;
                }
            }
        }
    }
    return -1;
}
