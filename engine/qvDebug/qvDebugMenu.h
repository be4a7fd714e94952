#pragma once
// The variables menu: typed items (boolean, float, integer, callback) that subsystems register against
// their own variables, thirteen commands on the selected item, and a drawer that prints the list with
// the selected line highlighted. Items are values: a subsystem fills one on its stack and AddTo copies
// it into the menu's buffer, so its label and the variable it points to must outlive the menu's contents.
//
// Registering: qvDebugMenu::Reset through the handle, count = 0 (opens registration), AddTo for each
// item, then qvDebugMenu::SelectFirst. A hidden callback item that rebuilds the menu this way keeps
// the entries current: its function runs at every draw.

#include <algorithm>
#include <cstddef>
#include <cstdint>

class qvDebug;
class qvDebugMenu;
class qvDebugMenuItem;

// The handle given to pages, commands and callback items: the address of a word holding the menu.
using qvDebugHandle = qvDebugMenu* const*;

// The menu a handle holds, or null.
inline qvDebugMenu* qvDebugMenuOf(qvDebugHandle handle) { return handle ? *handle : nullptr; }
using qvDebugPageFn = void (*)(qvDebugHandle handle);
using qvDebugMenuCallback = int (*)(qvDebugHandle handle);

constexpr int32_t kDebugMenuItemUnit = 32;      // item buffer bytes a menu counts per item
// Bytes each kind of item takes from the item buffer. The buffer's size bounds the menu in these
// counted bytes, whatever the size of the objects that carry the items here.
constexpr int32_t kDebugBoolItemBytes = 20;
constexpr int32_t kDebugFloatItemBytes = 32;
constexpr int32_t kDebugIntItemBytes = 32;
constexpr int32_t kDebugCallbackItemBytes = 16;
constexpr int32_t kDebugMenuPageSteps = 10;     // "PREV 10", "NEXT 10"
constexpr int32_t kDebugMenuLineBuffer = 2048;  // one item's text while drawing
constexpr float kDebugFloatStepFactor = 2.0f;

// Item flags.
constexpr uint32_t kDebugItemMultiplicative = 0x1;  // steps multiply and divide instead of add
constexpr uint32_t kDebugItemHidden = 0x2;          // neither printed nor selectable
constexpr uint32_t kDebugItemAction = 0x4;          // a callback item run by the value keys, not at each draw

struct qvDebugPageCommand {
    const char* label;
    uint32_t reserved;
    const char* key;  // a key-name-table name
    qvDebugPageFn handler;
};

// A debug page; its command list ends with an all-zero command.
struct qvDebugPage {
    void* host;
    qvDebugPageFn enter;
    qvDebugPageFn draw;
    const qvDebugPageCommand* commands;
};

extern const qvDebugPage g_qvDebugVariablesPage;
extern const qvDebugPage g_qvDebugLibrariesPage;

class qvDebugMenu {
public:
    explicit qvDebugMenu(qvDebug* owner = nullptr) : library(owner) {}

    int32_t x = -1;  // -1: the text origin
    int32_t y = -1;
    int32_t selected = -1;  // -1: none, the menu is not drawn
    int32_t subLine = 0;
    int32_t count = -1;  // -1: closed, no registration open
    qvDebugMenuItem** items = nullptr;
    int32_t used = 0;           // counted bytes of the item buffer taken
    uint8_t* buffer = nullptr;  // the items' copies, one slot of kDebugMenuItemSlot bytes each
    int32_t maxItems = 0;
    int32_t bufferSize = 0;     // the item buffer's size in counted bytes
    qvDebug* library;  // whose text output draws the menu

    // The appends behind the kinds' AddTo: false when there is no buffer, registration is closed, or
    // the buffer is full by bytes or by items.
    static bool AddBoolItem(qvDebugMenu& menu, const class qvDebugMenuBoolItem& item);
    static bool AddFloatItem(qvDebugMenu& menu, const class qvDebugMenuFloatItem& item);
    static bool AddIntItem(qvDebugMenu& menu, const class qvDebugMenuIntItem& item);
    static bool AddCallbackItem(qvDebugMenu& menu, const class qvDebugMenuCallbackItem& item);

    static void Reset(qvDebugHandle handle);
    static void SelectFirst(qvDebugMenu& menu);
    static void Draw(qvDebugHandle handle);

    // The variables page's commands, on the selected item.
    static void DecreaseValue(qvDebugHandle handle);
    static void IncreaseValue(qvDebugHandle handle);
    static void PrevVariable(qvDebugHandle handle);
    static void NextVariable(qvDebugHandle handle);
    static void SetToMin(qvDebugHandle handle);
    static void SetToMax(qvDebugHandle handle);
    static void DecreaseStep(qvDebugHandle handle);
    static void IncreaseStep(qvDebugHandle handle);
    static void ResetValue(qvDebugHandle handle);
    static void Prev10(qvDebugHandle handle);
    static void Next10(qvDebugHandle handle);
    static void First(qvDebugHandle handle);
    static void Last(qvDebugHandle handle);

    qvDebugMenuItem* Selected() const;

private:
    void MoveUp();
    void MoveDown();
    bool Selectable(int32_t index) const;
};

class qvDebugMenuItem {
public:
    qvDebugMenuItem(const char* itemLabel, void* valuePointer, uint32_t itemFlags)
        : label(itemLabel), flags(itemFlags), value(valuePointer) {}
    virtual ~qvDebugMenuItem() = default;

    virtual bool AddTo(qvDebugMenu& menu) const = 0;
    virtual void Decrease(int32_t subLine, qvDebugHandle handle) {}
    virtual void Increase(int32_t subLine, qvDebugHandle handle) {}
    virtual void SetToMin(int32_t subLine, qvDebugHandle handle) {}
    virtual void SetToMax(int32_t subLine, qvDebugHandle handle) {}
    virtual void Reset(int32_t subLine, qvDebugHandle handle) {}
    virtual void IncreaseStep() {}
    virtual void DecreaseStep() {}
    // Bounded printf into the buffer; its result. Nothing written and 0 without a value pointer.
    virtual int Format(char* buffer, int32_t size, int32_t subLine, qvDebugHandle handle) = 0;
    virtual void SetValuePointer(void* pointer) { value = pointer; }
    virtual int32_t LineCount() const { return 0; }

    bool Hidden() const { return (flags & kDebugItemHidden) != 0; }

    const char* label;
    uint32_t flags;
    void* value;  // null makes every value operation do nothing
};

class qvDebugMenuBoolItem : public qvDebugMenuItem {
public:
    qvDebugMenuBoolItem(const char* label, bool* variable, uint32_t flags = 0)
        : qvDebugMenuItem(label, variable, flags), resetValue(variable ? *variable : false) {}

    bool AddTo(qvDebugMenu& menu) const override { return qvDebugMenu::AddBoolItem(menu, *this); }
    void Decrease(int32_t subLine, qvDebugHandle handle) override { SetToMin(subLine, handle); }
    void Increase(int32_t subLine, qvDebugHandle handle) override { SetToMax(subLine, handle); }
    void SetToMin(int32_t subLine, qvDebugHandle handle) override;
    void SetToMax(int32_t subLine, qvDebugHandle handle) override;
    void Reset(int32_t subLine, qvDebugHandle handle) override;
    int Format(char* buffer, int32_t size, int32_t subLine, qvDebugHandle handle) override;

    bool resetValue;
};

// Float and integer items: a value clamped to [min, max] unless min = max, moved by a step.
template <typename T>
class qvDebugMenuNumberItem : public qvDebugMenuItem {
public:
    qvDebugMenuNumberItem(const char* label, T* variable, T minimum, T maximum, T stepSize, uint32_t flags = 0)
        : qvDebugMenuItem(label, variable, flags),
          min(minimum),
          max(maximum),
          step(stepSize),
          resetValue(variable ? *variable : T{}) {}

    void Decrease(int32_t subLine, qvDebugHandle handle) override;
    void Increase(int32_t subLine, qvDebugHandle handle) override;
    void SetToMin(int32_t subLine, qvDebugHandle handle) override;
    void SetToMax(int32_t subLine, qvDebugHandle handle) override;
    void Reset(int32_t subLine, qvDebugHandle handle) override;
    void IncreaseStep() override;
    void DecreaseStep() override;
    int Format(char* buffer, int32_t size, int32_t subLine, qvDebugHandle handle) override;

    T min;
    T max;
    T step;
    T resetValue;

protected:
    T* Variable() const { return static_cast<T*>(value); }
    void Move(bool up);
};

class qvDebugMenuFloatItem : public qvDebugMenuNumberItem<float> {
public:
    using qvDebugMenuNumberItem<float>::qvDebugMenuNumberItem;
    bool AddTo(qvDebugMenu& menu) const override { return qvDebugMenu::AddFloatItem(menu, *this); }
};

class qvDebugMenuIntItem : public qvDebugMenuNumberItem<int32_t> {
public:
    using qvDebugMenuNumberItem<int32_t>::qvDebugMenuNumberItem;
    bool AddTo(qvDebugMenu& menu) const override { return qvDebugMenu::AddIntItem(menu, *this); }
};

// Idle kind: runs its function with the handle when formatted (at every draw) and prints nothing
// itself. Action kind (kDebugItemAction): prints its label and runs its function when the value is
// increased or decreased.
class qvDebugMenuCallbackItem : public qvDebugMenuItem {
public:
    qvDebugMenuCallbackItem(const char* label, qvDebugMenuCallback function, uint32_t flags = 0)
        : qvDebugMenuItem(label, reinterpret_cast<void*>(function), flags) {}

    bool AddTo(qvDebugMenu& menu) const override { return qvDebugMenu::AddCallbackItem(menu, *this); }
    void Decrease(int32_t subLine, qvDebugHandle handle) override { RunAction(handle); }
    void Increase(int32_t subLine, qvDebugHandle handle) override { RunAction(handle); }
    int Format(char* buffer, int32_t size, int32_t subLine, qvDebugHandle handle) override;
    bool IsAction() const { return (flags & kDebugItemAction) != 0; }

private:
    void RunAction(qvDebugHandle handle);
};

// Room for a copy of any kind of item: the menu keeps one such slot per item it can hold.
constexpr size_t kDebugMenuItemSlot =
    std::max({sizeof(qvDebugMenuBoolItem), sizeof(qvDebugMenuFloatItem), sizeof(qvDebugMenuIntItem),
              sizeof(qvDebugMenuCallbackItem)});
static_assert(kDebugMenuItemSlot % alignof(qvDebugMenuFloatItem) == 0, "slots follow each other in the buffer");

// The libraries page's drawer: a title and the number of registered library pages.
void qvDebugDrawLibraries(qvDebugHandle handle);
