// The camera editor's pages of the debug menu: the data-base page, the view list, the depth of field,
// the seat and the replay tuning. Opening one puts the camera service in editor mode.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "camera/CCameraCar.h"
#include "camera/DbgGSCamera.h"
#include "camera/GSCamera.h"
#include "camera/ReplayCameraSettings.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

// Parent menu under which the editor's pages are registered.
constexpr const char* kCameraMenu = "Camera";
// Kept above zero, since a near plane at 0 would break a perspective projection.
constexpr float kPlaneMin = 0.00001f;
constexpr float kPlaneMax = 1000000.0f;
constexpr float kReplayMax = 1000.0f;
constexpr float kReplayStep = 10.0f;
constexpr float kFovMax = 120.0f;
constexpr int32_t kListX = 10;
constexpr int32_t kListY = 60;
constexpr int32_t kLineHeight = 14;

// The item works on the variable behind the pointer, so that variable must live as long as the
// menu page does.
void Float(qvDebugMenu& menu, const char* label, float* value, float min, float max, float step) {
    qvDebugMenuFloatItem(label, value, min, max, step).AddTo(menu);
}
void Int(qvDebugMenu& menu, const char* label, int32_t* value, int32_t min, int32_t max) {
    qvDebugMenuIntItem(label, value, min, max, 1).AddTo(menu);
}
void Action(qvDebugMenu& menu, const char* label, qvDebugMenuCallback run) {
    qvDebugMenuCallbackItem(label, run, kDebugItemAction).AddTo(menu);
}
// Opening a page starts the menu afresh with the editor on.
qvDebugMenu* Begin(qvDebugHandle handle) {
    // The menu can be null for a handle; the editor is then left closed, and the page builders
    // return without adding anything.
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (menu) {
        GetCameraEditor().Open();
    }
    return menu;
}

// The flag items of the camera page: a bit of the current camera's flags (word 0), of the car camera's
// second flag word (1) or of the editor's edit groups (2), shown as "%s : ON" or "%s : OFF".
struct FlagItem {
    // Shown text, also the first half of the label.
    const char* name;
    // Selects the flag word, resolved by FlagWord at each use.
    int32_t word;
    // Bit number within that word, counted from 0.
    int32_t bit;
};
// The position in this table is the item's identity: it selects both the label buffer and the
// ToggleFlag instance, so entries can be reordered or added here without changing other code. The
// edit groups of word 2 often share their bit number with the matching mode flag of word 1, as
// EDIT FOLLOW LERP and FOLLOW LERP do with bit 7.
constexpr FlagItem kFlagItems[] = {
    {"EDIT POSITION", 2, 28}, {"EDIT BRAKE OFFSET", 2, 22}, {"EDIT BRAKE MAX", 2, 21}, {"EDIT FAST VALUES", 2, 31},
    {"EDIT Z BUFFER", 2, 30}, {"EDIT ANGLE DELAY", 2, 1}, {"EDIT MOVE TO ACCEL VERTICAL", 2, 27},
    {"EDIT MOVE TO ACCEL FORWARD", 2, 26}, {"EDIT MOVE TO ACCEL LEANUPDOWN", 2, 25},
    {"EDIT MOVE TO ACCEL LEANLEFTRIGHT", 2, 24}, {"EDIT TILT OF BIKE", 2, 3}, {"EDIT FOV", 2, 29},
    {"EDIT STICK HEAD MOVE", 2, 5}, {"EDIT SHAKE TO SPEED", 2, 6}, {"EDIT SHAKE TO SPEED 2", 2, 23},
    {"EDIT RADIAL BLUR", 2, 16}, {"EDIT FOLLOW LERP", 2, 7}, {"EDIT ANGLE ON LEAN", 2, 15},
    {"SHOW_CAR", 0, 0}, {"SHOW_MIRROR", 0, 1}, {"SHOW_DRIVER", 0, 2}, {"SHOW_ENVMAP", 0, 3}, {"SHOW_SHADOW", 0, 4},
    {"LOOK LR", 0, 5}, {"IS_INTERN", 0, 16}, {"IS_STATIC", 0, 17}, {"IS_COCKPIT", 0, 18}, {"IS_HOOD", 0, 19},
    {"FIXED", 1, 0}, {"ANGLE DELAY", 1, 1}, {"HEAD MOVE TO ACCEL", 1, 2}, {"TILT OF BIKE", 1, 3},
    {"FOV INTERPOL", 1, 4}, {"STICK HEAD MOVE", 1, 5}, {"SHAKE TO SPEED", 1, 6}, {"FOLLOW LERP", 1, 7},
    {"HEAD MOVE TO ACCEL VERT", 1, 8}, {"HEAD MOVE TO ACCEL FORW", 1, 9}, {"HEAD LEAN TO ACCEL U/D", 1, 10},
    {"HEAD LEAN TO ACCEL L/R", 1, 11}, {"STICK HEAD L/R", 1, 12}, {"STICK HEAD U/D", 1, 13},
    {"STICK HEAD INVERT U/D", 1, 14}, {"ANGLE ON LEAN", 1, 15}, {"RADIAL BLUR", 1, 16},
};
constexpr int32_t kFlagItemCount = static_cast<int32_t>(sizeof kFlagItems / sizeof kFlagItems[0]);
// Static storage, because the menu items are given these buffers and the text is rewritten in
// place when a flag changes. 48 bytes suffice: the longest name has 32 characters, and " : OFF"
// with the terminator adds 7. A longer name would be cut by snprintf.
char g_flagLabels[kFlagItemCount][48];

// The word a flag item edits; null when the current camera has none (a built-in camera has no second word).
uint32_t* FlagWord(int32_t word) {
    // Looked up afresh on each call, so the flag items follow the current camera when it changes.
    CCameraBase* current = GetCameraService().GetCurrentCamera();
    switch (word) {
        case 0:
            return current ? &current->Flags : nullptr;
        case 1: {
            CCameraCar* car = current ? current->AsCarCamera() : nullptr;
            return car ? &car->modeFlags : nullptr;
        }
        // Word 2 comes here; the edit groups belong to the editor and exist without a camera.
        default:
            return &GetCameraEditor().EditFlags;
    }
}

int SyncFlagLabels(qvDebugHandle) {
    for (int32_t i = 0; i < kFlagItemCount; ++i) {
        const uint32_t* word = FlagWord(kFlagItems[i].word);
        // A flag whose word does not exist reads as OFF.
        const bool on = word && (*word & (1u << kFlagItems[i].bit)) != 0;
        std::snprintf(g_flagLabels[i], sizeof g_flagLabels[i], "%s : %s", kFlagItems[i].name, on ? "ON" : "OFF");
    }
    return 0;
}

// The menu callback receives only a page handle, so the item's index is built into the function as
// a template argument. Each flag thus has its own callback.
template <int32_t N>
int ToggleFlag(qvDebugHandle handle) {
    if (uint32_t* word = FlagWord(kFlagItems[N].word)) {
        *word ^= 1u << kFlagItems[N].bit;
    }
    // Refreshes the labels at once, so the new state shows without waiting for the next draw.
    return SyncFlagLabels(handle);
}

// Expands to one AddTo call per index, run from left to right, so the menu lists the flags in
// table order.
template <int32_t... N>
void AddFlagItems(qvDebugMenu& menu, std::integer_sequence<int32_t, N...>) {
    (qvDebugMenuCallbackItem(g_flagLabels[N], &ToggleFlag<N>, kDebugItemAction).AddTo(menu), ...);
}

// The car camera's two bytes edited through whole-number items: a value changed in the menu is stored
// (clamped to a byte), otherwise the camera's is shown. Run at every draw.
int32_t g_byteItems[2] = {};
// The value last shown for each item; -1 means nothing has been shown yet, which keeps the first
// sync from storing a stale item value.
int32_t g_byteShown[2] = {-1, -1};
// Tells a menu edit from a camera change by comparing the item with the value last shown. If 7 was
// shown and the item now says 9, the user changed it and 9 is stored. If another camera became
// current, item and shown value still agree, and the new camera's byte is loaded.
int SyncByteItems(qvDebugHandle) {
    GSCamera& s = GetCameraService();
    CCameraCar* car = s.GetCurrentCamera() ? s.GetCurrentCamera()->AsCarCamera() : nullptr;
    if (!car) {
        return 0;
    }
    // The order must match the item indices used in BuildCameraPage: 0 for the back view type, 1
    // for the wheel offset.
    uint8_t* bytes[2] = {&car->backViewType, &car->wheelOffset};
    for (int32_t i = 0; i < 2; ++i) {
        if (g_byteItems[i] != g_byteShown[i] && g_byteShown[i] >= 0) {
            *bytes[i] = static_cast<uint8_t>(std::clamp(g_byteItems[i], 0, 255));
        }
        // Read back from the camera, so the item shows the value as clamped.
        g_byteItems[i] = *bytes[i];
        g_byteShown[i] = g_byteItems[i];
    }
    return 0;
}

// Builds the page for the camera that is current when the page opens. The planes and the type are
// bound to that camera's own fields, while the flag and byte items look the current camera up each
// time.
void BuildCameraPage(qvDebugHandle handle) {
    qvDebugMenu* menu = Begin(handle);
    CCameraBase* current = GetCameraService().GetCurrentCamera();
    if (!menu || !current) {
        return;
    }
    Float(*menu, "Near plane", &current->NearPlane, kPlaneMin, kPlaneMax, 1.0f);
    Float(*menu, "Far plane", &current->FarPlane, kPlaneMin, kPlaneMax, 1.0f);
    // A built-in camera offers only its two planes; the name, back view and flag items are for
    // per-car cameras.
    if (!current->IsPerCar()) {
        return;
    }
    Action(*menu, "Edit Camera Name", [](qvDebugHandle) {
        GetCameraEditor().StartNameEntry();
        return 0;
    });
    Action(*menu, "Switch To BackView", [](qvDebugHandle) {
        GSCamera& s = GetCameraService();
        CCameraCar* car = s.GetCurrentCamera() ? s.GetCurrentCamera()->AsCarCamera() : nullptr;
        // The back view is searched for the followed car by the type stored in the camera. If none
        // is found, neither the camera nor the toggle changes.
        if (CCameraBase* back = car ? s.FindCamera(s.Car, car->backViewType) : nullptr) {
            s.SetCamera(back, 0, 1.0f);
            GetCameraEditor().BackViewToggle = !GetCameraEditor().BackViewToggle;
        }
        return 0;
    });
    Int(*menu, "Type", &current->Type, 0, 255);
    // Marks both items as never shown, so the sync that follows loads the current camera's bytes
    // instead of storing those left from an earlier page.
    g_byteShown[0] = g_byteShown[1] = -1;
    SyncByteItems(handle);
    // This hidden item exists only to have the sync called at each draw. It is added before the
    // two items whose values it keeps up to date.
    qvDebugMenuCallbackItem("bytes", &SyncByteItems, kDebugItemHidden).AddTo(*menu);
    Int(*menu, "BackViewType", &g_byteItems[0], 0, 255);
    Int(*menu, "WheelOffset", &g_byteItems[1], 0, 255);
    // Fills the label buffers before the items that show them are added.
    SyncFlagLabels(handle);
    qvDebugMenuCallbackItem("flags", &SyncFlagLabels, kDebugItemHidden).AddTo(*menu);
    AddFlagItems(*menu, std::make_integer_sequence<int32_t, kFlagItemCount>{});
}

// Copies a parameter group of the current car camera to every per-car camera of its type.
template <uint32_t Groups>
int CopyToSameType(qvDebugHandle) {
    // Starts at set 1, leaving out the built-in cameras of set 0. The source is skipped, and
    // without a current car camera the loop does not run.
    GSCamera& s = GetCameraService();
    const CCameraCar* from = s.GetCurrentCamera() ? s.GetCurrentCamera()->AsCarCamera() : nullptr;
    for (int32_t i = 1; from && i < s.SetCount; ++i) {
        for (int32_t k = 0; k < s.SetTable[i].Count; ++k) {
            CCameraCar* car = s.SetTable[i].Cameras[k] ? s.SetTable[i].Cameras[k]->AsCarCamera() : nullptr;
            if (car && car != from && car->Type == from->Type) {
                // Only the parameter groups in the mask are passed for copying; the target stays
                // in its own set.
                CCameraCar::CopyGroups(*car, Groups, *from);
            }
        }
    }
    return 0;
}

// The items call the editor's operations, and their results are not shown here: a failed save or
// revert is seen in the log.
void BuildDataBasePage(qvDebugHandle handle) {
    qvDebugMenu* menu = Begin(handle);
    if (!menu) {
        return;
    }
    Action(*menu, "switch to Global Camera", [](qvDebugHandle) {
        GetCameraEditor().SwitchToGlobalCamera();
        return 0;
    });
    Action(*menu, "Add ALL VEHICLE CAMERA", [](qvDebugHandle) {
        // The only entry that asks for a unique type, so the new camera does not share a type with
        // one the followed car already has.
        GetCameraEditor().NewCamera(kCameraSetFallback, true);
        return 0;
    });
    Action(*menu, "Add ALL CARS CAMERA", [](qvDebugHandle) {
        GetCameraEditor().NewCamera(kCameraSetCars, false);
        return 0;
    });
    Action(*menu, "Add ALL BIKES CAMERA", [](qvDebugHandle) {
        GetCameraEditor().NewCamera(kCameraSetBikes, false);
        return 0;
    });
    Action(*menu, "Add THIS CAR CAMERA", [](qvDebugHandle) {
        GSCamera& s = GetCameraService();
        // Needs both a followed car and the hook that gives its id, since the id becomes the key
        // of the set.
        if (s.Car && s.carVehicleId) {
            GetCameraEditor().NewCamera(s.carVehicleId(s.Car), false);
        }
        return 0;
    });
    Action(*menu, "Remove CAMERA", [](qvDebugHandle) {
        GetCameraEditor().RemoveCamera();
        return 0;
    });
    Action(*menu, "CLEAN DATA BASE", [](qvDebugHandle) {
        GetCameraEditor().CleanDataBase();
        return 0;
    });
    Action(*menu, "SAVE DATA BASE", [](qvDebugHandle) {
        GetCameraEditor().SaveDataBase();
        return 0;
    });
    Action(*menu, "REVERT DATA BASE", [](qvDebugHandle) {
        GetCameraEditor().Revert("Cameras.bin");
        return 0;
    });
    Action(*menu, "REVERT From Last Save DATE BASE", [](qvDebugHandle) {
        // This is the unswapped file that SaveDataBase writes, so the edits of an earlier save can
        // be brought back.
        GetCameraEditor().Revert("newCameras.bin");
        return 0;
    });
    // The masks use the same bit numbers as the car camera's flags: 0x10000 is bit 16, RADIAL
    // BLUR; 0x20 is bit 5, STICK HEAD MOVE; 0x40 is bit 6, SHAKE TO SPEED; and 0x4 is bit 2, HEAD
    // MOVE TO ACCEL.
    Action(*menu, "Copy RADIAL BLUR", &CopyToSameType<0x10000u>);
    Action(*menu, "Copy Head Move from PAD", &CopyToSameType<0x20u>);
    Action(*menu, "Copy Cam Shake from Speed", &CopyToSameType<0x40u>);
    Action(*menu, "Copy Head Shake From G", &CopyToSameType<0x4u>);
    // The dome factors live in one shared object, so they are not tied to the current camera.
    CameraCarShared& shared = GetCameraCarShared();
    Float(*menu, "Dome Width Factor", &shared.domeWidth, 0.25f, 10.0f, 0.1f);
    Float(*menu, "Dome Length Factor", &shared.domeLength, 0.25f, 10.0f, 0.1f);
    Float(*menu, "Dome Height Factor", &shared.domeHeight, 0.25f, 10.0f, 0.1f);
}

// The list's cursor and value follow each other: a moved cursor loads its entry, a changed value is
// stored at the cursor. Run at every draw.
int SyncViewList(qvDebugHandle) {
    // Starts below the valid range, so the first run always loads the cursor's entry and never
    // stores a value.
    static int32_t lastCursor = -1;
    static int32_t lastValue = -1;
    DbgGSCamera& editor = GetCameraEditor();
    // The cursor is checked first. With a list of 1, 2, 5, moving from index 0 to 2 loads 5;
    // treating the old value 1 as an edit would overwrite that entry.
    if (editor.ViewCursor != lastCursor) {
        editor.SetCursor(editor.ViewCursor);
    } else if (editor.ViewValue != lastValue) {
        editor.SetViewValue(editor.ViewValue);
    }
    // Recorded after the calls, because SetCursor can clamp the cursor and replaces the value;
    // otherwise the next draw would take that for a user edit.
    lastCursor = editor.ViewCursor;
    lastValue = editor.ViewValue;
    return 0;
}

void BuildViewListPage(qvDebugHandle handle) {
    qvDebugMenu* menu = Begin(handle);
    if (!menu) {
        return;
    }
    DbgGSCamera& editor = GetCameraEditor();
    // Clamps the cursor again, as the list may have become shorter since the page was last open.
    editor.SetCursor(editor.ViewCursor);
    qvDebugMenuCallbackItem("sync", &SyncViewList, kDebugItemHidden).AddTo(*menu);
    // The item's range is fixed and can go past the end of the list; the sync brings the cursor
    // back to the last entry.
    Int(*menu, "Cur Index", &editor.ViewCursor, 0, kCameraEditorCursorMax);
    Int(*menu, "Type ", &editor.ViewValue, 0, 255);
    Action(*menu, "Inc Tab Size", [](qvDebugHandle) {
        GetCameraEditor().IncTabSize();
        return 0;
    });
    Action(*menu, "Dec Tab Size", [](qvDebugHandle) {
        GetCameraEditor().DecTabSize();
        return 0;
    });
}

// Draws the list as the service holds it, with the name each type resolves to for the followed
// car. A type without a camera is still listed, so a wrong entry can be spotted.
void ShowViewList(qvDebugHandle handle) {
    const GSCamera& s = GetCameraService();
    qvDebug& out = qvDebugPageLibrary(handle);
    qvDebugSetColourIndex(out, QV_DEBUG_WHITE);
    qvDebugPrintAt(out, kListX, kListY, "Nb Switchs = %d", s.ViewCount);
    for (int32_t i = 0; i < s.ViewCount; ++i) {
        const CCameraBase* camera = s.FindCamera(s.Car, s.ViewList[i]);
        qvDebugSetColourIndex(out, i == GetCameraEditor().ViewCursor ? QV_DEBUG_YELLOW : QV_DEBUG_WHITE);
        // The heading takes the first line, so entry 0 is drawn at y = 74 and entry 2 at y = 102.
        qvDebugPrintAt(out, kListX, kListY + kLineHeight * (i + 1), "    %d  < %s ", s.ViewList[i],
                       camera ? camera->Name : "DONT EXIST");
    }
}

// The three values belong to the camera that is current when the page opens; the action then reads
// from whichever camera is current when it runs.
void BuildDepthPage(qvDebugHandle handle) {
    qvDebugMenu* menu = Begin(handle);
    CCameraBase* current = GetCameraService().GetCurrentCamera();
    if (!menu || !current) {
        return;
    }
    Float(*menu, "Focale", &current->Focale, -10000.0f, 10000.0f, 1.0f);
    Float(*menu, "PreFocaleRamp", &current->PreFocaleRamp, 0.0f, 100000.0f, 1.0f);
    Float(*menu, "PostFocaleRamp", &current->PostFocaleRamp, 0.0f, 100000.0f, 1.0f);
    Action(*menu, "Apply to all vehicules", [](qvDebugHandle) {
        GSCamera& s = GetCameraService();
        const CCameraBase* from = s.GetCurrentCamera();
        // Unlike CopyToSameType this starts at set 0 and ignores the type, so built-in cameras
        // receive the values too. Null slots are skipped.
        for (int32_t i = 0; from && i < s.SetCount; ++i) {
            for (int32_t k = 0; k < s.SetTable[i].Count; ++k) {
                if (CCameraBase* camera = s.SetTable[i].Cameras[k]) {
                    camera->Focale = from->Focale;
                    camera->PreFocaleRamp = from->PreFocaleRamp;
                    camera->PostFocaleRamp = from->PostFocaleRamp;
                }
            }
        }
        return 0;
    });
}

void BuildSeatPage(qvDebugHandle handle) {
    qvDebugMenu* menu = Begin(handle);
    if (!menu) {
        return;
    }
    // These limits and offsets are kept in the service, not in a camera, so the page needs no
    // current camera.
    GSCamera& s = GetCameraService();
    Float(*menu, "Max Pos Backward", &s.MaxPosBackward, -1.0f, 1.0f, 0.01f);
    Float(*menu, "Max Pos Forward", &s.MaxPosForward, -1.0f, 1.0f, 0.01f);
    Float(*menu, "Max Pos Down", &s.MaxPosDown, -1.0f, 1.0f, 0.01f);
    Float(*menu, "Max Pos Up", &s.MaxPosUp, -1.0f, 1.0f, 0.01f);
    Float(*menu, "Seat Pos Forward/Backward", &s.SeatPosForward, -1.0f, 1.0f, 0.01f);
    Float(*menu, "Seat Pos Up/Down", &s.SeatPosUp, -1.0f, 1.0f, 0.01f);
}

void BuildReplayPage(qvDebugHandle handle) {
    qvDebugMenu* menu = Begin(handle);
    if (!menu) {
        return;
    }
    // The items edit the global replay settings directly; the page has no step to apply or cancel
    // a change.
    ReplayCameraSettings& r = g_replayCameraSettings;
    Int(*menu, "Ratio Cam out / Cam on car", &r.frequency[0], 0, 10);
    Int(*menu, "Ratio Cam Car : out / ingame", &r.frequency[1], 0, 10);
    struct Value {
        const char* label;
        float* value;
    };
    // Lengths, times and speeds share one wide range of 0 to 1000 in steps of 10, which lets a
    // single loop add them all.
    const Value wide[] = {
        {"Max Length to Swap", &r.swapLength},
        {"Min Time to Swap", &r.swapTime[0]},
        {"Max Time to Swap", &r.swapTime[1]},
        {"Min Height", &r.heights[0]},
        {"Max Height", &r.heights[1]},
        {"Max Height mode Large", &r.heights[2]},
        {"Max Width from center of road", &r.width},
        {"Fov Zoom K1", &r.fovZoom[0]},
        {"Fov Zoom K2", &r.fovZoom[1]},
        {"Fov Zoom MIN", &r.fovZoom[2]},
        {"Fov Zoom MAX", &r.fovZoom[3]},
        {"Helico Height", &r.helicoHeight},
        {"Helico Max Accel Longitudinal", &r.helicoSpeeds[0]},
        {"Helico Max Accel Lateral", &r.helicoSpeeds[1]},
        {"Helico Max Speed Longitudinal", &r.helicoSpeeds[2]},
        {"Helico Max Speed Lateral", &r.helicoSpeeds[3]},
        {"Helico Damping motion", &r.helicoSpeed5},
    };
    for (const Value& v : wide) {
        Float(*menu, v.label, v.value, 0.0f, kReplayMax, kReplayStep);
    }
    // Fields of view get their own table because their upper limit is 120.
    const Value angles[] = {
        {"Fov Normal min", &r.fovNormal[0]}, {"Fov Normal max", &r.fovNormal[1]}, {"Fov Large min", &r.fovLarge[0]},
        {"Fov Large max", &r.fovLarge[1]},   {"Fov Car", &r.fovCar},              {"Helico Fov", &r.helicoFov},
    };
    for (const Value& v : angles) {
        Float(*menu, v.label, v.value, 0.0f, kFovMax, kReplayStep);
    }
}

// The display page's frame: the name entry, the saved message and the current camera.
void ShowEditor(qvDebugHandle handle) {
    DbgGSCamera& editor = GetCameraEditor();
    qvDebug& out = qvDebugPageLibrary(handle);
    int32_t y = kListY;
    // Read before drawing, so a typed character appears in the same frame and a name just
    // confirmed is no longer drawn.
    editor.ReadKeyboard();
    if (editor.NameEntry) {
        qvDebugSetColourIndex(out, QV_DEBUG_YELLOW);
        qvDebugPrintAt(out, kListX, y, ">%s<", editor.NameBuffer);
        y += kLineHeight;
    }
    if (editor.SavedCountdown > 0) {
        // The colour changes every four frames: counts 47 to 44 divide to 11, which is odd and
        // gives red, and 43 to 40 divide to 10, which gives green.
        qvDebugSetColourIndex(out, (editor.SavedCountdown / 4) % 2 ? QV_DEBUG_RED : QV_DEBUG_GREEN);
        qvDebugPrintAt(out, kListX, y, "C'EST BON C'EST SAUVE ARRETE DE BRANLER LE CLAVIER");
        y += kLineHeight;
    }
    // Counts down after the message is drawn, so a countdown of 50 shows for 50 frames. It also
    // comes before the camera test below, so it runs on without a current camera; saving is
    // refused until it reaches 0.
    editor.Frame();
    const GSCamera& s = GetCameraService();
    const CCameraBase* current = s.GetCurrentCamera();
    if (!current) {
        return;
    }
    qvDebugSetColourIndex(out, QV_DEBUG_WHITE);
    // Only the three shared sets have a name; any other key is shown as the car's own.
    const char* set = current->SetKey == kCameraSetFallback ? "All Vehicles"
                      : current->SetKey == kCameraSetCars   ? "All cars"
                      : current->SetKey == kCameraSetBikes  ? "All Bikes"
                                                            : "of this car";
    qvDebugPrintAt(out, kListX, y, "Current Camera CarID %s Type %d[%s]\n", set, current->Type, current->Name);
}

}  // namespace

void CameraEditorRegisterPages() {
    // Each row gives the page name, its parent menu, the function that fills the menu, the one
    // that draws each frame, and a short key text. All but the view list draw through ShowEditor,
    // which also reads the keyboard and runs the saved countdown.
    static const qvDebugMenuPage kPages[] = {
        {"Camera", kCameraMenu, BuildCameraPage, ShowEditor, "C"},
        {"Data Base", kCameraMenu, BuildDataBasePage, ShowEditor, "D"},
        {"View List", kCameraMenu, BuildViewListPage, ShowViewList, "V"},
        {"Depth Of Field", kCameraMenu, BuildDepthPage, ShowEditor, "F"},
        {"Seat", kCameraMenu, BuildSeatPage, ShowEditor, "S"},
        {"Replay", kCameraMenu, BuildReplayPage, ShowEditor, "R"},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // Pages already present under the same parent and name are skipped, so calling this again
        // adds no duplicates.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}
