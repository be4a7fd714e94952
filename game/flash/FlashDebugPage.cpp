/*
 * Handles the debug keys that act on the Flash movies and prints a memory report about one of
 * them. The key handlers take no arguments, so they and the report share one FlashDebugState,
 * whose level and index name the selected movie. Selected looks that pair up again at each use,
 * because the number of movies can change between two key presses. Step only starts a countdown,
 * so UpdateFlashDebugPage has to keep running for the freeze to come back.
 */
#include "flash/FlashDebugPage.h"

#include "audio/FlashSounds.h"
#include "flash/GServiceFlash.h"
#include "qvDebug/qvDebug.h"

namespace {

constexpr int32_t kReportX = 350, kReportY = 40;

FlashDebugState& S() { return GetFlashDebugState(); }

// Null when the level no longer has a movie at the index, so callers test the result before using
// it.
FlashMovie* Selected() {
    GServiceFlash& flash = GetFlashService();
    return S().selectedIndex < flash.CountMovies(S().selectedLevel) ? flash.GetMovie(S().selectedIndex, S().selectedLevel)
                                                                     : nullptr;
}

// Pause and Step both come through here with the same reason, which lets one undo the freeze of
// the other.
void FreezeLevel(bool on) {
    GServiceFlash& flash = GetFlashService();
    flash.SetMovieState(S().selectedLevel, kFlashMaskFreeze, kFlashDebugReason, on);
}

// With two movies on level 0 the selection goes from index 0 to 1, then to index 0 of level 1. An
// empty level is left at the next press, since 0 + 1 is not below a count of 0.
void ToggleInstance() {
    if (S().selectedIndex + 1 < GetFlashService().CountMovies(S().selectedLevel)) {
        ++S().selectedIndex;
    } else {
        S().selectedIndex = 0;
        S().selectedLevel = 1 - S().selectedLevel;
    }
}

void Nothing() {}

void ChangeColor() { S().reportColor = (S().reportColor + 1) % 8; }

void ReloadSoundBank() {
    GetFlashSounds().Term();
    GetFlashSounds().LoadBank();
}

void ToggleDisplay() {
    if (FlashMovie* movie = Selected()) {
        // Flips this page's bit alone, so a movie disabled for another reason too stays disabled:
        // a mask of 4 becomes 516, then 4 again.
        movie->disableMask ^= 1u << kFlashDebugReason;
    }
}

void Pause() {
    S().paused = !S().paused;
    FreezeLevel(S().paused);
}

// The first update after the key raises the counter from 1 to 2 and the second to 3, which freezes
// the level again. A press during a step is ignored, so it cannot restart the count.
void Step() {
    if (S().stepCounter != 0) {
        return;
    }
    S().stepCounter = 1;
    S().paused = false;
    FreezeLevel(false);
}

void ToggleTrace() {
    FlashMovie* movie = Selected();
    if (qvFlashSettings* settings = movie ? qvFlashGetSettings(movie->Player()) : nullptr) {
        settings->traceLevel = settings->traceLevel ? 0 : 1;
    }
}

void ToggleMasks() { S().showMasks = !S().showMasks; }
void ToggleBoxes() { S().showBoxes = !S().showBoxes; }
void ToggleClears() { S().showClears = !S().showClears; }

void ToggleButtons() {
    S().showButtons = !S().showButtons;
    // Goes through every slot, whatever movie is selected; a slot whose player gives no settings
    // is skipped.
    for (FlashMovie& slot : GetFlashService().slots) {
        if (qvFlashSettings* settings = qvFlashGetSettings(slot.Player())) {
            settings->drawButtonBoxes = S().showButtons ? 1 : 0;
        }
    }
}

// "Z", "Q", "W" (no variable listing on this player), "D", "H", "PAD_2", "PAD_3" and "PAD_7" do
// nothing here: the player keeps no alternate current player, and the Flash movies have no heap of
// their own to dump or measure.
const qvDebugKeyEntry kEntries[] = {
    {"Toggle Flash Instance", "A", &ToggleInstance},
    {"Display All Vars", "Z", &Nothing},
    {"Display All Unset Vars", "Q", &Nothing},
    {"Unset All Edit Vars", "D", &Nothing},
    {"Unset All Vars", "W", &Nothing},
    {"Print Clips Hierarchy", "H", &Nothing},
    {"Change text color", "C", &ChangeColor},
    {"Reload Sound Bank", "R", &ReloadSoundBank},
    {"Toggle Display", "G", &ToggleDisplay},
    {"Pause Flash movies", "K", &Pause},
    {"Step Flash movies", "S", &Step},
    {"Toggle Debug ActionScript", "PAD_1", &ToggleTrace},
    {"Reset Stats", "PAD_2", &Nothing},
    {"Memory Dump", "PAD_3", &Nothing},
    {"Toggle Display Masks", "PAD_4", &ToggleMasks},
    {"Toggle Display BBoxes", "PAD_5", &ToggleBoxes},
    {"Toggle Display Clears", "PAD_6", &ToggleClears},
    {"Measure Memory Needed", "PAD_7", &Nothing},
    {"Toggle Display Buttons", "PAD_8", &ToggleButtons},
};

}  // namespace

FlashDebugState& GetFlashDebugState() {
    static FlashDebugState state;
    return state;
}

const qvDebugKeyPage& GetFlashDebugPage() {
    static const qvDebugKeyPage page{"Flash", kEntries, static_cast<int32_t>(sizeof kEntries / sizeof kEntries[0]),
                                     &UpdateFlashDebugPage};
    return page;
}

void UpdateFlashDebugPage() {
    if (S().stepCounter != 0 && ++S().stepCounter > 2) {
        S().stepCounter = 0;
        S().paused = true;
        FreezeLevel(true);
    }
    GServiceFlash& flash = GetFlashService();
    qvDebug& debug = qvDebugGetLibrary();
    qvDebugSetColourIndex(debug, S().reportColor);
    debug.cursorX = kReportX;
    debug.cursorY = kReportY;
    size_t total = 0;
    for (FlashMovie& slot : flash.slots) {
        if (slot.IsReady() && (slot.layer == 0 || slot.layer == 1)) {
            total += slot.loader.MemoryHeld();
        }
    }
    qvDebugPrintLine(debug, "  Total memory used          :%d", static_cast<int>(total));
    if (FlashMovie* movie = Selected()) {
        qvDebugPrintLine(debug, "  ==Movie at level %d, index %d==", S().selectedLevel, S().selectedIndex);
        qvDebugPrintLine(debug, "  Movie filename          :%s", movie->desc ? movie->desc->name : "");
        qvDebugPrintLine(debug, "  Movie fps wanted        :%d", qvFlashGetFrameRate(movie->Player()));
        qvDebugPrintLine(debug, "  Movie enable            :%d", movie->disableMask == 0 ? 1 : 0);
        qvDebugPrintLine(debug, "  Movie bank size           :%d", static_cast<int>(movie->loader.BankBytes()));
        qvDebugPrintLine(debug, "  Movie arena size          :%d", static_cast<int>(movie->loader.PlayerBytes()));
        qvDebugPrintLine(debug, "  Movie rlist size          :%d", static_cast<int>(movie->loader.BatchBytes()));
    }
    // The colour belongs to the shared debug library, so it goes back to 7 for whatever prints
    // next.
    qvDebugSetColourIndex(debug, 7);
}
