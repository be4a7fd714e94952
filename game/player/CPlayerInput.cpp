/*
 * Keeps the table of default action definitions and one player's key map, and turns key map
 * entries into bindings on the device layer's actions. A map is filled either from the definitions
 * or from the bindings the actions hold now; each entry stores names, numbers and a device GUID
 * rather than pointers, so a control is looked up again whenever it is needed. Edits to entries
 * change only the map until RefreshAction or RefreshAll rebuilds the bindings. Conflicts, page
 * counts and display names come from matching an entry's action name to its definition, so the
 * definitions must be registered before a map is filled or queried.
 */
#include "player/CPlayerInput.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysLog.h"

namespace {

// One table shared by every CPlayerInput; the maps read their defaults, pages and action groups
// from it.
CActionDefinitions g_definitions;
// Until a lookup is set, every menu text resolves to kNotLocalized.
MenuTextLookup g_menuTextLookup = nullptr;

// Control names whose display text is a "Menus" text of its own, in the order of their ids.
const char* const kControlTextNames[] = {
    "STICK_0_LEFT", "STICK_0_RIGHT",   "STICK_0_UP",   "STICK_0_DOWN",  "STICK_0_FORWARD", "STICK_0_BACKWARD",
    "STICK_1_LEFT", "STICK_1_RIGHT",   "STICK_1_UP",   "STICK_1_DOWN",  "STICK_1_FORWARD", "STICK_1_BACKWARD",
    "POV_0_LEFT",   "POV_0_RIGHT",     "POV_0_UP",     "POV_0_DOWN",
};

const char* const kMenuNavigationNames[] = {"MENU_LEFT", "MENU_RIGHT", "MENU_UP", "MENU_DOWN", "MENU_VALIDATE",
                                            "MENU_BACK"};

// The map cursor actions and the menu directions whose texts they share.
struct SharedText {
    const char* name;
    const char* sharesWith;
};
// No right-hand name appears again on the left, so one pass over the table is enough to replace a
// name.
constexpr SharedText kSharedTexts[] = {
    {"MAP_CURSOR_LEFT", "MENU_LEFT"},
    {"MAP_CURSOR_RIGHT", "MENU_RIGHT"},
    {"MAP_CURSOR_UP", "MENU_UP"},
    {"MAP_CURSOR_DOWN", "MENU_DOWN"},
};

// Ignores case and compares at most kKeyMapNameSize characters.
bool SameName(const char* a, const char* b) { return strncasecmp(a, b, kKeyMapNameSize) == 0; }

// Cuts the name to kKeyMapNameSize - 1 characters and always terminates it; null becomes an empty
// name. A name has to fit that length for its copy to match it in SameName.
void CopyName(char* destination, const char* source) {
    snprintf(destination, kKeyMapNameSize, "%s", source ? source : "");
}

// The position is added to kControlTextIdBase to form a text id, so reordering kControlTextNames
// changes which text a control shows. STICK_1_LEFT, for example, gives 6 and POV_0_LEFT gives 12.
// The comparison is case-sensitive.
int32_t ControlTextIndex(const char* controlName) {
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof kControlTextNames / sizeof kControlTextNames[0]); ++i) {
        if (strcmp(kControlTextNames[i], controlName) == 0) {
            return i;
        }
    }
    return -1;
}

// The sub-kind matters only for devices that are neither keyboard nor mouse; one that is neither
// wheel nor pad is labelled a joystick.
int32_t LabelOf(uint8_t kind, uint8_t subKind) {
    switch (kind) {
    case QV_DEV_KEYBOARD: return kDeviceLabelKeyboard;
    case QV_DEV_MOUSE: return kDeviceLabelMouse;
    default: return subKind == QV_DEV_WHEEL ? kDeviceLabelWheel : (subKind == QV_DEV_PAD ? kDeviceLabelPad : kDeviceLabelJoystick);
    }
}

}  // namespace

CActionDefinitions& GetActionDefinitions() { return g_definitions; }

void SetMenuTextLookup(MenuTextLookup lookup) { g_menuTextLookup = lookup; }

// Id 0 stands for "no text" and never reaches the lookup. A lookup that returns null also ends in
// kNotLocalized, so callers can format the result without a check.
const char* MenuTextOrNotLocalized(uint64_t textId) {
    const char* text = g_menuTextLookup && textId ? g_menuTextLookup(textId) : nullptr;
    return text ? text : kNotLocalized;
}

// The id is kActionTextIdBase plus the action's position in kPlayerActionSlotNames. MAP_CURSOR_UP
// is first replaced by MENU_UP and so gets the id of MENU_UP's slot. Unlike SameName, both
// searches are case-sensitive; a name found in neither table gives 0.
uint64_t ActionTextId(const char* actionName) {
    if (!actionName) {
        return 0;
    }
    for (const SharedText& shared : kSharedTexts) {
        if (strcmp(shared.name, actionName) == 0) {
            actionName = shared.sharesWith;
        }
    }
    for (int32_t i = 0; i < kPlayerActionSlotCount; ++i) {
        if (strcmp(kPlayerActionSlotNames[i].name, actionName) == 0) {
            return kActionTextIdBase + static_cast<uint64_t>(i);
        }
    }
    return 0;
}

bool IsMenuNavigationAction(const qvDevAction* action) {
    for (const char* name : kMenuNavigationNames) {
        if (action && strcasecmp(action->name, name) == 0) {
            return true;
        }
    }
    return false;
}

// The list ends at the first null or unnamed action, even when actionCount is larger, so actions
// after such a gap are not collected. The caller's array bounds the result through capacity.
int32_t CollectActions(const PlayerControls& controls, qvDevAction** out, int32_t capacity) {
    int32_t count = 0;
    for (int32_t i = 0; i < controls.actionCount && controls.actions && count < capacity; ++i) {
        qvDevAction* action = controls.actions[i];
        if (!action || action->name[0] == '\0') {
            break;
        }
        out[count++] = action;
    }
    return count;
}

bool CActionDefinitions::Add(const char* actionName, const char* controlName, const char* deviceName,
                             int32_t deviceNumber, bool invert, bool fullAxis, int32_t page, int32_t actionGroup) {
    // A full table is left unchanged and the definition is refused.
    QV_GUARD_RET(g_gameLibrary, count < kActionDefinitionCapacity, false,
                 "CActionDefinitions::Add: %s left out, kActionDefinitionCapacity=%d definitions already",
                 actionName ? actionName : "", kActionDefinitionCapacity);
    CActionDefinition& definition = definitions[count++];
    definition = CActionDefinition{};
    CopyName(definition.actionName, actionName);
    CopyName(definition.controlName, controlName);
    CopyName(definition.deviceName, deviceName);
    // Device number, page and group are each stored in one byte, so values outside 0 to 255 would
    // wrap.
    definition.deviceNumber = static_cast<uint8_t>(deviceNumber);
    definition.invert = invert ? 1 : 0;
    definition.fullAxis = fullAxis ? 1 : 0;
    definition.page = static_cast<uint8_t>(page);
    definition.actionGroup = static_cast<uint8_t>(actionGroup);
    // Looked up from the stored copy of the name, so this has to follow the CopyName of the action
    // name.
    definition.textId = ActionTextId(definition.actionName);
    return true;
}

// The exclusion masks set through SetExclusive are kept.
void CActionDefinitions::Clear() {
    for (CActionDefinition& definition : definitions) {
        definition = CActionDefinition{};
    }
    count = 0;
}

bool CActionDefinitions::Exists(const char* name) const {
    for (int32_t i = 0; name && i < count; ++i) {
        if (SameName(definitions[i].actionName, name)) {
            return true;
        }
    }
    return false;
}

// An unknown or null name yields the first definition, and null comes back only from an empty
// table. A non-null result therefore doesn't prove that the action is defined; Exists answers
// that.
const CActionDefinition* CActionDefinitions::Find(const char* name) const {
    for (int32_t i = 0; name && i < count; ++i) {
        if (SameName(definitions[i].actionName, name)) {
            return &definitions[i];
        }
    }
    return count > 0 ? &definitions[0] : nullptr;
}

const char* CActionDefinitions::DisplayName(const CActionDefinition* definition) {
    return MenuTextOrNotLocalized(definition ? definition->textId : 0);
}

// Sets the bit in both masks, so Excludes gives the same answer whichever group comes first. For
// groups 2 and 5, mask 2 gains bit 5 and mask 5 gains bit 2. Groups out of range are ignored.
void CActionDefinitions::SetExclusive(int32_t group, int32_t other) {
    if (group >= 0 && group < kActionGroupCount && other >= 0 && other < kActionGroupCount) {
        exclusionMasks[group] |= 1u << other;
        exclusionMasks[other] |= 1u << group;
    }
}

// A group doesn't exclude itself unless it was set so; FindConflict tests for equal groups
// separately.
bool CActionDefinitions::Excludes(int32_t group, int32_t other) const {
    return group >= 0 && group < kActionGroupCount && other >= 0 && other < kActionGroupCount &&
           (exclusionMasks[group] & (1u << other));
}

void CPlayerInput::Clear() {
    for (CPlayerInputEntry& entry : entries) {
        entry = CPlayerInputEntry{};
    }
    count = 0;
    for (int32_t& pageCount : pageCounts) {
        pageCount = 0;
    }
}

CPlayerInputEntry* CPlayerInput::FindEntry(const char* actionName) {
    for (int32_t i = 0; actionName && actionName[0] && i < count; ++i) {
        if (SameName(entries[i].actionName, actionName)) {
            return &entries[i];
        }
    }
    return nullptr;
}

// Only the map is reset; the actions keep their bindings until RefreshAll.
void CPlayerInput::ResetToDefaults() {
    Clear();
    for (int32_t i = 0; i < g_definitions.count; ++i) {
        AddEntryFromDefinition(g_definitions.definitions[i]);
    }
    // Adding entries doesn't touch the page counts, so they are recounted once the map is
    // complete.
    RecountPages();
}

void CPlayerInput::BuildFromActions(const PlayerControls& controls) {
    Clear();
    qvDevAction* actions[kCollectedActionCapacity];
    const int32_t collected = CollectActions(controls, actions, kCollectedActionCapacity);
    for (int32_t i = 0; i < collected; ++i) {
        AddEntryFromAction(actions[i]);
    }
    RecountPages();
}

// The entry is added before its device is looked up, so an action whose default device is absent
// still appears in the map, unbound.
void CPlayerInput::AddEntryFromDefinition(const CActionDefinition& definition) {
    if (count >= kKeyMapCapacity || definition.actionName[0] == '\0') {
        return;
    }
    CPlayerInputEntry& entry = entries[count++];
    entry = CPlayerInputEntry{};
    CopyName(entry.actionName, definition.actionName);
    qvDevDevice* device = g_qvDev.DeviceAt(g_qvDev.FindDeviceIndexByName(definition.deviceName, definition.deviceNumber));
    if (!device) {
        return;
    }
    qvDevControl* control = device->FindControlByName(definition.controlName);
    // On a keyboard a one-character name is the key that types that character in the current layout.
    if (device->kind == QV_DEV_KEYBOARD && strlen(definition.controlName) == 1) {
        // When no key types the character, the control found by name stays.
        if (qvDevControl* typed = device->Control(device->FindKeyForCharacter(definition.controlName[0]))) {
            control = typed;
        }
    }
    if (control) {
        SetEntryControl(entry, control, definition.invert, definition.fullAxis);
    }
}

void CPlayerInput::AddEntryFromAction(const qvDevAction* action) {
    if (count >= kKeyMapCapacity || !action) {
        return;
    }
    CPlayerInputEntry& entry = entries[count++];
    entry = CPlayerInputEntry{};
    CopyName(entry.actionName, action->name);
    // An entry holds one control, so only the action's first binding is taken; an action without
    // one gives an unbound entry.
    if (action->bindingCount >= 1 && action->bindings[0].control) {
        const qvDevBinding& first = action->bindings[0];
        SetEntryControl(entry, first.control, first.invert != 0, first.fullAxis != 0);
    }
}

void CPlayerInput::SetEntryControl(CPlayerInputEntry& entry, const qvDevControl* control, bool invert, bool fullAxis) {
    // A null control unbinds the entry but keeps its action name, so the action stays listed and
    // can be bound again.
    if (!control) {
        entry.controlName[0] = '\0';
        entry.displayText[0] = '\0';
        entry.deviceGuid = InputGuid{};
        entry.deviceKind = 0;
        entry.deviceSubKind = 0;
        entry.deviceNumber = 0;
        return;
    }
    const qvDevDevice* device = control->device;
    // A control without a device leaves the entry as it was.
    if (!device) {
        return;
    }
    CopyName(entry.controlName, control->name);
    entry.deviceKind = static_cast<uint8_t>(device->kind);
    entry.deviceSubKind = static_cast<uint8_t>(device->subKind);
    entry.deviceNumber = static_cast<uint8_t>(g_qvDev.DeviceNumber(device));
    entry.deviceGuid = qvDev::GetDeviceGuid(device);
    entry.invert = invert ? 1 : 0;
    entry.fullAxis = fullAxis ? 1 : 0;
    // Must come last: the text is found through ResolveControl, which reads the control name and
    // GUID just stored.
    RefreshDisplayText(entry);
}

void CPlayerInput::SetEntryControlAt(int32_t index, const qvDevControl* control, bool invert, bool fullAxis) {
    if (index >= 0 && index < count) {
        SetEntryControl(entries[index], control, invert, fullAxis);
    }
}

// The first device slot with the entry's GUID decides the result, even when that device has no
// control of this name. Null means unbound, device not present or control not found.
qvDevControl* CPlayerInput::ResolveControl(const CPlayerInputEntry& entry) {
    if (!entry.IsBound()) {
        return nullptr;
    }
    for (int32_t i = 0; i < g_qvDev.slotCount; ++i) {
        qvDevDevice* device = g_qvDev.DeviceAt(i);
        if (device && InputGuidEqual(qvDev::GetDeviceGuid(device), entry.deviceGuid)) {
            return device->FindControlByName(entry.controlName);
        }
    }
    return nullptr;
}

// Stricter than ResolveControl: kind, sub-kind and device number must agree as well as the GUID
// and the control name.
bool CPlayerInput::EntryMatchesControl(const qvDevControl* control, const CPlayerInputEntry& entry) {
    if (!control || !control->device || !SameName(control->name, entry.controlName)) {
        return false;
    }
    const qvDevDevice* device = control->device;
    return device->kind == entry.deviceKind && device->subKind == entry.deviceSubKind &&
           InputGuidEqual(qvDev::GetDeviceGuid(device), entry.deviceGuid) &&
           g_qvDev.DeviceNumber(device) == entry.deviceNumber;
}

// Returns the display name of the first other action that already uses the control, or null when
// there is none. Sharing a control is a conflict only within one action group or between groups
// that exclude each other, so two actions of unrelated groups may use the same button.
const char* CPlayerInput::FindConflict(int32_t index, const qvDevControl* control) const {
    if (index < 0 || index >= count) {
        return nullptr;
    }
    const CActionDefinition* own = g_definitions.Find(entries[index].actionName);
    const int32_t group = own ? own->actionGroup : 0;
    for (int32_t j = 0; j < count; ++j) {
        if (j == index || !EntryMatchesControl(control, entries[j])) {
            continue;
        }
        const CActionDefinition* other = g_definitions.Find(entries[j].actionName);
        const int32_t otherGroup = other ? other->actionGroup : 0;
        if (otherGroup == group || g_definitions.Excludes(otherGroup, group)) {
            return CActionDefinitions::DisplayName(other);
        }
    }
    return nullptr;
}

void CPlayerInput::RefreshAction(qvDevAction* action) {
    if (!action) {
        return;
    }
    // Old bindings go first, so an action without a resolvable entry ends up unbound. Several
    // entries with the same action name each add a binding.
    action->ClearBindings();
    for (int32_t i = 0; action->name[0] && i < count; ++i) {
        const CPlayerInputEntry& entry = entries[i];
        if (!SameName(entry.actionName, action->name)) {
            continue;
        }
        if (qvDevControl* control = ResolveControl(entry)) {
            action->AddBinding(control, entry.invert, entry.fullAxis);
        }
    }
}

void CPlayerInput::RefreshAll(const PlayerControls& controls) {
    qvDevAction* actions[kCollectedActionCapacity];
    const int32_t collected = CollectActions(controls, actions, kCollectedActionCapacity);
    for (int32_t i = 0; i < collected; ++i) {
        RefreshAction(actions[i]);
    }
}

void CPlayerInput::RecountPages() {
    for (int32_t& pageCount : pageCounts) {
        pageCount = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CActionDefinition* definition = g_definitions.Find(entries[i].actionName);
        // Definitions number pages from 1 while pageCounts starts at 0, so page 1 is counted in
        // element 0. Entries with a page outside 1 to kKeyMapPages are in no count.
        if (definition && definition->page >= 1 && definition->page <= kKeyMapPages) {
            ++pageCounts[definition->page - 1];
        }
    }
}

// Outside the pages (index not 0..5) the n-th entry of the map itself; no match gives entry 0.
int32_t CPlayerInput::EntryIndexOfPage(int32_t n, int32_t page) const {
    if (page < 0 || page >= kKeyMapPages) {
        return n;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CActionDefinition* definition = g_definitions.Find(entries[i].actionName);
        // n drops only on entries of the wanted page, because the tests before it short-circuit.
        // With entries on pages 2, 1, 2 and a call for n = 1, page = 1, entry 0 lowers n to 0,
        // entry 1 is passed over and entry 2 is returned.
        if (definition && definition->page == page + 1 && n-- == 0) {
            return i;
        }
    }
    return 0;
}

CPlayerInputEntry* CPlayerInput::EntryOfPage(int32_t n, int32_t page) {
    const int32_t index = EntryIndexOfPage(n, page);
    // Checked against the capacity rather than count, because outside the pages n comes back
    // unchanged.
    return index >= 0 && index < kKeyMapCapacity ? &entries[index] : nullptr;
}

// A negative index counts the whole map; indices past the last page count the last page.
int32_t CPlayerInput::PageCount(int32_t page) const {
    if (page < 0) {
        return count;
    }
    return pageCounts[page < kKeyMapPages ? page : kKeyMapPages - 1];
}

const char* CPlayerInput::ActionDisplayName(int32_t index) const {
    if (index < 0 || index >= count) {
        return kNotLocalized;
    }
    return CActionDefinitions::DisplayName(g_definitions.Find(entries[index].actionName));
}

void CPlayerInput::DeviceLabel(int32_t index, char* buffer, int32_t size) const {
    if (size <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (index < 0 || index >= count) {
        return;
    }
    const CPlayerInputEntry& entry = entries[index];
    const char* label = MenuTextOrNotLocalized(kDeviceLabelTextIdBase + LabelOf(entry.deviceKind, entry.deviceSubKind));
    // The first device of a kind shows no number; device number 1 is shown as "2" after the label.
    if (entry.deviceNumber != 0) {
        snprintf(buffer, static_cast<size_t>(size), "%s %d", label, entry.deviceNumber + 1);
    } else {
        snprintf(buffer, static_cast<size_t>(size), "%s", label);
    }
}

// The text stored when the control was last set or refreshed, not a fresh lookup.
const char* CPlayerInput::DisplayText(int32_t index) const {
    return index >= 0 && index < count ? entries[index].displayText : "";
}

bool CPlayerInput::IsQuitEntry(int32_t n, int32_t page) {
    const CPlayerInputEntry* entry = EntryOfPage(n, page);
    return entry && strcasecmp(entry->actionName, "MENU_QUIT") == 0;
}

// The control's own "Menus" text for the 16 control names that have one, else the system's name of it.
void CPlayerInput::RefreshDisplayText(CPlayerInputEntry& entry) {
    const qvDevControl* control = ResolveControl(entry);
    // When the control can't be resolved, for instance because its device is absent, the entry
    // keeps its previous text.
    if (!control || !control->device) {
        return;
    }
    const int32_t textIndex = ControlTextIndex(control->name);
    if (textIndex >= 0) {
        snprintf(entry.displayText, sizeof entry.displayText, "%s",
                 MenuTextOrNotLocalized(kControlTextIdBase + static_cast<uint64_t>(textIndex)));
        return;
    }
    control->device->GetControlDisplayName(*control, entry.displayText, sizeof entry.displayText);
}
