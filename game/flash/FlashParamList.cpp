/*
 * Shows a scrolling list of option controls in a movie and changes the selected option's value
 * with the left and right keys. FillLine turns one item into the clips and texts of its line,
 * while OnSelectionChanged redraws the selected line and decides whether the value keys act.
 * Update then reads those keys through two repeat counters and passes each step to the control.
 * Items are addressed by start + curLine, the first shown item plus the selected line.
 */
#include "flash/FlashParamList.h"

#include <cstdio>
#include <cstring>

#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kParamPathSize = 160;

bool StartsWith(const char* text, const char* prefix) {
    return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

bool IsCheckBox(const char* label) { return StartsWith(label, "chkbox"); }
bool IsTextInput(const char* label) { return StartsWith(label, "input_txt"); }

}  // namespace

// Refuses a null control or a full list and leaves the items unchanged. The list keeps the bare
// pointer, so the control has to outlive its entry.
bool FlashParamList::AddItem(FlashControl* control, bool nextStep, bool subMenu) {
    if (!control || count >= kFlashParamItems) {
        return false;
    }
    items[count++] = FlashParamItem{control, nextStep, subMenu};
    return true;
}

void FlashParamList::ClearItems() {
    for (FlashParamItem& item : items) {
        item = FlashParamItem();
    }
    count = 0;
    // Keeps Update from reading the value keys until a new selection arms them again.
    valueKeysArmed = false;
}

// Null when the position falls outside the filled items, so callers must test it, as with an empty
// list.
FlashParamItem* FlashParamList::Selected() {
    const int32_t item = start + curLine;
    return item >= 0 && item < count && items[item].control ? &items[item] : nullptr;
}

// The control's text comes first; its label stands in only when there is no text.
const char* FlashParamList::ValueText(FlashControl& control) {
    const char* text = control.GetText();
    return text ? text : control.GetLabel();
}

void FlashParamList::FillLine(int32_t item, int32_t line) {
    const int32_t clipLine = line + 1;
    if (item < 0 || item >= count || !items[item].control) {
        SetLineState(clipLine, kLineEmpty);
        return;
    }
    const FlashParamItem& option = items[item];
    FlashControl& control = *option.control;
    const char* label = control.GetLabel();
    const bool checkBox = IsCheckBox(label);
    const bool checkBoxOn = checkBox && strcmp(label, "chkbox_on") == 0;
    const bool textInput = IsTextInput(label);
    // The info variables describe the selected option alone, so filling the other lines must not
    // overwrite them.
    if (item == start + curLine) {
        WriteInfo("/:IsNextStep", option.nextStep ? 1 : 0);
        // "chkbox_on" gives the on value; any other check box, and also a text input, gives
        // kParamCheckBox.
        WriteInfo("/:IsCheckBox", checkBoxOn ? kParamCheckBoxOn : checkBox || textInput ? kParamCheckBox : kParamNoCheckBox);
    }
    SetLineClipVisible(clipLine, "text/arr_l", textInput);
    SetLineClipVisible(clipLine, "text/arr_r", textInput);
    // A check box that is off disables the options it masters: their enabled flag follows it.
    int32_t state = 0;
    // The first match wins: an option with a next step shows that state even when its control is
    // disabled, and a disabled one hides its sub menu state.
    if (option.nextStep) {
        state = kLineNextStep;
    } else if (!control.enabled) {
        state = kLineDisabled;
    } else if (option.subMenu) {
        state = kLineSubMenu;
    }
    SetLineState(clipLine, state);

    const char* name = NameText(control.captionTextId);
    if (!name) {
        name = NameText(kParamNoNameTextId);
    }
    SetLineText(clipLine, "paraName", name ? name : "");
    char variable[kParamPathSize];
    snprintf(variable, sizeof variable, "%s/line%d/text:paraValue", path, clipLine);
    WriteText(variable, ValueText(control));
    const bool showCheckBox = checkBox && !textInput;
    SetLineClipVisible(clipLine, "text/paraValue/chkbox", showCheckBox);
    if (showCheckBox) {
        GotoLineLabel(clipLine, "text/paraValue/chkbox", checkBoxOn ? "on" : "off", false);
    }
    if (const auto* input = dynamic_cast<const FlashControlInputText*>(&control)) {
        char text[kFlashControlTextSize + 1] = {};
        // The field may be full without a terminator; the extra zeroed byte supplies it.
        memcpy(text, input->data, kFlashControlTextSize);
        SetLineText(clipLine, "textField", text);
    }
}

void FlashParamList::OnSelectionChanged() {
    if (Selected()) {
        FillLine(start + curLine, curLine);
    }
    // Fresh counters keep the repeat timing of a key held on the previous option from carrying
    // over to this one.
    decreaseRepeat = FlashKeyRepeat();
    increaseRepeat = FlashKeyRepeat();
    const FlashParamItem* option = Selected();
    const char* value = option ? ValueText(*option->control) : nullptr;
    // Tests the shown value, not the label alone. A disabled control, a value starting with
    // "chkbox_off" or a text input leaves the keys unarmed, while "chkbox_on" arms them. A null
    // value matches neither prefix and doesn't block arming.
    valueKeysArmed = option && option->control->enabled && !StartsWith(value, "chkbox_off") &&
                     !StartsWith(value, "input_txt");
}

// With a top line the base list handles the move; otherwise MoveSelection does, and an empty list
// ignores it.
void FlashParamList::SelectUp() {
    if (hasTopLine) {
        FlashList::SelectUp();
        return;
    }
    MoveSelection(-1);
}

void FlashParamList::SelectDown() {
    if (hasTopLine) {
        FlashList::SelectDown();
        return;
    }
    MoveSelection(1);
}

void FlashParamList::MoveSelection(int32_t delta) {
    if (count <= 0) {
        return;
    }
    MoveSelectionBy(delta);
    OnSelectionChanged();
}

void FlashParamList::Update(float dt, float t) {
    // The base list updates even when the value keys are unarmed or input is not taken.
    FlashList::Update(dt, t);
    if (!valueKeysArmed || !TakesInput()) {
        return;
    }
    bool decrease = false, increase = false;
    ReadValueKeys(&decrease, &increase);
    // Both directions are stepped in the same update, decrease first, so each counter sees its
    // key's state every time, released or held.
    if (decreaseRepeat.Step(dt, decrease)) {
        StepValue(false);
    }
    if (increaseRepeat.Step(dt, increase)) {
        StepValue(true);
    }
}

void FlashParamList::StepValue(bool increase) {
    FlashParamItem* option = Selected();
    if (!option) {
        return;
    }
    if (increase) {
        option->control->Increase();
    } else {
        option->control->Decrease();
    }
    // The new value reaches the movie only through this redraw, which also lets options whose
    // enabled flag changed with it show their new state.
    Refresh();
}

void FlashParamList::ReadValueKeys(bool* decrease, bool* increase) {
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    *decrease = input.keys[kMenuLeft].isDown;
    *increase = input.keys[kMenuRight].isDown;
}

void FlashParamList::WriteInfo(const char* variable, int32_t value) {
    // The info movie is optional; without one the value is dropped and no lock is taken.
    if (infoMovie) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableInt(infoMovie, variable, value);
    }
}

const char* FlashParamList::NameText(uint64_t textId) {
    const LocalizeSources& sources = MngFlashLocalize::Sources();
    return sources.text ? sources.text(0, textId) : nullptr;
}
