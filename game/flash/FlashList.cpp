/*
 * Keeps a window of nbLines clips over a longer run of items and copies it to and from the movie.
 * OnCommand and Update change start and curLine, Refresh clamps them, writes the movie's variables
 * and refills the visible lines, and OnSelectionChanged tells the derived list. The selected item
 * is start + curLine, both counted from 0, while the movie's cur_line and start_line count from 1.
 * ReadLayout has to run before the list is of use, since it reads nbLines and sets opened. Movie
 * calls go through small helpers that hold the service's flashLock.
 */
#include "flash/FlashList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kListTextSize = 160;

struct LineLabel {
    const char* label;
    int32_t valid;
};

// The label and the validity are separate: both gold states show the same frame, but only
// kLineGoldValid writes IsValid as 1. An unknown state becomes a valid normal line.
LineLabel LabelOfState(int32_t state) {
    switch (state) {
    case kLineEmpty: return {"empty", 0};
    case kLineRed: return {"red", 0};
    case kLineBlue: return {"blue", 1};
    case kLineGold: return {"gold", 0};
    case kLineGoldValid: return {"gold", 1};
    case kLineDisabled: return {"disabled", 0};
    case kLineGreen: return {"green", 0};
    case kLineSubMenu: return {"ss_menu", 0};
    case kLineNextStep: return {"nextstep", 0};
    case kLineSelected: return {"selected", 1};
    default: return {"normal", 1};
    }
}

}  // namespace

float g_flashListKeyRepeatDelay = 0.5f;

bool FlashScrollRepeat::Step(float dt, bool down) {
    if (!down) {
        *this = FlashScrollRepeat();
        return false;
    }
    if (!held) {
        held = true;
        // The press itself is the first step; the next one waits for threshold, measured from the
        // press and not from the last step.
        timer = previous = 0.0f;
        threshold = 1.0f;
        return true;
    }
    timer += dt;
    if (timer < threshold) {
        return false;
    }
    // From 1 and 0 this gives 1.5, then 1.75, then 1.875. The thresholds close in on 2 seconds, so
    // a direction held longer than that steps on every call.
    const float next = threshold + (threshold - previous) * 0.5f;
    previous = threshold;
    threshold = next;
    return true;
}

bool FlashKeyRepeat::Step(float dt, bool down) {
    constexpr float kFirstInterval = 0.5f;
    constexpr float kShortestInterval = 0.01f;
    if (!down) {
        *this = FlashKeyRepeat();
        return false;
    }
    if (!held) {
        held = true;
        elapsed = 0.0f;
        interval = kFirstInterval;
        return true;
    }
    elapsed += dt;
    if (elapsed < interval) {
        return false;
    }
    // Subtracting instead of zeroing carries the surplus over: with an interval of 0.5 and 0.52
    // elapsed, 0.02 counts towards the next step. A call returns at most one step, however large
    // dt is.
    elapsed -= interval;
    interval = std::max(interval * 0.5f, kShortestInterval);
    return true;
}

bool FlashList::Attach(const char* listPath, qvFlashHandle moviePlayer) {
    // The length must leave room for the terminating zero. A refused path leaves the old path and
    // player in place.
    if (!listPath || strlen(listPath) >= static_cast<size_t>(kFlashListPathSize)) {
        return false;
    }
    snprintf(path, sizeof path, "%s", listPath);
    player = moviePlayer;
    return true;
}

// Forgets the window and selection but not opened, padInput or the attached path. needsLoopRestart
// makes the next Refresh with items send "anim_loop" again.
void FlashList::ResetLayout() {
    nbLines = nbColumns = curLine = curCol = start = 0;
    sortDescending = false;
    needsLoopRestart = true;
    onTopLine = hasTopLine;
}

void FlashList::GotoLabel(const char* clip, const char* label, bool play) {
    if (player) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashGotoLabel(player, label, clip, play);
    }
}

// On failure *value keeps what the caller put there, so callers preset their default. Text that
// does not begin with a number reads as 0 and still counts as success.
bool FlashList::ReadInt(const char* variable, int32_t* value) {
    char text[kFlashTextSize] = {};
    if (!player) {
        return false;
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    if (!qvFlashGetVariable(player, variable, text)) {
        return false;
    }
    *value = static_cast<int32_t>(strtol(text, nullptr, 10));
    return true;
}

void FlashList::WriteText(const char* variable, const char* text) {
    if (player) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(player, variable, text);
    }
}

bool FlashList::ClipExists(const char* clip) {
    if (!player) {
        return false;
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    return qvFlashTargetExists(player, clip);
}

void FlashList::SetClipVisible(const char* clip, bool visible) {
    if (!player) {
        return;
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    qvFlashClipHandle target;
    if (qvFlashGetTarget(&target, player, clip)) {
        qvFlashClipSetFlag(target, kFlashPropVisible, visible);
    }
}

void FlashList::ReadScrollInput(bool* up, bool* down) {
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    *up = input.keys[kMenuUp].isDown;
    *down = input.keys[kMenuDown].isDown;
}

bool FlashList::TakesInput() {
    return opened && padInput && GetFlashService().AnyMovieInState(layer, kFlashMovieReadyForInput);
}

void FlashList::Update(float dt, float) {
    if (!TakesInput()) {
        return;
    }
    char arrows[kListTextSize];
    snprintf(arrows, sizeof arrows, "%s/change_line", path);
    // After a reset or an empty Refresh the clip has not been sent to "anim_loop" yet, so the
    // arrows stay still until it has.
    if (!needsLoopRestart && ClipExists(arrows)) {
        bool up = false, down = false;
        ReadScrollInput(&up, &down);
        if (scrollRepeat.Step(dt, up || down)) {
            // Only the arrow's animation is started here; start and curLine stay as they are. Up
            // wins when both directions are held.
            GotoLabel(arrows, up ? "up" : "down", true);
        }
    }
    bool minus = false, plus = false;
    ReadPageInput(&minus, &plus);
    if ((minus || plus) && GetCount() > 0) {
        const int32_t selected = start + curLine;
        // Minus moves towards the end of the list and plus towards its beginning, the same sense
        // as in RepeatPages.
        MoveSelectionBy(minus ? kFlashListPageItems : -kFlashListPageItems);
        GotoLabel(arrows, minus ? "down" : "up", true);
        // Derived lists follow their selection (the parameter list's value keys among them).
        if (start + curLine != selected) {
            OnSelectionChanged();
        }
    }
    if (pageEnabled) {
        RepeatPages(dt);
    }
}

// Uses the held state, while the three-item move in Update uses the press, so one long press does
// both: three items at once, then whole pages of nbLines.
void FlashList::RepeatPages(float dt) {
    bool minus = false, plus = false;
    ReadPageHeld(&minus, &plus);
    if (!(minus || plus) || g_flashListKeyRepeatDelay <= 0.0f) {
        pageTimer = 0.0f;
        return;
    }
    pageTimer += dt;
    if (pageTimer >= g_flashListKeyRepeatDelay) {
        // Keeps the remainder so that page turns hold their average pace: with a delay of 0.5 and
        // a timer of 0.6, 0.1 is carried over.
        pageTimer -= g_flashListKeyRepeatDelay;
        ScrollBy(minus ? nbLines : -nbLines);
    }
}

void FlashList::ReadPageHeld(bool* minus, bool* plus) {
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    *minus = input.keys[kMenuMinus].isDown;
    *plus = input.keys[kMenuPlus].isDown;
}

void FlashList::ReadPageInput(bool* minus, bool* plus) {
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    *minus = input.keys[kMenuMinus].wentDown;
    *plus = input.keys[kMenuPlus].wentDown;
}

void FlashList::MoveSelectionBy(int32_t n) {
    const int32_t count = GetCount();
    if (count <= 0) {
        return;
    }
    const int32_t item = std::clamp(start + curLine + n, 0, count - 1);
    const int32_t line = std::clamp(curLine + n, 0, nbLines > 0 ? nbLines - 1 : 0);
    SelectItem(item, std::min(line, item));
    Refresh();
}

void FlashList::SetListVariable(const char* name, const char* text) {
    char variable[kListTextSize];
    snprintf(variable, sizeof variable, "%s:%s", path, name);
    WriteText(variable, text);
}

// line is the number in the clip's name and counts from 1, unlike curLine and the line given to
// FillLine, which count from 0.
void FlashList::SetLineState(int32_t line, int32_t state) {
    const LineLabel l = LabelOfState(state);
    char variable[kListTextSize];
    snprintf(variable, sizeof variable, "%s/line%d/:IsValid", path, line);
    WriteText(variable, l.valid ? "1" : "0");
    char clip[kListTextSize];
    snprintf(clip, sizeof clip, "%s/line%d", path, line);
    GotoLabel(clip, l.label, false);
}

void FlashList::SetLineText(int32_t line, const char* field, const char* text) {
    char variable[kListTextSize];
    snprintf(variable, sizeof variable, "%s/line%d:%s", path, line, field);
    WriteText(variable, text);
}

void FlashList::GotoLineLabel(int32_t line, const char* clip, const char* label, bool play) {
    char target[kListTextSize];
    snprintf(target, sizeof target, "%s/line%d/%s", path, line, clip);
    GotoLabel(target, label, play);
}

void FlashList::SetLineClipVisible(int32_t line, const char* clip, bool visible) {
    char target[kListTextSize];
    snprintf(target, sizeof target, "%s/line%d/%s", path, line, clip);
    SetClipVisible(target, visible);
}

void FlashList::ReadLayout() {
    // Resets first because ReadInt leaves a field untouched when the movie lacks the variable;
    // values of an earlier layout would otherwise survive.
    ResetLayout();
    ReadInt((std::string(path) + ":nb_lines").c_str(), &nbLines);
    ReadInt((std::string(path) + ":nb_columns").c_str(), &nbColumns);
    int32_t column = 0;
    if (ReadInt((std::string(path) + ":cur_col").c_str(), &column)) {
        curCol = column - 1;
    }
    const int32_t count = GetCount();
    SetListVariable("total_lines", std::to_string(count).c_str());
    int32_t memo = 0, last = 0, line = 0;
    // A movie that remembers its line keeps its own cur_line; only without that memory is
    // last_line_selected considered.
    if (ReadInt((std::string(path) + ":memo_last_line").c_str(), &memo) && memo == 1) {
        if (ReadInt((std::string(path) + ":cur_line").c_str(), &line)) {
            curLine = line - 1;
        }
    } else if (ReadInt((std::string(path) + ":last_line_selected").c_str(), &last) && last == 1) {
        // With 10 items and 4 lines, start becomes 6 and curLine 3, written to the movie as
        // start_line 10 and cur_line 4.
        start = LastStart();
        curLine = count - start - 1;
        SetListVariable("start_line", std::to_string(start + curLine + 1).c_str());
        SetListVariable("cur_line", std::to_string(curLine + 1).c_str());
    } else if (hasTopLine) {
        onTopLine = true;
    }
    opened = true;
    Refresh();
    if (count > 0) {
        OnSelectionChanged();
    }
}

void FlashList::Refresh() {
    const int32_t count = GetCount();
    const int32_t selected = start + curLine;
    start = std::clamp(start, 0, LastStart());
    const int32_t visible = std::min(nbLines, count - start);
    // The lock is released at the end of this block, before GotoLabel and the other helpers take
    // it themselves.
    if (player) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashClipHandle clip;
        if (qvFlashGetTarget(&clip, player, path)) {
            qvFlashClipSetVariableInt(clip, "total_lines", count);
            qvFlashClipSetVariableInt(clip, "cur_list_line", start);
            qvFlashClipSetVariableInt(clip, "start_line", selected + 1);
            qvFlashClipSetVariableInt(clip, "cur_line", curLine + 1);
        }
    }
    if (count <= 0) {
        if (forceEmptyLabel || !hasTopLine) {
            GotoLabel(path, "empty", false);
        } else {
            GotoLabel(path, "anim_loop", true);
            curLine = 0;
            onTopLine = true;
            for (int32_t line = 1; line <= nbLines; ++line) {
                SetLineState(line, kLineEmpty);
            }
        }
        // An empty list leaves "anim_loop" to be sent again by the first Refresh that finds items.
        needsLoopRestart = true;
        return;
    }
    if (needsLoopRestart) {
        GotoLabel(path, "anim_loop", true);
        needsLoopRestart = false;
    }
    // Runs before the lines are filled, so FillLine already sees the final curLine. The minimum
    // moves a selection beyond the last item back to the last visible line.
    SelectLine(std::min(selected - start, visible - 1), false);
    for (int32_t i = 0; i < visible; ++i) {
        FillLine(start + i, i);
    }
    for (int32_t line = visible + 1; line <= nbLines; ++line) {
        SetLineState(line, kLineEmpty);
    }
}

// An unchanged line returns before any label is sent, so repeated calls do not restart the
// animations. Set start before calling, because start_line is computed from it.
void FlashList::SelectLine(int32_t line, bool notify) {
    line = std::clamp(line, 0, nbLines > 0 ? nbLines - 1 : 0);
    if (line == curLine) {
        return;
    }
    char clip[kListTextSize];
    snprintf(clip, sizeof clip, "%s/barre/sur%d", path, curLine + 1);
    // The line being left gets its labels while curLine still names it; the clip names are built
    // from curLine.
    GotoLabel(clip, "out", true);
    snprintf(clip, sizeof clip, "%s/line%d/sur", path, curLine + 1);
    GotoLabel(clip, "out", true);
    snprintf(clip, sizeof clip, "%s/line%d/text", path, curLine + 1);
    GotoLabel(clip, "normal", false);
    curLine = line;
    SetListVariable("cur_line", std::to_string(curLine + 1).c_str());
    SetListVariable("start_line", std::to_string(start + curLine + 1).c_str());
    snprintf(clip, sizeof clip, "%s/barre/sur%d", path, curLine + 1);
    GotoLabel(clip, "change", true);
    snprintf(clip, sizeof clip, "%s/line%d/sur", path, curLine + 1);
    GotoLabel(clip, "change", true);
    snprintf(clip, sizeof clip, "%s/line%d/text", path, curLine + 1);
    GotoLabel(clip, "selected", false);
    if (notify) {
        OnSelectionChanged();
    }
}

void FlashList::MoveStart(int32_t n) { start = std::clamp(start + n, 0, LastStart()); }

// The selected line stays put while the window moves, so the selected item changes by the same
// amount. At either end MoveStart clamps, the item stays the same and nobody is notified.
void FlashList::ScrollBy(int32_t n) {
    const int32_t selected = start + curLine;
    MoveStart(n);
    Refresh();
    if (start + curLine != selected) {
        OnSelectionChanged();
    }
}

void FlashList::SelectItem(int32_t item, int32_t line) {
    // start is settled within its limits before SelectLine reads it for start_line.
    start = std::max(item - line, 0);
    if (start + nbLines > GetCount()) {
        start = LastStart();
    }
    SelectLine(line, false);
}

void FlashList::SelectUp() {
    if (hasTopLine && curLine == 0 && !onTopLine) {
        onTopLine = true;
    } else {
        --curLine;
    }
    OnSelectionChanged();
}

void FlashList::SelectDown() {
    if (hasTopLine && curLine == 0 && onTopLine) {
        onTopLine = false;
    } else {
        ++curLine;
    }
    OnSelectionChanged();
}

// Takes over what the movie has changed by itself. cur_line counts from 1 and cur_list_line from
// 0, as Refresh writes them; a movie with memo_last_line at 1 leaves start alone.
void FlashList::SyncSelection() {
    int32_t line = 0, memo = 0, first = 0;
    if (ReadInt((std::string(path) + ":cur_line").c_str(), &line)) {
        curLine = line - 1;
    }
    const bool memorised = ReadInt((std::string(path) + ":memo_last_line").c_str(), &memo) && memo == 1;
    if (!memorised && ReadInt((std::string(path) + ":cur_list_line").c_str(), &first)) {
        start = first;
    }
}

bool FlashList::OnCommand(const char* argument, qvFlashHandle) {
    if (!argument) {
        return false;
    }
    switch (FlashCode(argument)) {
    case FlashCode4("scru"): ScrollBy(-1); return true;
    case FlashCode4("scrd"): ScrollBy(1); return true;
    case FlashCode4("scla"):
        start = LastStart();
        SelectLine(GetCount() - start - 1, false);
        Refresh();
        return true;
    case FlashCode4("rlvr"): {
        const int32_t before = start + curLine;
        SyncSelection();
        if (start + curLine != before) {
            SetListVariable("start_line", std::to_string(start + curLine + 1).c_str());
            if (hasTopLine && start + curLine < before && curLine == 0) {
                onTopLine = true;
            } else if (hasTopLine && start + curLine > before) {
                onTopLine = false;
            }
        }
        OnSelectionChanged();
        return true;
    }
    case FlashCode4("open"): ReadLayout(); return true;
    case FlashCode4("clos"): Close(); return true;
    case FlashCode4("puon"): padInput = true; return true;
    case FlashCode4("puof"): padInput = false; return true;
    case FlashCode4("selu"): SelectUp(); return true;
    case FlashCode4("seld"): SelectDown(); return true;
    // The column changes before the hook runs, so OnColumnChanged receives the new one. "sort"
    // calls the same hook with the column unchanged and the order reversed.
    case FlashCode4("sell"): ColumnLeft(); OnColumnChanged(curCol); return true;
    case FlashCode4("selr"): ColumnRight(); OnColumnChanged(curCol); return true;
    case FlashCode4("sort"): sortDescending = !sortDescending; OnColumnChanged(curCol); return true;
    case FlashCode4("sync"): SyncSelection(); return true;
    default: return false;
    }
}
