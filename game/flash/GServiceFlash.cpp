/*
 * Takes the movies on screen through each frame: Update ticks the popup and pointer, turns the
 * menu actions into one key code, moves slots through loading and advances the running ones, and
 * Draw submits the visible ones. Commands raised during an advance come back through the static
 * FlashCallback, which finds their movie through currentMovie, set by the slot loop in Update.
 * Init installs the host callbacks and empties the slots before a layer is pushed. Term takes all
 * of it down again, after which Init can run anew.
 */
#include "flash/GServiceFlash.h"

#include <cstdio>
#include <cstring>

#include "audio/FlashSounds.h"
#include "flash/FlashDebugPage.h"
#include "flash/FlashRenderHost.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSConfigSettings.h"
#include "flash/MngChatPopup.h"
#include "frame/ModeFlags.h"
#include "player/KeyboardPC.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysLog.h"
#include "vehicle/PlayerControls.h"

bool g_flashCyrillicFont = false;

GServiceFlash& GetFlashService() {
    static GServiceFlash service;
    return service;
}

GServiceFlash::GServiceFlash() : flashLock("Flash"), listener(this) {
    popup.service = this;
    numericDirectionQuery = &GameModeNumericDirections;
}

GServiceFlash::~GServiceFlash() {
    for (FlashMovie& slot : slots) {
        slot.loader.Unload();
    }
}

// Only the first four characters count, so a command may carry a tail. "ok" gives 0x6F6B0000, and
// null gives 0.
uint32_t FlashCode(const char* text) {
    uint32_t code = 0;
    int i = 0;
    for (; text && i < 4 && text[i]; ++i) {
        code = (code << 8) | static_cast<uint8_t>(text[i]);
    }
    for (; i < 4; ++i) {
        code <<= 8;
    }
    return code;
}

bool GServiceFlash::Init(GApplication* app) {
    if (initialised) {
        return true;
    }
    FlashInstallRenderHost(*this);
    qvFlashHost host = qvFlashGetHost();
    host.command = &GServiceFlash::FlashCallback;
    // The lambda captures nothing, so it finds the service through its getter. Hooks still run for
    // a player without a render context, with depth 0 and a null batch.
    host.drawHooks = [](qvFlashHandle player, const char* name) {
        qvFlashRenderContext* context = qvFlashGetRenderContext(player);
        GetFlashService().DispatchDrawHook(name, context, context ? context->depth : 0.0f,
                                           context ? context->batch : nullptr, player);
    };
    // The focused text field takes the keyboard from the game's actions; typed characters come from
    // the keyboard service.
    host.keyboardTake = [] { GetDeviceService().SetKeyboardEnabled(false); };
    host.keyboardRelease = [] { GetDeviceService().SetKeyboardEnabled(true); };
    host.popCharacter = [] { return GetKeyboardService().Pop(); };
    // Leaving the text field also ends an open chat entry: the "/pop_chat" clip goes to its
    // "close" label, then the chat object is closed.
    host.focusLeft = [] {
        MngChatPopup* chat = ChatPopupInstance();
        if (!chat || !chat->inputOpen) {
            return;
        }
        if (qvFlashHandle general = GetFlashService().GetPlayerByNameOnLayer("GENERAL", 0)) {
            qvFlashGotoLabel(general, "close", "/pop_chat", true);
        }
        chat->Close();
    };
    qvFlashInstallHost(&host);
    for (FlashMovie& slot : slots) {
        slot.Clear();
    }
    currentMovie = nullptr;
    // With depth at 0 the next PushLayer brings in the global movies first.
    depth = 0;
    loading = false;
    // A restart starts from a released mouse: a press taken by a button of the last run's movies, or a
    // button still held then, must not carry over.
    qvFlashResetMouseState();
    pointer = FlashPointer{};
    pointer.BindDevice();
    qvDebugRegisterKeyPage(&GetFlashDebugPage());
    initialised = true;
    return GService::Init(app);
}

// Each movie of a layer is stepped with the frame's key code; commands raised while a movie steps
// reach FlashCallback with that movie current.
void GServiceFlash::Update(float dt, float t) {
    listener.Update(dt, t);
    popup.Update(dt);
    pointer.Update();
    // The first character doubles as the request flag: a name is played once and then emptied, or
    // it would start again every frame.
    if (pendingSound[0]) {
        GetFlashSounds().PlayFrontEndSound(pendingSound, pendingSoundLoop);
        pendingSound[0] = '\0';
    }
    FlashMenuInput input;
    ReadMenuInput(input);
    // Mapped once ahead of the loop because MapInput consumes the pending requests; a call for
    // each movie would give such a code to the first one alone.
    const uint32_t key = MapInput(input);
    bool anyLoading = false;
    for (FlashMovie& slot : slots) {
        if (!slot.used) {
            continue;
        }
        currentMovie = &slot;
        const int32_t state = slot.State();
        // A slot takes one step a frame: start the load, poll it, or start the loaded movie.
        // anyLoading comes from the state before that step, so the layer-loaded callback follows
        // no earlier than the frame after the last movie was started.
        if (state == kFlashMovieInstantiated || state == kFlashMovieLoading || state == kFlashMovieLoaded) {
            anyLoading = true;
            if (state == kFlashMovieInstantiated) {
                slot.loader.Load(true);
            } else if (state == kFlashMovieLoading) {
                slot.loader.Poll();
            } else {
                StartMovie(slot);
            }
        } else if (state == kFlashMovieRunning && slot.disableMask == 0) {
            qvFlashHandle player = slot.loader.GetPlayer();
            // A disabled movie skips this branch and keeps its batch as it was, but Draw leaves it
            // out too.
            if (qvRenderBatch* batch = slot.loader.GetBatch()) {
                batch->Clear();
            }
            // First, third, then second button: "/:WhatMouseButton" 0, 1 or 2.
            static constexpr int32_t kClickOrder[3][2] = {{0, 0}, {2, 1}, {1, 2}};
            // Each pair holds a button index and the value sent. With buttons 1 and 2 clicked
            // together, index 2 is tried first and the movie reads 1. Without a click the variable
            // is not written.
            for (const auto& order : kClickOrder) {
                if (pointer.clicked[order[0]]) {
                    qvSysMutexLock lock(flashLock);
                    qvFlashSetVariableInt(player, "/:WhatMouseButton", order[1]);
                    break;
                }
            }
            // A frozen movie is stepped with no elapsed time; a paused one runs no frame either.
            qvFlashAdvance(player, slot.hideMask ? 0 : key, slot.freezeMask != 0 || slot.pauseMask != 0, false);
        }
    }
    currentMovie = nullptr;
    // LoadLayer raises loading, and only an async push leaves it up for this point to finish. The
    // callback pointer is emptied before the call so that one set from inside OnLayerLoaded is
    // kept.
    if (!anyLoading && loading) {
        loading = false;
        if (CFlashLayerLoaded* done = layerLoadedCallback) {
            layerLoadedCallback = nullptr;
            done->OnLayerLoaded();
        }
    }
}

void GServiceFlash::Draw() {
    // Without the render service's 2-D list the batches are listed for a caller; what no caller took
    // last frame is dropped, so the list never holds more than one frame's movies.
    FlashTakeFrameBatches(nullptr, 0);
    for (FlashMovie& slot : slots) {
        // Hidden and filtered movies are only left out of the picture; Update goes on stepping
        // them. Slot order is submission order.
        if (slot.IsReady() && slot.disableMask == 0 && slot.hideMask == 0 && !IsFilteredOut(slot)) {
            FlashDrawMovie(slot.loader);
        }
    }
}

bool GServiceFlash::IsFilteredOut(const FlashMovie& slot) const {
    return movieFilter && slot.desc && movieFilter(slot.desc->name, movieFilterContext);
}

// Removes at most two layers. From depth 2, PopModeLayer takes off the mode's movies and releases
// the owner of the global ones, then PopLayer removes the global layer; from depth 1 only the
// second pop runs.
void GServiceFlash::Stop() {
    if (IsWaitingMessageShowing()) {
        popup.HideWaitingMessage();
        popup.EndWaiting();
    }
    GetFlashSounds().StopAll();
    padButtonEnter = false;
    if (depth > 1) {
        PopModeLayer();
    }
    if (depth > 0) {
        PopLayer();
    }
}

void GServiceFlash::Term() {
    if (!initialised) {
        return;
    }
    while (depth > 0) {
        PopLayer();
    }
    for (FlashMovie& slot : slots) {
        slot.Clear();
    }
    // The last PopLayer has already unloaded both banks, but SetLanguage can load the font bank
    // while no layer is up, so they are unloaded here as well.
    FlashUnloadSharedBank(commonBank);
    FlashUnloadSharedBank(fontBank);
    GetFlashSounds().Term();
    FlashRemoveRenderHost();
    qvDebugUnregisterKeyPage(&GetFlashDebugPage());
    initialised = false;
    GService::Term();
}

// A command raised while no slot is being stepped finds currentMovie null and is dropped. The
// service's listener is asked first, and the slot's owner hears only what the listener answers
// false to.
void GServiceFlash::FlashCallback(const char* command, void*) {
    GServiceFlash& service = GetFlashService();
    FlashMovie* movie = service.currentMovie;
    if (!movie || !command) {
        return;
    }
    qvLogAt(g_gameLibrary, QV_LOG_DEBUG, "FlashMessage", 0, "%s", command);
    qvFlashHandle player = movie->loader.GetPlayer();
    if (service.listener.OnCommand(command, player)) {
        return;
    }
    if (movie->owner) {
        movie->owner->OnCommand(command, player);
    }
}

// A menuInputSource replaces the whole reading, numericDirections included.
void GServiceFlash::ReadMenuInput(FlashMenuInput& input) {
    input = {};
    if (menuInputSource) {
        menuInputSource(input);
        return;
    }
    struct Binding {
        int32_t key;
        int32_t slot;
    };
    static constexpr Binding kBindings[] = {
        {kMenuUp, kActionMenuUp},           {kMenuDown, kActionMenuDown},
        {kMenuLeft, kActionMenuLeft},       {kMenuRight, kActionMenuRight},
        {kMenuUp2, kActionInGameMenuUp},    {kMenuDown2, kActionInGameMenuDown},
        {kMenuLeft2, kActionInGameMenuLeft}, {kMenuRight2, kActionInGameMenuRight},
        {kMenuValidate, kActionMenuValidate}, {kMenuBack, kActionMenuBack},
        // The shoulders: the sort actions (page up and page down on the keyboard).
        {kMenuPlus, kActionMenuSortLeft},   {kMenuMinus, kActionMenuSortRight},
    };
    // One existing action is enough to make the input ready. Keys without a row above, such as
    // kMenuHome, and padClicked stay clear on this path, so only a menuInputSource can raise them.
    for (const Binding& b : kBindings) {
        if (qvDevAction* action = GetPlayerAction(0, b.slot)) {
            input.ready = true;
            input.keys[b.key].exists = true;
            input.keys[b.key].wentDown = action->WasActivated();
            input.keys[b.key].isDown = action->IsActive();
        }
    }
    input.numericDirections = numericDirectionQuery && numericDirectionQuery();
}

// Gives at most one code a frame, and the first match wins. A pending request that loses to an
// earlier key stays set: with Up pressed and pendingEnter set, this call returns kFlashKeyUp and a
// later one returns Enter. Input that is not ready gives 0 and consumes nothing.
uint32_t GServiceFlash::MapInput(const FlashMenuInput& in) {
    if (!in.ready) {
        return 0;
    }
    FlashMenuKey k[kMenuKeyCount];
    memcpy(k, in.keys, sizeof k);
    auto went = [&](int32_t i) { return k[i].wentDown; };
    auto down = [&](int32_t i) { return k[i].isDown; };
    if (altDirections) {
        // The offset of 4 relies on the order of FlashMenuKeyIndex: kMenuLeft (2) takes in
        // kMenuLeft2 (6). The merge works on the local copy, so the caller's input stays
        // unchanged.
        for (int32_t i = kMenuUp; i <= kMenuRight; ++i) {
            k[i].wentDown = k[i].wentDown || k[i + 4].wentDown;
            k[i].isDown = k[i].isDown || k[i + 4].isDown;
        }
    }
    bool skipArrows = false;
    if (in.numericDirections) {
        if (went(kMenuNum8)) return '8';
        if (went(kMenuNum2)) return '2';
        if (went(kMenuNum4)) return '4';
        if (went(kMenuNum6)) return '6';
        // Arrow codes are not produced in this mode; without a digit the search goes on at
        // validate.
        skipArrows = true;
    }
    if (!skipArrows) {
        // A direction counts only while the other axis is at rest: Up pressed with Left held gives
        // no arrow code.
        const bool horizontalDown = down(kMenuLeft) || down(kMenuRight);
        const bool verticalDown = down(kMenuUp) || down(kMenuDown);
        if (went(kMenuUp) && !horizontalDown) return kFlashKeyUp;
        if (went(kMenuDown) && !horizontalDown) return kFlashKeyDown;
        if (went(kMenuLeft) && !verticalDown) return kFlashKeyLeft;
        if (went(kMenuRight) && !verticalDown) return kFlashKeyRight;
    }
    // A key press and a pending request in the same frame merge into a single Enter.
    if (went(kMenuValidate) || pendingEnter) {
        pendingEnter = false;
        return kFlashKeyEnter;
    }
    if (went(kMenuBack) || pendingBack) {
        pendingBack = false;
        return kFlashKeyBackspace;
    }
    if (went(kMenuHome)) return kFlashKeyHome;
    if (went(kMenu7)) return '7';
    if (went(kMenu9)) return '9';
    // These two go by isDown, so they repeat each frame while held and keep the keys below from
    // being reached. With both held, '-' wins.
    if (k[kMenuPlus].exists && k[kMenuMinus].exists) {
        if (down(kMenuMinus)) return '-';
        if (down(kMenuPlus)) return '+';
    }
    if (went(kMenuX) || pendingX) {
        pendingX = false;
        return 'x';
    }
    if (went(kMenuY) || pendingY) {
        pendingY = false;
        return 'y';
    }
    if (went(kMenu1)) return '1';
    if (went(kMenu3)) return '3';
    if (went(kMenu5)) return '5';
    if (padButtonEnter) {
        for (bool clicked : in.padClicked) {
            if (clicked) return kFlashKeyEnter;
        }
    }
    return 0;
}

// A request still waiting is overwritten. The texts are copied and cut to fit, and null becomes an
// empty text.
void GServiceFlash::SetPendingPopup(const char* command, const char* argument, const char* target, uint8_t flag) {
    pendingPopup = {};
    snprintf(pendingPopup.command, sizeof pendingPopup.command, "%s", command ? command : "");
    snprintf(pendingPopup.argument, sizeof pendingPopup.argument, "%s", argument ? argument : "");
    snprintf(pendingPopup.target, sizeof pendingPopup.target, "%s", target ? target : "");
    pendingPopup.flag = flag;
    pendingPopup.pending = true;
}

void GServiceFlash::GotoGeneralLabel(const char* label, bool stop) {
    if (qvFlashHandle general = GetPlayerByName("GENERAL")) {
        qvSysMutexLock lock(flashLock);
        // The last argument is the inverse of stop.
        qvFlashGotoLabel(general, label, "/", !stop);
    }
}

// The movie refers to the caller's buffer, so a local one would dangle once its function returns.
void GServiceFlash::SetGeneralLoadingText(const char* text) {
    if (qvFlashHandle general = GetPlayerByName("GENERAL")) {
        qvSysMutexLock lock(flashLock);
        qvFlashSetVariableStringRef(general, "/:msg_loading", text);
    }
}

// The last test looks only at the hide masks, so a movie on the layer that is still loading, with
// its mask at 0, counts as well.
bool GServiceFlash::AcceptsNavigation(int32_t layer) {
    return !screenCapturesInput && popup.state == kPopupNone && !IsWaitingMessageShowing() &&
           AnyMovieInState(layer, kFlashMovieReadyForInput);
}
