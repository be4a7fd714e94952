/*
 * Drives the mouse pointer, the modal popup and the waiting box of a Flash player by sending clips
 * to labels and setting variables under the service's flashLock. A popup goes from kPopupShown to
 * kPopupOpen when its box opens and to kPopupAnswered once answered; Update then returns it to
 * kPopupNone and reports the answer. What the first open box takes (input, the first layer, the
 * pointer) comes back in a later Update through releasePending. The waiting box runs beside this
 * with its own state and timer, and finishes in EndWaiting.
 */
#include "flash/FlashPopup.h"

#include <cstring>

#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GameMode.h"
#include "qvDev/qvDev.h"

bool g_flashPopupBusy = false;

namespace {
// One source serves every FlashPointer. Its functions start out null, so Update tests each before
// calling it.
FlashPointerSource g_source;

// Indexed by FlashCursorMode, so the order has to match that enum.
const char* const kMouseLabels[] = {"arrow", "hand", "camera"};
}  // namespace

// 5.0 gives false; 5.1 and 6.0 give true.
bool FlashUseSystemCursor(int32_t major, int32_t minor) { return major > 5 || (major == 5 && minor >= 1); }

void FlashPointer::SetSource(const FlashPointerSource& source) { g_source = source; }

void FlashPointer::BindDevice() {
    // Without a device all the controls become null, and Update then reads those buttons as up.
    device = g_qvDev.initialised ? g_qvDev.FindDevice(QV_DEV_MOUSE, 0) : nullptr;
    axisX = device ? device->FindControlByName("LEFT") : nullptr;
    axisY = device ? device->FindControlByName("UP") : nullptr;
    static const char* const kButtons[3] = {"BUTTON_0", "BUTTON_1", "BUTTON_2"};
    for (int32_t i = 0; i < 3; ++i) {
        button[i] = device ? device->FindControlByName(kButtons[i]) : nullptr;
    }
}

void FlashPointer::Update() {
    if (!systemCursorHidden && g_source.hideSystemCursor) {
        g_source.hideSystemCursor();
        systemCursorHidden = true;
    }
    // lastState was left by the previous frame's walk, so it has to be read before the end of this
    // method resets it. A forced cursor keeps its mode.
    if (!cursorForced) {
        cursorMode = qvFlashGetMouseState().lastState != 0 ? kCursorHand : kCursorArrow;
    }
    int32_t width = 0, height = 0;
    float mx = 0.0f, my = 0.0f;
    // When the source is missing, fails or reports an empty window, the last position stays.
    // Otherwise 400 pixels across an 800-pixel client give x 0.5, and -20 gives 0 after the clamp
    // while pixelX keeps the -20.
    if (g_source.clientSize && g_source.clientSize(&width, &height) && width > 0 && height > 0 &&
        g_source.mousePosition && g_source.mousePosition(&mx, &my)) {
        pixelX = mx;
        pixelY = my;
        x = pixelX / static_cast<float>(width);
        y = pixelY / static_cast<float>(height);
        x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
        y = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
    }
    bool now[3] = {};
    if (!(g_source.buttons && g_source.buttons(now))) {
        for (int32_t i = 0; i < 3; ++i) {
            now[i] = button[i] && button[i]->IsDown();
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        // This needs the previous frame's held, so held is written after it: a button kept down
        // for three frames is clicked only in the first.
        clicked[i] = now[i] && !held[i];
        held[i] = now[i];
    }
    if (player) {
        qvFlashClipHandle mouse;
        qvSysMutexLock lock(GetFlashService().flashLock);
        if (qvFlashGetTarget(&mouse, player, "/mouse")) {
            float stageX = 0.0f, stageY = 0.0f;
            qvFlashStagePoint(player, x, y, &stageX, &stageY);
            qvFlashClipSetProperty(mouse, kFlashPropX, stageX);
            qvFlashClipSetProperty(mouse, kFlashPropY, stageY);
            // A cursorMode outside 0 to 2 shows the hand instead of reading past the labels.
            qvFlashClipGotoLabel(mouse, kMouseLabels[cursorMode >= 0 && cursorMode <= 2 ? cursorMode : 1], false);
            qvFlashClipSetFlag(mouse, kFlashPropVisible, !hidden);
        }
    }
    qvFlashMouseState& state = qvFlashGetMouseState();
    state.x = x;
    state.y = y;
    for (int32_t i = 0; i < 3; ++i) {
        state.buttons[i] = held[i] ? 1 : 0;
    }
    state.unclaimed = 1;
    state.over = nullptr;
    state.lastState = 0;  // this frame's walk tells again whether a button is under the pointer
}

// ---- popup ----------------------------------------------------------------------------------

void FlashPopup::Notify(int32_t value) {
    if (callback) {
        callback(value, context, group);
    }
    if (listener) {
        listener->OnPopupResult(value, context, group);
    }
}

void FlashPopup::HideFirstLayer(bool on) {
    if (!service) {
        return;
    }
    // The last argument is the opposite of on: hiding passes false, giving back passes true.
    service->SetMovieState(1, kFlashMaskHide, kFlashPopupHideReason, !on);
    service->SetMovieStateByName("CONFIGPC", kFlashMaskHide, kFlashPopupHideReason, !on);
}

void FlashPopup::SetPopupText(const char* variable) {
    // An id of 0 means the caller's own text. Any other id tries the database, then that text,
    // then an error string, so the player is not handed a null.
    if (!textId) {
        qvFlashSetVariableString(player, variable, text ? text : "#ERR: no message");
        return;
    }
    const char* found = GetDatabaseService().GetTableString(textTable, textId);
    if (found) {
        qvFlashSetVariableStringRef(player, variable, found);
    } else {
        qvFlashSetVariableString(player, variable, text ? text : "#ERR: no localized message");
    }
}

void FlashPopup::ShowPopup(int32_t newKind, bool newHasCancel, uint64_t newTextId, int32_t newTable,
                           FlashPopupCallback newCallback, FlashPopupListener* newListener, int32_t newContext,
                           int32_t newGroup, const char* newText, bool newValidButton, bool noData) {
    // The popup being replaced is told kPopupNoAnswer while its callback, listener and context are
    // still in the fields.
    if (state != kPopupNone) {
        Notify(kPopupNoAnswer);
    }
    kind = newKind;
    hasCancel = newHasCancel;
    // A popup without a cancel button gets its valid button even when the caller passed false, so
    // one of the two is there.
    validButton = newValidButton || !newHasCancel;
    textId = newTextId;
    textTable = newTable;
    text = newText;
    callback = newCallback;
    listener = newListener;
    context = newContext;
    group = newGroup;
    // The popup counts as not shown until its clip is known to exist. The early returns below
    // leave it so, and Update then has no answer to report for it.
    state = kPopupNone;
    answer = kPopupNoAnswer;
    shownLabel = nullptr;
    const char* target = kind == kPopupTutorial ? "/tutorial" : "/avert";
    if (!player || !service) {
        return;
    }
    qvSysMutexLock lock(service->flashLock);
    if (!qvFlashTargetExists(player, target)) {
        return;
    }
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->inputFlag = false;
    }
    state = kPopupShown;
    switch (kind) {
    case kPopupAlert:
        // noData counts only together with a cancel button: no cancel gives "on", cancel gives
        // "on_choice", cancel with noData gives "no_data".
        shownLabel = !hasCancel ? "on" : (noData ? "no_data" : "on_choice");
        qvFlashGotoLabel(player, shownLabel, target, true);
        SetPopupText("/:m_AvertText");
        break;
    case kPopupMessage:
        shownLabel = "msg";
        qvFlashGotoLabel(player, shownLabel, target, true);
        SetPopupText("/:m_MsgText");
        qvFlashSetVariableInt(player, "/:IsCancel", hasCancel ? 1 : 0);
        qvFlashSetVariableInt(player, "/:NoValidButton", validButton ? 0 : 1);
        break;
    default:
        // The group handed to the callback also picks the label here.
        shownLabel = group == 1 ? "on_group" : (group == 2 ? "on_group_moto" : "on");
        qvFlashGotoLabel(player, shownLabel, target, true);
        qvFlashSetVariableString(player, "/:WhatButton", "empty");
        qvFlashSetVariableString(player, "/:TutorialTitle", "");
        qvFlashSetVariableStringRef(player, "/:TutorialText", text ? text : "");
        break;
    }
}

void FlashPopup::ClosePopup() {
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->inputFlag = true;
        mode->secondInputFlag = savedModeFlag;
    }
    // Nothing is notified: with the state at kPopupNone, Update has no answer to report. The layer
    // and the pointer come back in the next Update.
    state = kPopupNone;
    openBoxes = 0;
    releasePending = true;
    if (player && service) {
        qvSysMutexLock lock(service->flashLock);
        if (kind == kPopupTutorial) {
            qvFlashGotoLabel(player, "close", "/tutorial", false);
        } else {
            qvFlashGotoLabel(player, "default", "/avert", false);
        }
    }
}

bool FlashPopup::IsPopupFree() {
    if (!player || !service || state != kPopupNone || g_flashPopupBusy) {
        return false;
    }
    qvSysMutexLock lock(service->flashLock);
    return qvFlashTargetExists(player, "/avert");
}

void FlashPopup::MarkTutorialPopupShown() {
    // Takes on the state of a shown tutorial without touching the movie. With no callback or
    // listener set, its answer reaches nobody.
    state = kPopupShown;
    kind = kPopupTutorial;
    hasCancel = true;
    textId = 0;
    textTable = 0;
    text = nullptr;
    callback = nullptr;
    listener = nullptr;
    context = 0;
    group = 0;
    answer = kPopupNoAnswer;
}

void FlashPopup::AwaitAnswer(FlashPopupListener* newListener, int32_t newContext) {
    if (state != kPopupNone) {
        Notify(kPopupNoAnswer);
    }
    // The kind matters: CloseBox ends a tutorial by itself, while an alert waits for Answer.
    kind = kPopupAlert;
    hasCancel = false;
    textId = 0;
    text = nullptr;
    callback = nullptr;
    listener = newListener;
    context = newContext;
    group = 0;
    answer = kPopupNoAnswer;
    shownLabel = nullptr;
    state = kPopupShown;
}

void FlashPopup::Answer(int32_t value) {
    answer = value;
    // Only an open box moves on; in any other state the value is stored and the state stays.
    if (state == kPopupOpen) {
        state = kPopupAnswered;
    }
}

// The first open box takes what Update gives back once the last one closes.
void FlashPopup::OpenBox() {
    // Only the step from 0 to 1 saves anything. A second box would otherwise save pointer.hidden
    // as false, the value the first one set.
    if (openBoxes++ == 0) {
        if (GameMode* mode = GetCurrentGameMode()) {
            savedModeFlag = mode->secondInputFlag;
            mode->inputFlag = false;
        }
        HideFirstLayer(true);
        if (service) {
            savedPointerHidden = service->pointer.hidden;
            service->pointer.hidden = false;
        }
    }
    if (state == kPopupShown) {
        state = kPopupOpen;
    }
}

void FlashPopup::CloseBox() {
    // ClosePopup may have zeroed the count already. Below 0, the next OpenBox would not see a
    // first box and would save nothing.
    if (openBoxes > 0) {
        --openBoxes;
    }
    if (openBoxes == 0) {
        releasePending = true;
        // A tutorial counts as answered when its last box closes, with kPopupNoAnswer unless
        // Answer stored something else.
        if (kind == kPopupTutorial && state == kPopupOpen) {
            state = kPopupAnswered;
        }
    }
}

void FlashPopup::Update(float dt) {
    if (state == kPopupAnswered) {
        // Cleared before the call, so a callback that shows another popup does not make ShowPopup
        // notify the old one again.
        state = kPopupNone;
        Notify(answer);
    }
    if (releasePending) {
        if (GameMode* mode = GetCurrentGameMode()) {
            mode->inputFlag = true;
            mode->secondInputFlag = savedModeFlag;
        }
        HideFirstLayer(false);
        if (savedPointerHidden && service) {
            service->pointer.hidden = true;
        }
        releasePending = false;
    }
    if (waitState >= kWaitShort && waitState <= kWaitLongHideAsked) {
        waitElapsed += dt;
        // Once a hide has been asked for, only waitHideAt counts and autoHideAfter is ignored.
        // kWaitHiding is not timed at all: it lasts until EndWaiting.
        if ((waitState == kWaitLongHideAsked && waitElapsed >= waitHideAt) ||
            (autoHideAfter >= 0.0f && waitState != kWaitLongHideAsked && waitElapsed >= autoHideAfter)) {
            HideWaitingMessage();
        }
    }
    if (player && service) {
        qvSysMutexLock lock(service->flashLock);
        qvFlashClipHandle clip;
        if (qvFlashGetTarget(&clip, player, "/load_scr_popup")) {
            qvFlashClipSetFlag(clip, kFlashPropVisible, waitState == kWaitNone);
        }
    }
}

// ---- waiting box ----------------------------------------------------------------------------

bool FlashPopup::ShowWaitingMessage(uint64_t id, int32_t table, float duration, bool blockInput,
                                    FlashWaitCallback newCallback, void* newContext) {
    if (waitState != kWaitNone) {
        return false;
    }
    waitElapsed = 0.0f;
    waitCallback = newCallback;
    waitContext = newContext;
    waitBlocksInput = blockInput;
    waitTextId = id;
    // Reset for each box, so a caller that wants automatic hiding has to set this after the call.
    autoHideAfter = -1.0f;
    if (blockInput) {
        HideFirstLayer(true);
    }
    // A duration of 0.5 gives "waiting_1", 2 gives "waiting_3" and 5 gives "waiting_more". Only
    // the last can be hidden through DelayHideWaitingMessage.
    const char* label = duration <= 1.0f ? "waiting_1" : (duration <= 3.0f ? "waiting_3" : "waiting_more");
    waitState = duration <= 1.0f ? kWaitShort : (duration <= 3.0f ? kWaitMedium : kWaitLong);
    if (player && service) {
        const char* textOfId = GetDatabaseService().GetTableString(table, id);
        qvSysMutexLock lock(service->flashLock);
        qvFlashSetVariableStringRef(player, "/:msg", textOfId ? textOfId : "");
        qvFlashGotoLabel(player, label, "/waiting", true);
    }
    return true;
}

bool FlashPopup::DelayHideWaitingMessage() {
    if (waitState != kWaitLong) {
        return false;
    }
    // Asked after 2 seconds, the box hides at 3.3; asked after 5, it hides in the next Update.
    waitHideAt = waitElapsed > kWaitMinimumLong ? waitElapsed : kWaitMinimumLong;
    waitState = kWaitLongHideAsked;
    return true;
}

bool FlashPopup::HideWaitingMessage() {
    if (waitState == kWaitNone || waitState == kWaitHiding) {
        return false;
    }
    waitState = kWaitHiding;
    waitElapsed = 0.0f;
    waitHideAt = 0.0f;
    autoHideAfter = -1.0f;
    if (!player || !service) {
        EndWaiting();  // no movie to play the way out and send "wend"
        return true;
    }
    qvSysMutexLock lock(service->flashLock);
    qvFlashGotoLabel(player, "w_out", "/waiting", true);
    return true;
}

void FlashPopup::EndWaiting() {
    waitState = kWaitNone;
    // Taken out of the fields before the call, so a callback that shows another box does not have
    // its new callback wiped.
    FlashWaitCallback done = waitCallback;
    void* doneContext = waitContext;
    waitCallback = nullptr;
    waitContext = nullptr;
    if (done) {
        done(doneContext);
    }
    if (waitBlocksInput) {
        HideFirstLayer(false);
    }
}
