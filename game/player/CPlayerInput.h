#pragma once
// The player's actions and key bindings. Between the device script and the input library's actions
// stand two tables: the action definitions (the default binding of every bindable action, registered
// by the script's "ADDACTION" lines) and the key map (CPlayerInput: which control of which device
// drives each action), which the controls screen edits, the player's save keeps as the "KMAP" chunk,
// and which is turned back into bindings of the library's actions.

#include <cstdint>

#include "input/Input.h"
#include "vehicle/PlayerControls.h"

class qvStore;
struct qvDevAction;
struct qvDevControl;

constexpr int32_t kActionDefinitionCapacity = 256;  // bindable actions one device script registers
constexpr int32_t kKeyMapCapacity = 256;            // entries of a key map, records a chunk keeps
constexpr int32_t kKeyMapPages = 6;                 // the lists of the controls screen
constexpr int32_t kActionGroupCount = 32;           // exclusion groups, "A" onward
constexpr int32_t kKeyMapNameSize = 32;             // action, control and device names: 31 characters
constexpr int32_t kKeyMapTextSize = 260;            // a binding's display text: 259 bytes of UTF-8
constexpr int32_t kCollectedActionCapacity = 1024;  // actions of one controls record CollectActions takes
constexpr uint32_t kKeyMapTag = 0x4B4D4150;         // "KMAP"
constexpr const char* kNotLocalized = "_NOT LOCALIZED_";

// Ids of the "Menus" texts: an action's name (in the order of the controls record's slot table), the
// 16 control names with a text of their own, and the device labels.
constexpr uint64_t kActionTextIdBase = 91000000;
constexpr uint64_t kControlTextIdBase = 91100000;
constexpr uint64_t kDeviceLabelTextIdBase = 91200000;
enum DeviceLabel : int32_t {
    kDeviceLabelKeyboard = 0,
    kDeviceLabelMouse = 1,
    kDeviceLabelJoystick = 2,
    kDeviceLabelWheel = 3,
    kDeviceLabelPad = 4,
};

struct CActionDefinition {
    char actionName[kKeyMapNameSize];
    char controlName[kKeyMapNameSize];
    char deviceName[kKeyMapNameSize];
    uint8_t deviceNumber;
    uint8_t invert;
    uint8_t fullAxis;
    uint8_t page;         // 1 to 6: the controls screen's list showing it; 0 none
    uint8_t actionGroup;  // 0 for "A"
    uint64_t textId;      // of the action's name, 0 when the name has no slot
};

// The definitions in registration order, and the exclusion masks of the action groups: bit c of the
// mask of group d says that actions of groups c and d may not share a control.
class CActionDefinitions {
public:
    // Appends a definition; false (logged) when kActionDefinitionCapacity are registered already.
    bool Add(const char* actionName, const char* controlName, const char* deviceName, int32_t deviceNumber,
             bool invert, bool fullAxis, int32_t page, int32_t actionGroup);
    void Clear();
    bool Exists(const char* name) const;
    // The first definition of that name; when none matches, the first of the table; null when empty.
    const CActionDefinition* Find(const char* name) const;
    // The "Menus" text of the definition's name, "_NOT LOCALIZED_" when it has none.
    static const char* DisplayName(const CActionDefinition* definition);
    // Makes two groups exclusive of each other; groups outside 0..31 are ignored.
    void SetExclusive(int32_t group, int32_t other);
    bool Excludes(int32_t group, int32_t other) const;

    CActionDefinition definitions[kActionDefinitionCapacity] = {};
    int32_t count = 0;
    uint32_t exclusionMasks[kActionGroupCount] = {};
};

CActionDefinitions& GetActionDefinitions();

// Where "Menus" texts come from (the game database, once loaded); without a lookup there are none.
using MenuTextLookup = const char* (*)(uint64_t textId);
void SetMenuTextLookup(MenuTextLookup lookup);
// The text of an id, "_NOT LOCALIZED_" when it has none.
const char* MenuTextOrNotLocalized(uint64_t textId);

// The id of an action name's text; the map cursor actions share the menu directions' texts; 0 when
// the name has no slot.
uint64_t ActionTextId(const char* actionName);
bool IsMenuNavigationAction(const qvDevAction* action);
// The record's actions in order, up to the first missing or unnamed one; answers the count.
int32_t CollectActions(const PlayerControls& controls, qvDevAction** out, int32_t capacity);

struct CPlayerInputEntry {
    char actionName[kKeyMapNameSize];
    char controlName[kKeyMapNameSize];
    char displayText[kKeyMapTextSize];
    InputGuid deviceGuid;
    uint8_t deviceKind;     // 0 keyboard, 1 mouse, 2 game controller
    uint8_t deviceSubKind;  // 0 joystick, 1 pad, 2 wheel
    uint8_t deviceNumber;   // rank among the present devices of the same kind and sub-kind
    uint8_t invert;
    uint8_t fullAxis;

    // An empty control name and a zero identity: the action is unbound.
    bool IsBound() const { return controlName[0] != '\0' || !InputGuidIsZero(deviceGuid); }
};

// The key map of one player, over the input library g_qvDev and the definitions.
class CPlayerInput {
public:
    void Clear();
    // The first entry of that name (case ignored); null for an empty name.
    CPlayerInputEntry* FindEntry(const char* actionName);
    void ResetToDefaults();
    void BuildFromActions(const PlayerControls& controls);
    void AddEntryFromDefinition(const CActionDefinition& definition);
    void AddEntryFromAction(const qvDevAction* action);
    void SetEntryControl(CPlayerInputEntry& entry, const qvDevControl* control, bool invert, bool fullAxis);
    void SetEntryControlAt(int32_t index, const qvDevControl* control, bool invert, bool fullAxis);
    // The control named by the entry on the device of the entry's identity; null when not present.
    static qvDevControl* ResolveControl(const CPlayerInputEntry& entry);
    static bool EntryMatchesControl(const qvDevControl* control, const CPlayerInputEntry& entry);
    // The display name of another entry's action that may not share the control with entry index;
    // null when none.
    const char* FindConflict(int32_t index, const qvDevControl* control) const;
    // The action's bindings become the controls of its entries, in the key map's order: an action the
    // script binds on two devices (a menu action's key and pad button) keeps both. An entry that does
    // not resolve adds nothing.
    void RefreshAction(qvDevAction* action);
    void RefreshAll(const PlayerControls& controls);
    void RecountPages();
    // Entries of a page (index 0 to 5); see the source for the answers outside a page.
    int32_t EntryIndexOfPage(int32_t n, int32_t page) const;
    CPlayerInputEntry* EntryOfPage(int32_t n, int32_t page);
    int32_t PageCount(int32_t page) const;
    bool IsEmpty() const { return count == 0; }
    const char* ActionDisplayName(int32_t index) const;
    void DeviceLabel(int32_t index, char* buffer, int32_t size) const;
    const char* DisplayText(int32_t index) const;
    bool IsQuitEntry(int32_t n, int32_t page);

    // The "KMAP" chunk, big-endian (tag, count, then per entry its three texts, device kind, sub-kind
    // and number, identity, invert and full axis).
    void Save(qvStore& store) const;
    // A chunk with another tag is left unread past its tag and changes nothing; a chunk cut short is
    // refused (logged) and changes nothing. Saved actions the script no longer defines are dropped;
    // defined actions the chunk lacks get their default binding.
    bool Load(qvStore& store);

    CPlayerInputEntry entries[kKeyMapCapacity] = {};
    int32_t count = 0;
    int32_t pageCounts[kKeyMapPages] = {};

private:
    static void RefreshDisplayText(CPlayerInputEntry& entry);
    bool ReadEntry(qvStore& store, CPlayerInputEntry& entry) const;
};
