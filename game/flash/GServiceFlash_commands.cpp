// The service's own movie commands (popup answers, boxes, pointer, focus, tutorial panel, waiting box)
// and the named clip draw hooks.

#include <cstdio>
#include <cstring>

#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "online/FriendRequests.h"
#include "player/KeyboardPC.h"
#include "scenaric/GSTutorial.h"

namespace {
constexpr int32_t kFriendRequestHideReason = 13;
}  // namespace

// Matches on the first four characters alone, case-sensitively. Answering true keeps FlashCallback
// from passing the command on to the movie's owner.
bool GFlashServiceListener::OnCommand(const char* command, qvFlashHandle player) {
    GServiceFlash& s = *service;
    switch (FlashCode(command)) {
    case FlashCode4("avno"):
    case FlashCode4("cams"):
        s.popup.Answer(1);
        return true;
    case FlashCode4("avye"):
    case FlashCode4("clms"):
    case FlashCode4("neav"):
        s.popup.Answer(0);
        return true;
    case FlashCode4("frca"):
        // For the hide kind, true clears the reason's bit, here 1 << 13 = 0x2000. The movies of
        // layer 1 show again unless another reason still hides them.
        s.SetMovieState(1, kFlashMaskHide, kFriendRequestHideReason, true);
        GetFriendRequests().DenyFriendRequest();
        return true;
    case FlashCode4("frok"):
        s.SetMovieState(1, kFlashMaskHide, kFriendRequestHideReason, true);
        GetFriendRequests().AcceptFriendRequest();
        return true;
    case FlashCode4("gein"):
        s.popup.OpenBox();
        return true;
    case FlashCode4("geou"):
        s.popup.CloseBox();
        return true;
    case FlashCode4("mcin"):
        s.pointer.cursorMode = kCursorCamera;
        s.pointer.cursorForced = true;
        return true;
    case FlashCode4("mcou"):
        // Only the forcing ends; cursorMode keeps the value "mcin" gave it.
        s.pointer.cursorForced = false;
        return true;
    case FlashCode4("tfoc"): {
        char name[kFlashTextSize] = {};
        // The movie names the field itself. Characters typed earlier are cleared before the focus
        // moves, or the field would receive them. The command counts as handled even when no name
        // could be read.
        if (player && qvFlashGetVariable(player, "/:TextToFocus", name)) {
            GetKeyboardService().Clear();
            qvFlashFocusFieldByName(player, name);
        }
        return true;
    }
    case FlashCode4("tuin"): {
        // The pointer's hidden flag is saved here and put back by "tuou", so the two codes have to
        // alternate; a second "tuin" would save the false set just below.
        s.savedPointerHidden = s.pointer.hidden;
        s.pointer.hidden = false;
        GetTutorialService().OnPanel(true);
        s.tutorialPanelOpen = true;
        return true;
    }
    case FlashCode4("tuou"):
        // Lowered before OnPanel(false), as "tuin" raises it after OnPanel(true), so the flag is
        // down while either call runs.
        s.tutorialPanelOpen = false;
        GetTutorialService().OnPanel(false);
        s.pointer.hidden = s.savedPointerHidden;
        return true;
    case FlashCode4("wend"):
        s.popup.EndWaiting();
        return true;
    default:
        return false;
    }
}

// A full table ignores the hook. Duplicates are kept, and each entry is called on its own.
void GServiceFlash::RegisterDrawHook(const char* name, FlashDrawHookCallback callback, void* context) {
    if (drawHookCount >= kFlashDrawHookCount) {
        return;
    }
    FlashDrawHook& hook = drawHooks[drawHookCount++];
    hook = {};
    snprintf(hook.name, sizeof hook.name, "%s", name ? name : "");
    hook.callback = callback;
    hook.context = context;
}

// Removes every entry of the callback, whatever its name, and closes the gaps in order: A B A C
// without A becomes B C, and the last two places are cleared.
void GServiceFlash::UnregisterDrawHook(FlashDrawHookCallback callback) {
    int32_t kept = 0;
    for (int32_t i = 0; i < drawHookCount; ++i) {
        if (drawHooks[i].callback != callback) {
            drawHooks[kept++] = drawHooks[i];
        }
    }
    for (int32_t i = kept; i < drawHookCount; ++i) {
        drawHooks[i] = {};
    }
    drawHookCount = kept;
}

namespace {
// Shifts the later entries down instead of swapping in the last one, because table order is the
// order of the calls. The index has to lie within 0 to count - 1.
void RemoveHookAt(FlashDrawHook* hooks, int32_t& count, int32_t at) {
    for (int32_t i = at; i + 1 < count; ++i) {
        hooks[i] = hooks[i + 1];
    }
    hooks[--count] = {};
}
}  // namespace

// Only the earliest entry goes, so a callback registered twice needs two calls.
void GServiceFlash::UnregisterDrawHookOnce(FlashDrawHookCallback callback) {
    for (int32_t i = 0; i < drawHookCount; ++i) {
        if (drawHooks[i].callback == callback) {
            RemoveHookAt(drawHooks, drawHookCount, i);
            return;
        }
    }
}

// The name must equal the registered text in full: a hook registered under a clip path is not
// found by its last part, unlike in HookAnswers.
void GServiceFlash::UnregisterDrawHookByName(const char* name, FlashDrawHookCallback callback) {
    for (int32_t i = 0; name && i < drawHookCount; ++i) {
        if (drawHooks[i].callback == callback && strcmp(drawHooks[i].name, name) == 0) {
            RemoveHookAt(drawHooks, drawHookCount, i);
            return;
        }
    }
}

namespace {

// A hook named by a clip path ("car_infos/lure_bp") answers the walk's clip name, its last part.
bool HookAnswers(const char* hookName, const char* clipName) {
    const char* slash = strrchr(hookName, '/');
    return strcmp(hookName, clipName) == 0 || (slash && strcmp(slash + 1, clipName) == 0);
}

}  // namespace

void GServiceFlash::DispatchDrawHook(const char* name, qvFlashRenderContext* context, float depth, qvFlashBatch* batch,
                                     qvFlashHandle player) {
    // All the hooks that answer the name run, in the order they were registered. Callbacks have to
    // leave the table alone during this walk, since a removal moves the next entry into the place
    // just visited.
    for (int32_t i = 0; name && i < drawHookCount; ++i) {
        if (HookAnswers(drawHooks[i].name, name) && drawHooks[i].callback) {
            drawHooks[i].callback(context, depth, batch, drawHooks[i].context, player, drawHooks[i]);
        }
    }
}
