// Buttons, keyboard focus and text entry: the state machine of button instances with the condition bits
// of their actions, key conditions, the table of edit-text fields that can take the focus, the caret's
// blink and typed characters entered into the focused field's variable.

#include <cstring>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"

// Moves buttons through their states as the pointer moves, runs their actions and routes typed
// characters into movie variables. qvFlashHitWalk goes through the display lists from their ends,
// and the first button under the pointer claims it in g_mouse, which the players share.
// qvFlashButtonWalk goes forward, for key actions or debug boxes. Edit fields enter the focus
// slots through qvFlashRegisterField; qvFlashUpdateFocus then moves the focus by mouse and feeds
// the focused field at most one character per call. TakeKeyboard clears the flag below and
// ReleaseKeyboard sets it.
uint8_t keyboardActionsEnabled = 1;

namespace {

qvFlashMouseState g_mouse;

constexpr uint32_t kOffButtonFlags = 12;
constexpr uint32_t kOffButtonList = 16;  // relative to +4
constexpr uint32_t kOffButtonHit = 24;
constexpr uint32_t kOffButtonMatrix = 28;
// An entry opens with the 16-bit distance to the next entry and a 16-bit condition word; its
// actions follow.
constexpr uint32_t kConditionHeader = 4;
constexpr uint32_t kOffShapeRect = 12;
constexpr uint32_t kOffEditRect = 12;
constexpr uint32_t kOffEditFont = 28;
constexpr uint32_t kOffEditFlags = 46;
constexpr uint32_t kOffEditMaxLength = 48;
constexpr uint32_t kOffEditName = 50;
constexpr uint32_t kEditNameRoom = 70;          // the name runs from +50 to the initial text at +120
constexpr uint8_t kEditNotSelectable = 0x10;
constexpr int kMaxWalkDepth = 32;
constexpr uint16_t kCharBackspace = 8, kCharTab = 9, kCharReturn = 13;
constexpr int kEntryBytesPerChar = 4;
constexpr size_t kEntryBufferSize = 512;       // typed text built here before it is stored
constexpr uint8_t kDebugBoxColours[4][4] = {{0, 255, 0, 64}, {0, 0, 255, 64}, {255, 0, 0, 64}, {255, 255, 0, 64}};

// Follows the handle only. Unlike Loaded in qvFlashApi.cpp it does not ask whether the player has
// an image.
qvFlashPlayer* PlayerOf(qvFlashHandle handle) { return handle ? *handle : nullptr; }

// out = outer applied after inner.
void Compose(float (&out)[6], const float outer[6], const float inner[6]) {
    // The matrix maps x to ScaleX * x + Skew1 * y + TransX. With an outer scale of 2 and shift of
    // 100, an inner shift of 30 gives 2 * 30 + 100 = 160; the other order would give 130. The
    // result must not share storage with an input, because later lines still read entries that
    // earlier lines would have overwritten.
    out[kMatScaleX] = outer[kMatScaleX] * inner[kMatScaleX] + outer[kMatSkew1] * inner[kMatSkew0];
    out[kMatSkew1] = outer[kMatScaleX] * inner[kMatSkew1] + outer[kMatSkew1] * inner[kMatScaleY];
    out[kMatTransX] = outer[kMatScaleX] * inner[kMatTransX] + outer[kMatSkew1] * inner[kMatTransY] + outer[kMatTransX];
    out[kMatSkew0] = outer[kMatSkew0] * inner[kMatScaleX] + outer[kMatScaleY] * inner[kMatSkew0];
    out[kMatScaleY] = outer[kMatSkew0] * inner[kMatSkew1] + outer[kMatScaleY] * inner[kMatScaleY];
    out[kMatTransY] = outer[kMatSkew0] * inner[kMatTransX] + outer[kMatScaleY] * inner[kMatTransY] + outer[kMatTransY];
}

qvFlashSpan DefinitionOf(qvFlashPlayer& p, uint32_t id, int32_t kind) {
    // Ids outside the dictionary take the same path as empty ones, through record -1. A record of
    // another kind yields an empty span, which callers notice by testing Has.
    const int32_t record = id < static_cast<uint32_t>(p.dictionaryLength) ? p.dictionary[id] : -1;
    return qvFlashRecordKind(p, record) == kind ? qvFlashRecordSpan(p, record) : qvFlashSpan{};
}

// The pointer in stage units (twips) through the render context's viewport.
void PointerInStage(const qvFlashPlayer& p, float& x, float& y) {
    // The stage size is cut to whole pixels of 20 twips: a width of 12810 becomes 640 pixels, or
    // 12800 twips. In a viewport 1280 wide sx is then 0.1, so a pointer 100 units from the left
    // edge lies at 1000 twips. A zero stage or viewport size yields 0 and avoids the division.
    const float stageW = static_cast<float>(static_cast<int32_t>(p.info.stageWidth / 20.0f) * 20);
    const float stageH = static_cast<float>(static_cast<int32_t>(p.info.stageHeight / 20.0f) * 20);
    const float sx = stageW > 0.0f ? p.context.width / stageW : 0.0f;
    const float sy = stageH > 0.0f ? p.context.height / stageH : 0.0f;
    x = sx != 0.0f ? (g_mouse.x - p.context.x) / sx : 0.0f;
    y = sy != 0.0f ? (g_mouse.y - p.context.y) / sy : 0.0f;
}

// The order is left, right, top, bottom, edges included. The starting box of ButtonBounds, with
// right -1 below left 0, contains no point.
bool Inside(const float b[4], float x, float y) { return x >= b[0] && x <= b[1] && y >= b[2] && y <= b[3]; }

// The hit shape's rectangle under the hit matrix and the entry's world matrix; empty without a shape.
void ButtonBounds(qvFlashPlayer& p, const qvFlashButtonState& b, float (&bounds)[4]) {
    // The empty box is set before the early returns, so callers get a usable answer when the
    // entry, the definition or the shape is missing.
    bounds[0] = 0.0f;
    bounds[1] = -1.0f;
    bounds[2] = 0.0f;
    bounds[3] = -1.0f;
    const qvFlashSpan def = qvFlashRecordSpan(p, b.definition);
    if (!b.entry || !def.Has(0, kFlashButtonHeaderSize)) {
        return;
    }
    const qvFlashSpan shape = DefinitionOf(p, qvFlashLoad16(def.data + kOffButtonHit), kKindDefineShape);
    if (!shape.Has(kOffShapeRect, 16)) {
        return;
    }
    float hit[6], m[6], rect[4];
    for (int i = 0; i < 6; ++i) {
        hit[i] = qvFlashLoadFloat(def.data + kOffButtonMatrix + 4 * i);
    }
    for (int i = 0; i < 4; ++i) {
        rect[i] = qvFlashLoadFloat(shape.data + kOffShapeRect + 4 * i);
    }
    // The hit matrix places the shape within the button, so it has to act first; the entry's world
    // matrix then carries the result to the stage.
    Compose(m, b.entry->world.m, hit);
    bool first = false;
    qvFlashGetTransformedBounds(m, rect, bounds, first);
}

// Runs every condition entry for which `match` answers true, in list order.
template <class Match>
bool RunConditions(qvFlashPlayer& p, const qvFlashButtonState& b, Match match) {
    const qvFlashSpan def = qvFlashRecordSpan(p, b.definition);
    if (!b.parent || !def.Has(0, kFlashButtonHeaderSize)) {
        return false;
    }
    bool ran = false;
    // The stored offset counts from byte 4 of the record: a value of 52 puts the first entry at
    // 56. If that entry's next is 20, its actions fill bytes 60 to 75 and the following entry
    // starts at 76.
    uint32_t at = 4 + qvFlashLoad32(def.data + kOffButtonList);
    while (def.Has(at, kConditionHeader)) {
        const uint16_t next = qvFlashLoad16(def.data + at);
        const uint16_t word = qvFlashLoad16(def.data + at + 2);
        if (match(word)) {
            const uint8_t* start = def.data + at + kConditionHeader;
            // The last entry has next 0, so its actions run to the end of the record. The stream
            // is executed on the clip that holds the button, as a button is not a clip itself.
            const uint8_t* end = next ? def.data + at + next : def.data + def.size;
            qvFlashExecuteStream(*b.parent, start, end);
            ran = true;
        }
        if (next == 0) {
            break;
        }
        at += next;
    }
    return ran;
}

void RunButtonActions(qvFlashPlayer& p, const qvFlashButtonState& b, uint16_t bits) {
    if (bits) {
        // The low nine bits of the word are the state changes and the bits above them hold a key,
        // so the mask keeps a key code from being taken for a state change.
        RunConditions(p, b, [bits](uint16_t word) { return (word & 0x1FF & bits) != 0; });
    }
}

// A key press runs the buttons' entries with that key; the press is then used up.
void RunKeyActions(qvFlashPlayer& p, const qvFlashButtonState& b) {
    const uint32_t key = p.inputState;
    if (key == 0) {
        return;
    }
    // Words from 512 up have something in the key part above the low nine bits. All of this
    // button's matching entries run before the press is cleared; if none matches, the key stays
    // for the next button in the walk.
    if (RunConditions(p, b, [key](uint16_t word) { return word >= 512 && (word >> kFlashCondKeyShift) == key; })) {
        p.inputState = 0;
    }
}

void UpdateButton(qvFlashPlayer& p, qvFlashButtonState& b) {
    if (!p.settings.focusInput) {
        return;
    }
    const qvFlashSpan def = qvFlashRecordSpan(p, b.definition);
    const bool menu = def.Has(0, kFlashButtonHeaderSize) && (qvFlashLoad32(def.data + kOffButtonFlags) & kFlashButtonTrackAsMenu);
    float x = 0.0f, y = 0.0f, bounds[4];
    PointerInStage(p, x, y);
    ButtonBounds(p, b, bounds);
    // A button may react while nobody has claimed the pointer, or if it was the last one to claim
    // it. A button reached later in the same walk thus stays out when one visited earlier lies
    // under the pointer.
    const bool mine = g_mouse.unclaimed || g_mouse.over == &b;
    const bool inside = mine && Inside(bounds, x, y);
    // A menu button counts any of the three mouse buttons, whoever holds the pointer. An ordinary
    // one counts only the first, and only while the pointer is its own.
    const bool pressed = menu ? (g_mouse.buttons[0] || g_mouse.buttons[1] || g_mouse.buttons[2])
                              : (g_mouse.buttons[0] && mine);
    // Both capture values are read before the capture changes further down. The update that sees
    // the release outside therefore still counts as capturing and can take the step from 1 to 0.
    const bool capturing = !menu && g_mouse.captured == &b;
    const bool free = g_mouse.captured == nullptr;
    const int32_t target = inside ? (pressed ? kFlashButtonPressedOver : kFlashButtonOver)
                                  : (capturing && pressed ? kFlashButtonPressedOut : kFlashButtonIdle);
    uint16_t bits = 0;
    const int32_t from = b.state;
    // The numbers are 0 idle, 1 pressed out, 2 pressed over and 3 over, as the bit names show. A
    // pair missing from this chain yields no bits. So an ordinary button ignores 0 to 2: a press
    // begun elsewhere and dragged onto it does nothing, whereas a menu button accepts it.
    if (from == 0 && target == 3) bits = kFlashCondIdleToOver;
    else if (from == 3 && target == 0) bits = kFlashCondOverToIdle;
    else if (from == 3 && target == 2) bits = kFlashCondOverToDown;
    else if (from == 2 && target == 3) bits = kFlashCondDownToOver;
    else if (from == 2 && target == 1 && !menu) bits = kFlashCondDownToOut;
    else if (from == 1 && target == 2 && capturing) bits = kFlashCondOutToDown;
    else if (from == 1 && target == 0 && capturing) bits = kFlashCondOutToIdle;
    else if (from == 2 && target == 0 && !menu && !capturing) bits = kFlashCondDownToOut;
    else if (from == 0 && target == 2 && menu) bits = kFlashCondMenuIdleToDown;
    else if (from == 2 && target == 0 && menu) bits = kFlashCondMenuDownToIdle;
    // The state moves only along a listed change. Otherwise the old state stays and the next
    // update compares from it again.
    if (bits) {
        b.state = target;
    }
    if (!menu) {
        // An ordinary button captures the mouse when pressed and keeps it until release, which
        // lets it follow the pointer outside its bounds. Menu buttons do not capture, so a held
        // press can pass from one to the next.
        if (b.state == kFlashButtonPressedOver && free) {
            g_mouse.captured = &b;
        } else if (!pressed && g_mouse.captured == &b) {
            g_mouse.captured = nullptr;
        }
    }
    // Idle buttons are passed over, otherwise each idle one visited later would wipe the state of
    // the button in use.
    if (b.state != kFlashButtonIdle) {
        g_mouse.lastState = b.state;
    }
    if (inside) {
        g_mouse.unclaimed = 0;
        g_mouse.over = &b;
    }
    // Actions run last, when b.state and the shared mouse state are already settled for this
    // update.
    RunButtonActions(p, b, bits);
}

void DrawButtonDebugBox(qvFlashPlayer& p, qvFlashButtonState& b) {
    float bounds[4];
    ButtonBounds(p, b, bounds);
    if (bounds[1] < bounds[0] || !qvFlashDrawing(p)) {
        return;
    }
    // The mask keeps the index within the four rows, one for each button state.
    const uint8_t* c = kDebugBoxColours[b.state & 3];
    p.context.batch->SetTexture(kFlashPlainTexture);
    if (!qvFlashBeginPrimitive(p.handle, 4, kFlashPrimQuads)) {
        return;
    }
    qvFlashSetColor(p.handle, c[0], c[1], c[2], c[3]);
    // The corners already include the entry's world matrix, so an identity state is passed to
    // avoid applying it twice. They go round the rectangle in order, as a quad needs.
    const qvFlashRenderState identity;
    const float corners[4][2] = {{bounds[0], bounds[2]}, {bounds[1], bounds[2]}, {bounds[1], bounds[3]}, {bounds[0], bounds[3]}};
    for (const auto& corner : corners) {
        float sx = 0.0f, sy = 0.0f;
        qvFlashScreenPoint(p, identity, corner[0], corner[1], sx, sy);
        qvFlashEmitVertex(p.handle, sx, sy, 0.0f, 0.0f);
    }
    qvFlashEndPrimitive(p.handle);
}

void Walk(qvFlashClip& clip, int mode, int depth, bool reverse) {
    // Depth starts at 0, so 32 levels are visited and anything nested deeper is ignored.
    if (depth >= kMaxWalkDepth || !clip.player) {
        return;
    }
    qvFlashDisplayEntry* e = clip.list.first;
    if (reverse) {
        // The walk has only the head of the list, so the reverse pass first runs to the tail.
        while (e && e->next) {
            e = e->next;
        }
    }
    for (; e; e = reverse ? e->prev : e->next) {
        qvFlashInstance* instance = e->instance;
        if (!instance) {
            continue;
        }
        if (instance->type == kInstanceClip) {
            qvFlashClip& child = *static_cast<qvFlashClip*>(instance);
            // An invisible clip hides its whole subtree from hits, keys and debug boxes. The root
            // itself is not tested.
            if (child.flags & kClipVisible) {
                Walk(child, mode, depth + 1, reverse);
            }
        } else if (instance->type == kInstanceButton) {
            qvFlashButtonState& b = *static_cast<qvFlashButtonState*>(instance);
            // The reverse pass is always the pointer pass; mode matters only when walking forward.
            if (reverse) {
                UpdateButton(*clip.player, b);
            } else if (mode == 0) {
                RunKeyActions(*clip.player, b);
            } else {
                DrawButtonDebugBox(*clip.player, b);
            }
        }
    }
}

// ---- focus ----

const char* FieldName(qvFlashPlayer& p, const qvFlashDisplayEntry* e) {
    const qvFlashSpan r = qvFlashRecordSpan(p, e->definition);
    if (!r.Has(kOffEditName, kEditNameRoom)) {
        return nullptr;
    }
    const char* name = reinterpret_cast<const char*>(r.data + kOffEditName);
    // The name is handed out only if a terminator lies within its 70 bytes, so callers can treat
    // it as a C string. It points into the record and is not a copy.
    return memchr(name, 0, kEditNameRoom) ? name : nullptr;
}

// The slot must hold an entry, which is dereferenced below. Its character id is kept as well, so
// that qvFlashRegisterField can return the focus after the entry has been removed.
void TakeKeyboard(qvFlashPlayer& p, int32_t slot) {
    keyboardActionsEnabled = 0;
    if (const auto take = qvFlashGetHost().keyboardTake) {
        take();
    }
    p.focusEntry = p.focusSlots[slot].entry;
    p.focusedId = static_cast<int32_t>(p.focusEntry->characterId);
}

// Callers clear p.focusEntry first, so the host callbacks run when the field has already lost the
// focus.
void ReleaseKeyboard() {
    keyboardActionsEnabled = 1;
    const qvFlashHost& host = qvFlashGetHost();
    if (host.keyboardRelease) {
        host.keyboardRelease();
    }
    if (host.focusLeft) {
        host.focusLeft();
    }
}

// The focus leaves its field and is forgotten (carriage return, a click outside, disabled input).
void DropFocus(qvFlashPlayer& p) {
    // Without a focused entry the host is not called again, and an id kept by
    // qvFlashUnregisterField stays remembered.
    if (!p.focusEntry) {
        return;
    }
    p.focusEntry = nullptr;
    p.focusedId = -1;
    p.replaceOnEntry = false;
    ReleaseKeyboard();
}

void MoveFocus(qvFlashPlayer& p, int32_t slot, bool byPlayer) {
    // qvFlashUpdateFocus comes here on each update while the mouse button is held. Without this
    // test a long click would release and take the keyboard over and over and set replaceOnEntry
    // again.
    if (slot >= 0 && p.focusSlots[slot].entry == p.focusEntry) {
        return;
    }
    // The old field is released before the new one takes the keyboard; the other way round
    // keyboardActionsEnabled would end up as 1 with a field in focus.
    DropFocus(p);
    if (slot >= 0) {
        TakeKeyboard(p, slot);
        // The player clicked or tabbed into the field: what it holds (a preset name) goes at the first
        // edit, as a field whose text is selected on entry. A focus the movie gives keeps the text.
        p.replaceOnEntry = byPlayer;
    }
}

int32_t SlotOf(const qvFlashPlayer& p, const qvFlashDisplayEntry* e) {
    // A null entry ends the loop at once. Compared like the others, it would match the first empty
    // slot.
    for (int32_t i = 0; e && i < kFlashFocusSlots; ++i) {
        if (p.focusSlots[i].entry == e) {
            return i;
        }
    }
    return -1;
}

bool FieldBounds(qvFlashPlayer& p, const qvFlashDisplayEntry* e, float (&bounds)[4]) {
    const qvFlashSpan r = qvFlashRecordSpan(p, e->definition);
    if (!r.Has(kOffEditRect, 16)) {
        return false;
    }
    float rect[4];
    for (int i = 0; i < 4; ++i) {
        rect[i] = qvFlashLoadFloat(r.data + kOffEditRect + 4 * i);
    }
    bool first = false;
    qvFlashGetTransformedBounds(e->world.m, rect, bounds, first);
    return true;
}

// Front to back: a deeper clip nesting, then a higher depth, then the later slot.
bool InFrontOf(const qvFlashPlayer& p, int32_t a, int32_t b) {
    // Both slots must be filled, since their clip and entry are read without a test.
    const auto& sa = p.focusSlots[a];
    const auto& sb = p.focusSlots[b];
    if (sa.clip->nesting != sb.clip->nesting) {
        return sa.clip->nesting > sb.clip->nesting;
    }
    return sa.entry->depth != sb.entry->depth ? sa.entry->depth > sb.entry->depth : a > b;
}

size_t Utf8Encode(uint32_t c, char* out) {
    // Returns the byte count and writes no terminator. Three bytes cover the 16-bit units typed
    // here: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

size_t CountUtf8(const char* s) {
    size_t n = 0;
    for (; *s; ++s) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so C3 A9 is one
        // character.
        n += (static_cast<uint8_t>(*s) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

void EnterCharacter(qvFlashPlayer& p, uint16_t unit) {
    qvFlashDisplayEntry* e = p.focusEntry;
    const char* name = FieldName(p, e);
    if (unit == kCharReturn) {
        DropFocus(p);
        return;
    }
    if (unit == kCharTab) {
        const int32_t at = SlotOf(p, e);
        // Tab follows slot order, not the layout on the stage: from slot 3, with 4 empty and 5
        // filled, it goes to 5. The last step returns to the starting slot, where MoveFocus does
        // nothing, so a lone field keeps its focus.
        for (int32_t step = 1; step <= kFlashFocusSlots; ++step) {
            const int32_t next = (at + step) % kFlashFocusSlots;
            if (p.focusSlots[next].entry) {
                MoveFocus(p, next, true);
                return;
            }
        }
        return;
    }
    if (!name || !name[0]) {
        return;
    }
    qvFlashVariable* variable = const_cast<qvFlashVariable*>(qvFlashFindVariableByPath(&p.root, name));
    char text[kEntryBufferSize] = {};
    if (variable) {
        char current[kFlashTextSize] = {};
        bool resolved = false;
        // Reference variables are read through their pointer, others through a text buffer of
        // kFlashTextSize. Both copies stop one byte short of the zeroed buffer, which keeps the
        // text terminated.
        if (variable->type == kVarWritableRef || variable->type == kVarTextRef) {
            strncpy(text, variable->ref ? variable->ref : "", sizeof text - 1);
        } else if (qvFlashGetTextByPath(&p.root, name, current, &resolved)) {
            strncpy(text, current, sizeof text - 1);
        }
    }
    // Only the working copy is emptied here. If the character is refused below, the function
    // returns before storing, and both the old text and the flag remain.
    if (p.replaceOnEntry) {
        text[0] = '\0';
    }
    size_t length = strlen(text);
    if (unit == kCharBackspace) {
        // With replaceOnEntry set the working copy is already empty, but the backspace still goes
        // on to store it, which clears the preset text in one stroke.
        if (!variable || (length == 0 && !p.replaceOnEntry)) {
            return;
        }
        if (length > 0) {
            // Steps back to the start of the last character, so one of several bytes is removed
            // whole.
            const char* last = qvFlashUtf8StepBack(text + length);
            text[last - text] = '\0';
        }
    } else {
        if (unit < 0x20 || (unit & 0xF800) == 0xD800) {
            return;  // other control characters and lone surrogate halves are not typed
        }
        const qvFlashSpan r = qvFlashRecordSpan(p, e->definition);
        const uint16_t maxLength = r.Has(kOffEditMaxLength, 2) ? qvFlashLoad16(r.data + kOffEditMaxLength) : 0;
        const uint16_t font = r.Has(kOffEditFont, 2) ? qvFlashLoad16(r.data + kOffEditFont) : 0;
        // The limit counts characters, not bytes. A maximum of 0, which a record too short to hold
        // the value also gives, refuses all typing.
        if (!qvFlashFontHasGlyph(p, font, unit) || CountUtf8(text) >= maxLength) {
            return;
        }
        char encoded[4];
        const size_t bytes = Utf8Encode(unit, encoded);
        // This limit is in bytes and leaves room for the terminator: a maximum of 10 characters
        // allows 4 * 10 = 40 bytes, so at most 39 of text.
        if (length + bytes >= static_cast<size_t>(maxLength) * kEntryBytesPerChar || length + bytes >= sizeof text) {
            return;
        }
        memcpy(text + length, encoded, bytes);
        text[length + bytes] = '\0';
    }
    p.replaceOnEntry = false;
    // A writable reference is updated in its owner's buffer. Other variables, a read-only
    // reference or a missing one among them, are stored by path from the root.
    if (variable && variable->type == kVarWritableRef && variable->ref) {
        char* owned = const_cast<char*>(variable->ref);
        strcpy(owned, text);  // the owner's buffer was sized for the field's text
    } else {
        qvFlashSetByPath(&p.root, name, qvFlashSetKind::Copy, 0.0f, text);
    }
}

}  // namespace

qvFlashMouseState& qvFlashGetMouseState() { return g_mouse; }
// Also forgets over and captured, which point at button instances this state does not own.
void qvFlashResetMouseState() { g_mouse = qvFlashMouseState(); }

// Mode 0 runs key actions; any other mode draws the debug boxes.
void qvFlashButtonWalk(qvFlashClip& root, int mode) { Walk(root, mode, 0, false); }
void qvFlashHitWalk(qvFlashClip& root) { Walk(root, 0, 0, true); }

bool qvFlashCheckButton(const uint8_t* record, uint32_t size) {
    if (size < kFlashButtonHeaderSize) {
        return false;
    }
    // Sums are made in 64 bits. In 32 bits an offset of 0xFFFFFFFF plus 4 would wrap to 3 and pass
    // the size test below.
    const uint64_t list = 4 + uint64_t{qvFlashLoad32(record + kOffButtonList)};
    uint64_t at = list;
    for (int guard = 0; guard < 65536; ++guard) {
        if (at + kConditionHeader > size) {
            return false;
        }
        const uint16_t next = qvFlashLoad16(record + at);
        const uint64_t end = next ? at + next : size;
        // A distance below 4 would end the actions before they start, as the entry's header alone
        // takes four bytes. The test also makes each step move forward.
        if (end > size || (next && next < kConditionHeader)) {
            return false;
        }
        if (!qvFlashCheckActions(record + at + kConditionHeader, record + end)) {
            return false;
        }
        if (next == 0) {
            return true;
        }
        at += next;
    }
    return false;
}

void qvFlashRegisterField(qvFlashPlayer& p, qvFlashDisplayEntry* e, qvFlashClip& clip) {
    const qvFlashSpan r = qvFlashRecordSpan(p, e->definition);
    // Fields marked not selectable and entries already registered are left out, so an entry has at
    // most one slot and focusCount stays right.
    if (!r.Has(kOffEditFlags, 1) || (r.data[kOffEditFlags] & kEditNotSelectable) || SlotOf(p, e) >= 0) {
        return;
    }
    for (int32_t i = 0; i < kFlashFocusSlots; ++i) {
        if (!p.focusSlots[i].entry) {
            // The slot keeps plain pointers, so qvFlashUnregisterField must be called before the
            // entry or clip goes away. When all slots are taken, the field is left unregistered
            // and cannot get the focus.
            p.focusSlots[i] = {&clip, e};
            ++p.focusCount;
            // A field whose character id was remembered gets the focus back when it reappears,
            // unless another one has it by now.
            if (!p.focusEntry && static_cast<int32_t>(e->characterId) == p.focusedId) {
                TakeKeyboard(p, i);
            }
            return;
        }
    }
}

void qvFlashUnregisterField(qvFlashPlayer& p, qvFlashDisplayEntry* e) {
    const int32_t slot = SlotOf(p, e);
    if (slot < 0) {
        return;
    }
    if (p.focusEntry == e) {
        p.focusEntry = nullptr;  // the remembered id stays: the field may come back
        ReleaseKeyboard();
    }
    p.focusSlots[slot] = {};
    --p.focusCount;
}

void qvFlashUpdateFocus(qvFlashPlayer& p, bool inputEnabled, float time) {
    // Disabled input returns before the caret's timer, which stands still until input is enabled
    // again.
    if (!inputEnabled) {
        DropFocus(p);
        return;
    }
    // A negative lastBlink means the blink has not started, and one later than time means the
    // clock went back. Both restart with the caret shown.
    if (p.lastBlink < 0.0f || p.lastBlink > time) {
        p.caretShown = true;
        p.lastBlink = time;
    } else if (time - p.lastBlink > p.blinkPeriod) {
        // At most one change per call, however long the gap: with a period of 0.5 and a last blink
        // at 2.0, a call at 3.7 flips the caret once and counts on from 3.7.
        p.caretShown = !p.caretShown;
        p.lastBlink = time;
    }
    if (p.focusCount == 0) {
        return;
    }
    if (g_mouse.buttons[0]) {
        float x = 0.0f, y = 0.0f;
        PointerInStage(p, x, y);
        int32_t chosen = -1;
        for (int32_t i = 0; i < kFlashFocusSlots; ++i) {
            float bounds[4];
            // Where fields overlap, the one in front wins, whatever its slot.
            if (p.focusSlots[i].entry && FieldBounds(p, p.focusSlots[i].entry, bounds) && Inside(bounds, x, y) &&
                (chosen < 0 || InFrontOf(p, i, chosen))) {
                chosen = i;
            }
        }
        // A press outside all the fields takes the focus away.
        if (chosen < 0) {
            DropFocus(p);
        } else {
            MoveFocus(p, chosen, true);
        }
    }
    // Characters are popped only while a field has the focus, so without one the host's queue is
    // left alone. A popped 0 means nothing was typed.
    if (p.focusEntry) {
        const auto pop = qvFlashGetHost().popCharacter;
        if (const uint16_t unit = pop ? pop() : 0) {
            EnterCharacter(p, unit);
        }
    }
}

void qvFlashStagePoint(qvFlashHandle handle, float x, float y, float* stageX, float* stageY) {
    qvFlashPlayer* p = PlayerOf(handle);
    float sx = 0.0f, sy = 0.0f;
    if (p && p->context.width != 0.0f && p->context.height != 0.0f) {
        // The answer is in whole stage pixels, not the twips of PointerInStage: halfway across the
        // viewport of a 12800 twip stage gives 0.5 * 640 = 320. A zero viewport gives 0, 0.
        sx = (x - p->context.x) / p->context.width * static_cast<float>(static_cast<int32_t>(p->info.stageWidth / 20.0f));
        sy = (y - p->context.y) / p->context.height * static_cast<float>(static_cast<int32_t>(p->info.stageHeight / 20.0f));
    }
    if (stageX) *stageX = sx;
    if (stageY) *stageY = sy;
}

bool qvFlashFocusFieldByName(qvFlashHandle handle, const char* name) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !name) {
        return false;
    }
    for (int32_t i = 0; i < kFlashFocusSlots; ++i) {
        qvFlashDisplayEntry* e = p->focusSlots[i].entry;
        if (e && qvFlashRecordKind(*p, e->definition) == kKindEditText) {
            const char* field = FieldName(*p, e);
            if (field && qvFlashEqualNoCase(field, name)) {
                // The first match in slot order wins, letter case ignored. Passing false keeps the
                // field's text at the first edit.
                MoveFocus(*p, i, false);
                return true;
            }
        }
    }
    return false;
}

void qvFlashClearFocus(qvFlashHandle handle) {
    if (qvFlashPlayer* p = PlayerOf(handle)) {
        DropFocus(*p);
    }
}

const char* qvFlashFocusedField(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    const char* name = p && p->focusEntry ? FieldName(*p, p->focusEntry) : nullptr;
    // Callers get an empty string, not null, when no field has the focus or its name cannot be
    // read.
    return name ? name : "";
}

bool qvFlashCaretVisible(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    // This is the blink phase alone; it also changes while no field has the focus.
    return p && p->caretShown;
}

int32_t qvFlashButtonStateOf(qvFlashHandle handle, const char* clipPath, int32_t n) {
    qvFlashPlayer* p = PlayerOf(handle);
    qvFlashClip* clip = p ? qvFlashFindTarget(&p->root, clipPath) : nullptr;
    for (qvFlashDisplayEntry* e = clip ? clip->list.first : nullptr; e; e = e->next) {
        // Only buttons directly in the clip's list count, because n is lowered after the type
        // test. With n = 1 the first button lowers it to 0 and the second one is returned.
        if (e->instance && e->instance->type == kInstanceButton && n-- == 0) {
            return static_cast<qvFlashButtonState*>(e->instance)->state;
        }
    }
    return -1;
}

uint16_t qvFlashGetFrameRate(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    return p ? p->info.frameRate : 0;
}
