// The chat pop-up's log without its movie: lines scroll up past four, close 10 s after they came on a
// clock that stops while the game is paused; "chva" offline shows the game's own line, in a session the
// player's line under the local slot; an empty line shows nothing; lines of the others show under their
// slot, cut at 127 characters, unless the sender is unknown or ignored; the session's chat reaches the
// pop-up between Enter and Leave.

#include <gtest/gtest.h>

#include <string>

#include "flash/MngChatPopup.h"
#include "frame/GSTimer.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"

namespace {

class ChatPopupTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        GSTimer& timer = GetTimer();
        timer.normalScale = timer.currentScale = 1.0f;
        timer.frameTime = 0.0f;
        CP2PGameService& p2p = GetP2PGameService();
        p2p.sessionActive = 0;
        p2p.localIndex = -1;
        for (CP2PPlayer& slot : p2p.slots) {
            slot.name[0] = '\0';
            slot.muted = 0;
        }
    }
    // The pop-up's frames of `seconds` each, at the given time scale.
    static void Run(MngChatPopup& chat, int32_t frames, float seconds, float scale = 1.0f) {
        GSTimer& timer = GetTimer();
        timer.currentScale = scale;
        timer.frameTime = seconds;
        for (int32_t i = 0; i < frames; ++i) {
            chat.Update(seconds, 0.0f);
        }
        timer.currentScale = 1.0f;
    }
    static std::string Text(const MngChatPopup& chat, int32_t n) { return chat.Line(n).text; }
};

TEST_F(ChatPopupTest, TheFifthLineScrollsTheLogUp) {
    MngChatPopup chat;
    EXPECT_EQ(ChatPopupInstance(), &chat);
    const char* const texts[] = {"one", "two", "three", "four", "five"};
    for (const char* text : texts) {
        chat.AddLine(text, "Ann", 3);
    }
    EXPECT_EQ(Text(chat, 0), "Ann : two") << "the oldest line goes";
    EXPECT_EQ(Text(chat, 3), "Ann : five") << "the new one is line 4";
    EXPECT_EQ(chat.Line(3).colour, 3);
    EXPECT_EQ(chat.Line(3).state, kChatLineShown);
}

// A line closes 10 s after it came; paused frames do not count and close an open entry.
TEST_F(ChatPopupTest, ALineClosesAfterTenUnpausedSeconds) {
    MngChatPopup chat;
    chat.AddLine("hello", "Ann", 1);
    Run(chat, 90, 0.1f);                 // 9 s
    Run(chat, 50, 0.1f, 0.0f);           // 5 s paused
    EXPECT_EQ(chat.Line(0).state, kChatLineShown);
    chat.inputOpen = true;
    Run(chat, 1, 0.1f, 0.0f);
    EXPECT_FALSE(chat.inputOpen) << "a pause closes the entry";
    Run(chat, 9, 0.1f);                  // 9.9 s
    EXPECT_EQ(chat.Line(0).state, kChatLineShown);
    Run(chat, 2, 0.1f);
    EXPECT_EQ(chat.Line(0).state, kChatLineClosed);
    // "clli": the closed first line goes and the others move up.
    chat.AddLine("later", "Bob", 2);
    EXPECT_TRUE(chat.OnCommand("clli"));
    EXPECT_EQ(Text(chat, 0), "Bob : later");
    EXPECT_EQ(chat.Line(kChatLines - 1).expiry, -1.0f);
}

TEST_F(ChatPopupTest, ChvaShowsTheTypedLine) {
    snprintf(GetPlayerDataService().GetPlayer()->playerRecord.profileName, kPlayerNameSize, "Me");
    struct Case {
        bool session;
        const char* typed;
        const char* shown;  // null: nothing
        int32_t colour;
    } cases[] = {{false, "hi", "System : No online available", kChatSystemColour},
                 {true, "hi", "Me : hi", 2},
                 {true, "", nullptr, -1},
                 {false, "", nullptr, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.session << " '" << c.typed << "'");
        GetP2PGameService().sessionActive = c.session ? 1 : 0;
        GetP2PGameService().localIndex = c.session ? 2 : -1;
        MngChatPopup chat;
        chat.inputOpen = true;
        snprintf(chat.entry, sizeof chat.entry, "%s", c.typed);
        EXPECT_TRUE(chat.OnCommand("chva"));
        EXPECT_FALSE(chat.inputOpen);
        if (c.shown) {
            EXPECT_EQ(Text(chat, 0), c.shown);
            EXPECT_EQ(chat.Line(0).colour, c.colour);
        } else {
            EXPECT_EQ(chat.Line(0).expiry, -1.0f) << "an empty line showed";
        }
    }
    EXPECT_FALSE(MngChatPopup().OnCommand("chat"));
}

// A typed line longer than 127 characters is cut there.
TEST_F(ChatPopupTest, LinesAreCutAt127Characters) {
    GetP2PGameService().sessionActive = 1;
    GetP2PGameService().localIndex = 0;
    snprintf(GetP2PGameService().slots[5].name, kP2PNameBytes, "Zed");
    MngChatPopup chat;
    const std::string longText(200, 'x');
    chat.OnIncomingMessage(5, longText.c_str());
    EXPECT_EQ(Text(chat, 0), "Zed : " + std::string(127, 'x'));
    snprintf(chat.entry, sizeof chat.entry, "%s", longText.c_str());
    chat.OnCommand("chva");
    const std::string author = GetPlayerDataService().GetPlayer()->playerRecord.profileName;
    EXPECT_EQ(std::string(chat.Line(1).text), author + " : " + std::string(127, 'x'));
}

TEST_F(ChatPopupTest, OnlyKnownPlayersNotIgnoredAreShown) {
    CP2PGameService& p2p = GetP2PGameService();
    snprintf(p2p.slots[4].name, kP2PNameBytes, "Ann");
    snprintf(p2p.slots[6].name, kP2PNameBytes, "Bob");
    p2p.slots[6].muted = 1;
    struct Case {
        int32_t slot;
        bool shown;
    } cases[] = {{4, true}, {6, false}, {7, false}, {-1, false}, {16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        MngChatPopup chat;
        chat.OnIncomingMessage(c.slot, "yo");
        EXPECT_EQ(chat.Line(0).expiry >= 0.0f, c.shown);
        if (c.shown) {
            EXPECT_EQ(Text(chat, 0), "Ann : yo");
            EXPECT_EQ(chat.Line(0).colour, c.slot);
        }
    }
}

// Between Enter and Leave the session's chat hook leads to the pop-up.
TEST_F(ChatPopupTest, TheSessionsChatReachesThePopupWhileItIsEntered) {
    snprintf(GetP2PGameService().slots[3].name, kP2PNameBytes, "Ann");
    MngChatPopup chat;
    chat.Enter();
    EXPECT_TRUE(chat.enabled);
    const CP2PServiceHooks& hooks = GetP2PServiceHooks();
    ASSERT_NE(hooks.chat, nullptr);
    hooks.chat(hooks.chatUser, 3, "Ann", "hey");
    EXPECT_EQ(Text(chat, 0), "Ann : hey");
    chat.Leave();
    EXPECT_FALSE(chat.enabled);
    EXPECT_EQ(GetP2PServiceHooks().chat, nullptr);
    EXPECT_EQ(Text(chat, 0), " ");
}

}  // namespace
