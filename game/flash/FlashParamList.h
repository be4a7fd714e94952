#pragma once
// The parameter list: a list whose items are the option controls of a settings form, each line
// showing the option's name, its value (a text, a check box or a text input), and whether it leads to
// the screen's next step or opens a sub-menu. While an adjustable option is selected, the held left and
// right keys step its value with the key repeat.

#include <cstdint>

#include "flash/FlashControls.h"
#include "flash/FlashList.h"

constexpr int32_t kFlashParamItems = 32;
constexpr uint64_t kParamNoNameTextId = 61573567;

// What the list's lines and the info movie show of an option.
struct FlashParamItem {
    FlashControl* control = nullptr;
    bool nextStep = false;  // validating it moves the screen on to its next step
    bool subMenu = false;   // validating it opens a sub-menu
};

// "/:IsCheckBox" of the selected option.
enum FlashParamCheckBox : int32_t { kParamNoCheckBox = 0, kParamCheckBox = 1, kParamCheckBoxOn = 2 };

class FlashParamList : public FlashList {
public:
    int32_t GetCount() override { return count; }
    void FillLine(int32_t item, int32_t line) override;
    // Keeps the selected line in the window, refills it and arms the value keys for an adjustable option.
    void OnSelectionChanged() override;
    // The base list's scrolling, then the value keys of the selected option.
    void Update(float dt, float t) override;
    // Without a top line the selection moves by one option, the window following it.
    void SelectUp() override;
    void SelectDown() override;

    // False when the list holds kFlashParamItems options or the control is missing.
    bool AddItem(FlashControl* control, bool nextStep = false, bool subMenu = false);
    void ClearItems();
    // The option on the selected line; null when there is none.
    FlashParamItem* Selected();
    // The option's value as its line shows it: its text, or its frame label for options without one.
    static const char* ValueText(FlashControl& control);

    qvFlashHandle infoMovie = nullptr;  // shows "/:IsNextStep" and "/:IsCheckBox" of the selected option
    FlashParamItem items[kFlashParamItems];
    int32_t count = 0;
    bool valueKeysArmed = false;
    FlashKeyRepeat decreaseRepeat;
    FlashKeyRepeat increaseRepeat;

protected:
    // The held left and right menu actions.
    virtual void ReadValueKeys(bool* decrease, bool* increase);
    virtual void WriteInfo(const char* variable, int32_t value);
    // The database text of an option's name; null when the database has none.
    virtual const char* NameText(uint64_t textId);

private:
    void MoveSelection(int32_t delta);
    void StepValue(bool increase);
};
