// FREE RIDE's in-game keys as a player taps them, in the shared free-ride run:
// - "CHRONOPACK" (G) while the chronometer's unlock is still pending plays "wrong" and opens no page;
// - "CHAT" (T) offline plays "wrong" and opens no entry;
// - in a session (the peer-to-peer service given a local slot and one other player, whose address is a
//   socket of the test on the loopback), "CHAT" opens the entry bound to "/:TxtInput"; the movie's
//   "chva" shows the typed line under the local slot and the player's profile name, and sends one
//   r_message to the other player (its datagram reaches the socket with the text); the line closes once
//   10 s of unpaused game time have passed, as the pop-up's clock counts them.
// The watcher holds the player's car while it presses the keys and puts the service back offline as soon
// as the line is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/FlashSounds.h"
#include "flash/GServiceFlash.h"
#include "flash/MngChatPopup.h"
#include "frame/GSTimer.h"
#include "hud/MngInGameMenu.h"
#include "input/InputSynthetic.h"
#include "modes/GMFreeRide.h"
#include "modes/GMWorld.h"
#include "net/NetTcp.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvFlash/qvFlash.h"
#include "qvNet/qvNetClient.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace ingamekeys {

constexpr int32_t kKeyG = 0x22;  // "CHRONOPACK"
constexpr int32_t kKeyT = 0x14;  // "CHAT"
constexpr int32_t kPressUpdates = 3;
constexpr int32_t kAfterPressUpdates = 10;   // updates a key's answer may take
constexpr int32_t kEntryUpdatesAtMost = 60;  // updates before the chat entry opens
constexpr float kReadyWaitAtMost = 60.0f;    // game seconds before the menu can open
constexpr float kLineWaitAtMost = 30.0f;     // unpaused game seconds before the line must have closed
constexpr uint64_t kChronoUnlock = 5437472;
constexpr int32_t kLocalSlot = 0;
constexpr int32_t kOtherSlot = 1;
constexpr const char* kTyped = "see you at the harbour";

class InGameKeysWatcher : public SharedRunWatcher {
public:
    enum Step { kWaitReady, kChrono, kChatOffline, kChatSession, kLineOpen, kDone };

    const char* GetName() override { return "Test : In-game keys"; }

    void Update(float, float) override {
        const GSTimer& timer = GetTimer();
        const bool running = timer.currentScale > 0.0f;
        if (running) {
            gameTime += timer.frameTime;
        }
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentWorldMode());
        StepPress();
        switch (step) {
        case kWaitReady: WaitReady(mode, running ? timer.frameTime : 0.0f); break;
        case kChrono: Chrono(mode); break;
        case kChatOffline: ChatOffline(); break;
        case kChatSession: ChatSession(); break;
        case kLineOpen: LineOpen(running, timer.frameTime); break;
        default: break;
        }
    }

    void AfterRun() override { GoOffline(); }

private:
    // The keys take the player's input (the chat's entry holds the keyboard while open): the watcher holds
    // the player's car meanwhile, so that no other watcher's drive runs under them.
    void WaitReady(GMFreeRide* mode, float frame) {
        const bool ready = mode && mode->inGameMenu.state == kMenuClosed && mode->chat.enabled && General();
        if (ready && SampleFreeRideRun().TakeCar(this) && mode->inGameMenu.CanOpen()) {
            if (++readyUpdates >= kPressUpdates) {
                CPlayerData* player = GetPlayerDataService().GetPlayer();
                chronoLocked = player && player->GetAchievements()->IsRewardPending(kChronoUnlock);
                Press(kKeyG);
                Next(kChrono);
            }
            return;
        }
        // Time counts only while no other watcher holds the car.
        readyWait += SampleFreeRideRun().CarHeldByOther(this) ? 0.0f : frame;
        if (readyWait > kReadyWaitAtMost) {
            Finish();
        }
    }

    void Chrono(GMFreeRide* mode) {
        chronoWrong = chronoWrong || WrongPlayed();
        chronoPageOpened = chronoPageOpened || (mode && mode->inGameMenu.page == kMenuPageChrono &&
                                                mode->inGameMenu.state != kMenuClosed);
        if (++inStep >= kPressUpdates + kAfterPressUpdates) {
            Press(kKeyT);
            Next(kChatOffline);
        }
    }

    void ChatOffline() {
        MngChatPopup* chat = ChatPopupInstance();
        offlineWrong = offlineWrong || WrongPlayed();
        offlineEntryOpened = offlineEntryOpened || (chat && chat->inputOpen);
        if (++inStep >= kPressUpdates + kAfterPressUpdates) {
            GoOnline();
            Press(kKeyT);
            Next(kChatSession);
        }
    }

    void ChatSession() {
        MngChatPopup* chat = ChatPopupInstance();
        if (!chat || !chat->inputOpen) {
            if (++inStep >= kEntryUpdatesAtMost) {
                GoOffline();
                Finish();
            }
            return;
        }
        entryOpened = true;
        Type(*chat);
        CP2PGameService& p2p = GetP2PGameService();
        const int32_t before = p2p.GetActionList().ActiveCount();
        chvaHandled = SendFromGeneral("chva");
        actionsAdded = p2p.GetActionList().ActiveCount() - before;
        entryClosed = !chat->inputOpen;
        const CPlayerData* player = GetPlayerDataService().GetPlayer();
        const std::string wanted = std::string(player ? player->playerRecord.profileName : "") + " : " + kTyped;
        for (int32_t n = 0; n < kChatLines; ++n) {
            if (chat->Line(n).state == kChatLineShown && wanted == chat->Line(n).text) {
                line = n;
                lineColour = chat->Line(n).colour;
            }
        }
        GoOffline();
        SampleFreeRideRun().GiveCar(this);
        if (line < 0) {
            Finish();
            return;
        }
        sentAt = gameTime;
        Next(kLineOpen);
    }

    void LineOpen(bool running, float frameTime) {
        if (running) {
            longestFrame = std::max(longestFrame, frameTime);
        }
        ReadDatagrams();
        const MngChatPopup* chat = ChatPopupInstance();
        if (!chat || chat->Line(line).state != kChatLineShown) {
            closedAfter = gameTime - sentAt;
            Finish();
        } else if (gameTime - sentAt > kLineWaitAtMost) {
            Finish();
        }
    }

    // What the player types lands in the entry's buffer; the movie's "/:TxtInput" reads it back.
    void Type(MngChatPopup& chat) {
        snprintf(chat.entry, sizeof chat.entry, "%s", kTyped);
        char shown[kFlashTextSize] = {};
        qvSysMutexLock hold(GetFlashService().flashLock);
        entryBound = qvFlashGetVariable(General(), "/:TxtInput", shown) && strcmp(shown, kTyped) == 0;
    }

    // The command as the GENERAL movie's button sends it: through the Flash service's callback with that
    // movie current.
    static bool SendFromGeneral(const char* command) {
        GServiceFlash& flash = GetFlashService();
        const qvFlashHandle general = General();
        for (int32_t n = 0; n < flash.CountMovies(0); ++n) {
            FlashMovie* movie = flash.GetMovie(n, 0);
            if (movie && movie->loader.GetPlayer() == general) {
                FlashMovie* before = flash.currentMovie;
                flash.currentMovie = movie;
                GServiceFlash::FlashCallback(command, nullptr);
                flash.currentMovie = before;
                return true;
            }
        }
        return false;
    }

    // A session of two: the local player in slot 0, another player in slot 1 at the test's socket.
    void GoOnline() {
        socket = NetUdpListenOn(kNetLoopback, 0);
        const uint16_t port = socket != kNetNoSocket ? NetUdpLocalPort(socket) : 0;
        CP2PGameService& p2p = GetP2PGameService();
        p2p.sessionActive = 1;
        p2p.localIndex = kLocalSlot;
        CP2PPlayer& other = p2p.slots[kOtherSlot];
        other.Activate(qvNetClient(kNetLoopback, port), false, qvSysTickCount());
        other.SetName("Ann");
        online = true;
    }

    void GoOffline() {
        if (!online) {
            return;
        }
        CP2PGameService& p2p = GetP2PGameService();
        p2p.slots[kOtherSlot].Deactivate();
        p2p.sessionActive = 0;
        p2p.localIndex = -1;
        online = false;
    }

    void ReadDatagrams() {
        if (socket == kNetNoSocket) {
            return;
        }
        uint8_t bytes[1500];
        uint32_t ip = 0;
        uint16_t port = 0;
        int32_t n = 0;
        while (NetUdpWaitReadable(socket, 0) &&
               (n = NetUdpReceiveFrom(socket, &ip, &port, bytes, sizeof bytes, nullptr)) > 0) {
            ++datagrams;
            const uint8_t* begin = bytes;
            const uint8_t* end = bytes + n;
            textSent = textSent || std::search(begin, end, kTyped, kTyped + strlen(kTyped)) != end;
        }
    }

    bool WrongPlayed() {
        const FlashSounds& sounds = GetFlashSounds();
        const bool played = sounds.playCount != playCount && strcmp(sounds.lastPlayed, "wrong") == 0;
        playCount = sounds.playCount;
        return played;
    }

    static qvFlashHandle General() { return GetFlashService().GetPlayerByNameOnLayer("GENERAL", 0); }

    void Press(int32_t key) {
        playCount = GetFlashSounds().playCount;
        pressedKey = key;
        pressUpdates = 0;
        InputSyntheticKey(key, true);
    }
    void StepPress() {
        if (pressedKey >= 0 && ++pressUpdates >= kPressUpdates) {
            InputSyntheticKey(pressedKey, false);
            pressedKey = -1;
        }
    }
    void Next(Step s) {
        step = s;
        inStep = 0;
    }
    void Finish() {
        SampleFreeRideRun().GiveCar(this);
        if (pressedKey >= 0) {
            InputSyntheticKey(pressedKey, false);
            pressedKey = -1;
        }
        if (socket != kNetNoSocket) {
            NetUdpClose(socket);
            socket = kNetNoSocket;
        }
        step = kDone;
        GameModeSetQuitRequested(true);
    }

    int32_t pressedKey = -1;
    int32_t pressUpdates = 0;
    int32_t readyUpdates = 0;
    float readyWait = 0.0f;
    int32_t inStep = 0;
    int32_t playCount = 0;
    bool online = false;
    NetSocket socket = kNetNoSocket;

public:
    Step step = kWaitReady;
    float gameTime = 0.0f;  // unpaused game seconds
    bool chronoLocked = false;
    bool chronoWrong = false;
    bool chronoPageOpened = false;
    bool offlineWrong = false;
    bool offlineEntryOpened = false;
    bool entryOpened = false;
    bool entryBound = false;
    bool chvaHandled = false;
    bool entryClosed = false;
    int32_t actionsAdded = -1;
    int32_t line = -1;
    int32_t lineColour = -2;
    int32_t datagrams = 0;
    bool textSent = false;
    float sentAt = 0.0f;
    float closedAfter = -1.0f;
    float longestFrame = 0.0f;
};

const int32_t kInGameKeys = SampleFreeRideRun().Join<InGameKeysWatcher>();

using RunningInGameKeysTest = SampleGameFixture;

TEST_F(RunningInGameKeysTest, ChronometerAndChatKeysOfflineAndTheChatInASession) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const InGameKeysWatcher& s = run.Seen<InGameKeysWatcher>(kInGameKeys);
    ASSERT_NE(s.step, InGameKeysWatcher::kWaitReady) << "the in-game menu could not open in FREE RIDE";
    ASSERT_TRUE(s.chronoLocked) << "the sample player has the chronometer unlocked already";
    EXPECT_TRUE(s.chronoWrong) << "\"CHRONOPACK\" while locked did not play \"wrong\"";
    EXPECT_FALSE(s.chronoPageOpened);
    EXPECT_TRUE(s.offlineWrong) << "\"CHAT\" offline did not play \"wrong\"";
    EXPECT_FALSE(s.offlineEntryOpened);
    ASSERT_TRUE(s.entryOpened) << "\"CHAT\" in a session did not open the entry";
    EXPECT_TRUE(s.entryBound) << "the entry is not the movie's \"/:TxtInput\"";
    EXPECT_TRUE(s.chvaHandled) << "no GENERAL movie sends \"chva\"";
    EXPECT_TRUE(s.entryClosed);
    ASSERT_GE(s.line, 0) << "\"chva\" did not show the typed line under the profile's name";
    EXPECT_EQ(s.lineColour, kLocalSlot) << "the line is not under the local slot";
    EXPECT_EQ(s.actionsAdded, 1) << "one r_message for the one other player";
    EXPECT_GT(s.datagrams, 0) << "nothing reached the other player";
    EXPECT_TRUE(s.textSent) << "the r_message does not carry the typed text";
    ASSERT_GE(s.closedAfter, 0.0f) << "the line did not close";
    EXPECT_NEAR(s.closedAfter, kChatLineSeconds, s.longestFrame + 0.01f)
        << "the line closes after 10 s of unpaused time";
}

}  // namespace ingamekeys
