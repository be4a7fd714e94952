/*
 * Implements the variables menu: items are copied into a fixed buffer, one of them is selected,
 * and key commands edit it or move the selection. Commands receive a handle, resolve it to the
 * menu and act through the selected item's virtual methods, while Draw asks every item in turn to
 * format its line. The menu's count doubles as its state: -1 means registration is closed, and
 * Reset puts it there. Two pages at the end expose this, one for the variables with its key table
 * and one that reports the registered libraries.
 */
#include "qvDebug/qvDebugMenu.h"

#include <new>

#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"

namespace {

// Copies the item into the next slot of the menu's buffer (the copy keeps its kind) and lists it; the
// item takes `bytes` of the item buffer.
template <typename Item>
bool Append(qvDebugMenu& menu, const Item& item, int32_t bytes) {
    // Storage goes by whole slots while `bytes` only counts against the buffer's budget, so an
    // item can be refused for either limit.
    static_assert(sizeof(Item) <= kDebugMenuItemSlot, "every kind fits a slot");
    if (!menu.buffer) {
        return false;
    }
    qvDebug& library = menu.library ? *menu.library : qvDebugGetLibrary();
    if (menu.count < 0) {
        QV_LOG_ERR(library, "debug menu item \"%s\" added while registration is closed", item.label);
        // Breaks only under a debugger, where the stack shows who added the item too late;
        // otherwise the item is just logged and refused.
        if (qvSysIsDebuggerAttached()) {
            qvSysBreak();
        }
        return false;
    }
    // Compares with what is left instead of adding to `used`, so a large request cannot overflow
    // the sum.
    QV_GUARD_RET(library, bytes <= menu.bufferSize - menu.used, false,
                 "debug menu item \"%s\": item buffer size=%d full", item.label, menu.bufferSize);
    QV_GUARD_RET(library, menu.count < menu.maxItems, false, "debug menu item \"%s\": max items=%d reached",
                 item.label, menu.maxItems);
    uint8_t* slot = menu.buffer + static_cast<size_t>(menu.count) * kDebugMenuItemSlot;
    // Constructing the concrete type in place keeps its virtual methods. Nothing destroys the
    // copies: after a Reset, new items are built over the old slots.
    menu.items[menu.count++] = new (slot) Item(item);
    menu.used += bytes;
    return true;
}

template <typename Command>
void OnSelected(qvDebugHandle handle, Command command) {
    // With no menu or no valid selection the command does nothing, so the callers below need no
    // checks of their own.
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    qvDebugMenuItem* item = menu ? menu->Selected() : nullptr;
    if (item) {
        command(*menu, *item);
    }
}

// Integer steps run in 64 bits and saturate: a wrapped value would jump across the range.
int32_t Saturate(int64_t v) {
    // 2147483647 + 1 is held at 2147483647 instead of turning negative.
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
float Add(float a, float b) { return a + b; }
int32_t Add(int32_t a, int32_t b) { return Saturate(static_cast<int64_t>(a) + b); }
float Subtract(float a, float b) { return a - b; }
int32_t Subtract(int32_t a, int32_t b) { return Saturate(static_cast<int64_t>(a) - b); }
float Multiply(float a, float b) { return a * b; }
int32_t Multiply(int32_t a, int32_t b) { return Saturate(static_cast<int64_t>(a) * b); }
float Divide(float a, float b) { return a / b; }
// A zero step cannot divide: the value stays.
int32_t Divide(int32_t a, int32_t b) { return b == 0 ? a : Saturate(static_cast<int64_t>(a) / b); }
float Doubled(float step) { return step * kDebugFloatStepFactor; }
// Shifts as unsigned so that a negative or very large step has defined bits.
int32_t Doubled(int32_t step) { return static_cast<int32_t>(static_cast<uint32_t>(step) << 1); }
float Halved(float step) { return step / kDebugFloatStepFactor; }
int32_t Halved(int32_t step) { return step >> 1; }
// Overloads choose the format by value type, and Printable must return what that format expects: a
// double for %f, an int32_t for %d. Change them as a pair.
const char* FormatOf(float) { return "%s : %f"; }
const char* FormatOf(int32_t) { return "%s : %d"; }
double Printable(float v) { return v; }
int32_t Printable(int32_t v) { return v; }

}  // namespace

// Appends.
bool qvDebugMenu::AddBoolItem(qvDebugMenu& menu, const qvDebugMenuBoolItem& item) {
    return Append(menu, item, kDebugBoolItemBytes);
}
bool qvDebugMenu::AddFloatItem(qvDebugMenu& menu, const qvDebugMenuFloatItem& item) {
    return Append(menu, item, kDebugFloatItemBytes);
}
bool qvDebugMenu::AddIntItem(qvDebugMenu& menu, const qvDebugMenuIntItem& item) {
    return Append(menu, item, kDebugIntItemBytes);
}
bool qvDebugMenu::AddCallbackItem(qvDebugMenu& menu, const qvDebugMenuCallbackItem& item) {
    return Append(menu, item, kDebugCallbackItemBytes);
}

// Boolean items.
void qvDebugMenuBoolItem::SetToMin(int32_t, qvDebugHandle) {
    if (value) {
        *static_cast<bool*>(value) = false;
    }
}
void qvDebugMenuBoolItem::SetToMax(int32_t, qvDebugHandle) {
    if (value) {
        *static_cast<bool*>(value) = true;
    }
}
void qvDebugMenuBoolItem::Reset(int32_t, qvDebugHandle) {
    if (value) {
        *static_cast<bool*>(value) = resetValue;
    }
}
int qvDebugMenuBoolItem::Format(char* buffer, int32_t size, int32_t, qvDebugHandle) {
    if (!value || !buffer || size <= 0) {
        return 0;
    }
    // Answers snprintf's result, the length the full text would have had, which can exceed `size`
    // when the line was cut.
    return snprintf(buffer, static_cast<size_t>(size), *static_cast<bool*>(value) ? "%s : TRUE" : "%s : FALSE",
                    label);
}

// Number items. The multiplicative flag scales by the step: toward zero going down and away from it
// going up, whichever the sign.
template <typename T>
void qvDebugMenuNumberItem<T>::Move(bool up) {
    T* v = Variable();
    if (!v) {
        return;
    }
    if (flags & kDebugItemMultiplicative) {
        // Up raises the value on either side of zero, given a step above 1: with step 2, up takes
        // 8 to 16 and -8 to -4, while down takes 8 to 4 and -8 to -16. Zero stays zero.
        const bool scaleUp = up == (*v >= 0);
        *v = scaleUp ? Multiply(*v, step) : Divide(*v, step);
    } else {
        *v = up ? Add(*v, step) : Subtract(*v, step);
    }
    // Equal limits mean no limits. Only the limit in the direction of travel is tested, so a value
    // of 200 over a maximum of 100 steps down by 10 to 190 instead of snapping to 100.
    if (min != max && (up ? *v > max : *v < min)) {
        *v = up ? max : min;
    }
}

template <typename T>
void qvDebugMenuNumberItem<T>::Decrease(int32_t, qvDebugHandle) {
    Move(false);
}

template <typename T>
void qvDebugMenuNumberItem<T>::Increase(int32_t, qvDebugHandle) {
    Move(true);
}

template <typename T>
void qvDebugMenuNumberItem<T>::SetToMin(int32_t, qvDebugHandle) {
    // Equal limits mean the item has no range, so there is no minimum to jump to.
    if (Variable() && min != max) {
        *Variable() = min;
    }
}

template <typename T>
void qvDebugMenuNumberItem<T>::SetToMax(int32_t, qvDebugHandle) {
    if (Variable() && min != max) {
        *Variable() = max;
    }
}

template <typename T>
void qvDebugMenuNumberItem<T>::Reset(int32_t, qvDebugHandle) {
    if (Variable()) {
        *Variable() = resetValue;
    }
}

template <typename T>
void qvDebugMenuNumberItem<T>::IncreaseStep() {
    // The step belongs to the copy in the menu's buffer, so a changed step lasts only until the
    // items are registered again.
    step = Doubled(step);
}

template <typename T>
void qvDebugMenuNumberItem<T>::DecreaseStep() {
    step = Halved(step);
}

template <typename T>
int qvDebugMenuNumberItem<T>::Format(char* buffer, int32_t size, int32_t, qvDebugHandle) {
    if (!Variable() || !buffer || size <= 0) {
        return 0;
    }
    // T{} serves only to pick the overload; its value is not used.
    return snprintf(buffer, static_cast<size_t>(size), FormatOf(T{}), label, Printable(*Variable()));
}

// The member definitions live here, so only these two types can be linked from elsewhere. A
// further number type needs its own line here and its own set of the arithmetic and format helpers
// above.
template class qvDebugMenuNumberItem<float>;
template class qvDebugMenuNumberItem<int32_t>;

int qvDebugMenuCallbackItem::Format(char* buffer, int32_t size, int32_t, qvDebugHandle handle) {
    // An action shows its label and waits for RunAction. Any other callback item is run right
    // here, each time it is drawn, and leaves the buffer untouched.
    if (IsAction()) {
        return buffer && size > 0 ? snprintf(buffer, static_cast<size_t>(size), "%s", label) : 0;
    }
    if (value) {
        reinterpret_cast<qvDebugMenuCallback>(value)(handle);
    }
    return 0;
}

void qvDebugMenuCallbackItem::RunAction(qvDebugHandle handle) {
    // Items that are not actions are left out because Format already runs them.
    if (IsAction() && value) {
        reinterpret_cast<qvDebugMenuCallback>(value)(handle);
    }
}

// Selection.
qvDebugMenuItem* qvDebugMenu::Selected() const {
    // A closed menu has count -1, so this range test also answers null then.
    return items && selected >= 0 && selected < count ? items[selected] : nullptr;
}

// Does not check the index; callers pass one in 0..count - 1.
bool qvDebugMenu::Selectable(int32_t index) const { return !items[index]->Hidden(); }

void qvDebugMenu::MoveUp() {
    if (!Selected()) {
        return;
    }
    // Steps through the lines of the current item first and leaves it only from its first line.
    if (subLine > 0) {
        --subLine;
        return;
    }
    // From item 0 the search starts at item 0 itself, so the selection stays there and does not
    // wrap. Hidden items are passed over, and if nothing above is selectable the selection does
    // not change.
    for (int32_t i = selected > 0 ? selected - 1 : selected; i >= 0; --i) {
        if (Selectable(i)) {
            selected = i;
            return;
        }
    }
}

void qvDebugMenu::MoveDown() {
    qvDebugMenuItem* item = Selected();
    if (!item) {
        return;
    }
    // An item of three lines takes two moves, subLine 0 to 1 to 2, before the next move leaves it.
    if (subLine + 1 < item->LineCount()) {
        ++subLine;
        return;
    }
    // On the last item the search looks at that item alone, so the selection stops at the end
    // without wrapping.
    for (int32_t i = selected < count - 1 ? selected + 1 : selected; i < count; ++i) {
        if (Selectable(i)) {
            selected = i;
            return;
        }
    }
}

void qvDebugMenu::SelectFirst(qvDebugMenu& menu) {
    for (int32_t i = 0; menu.items && i < menu.count; ++i) {
        if (menu.Selectable(i)) {
            menu.selected = i;
            return;
        }
    }
}

void qvDebugMenu::Reset(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    // -1 in x and y makes Draw use the library's text origin.
    menu->x = -1;
    menu->y = -1;
    menu->selected = -1;
    menu->subLine = 0;
    menu->used = 0;
    // Closes registration: Append refuses items until the count is back at zero or more. The
    // buffer and the item array stay attached for the next round.
    menu->count = -1;
}

// Commands.
void qvDebugMenu::DecreaseValue(qvDebugHandle handle) {
    // The handle is passed on because an item's own function may need it, as callback items do.
    OnSelected(handle, [handle](qvDebugMenu& m, qvDebugMenuItem& item) { item.Decrease(m.subLine, handle); });
}
void qvDebugMenu::IncreaseValue(qvDebugHandle handle) {
    OnSelected(handle, [handle](qvDebugMenu& m, qvDebugMenuItem& item) { item.Increase(m.subLine, handle); });
}
void qvDebugMenu::SetToMin(qvDebugHandle handle) {
    OnSelected(handle, [handle](qvDebugMenu& m, qvDebugMenuItem& item) { item.SetToMin(m.subLine, handle); });
}
void qvDebugMenu::SetToMax(qvDebugHandle handle) {
    OnSelected(handle, [handle](qvDebugMenu& m, qvDebugMenuItem& item) { item.SetToMax(m.subLine, handle); });
}
void qvDebugMenu::ResetValue(qvDebugHandle handle) {
    OnSelected(handle, [handle](qvDebugMenu& m, qvDebugMenuItem& item) { item.Reset(m.subLine, handle); });
}
void qvDebugMenu::DecreaseStep(qvDebugHandle handle) {
    OnSelected(handle, [](qvDebugMenu&, qvDebugMenuItem& item) { item.DecreaseStep(); });
}
void qvDebugMenu::IncreaseStep(qvDebugHandle handle) {
    OnSelected(handle, [](qvDebugMenu&, qvDebugMenuItem& item) { item.IncreaseStep(); });
}
void qvDebugMenu::PrevVariable(qvDebugHandle handle) {
    OnSelected(handle, [](qvDebugMenu& m, qvDebugMenuItem&) { m.MoveUp(); });
}
void qvDebugMenu::NextVariable(qvDebugHandle handle) {
    OnSelected(handle, [](qvDebugMenu& m, qvDebugMenuItem&) { m.MoveDown(); });
}
void qvDebugMenu::Prev10(qvDebugHandle handle) {
    // Each step is an ordinary MoveUp, so the lines of a long item count as steps too, and at the
    // top the remaining steps have no effect.
    OnSelected(handle, [](qvDebugMenu& m, qvDebugMenuItem&) {
        for (int32_t i = 0; i < kDebugMenuPageSteps; ++i) {
            m.MoveUp();
        }
    });
}
void qvDebugMenu::Next10(qvDebugHandle handle) {
    OnSelected(handle, [](qvDebugMenu& m, qvDebugMenuItem&) {
        for (int32_t i = 0; i < kDebugMenuPageSteps; ++i) {
            m.MoveDown();
        }
    });
}
void qvDebugMenu::First(qvDebugHandle handle) {
    // Does not go through OnSelected, so it can set a selection where there is none yet.
    if (qvDebugMenu* menu = qvDebugMenuOf(handle)) {
        SelectFirst(*menu);
    }
}
// Never selects item 0.
void qvDebugMenu::Last(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    // Without a menu or an item array the index starts at 0 and the loop is skipped, so the null
    // menu is not read.
    for (int32_t i = menu && menu->items ? menu->count - 1 : 0; i >= 1; --i) {
        if (menu->Selectable(i)) {
            menu->selected = i;
            return;
        }
    }
}

// Drawing. An item's function may rebuild the menu while it is drawn, so the count and the item are
// read again at every step.
void qvDebugMenu::Draw(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu || menu->selected == -1 || !menu->library) {
        return;
    }
    qvDebug& library = *menu->library;
    library.cursorX = menu->x == -1 ? library.textOriginX : menu->x;
    library.cursorY = menu->y == -1 ? library.textOriginY : menu->y;
    // A selection is set but registration is closed, so there are no items to list.
    if (menu->count == -1) {
        qvDebugPrintLine(library, "REGISTER VARIABLES FAILED !\n");
        return;
    }
    // The highlight changes the colour for each line; the caller's colour is put back at the end.
    const int32_t colourIndex = library.colourIndex;
    char line[kDebugMenuLineBuffer];
    for (int32_t i = 0; menu->items && i < menu->count; ++i) {
        qvDebugMenuItem* item = menu->items[i];
        const bool isSelected = i == menu->selected;
        qvDebugSetColourIndex(library, isSelected ? QV_DEBUG_PURPLE : QV_DEBUG_WHITE);
        line[0] = '\0';
        // Read before Format, because Format can run a function that rebuilds the menu and leaves
        // `item` stale. Hidden items are still formatted, so their functions run although no line
        // is printed.
        const bool hidden = item->Hidden();
        // A subLine of -1 tells the item that it is not the selected one.
        item->Format(line, kDebugMenuLineBuffer - 1, isSelected ? menu->subLine : -1, handle);
        if (!hidden) {
            // Printing through "%s" keeps percent signs in a label from being read as format
            // codes.
            qvDebugPrintLine(library, "%s", line);
        }
    }
    qvDebugSetColourIndex(library, colourIndex);
}

void qvDebugDrawLibraries(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu || !menu->library) {
        return;
    }
    qvDebug& library = *menu->library;
    qvDebugResetCursor(library);
    qvDebugPrintLine(library, "DEBUG MENU LIBRARIES\n");
    qvDebugPrintLine(library, "NUMBER OF LIB REGISTERED : %d", library.registries.pageCount);
}

namespace {

// The row of nulls marks the end, since a page holds just a pointer to its commands and no count;
// new commands go above it.
constexpr qvDebugPageCommand kVariablesCommands[] = {
    {"DECREASE VALUE", 0, "LEFT", &qvDebugMenu::DecreaseValue},
    {"INCREASE VALUE", 0, "RIGHT", &qvDebugMenu::IncreaseValue},
    {"PREV VARIABLE", 0, "UP", &qvDebugMenu::PrevVariable},
    {"NEXT VARIABLE", 0, "DOWN", &qvDebugMenu::NextVariable},
    {"SET TO MIN", 0, "INS", &qvDebugMenu::SetToMin},
    {"SET TO MAX", 0, "SUP", &qvDebugMenu::SetToMax},
    {"DECREASE STEP", 0, "PAD_MINUS", &qvDebugMenu::DecreaseStep},
    {"INCREASE STEP", 0, "PAD_PLUS", &qvDebugMenu::IncreaseStep},
    {"RESET VALUE", 0, "ENTER", &qvDebugMenu::ResetValue},
    {"PREV 10", 0, "PAGE_UP", &qvDebugMenu::Prev10},
    {"NEXT 10", 0, "PAGE_DOWN", &qvDebugMenu::Next10},
    {"FIRST", 0, "HOME", &qvDebugMenu::First},
    {"LAST", 0, "END", &qvDebugMenu::Last},
    {nullptr, 0, nullptr, nullptr},
};
// A page without commands still points at a closed table instead of at null.
constexpr qvDebugPageCommand kNoCommands[] = {{nullptr, 0, nullptr, nullptr}};

}  // namespace

// The variables page pairs Reset with Draw, while the libraries page below has null in Reset's
// place because it only prints and keeps no state.
const qvDebugPage g_qvDebugVariablesPage = {nullptr, &qvDebugMenu::Reset, &qvDebugMenu::Draw, kVariablesCommands};
const qvDebugPage g_qvDebugLibrariesPage = {nullptr, nullptr, &qvDebugDrawLibraries, kNoCommands};
