/*
 * Keeps a small chat log and a text entry in step with the GENERAL movie. Messages from the
 * session hook and lines typed locally both end in AddLine, which fills a line and rewrites the
 * movie's texts. Update ages the lines and plays their closing; the movie then reports back with
 * "clli", which scrolls the closed line out, while "chva" delivers the typed text. Where both
 * locks are held, the log's own is taken before the Flash lock.
 */
#include "flash/MngChatPopup.h"

#include <cstdio>
#include <cstring>

#include "audio/FlashSounds.h"
#include "flash/GServiceFlash.h"
#include "frame/GSTimer.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "player/CPlayerData.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvDev/qvDev.h"
#include "qvFlash/qvFlash.h"
#include "vehicle/PlayerControls.h"

namespace {

constexpr const char* kPopup = "/pop_chat";
constexpr const char* kSystemAuthor = "System";
constexpr const char* kOffline = "No online available";

qvFlashHandle General() { return GetFlashService().GetPlayerByNameOnLayer("GENERAL", 0); }

// The local player's session slot; -1 outside a session.
int32_t LocalSlot() {
    // An index outside 0 to 15 also counts as no session, so a result that is not negative can
    // serve directly as a slot and a line colour.
    const CP2PGameService& p2p = GetP2PGameService();
    return p2p.sessionActive && p2p.localIndex >= 0 && p2p.localIndex < kChatSlots ? p2p.localIndex : -1;
}

// Keeps the smaller of most and size - 1 characters and always terminates the text; null gives an
// empty one. With size 128 and most 127, a 200-character text keeps 127 characters and the
// terminator lands at index 127. size must be at least 1, or size - 1 wraps round.
void CopyCut(char* out, size_t size, const char* text, size_t most) {
    const size_t length = text ? strnlen(text, most) : 0;
    const size_t kept = length < size - 1 ? length : size - 1;
    if (kept > 0) {
        memcpy(out, text, kept);
    }
    out[kept] = '\0';
}

void OnSessionChat(void* user, int32_t slot, const char*, const char* text) {
    static_cast<MngChatPopup*>(user)->OnIncomingMessage(slot, text);
}

}  // namespace

MngChatPopup*& ChatPopupInstance() {
    static MngChatPopup* instance = nullptr;
    return instance;
}

MngChatPopup::MngChatPopup() {
    // A newer pop-up replaces the published one, so the destructor clears the pointer only while
    // it is still its own.
    ChatPopupInstance() = this;
    ClearLines();
}

MngChatPopup::~MngChatPopup() {
    if (ChatPopupInstance() == this) {
        ChatPopupInstance() = nullptr;
    }
    CP2PServiceHooks& hooks = GetP2PServiceHooks();
    if (hooks.chatUser == this) {
        hooks.chat = nullptr;
        hooks.chatUser = nullptr;
    }
}

void MngChatPopup::ClearLines() {
    qvSysMutexLock hold(lock);
    for (ChatLine& line : lines) {
        line = ChatLine{};
    }
    clock = 0.0f;
}

void MngChatPopup::Enter() {
    enabled = true;
    CP2PServiceHooks& hooks = GetP2PServiceHooks();
    hooks.chat = &OnSessionChat;
    hooks.chatUser = this;
}

void MngChatPopup::Leave() {
    {
        qvSysMutexLock hold(lock);
        // Only the text is blanked: expiry and state stay, so RefreshTexts still writes the space
        // into the lines in use.
        for (ChatLine& line : lines) {
            snprintf(line.text, sizeof line.text, " ");
        }
    }
    RefreshTexts();
    if (enabled) {
        Close();
    }
    enabled = false;
    CP2PServiceHooks& hooks = GetP2PServiceHooks();
    // Another pop-up may have taken the hook since Enter; its registration must survive this one
    // leaving.
    if (hooks.chatUser == this) {
        hooks.chat = nullptr;
        hooks.chatUser = nullptr;
    }
    MngBase::Leave();
}

// ---- the movie ----

void MngChatPopup::PlayLine(int32_t n, const char* label) {
    qvFlashHandle general = General();
    if (!general) {
        return;
    }
    char path[48];
    // Lines count from 0 here and from 1 in the movie: n = 0 plays "pop_chat/log/line1".
    snprintf(path, sizeof path, "pop_chat/log/line%d", n + 1);
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashGotoLabel(general, label, path, true);
}

void MngChatPopup::RefreshTexts() {
    qvFlashHandle general = General();
    if (!general) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    char colour[64];
    char text[80];
    for (int32_t n = 0; n < kChatLines; ++n) {
        snprintf(colour, sizeof colour, "pop_chat/log/line%d/color", n + 1);
        snprintf(text, sizeof text, "%s/:txt", colour);
        // Each text is emptied first, so a line skipped below as empty shows nothing left over
        // from an earlier message.
        qvFlashSetVariableString(general, text, "");
        const ChatLine& line = lines[n];
        if (line.expiry < 0.0f) {
            continue;
        }
        qvFlashGotoFrame(general, static_cast<uint16_t>(line.colour < 0 ? 0 : line.colour), colour, false);
        qvFlashSetVariableStringRef(general, text, line.text);
    }
}

void MngChatPopup::Hide() {
    if (qvFlashHandle general = General()) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashGotoLabel(general, "close", kPopup, true);
    }
}

// ---- the log ----

void MngChatPopup::ScrollUp() {
    for (int32_t n = 0; n + 1 < kChatLines; ++n) {
        lines[n] = lines[n + 1];
    }
}

void MngChatPopup::AddLine(const char* text, const char* author, int32_t colour) {
    {
        qvSysMutexLock hold(lock);
        int32_t n = 0;
        // A closed line keeps its expiry and so still counts as taken; only a negative expiry
        // marks a free line.
        while (n < kChatLines && lines[n].expiry >= 0.0f) {
            ++n;
        }
        if (n < kChatLines) {
            PlayLine(n, "open");
        } else {
            // The second line is about to move into the first clip. If the old first line had
            // closed, that clip has to be reopened, and this must be tested before the scroll
            // overwrites the state.
            if (lines[0].state != kChatLineShown) {
                PlayLine(0, "open");
            }
            ScrollUp();
            n = kChatLines - 1;
        }
        ChatLine& line = lines[n];
        snprintf(line.text, sizeof line.text, "%s : %s", author ? author : "", text ? text : "");
        line.colour = colour;
        line.expiry = clock + kChatLineSeconds;
        line.state = kChatLineShown;
    }
    RefreshTexts();
}

void MngChatPopup::OnIncomingMessage(int32_t slot, const char* text) {
    if (slot < 0 || slot >= kChatSlots || !text) {
        return;
    }
    CP2PPlayer* player = GetP2PGameService().GetSlot(slot);
    // The name shown comes from the session's player record, so a slot without a name is dropped
    // too.
    if (!player || !player->name[0] || player->muted) {
        return;  // no such player, or one the player ignores
    }
    char cut[kChatTypedMost + 1];
    CopyCut(cut, sizeof cut, text, kChatTypedMost);
    AddLine(cut, player->name, slot);
}

// ---- each frame ----

void MngChatPopup::Update(float, float) {
    const GSTimer& timer = GetTimer();
    if (timer.currentScale <= 0.0f) {
        Close();  // paused: the entry closes and the lines do not age
        return;
    }
    clock += timer.frameTime;
    {
        qvSysMutexLock hold(lock);
        for (int32_t n = 0; n < kChatLines; ++n) {
            ChatLine& line = lines[n];
            // A line added at clock 5 expires at 15 and closes on the first frame whose clock is
            // past that. The state test makes "close" play once, since expiry stays set until the
            // line is scrolled out or replaced.
            if (line.expiry >= 0.0f && line.expiry < clock && line.state != kChatLineClosed) {
                line.state = kChatLineClosed;
                PlayLine(n, "close");
            }
        }
    }
    const qvDevAction* chat = GetPlayerAction(0, kActionChat);
    // While the entry is open a further press is ignored, otherwise it would wipe the text being
    // typed.
    if (!chat || inputOpen || !enabled || !chat->WasActivated()) {
        return;
    }
    qvFlashHandle general = General();
    if (LocalSlot() < 0 || !general) {
        GetFlashSounds().PlayFrontEndSound("wrong", false);
        return;
    }
    // Emptied before it is bound, so the movie does not open on the previous line.
    entry[0] = '\0';
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableWritableRef(general, "/:TxtInput", entry);
    qvFlashGotoLabel(general, "open", kPopup, true);
    inputOpen = true;
}

// ---- the movie's commands ----

bool MngChatPopup::OnCommand(const char* command) {
    if (!command) {
        return false;
    }
    if (strcmp(command, "chva") == 0) {
        char typed[kChatTypedMost + 1];
        // Copied before Close, which empties the movie variable bound to entry. An empty line
        // sends nothing but still closes the entry.
        CopyCut(typed, sizeof typed, entry, kChatTypedMost);
        if (typed[0]) {
            const int32_t slot = LocalSlot();
            if (slot >= 0) {
                const CPlayerData* player = GetPlayerDataService().GetPlayer();
                AddLine(typed, player ? player->playerRecord.profileName : "", slot);
                GetP2PGameService().SendMessageToOthers(typed);
            } else {
                // Update does not open the entry offline, but the session can end while the player
                // is typing.
                AddLine(kOffline, kSystemAuthor, kChatSystemColour);
            }
        }
        Close();
        return true;
    }
    if (strcmp(command, "clli") == 0) {
        {
            qvSysMutexLock hold(lock);
            // A message arriving on a full log may already have scrolled the closed line away;
            // then nothing is removed.
            if (lines[0].state == kChatLineClosed) {
                ScrollUp();
                ChatLine& last = lines[kChatLines - 1];
                last = ChatLine{};
                snprintf(last.text, sizeof last.text, " ");
                // The first clip has just played its closing, so a line still showing that moves
                // into it needs the clip opened again.
                if (lines[0].state == kChatLineShown) {
                    PlayLine(0, "open");
                }
            }
        }
        RefreshTexts();
        return true;
    }
    return false;
}

void MngChatPopup::Close() {
    if (!inputOpen) {
        return;
    }
    // Cleared before the movie is looked up, so the entry counts as closed even when GENERAL is
    // gone.
    inputOpen = false;
    if (qvFlashHandle general = General()) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(general, "/:TxtInput", "");
        qvFlashGotoLabel(general, "default", kPopup, true);
    }
}
