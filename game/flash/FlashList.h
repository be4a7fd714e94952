#pragma once
// A scrolling list in a movie clip with a fixed number of visible line clips ("<path>/line1" ...).
// The game keeps the items; the list keeps the window onto them (the first shown item and the
// selected line), fills each visible line through FillLine and drives the clip through its
// variables and labels. Screens register lists as widgets so that "widg" commands reach them.

#include <cstdint>

#include "flash/Flash.h"

constexpr int32_t kFlashListPathSize = 64;
constexpr int32_t kFlashListPageItems = 3;  // items the shoulder actions move the selection by

enum FlashLineState : int32_t {
    kLineEmpty = 1, kLineRed = 2, kLineBlue = 3, kLineGold = 4, kLineGoldValid = 5, kLineDisabled = 6,
    kLineGreen = 7, kLineSubMenu = 8, kLineNextStep = 9, kLineSelected = 10,
};

// The scroll arrows' repeat while a direction is held: a step at once, then at 1, 1.5, 1.75 ...
// seconds, each gap half the one before. Releasing starts over.
struct FlashScrollRepeat {
    float timer = 0.0f;
    float threshold = 0.0f;
    float previous = 0.0f;
    bool held = false;
    bool Step(float dt, bool down);
};

// The parameter list's value keys: a change at the press, again after 0.5 s, then after half the
// previous interval, never less than 0.01 s.
struct FlashKeyRepeat {
    float elapsed = 0.0f;
    float interval = 0.0f;
    bool held = false;
    bool Step(float dt, bool down);
};

// The configuration's key-repeat delay of lists: a page key held this long turns a whole page, and
// again each time it stays held as long again (0 turns the repeat off).
extern float g_flashListKeyRepeatDelay;

class FlashList : public CFlashWidget {
public:
    bool OnCommand(const char* argument, qvFlashHandle player) override;
    // The held scroll directions animate the arrows while the list is open and its layer visible;
    // the shoulder actions move the selection by a page of three items; with pageEnabled, held
    // shoulder actions turn whole pages after the key-repeat delay.
    void Update(float dt, float t) override;
    virtual int32_t GetCount() = 0;
    virtual void ReadLayout();
    virtual void Close() { opened = false; }
    virtual void OnColumnChanged(int32_t column) {}
    virtual void FillLine(int32_t item, int32_t line) = 0;
    virtual void ScrollBy(int32_t n);
    virtual void MoveStart(int32_t n);
    virtual void OnSelectionChanged() {}
    virtual void SelectUp();
    virtual void SelectDown();
    virtual void ColumnLeft() { --curCol; }
    virtual void ColumnRight() { ++curCol; }
    virtual void SelectItem(int32_t item, int32_t line);

    // False (nothing changed) for a path of 64 characters or more.
    bool Attach(const char* listPath, qvFlashHandle moviePlayer);
    void ResetLayout();
    void Refresh();
    void SelectLine(int32_t line, bool notify);
    void SyncSelection();
    void SetLineState(int32_t line, int32_t state);
    void SetLineText(int32_t line, const char* field, const char* text);
    // A sub-clip of a line ("%s/line%d/%s"): sent to a label, shown or hidden.
    void GotoLineLabel(int32_t line, const char* clip, const char* label, bool play);
    void SetLineClipVisible(int32_t line, const char* clip, bool visible);
    void SetListVariable(const char* name, const char* text);

    qvFlashHandle player = nullptr;
    char path[kFlashListPathSize] = {};
    bool needsLoopRestart = true;
    int32_t nbLines = 0;
    int32_t nbColumns = 0;
    int32_t curLine = 0;
    int32_t curCol = 0;
    int32_t start = 0;
    bool sortDescending = false;
    bool opened = false;
    bool pageEnabled = false;
    bool padInput = true;
    bool hasTopLine = false;
    bool onTopLine = false;
    bool forceEmptyLabel = false;
    int32_t layer = 1;
    FlashScrollRepeat scrollRepeat;
    float pageTimer = 0.0f;  // how long the page keys have been held since the last page turned

protected:
    // Sends a clip of the movie to a label; every label the list sends goes through here.
    virtual void GotoLabel(const char* clip, const char* label, bool play);
    virtual bool ReadInt(const char* variable, int32_t* value);
    virtual void WriteText(const char* variable, const char* text);
    virtual bool ClipExists(const char* clip);
    virtual void SetClipVisible(const char* clip, bool visible);
    // The up and down flags of the menu actions.
    virtual void ReadScrollInput(bool* up, bool* down);
    // The minus and plus shoulder actions, as they went down this frame.
    virtual void ReadPageInput(bool* minus, bool* plus);
    // The minus and plus shoulder actions, held down.
    virtual void ReadPageHeld(bool* minus, bool* plus);
    // Open, taking the pad's input, and a movie of the list's layer ready for input.
    virtual bool TakesInput();
    // The selection moves by n items, clamped to the items; the line moves with it as far as the
    // window lets it, the window follows beyond. Refreshes.
    void MoveSelectionBy(int32_t n);
    void RepeatPages(float dt);

private:
    int32_t LastStart() { return GetCount() - nbLines > 0 ? GetCount() - nbLines : 0; }
};
