// The keyboard service: the ring of typed characters, their one-second life, the window's character
// messages, and the emptying of the ring when a movie field asks for the focus.

#include <gtest/gtest.h>

#include <vector>

#include "frame/GSTimer.h"
#include "player/KeyboardPC.h"
#include "qvSys/qvSys.h"

namespace {

// Drives the one shared keyboard service through its whole life: Init installs a message filter
// and an empty ring, Push or the filter adds characters, Update drops old ones, and Pop hands out
// the rest, oldest first. Two globals are shared with the service: the frame timer, which gives
// each pushed character its time, and the filter pointer in g_qvSys. The fixture therefore sets
// both before Init, and Term runs before the clock goes back to 0.
class KeyboardService : public ::testing::Test {
protected:
    void SetUp() override {
        GetTimer().scaledTotalTime = 10.0f;
        g_qvSys.messageFilter = nullptr;
        ASSERT_TRUE(keyboard.Init(nullptr));
    }
    void TearDown() override {
        keyboard.Term();
        GetTimer().scaledTotalTime = 0.0f;
    }
    std::vector<uint16_t> PopAll() {
        std::vector<uint16_t> out;
        // Pop answers 0 for an empty ring, so 0 ends the loop; a pushed 0 would end it early.
        for (uint16_t c = keyboard.Pop(); c != 0; c = keyboard.Pop()) {
            out.push_back(c);
        }
        return out;
    }
    KeyboardPC& keyboard = GetKeyboardService();
};

TEST_F(KeyboardService, InitAndStartLeaveAnEmptyRing) {
    EXPECT_EQ(keyboard.capacity, 128);
    // In an empty ring the read position lies one slot behind the write position: 127 and 0 are
    // neighbours in a ring of 128.
    EXPECT_EQ(keyboard.readPosition, 127);
    EXPECT_EQ(keyboard.writePosition, 0);
    keyboard.Push('a');
    keyboard.Start();
    EXPECT_EQ(keyboard.count, 0);
    EXPECT_EQ(keyboard.readPosition, 127);
    EXPECT_EQ(keyboard.writePosition, 0);
    EXPECT_EQ(keyboard.Pop(), 0);
}

TEST_F(KeyboardService, AFullRingDropsTheNextCharacterUntilOneIsTaken) {
    for (int i = 0; i < kKeyboardCapacity; ++i) {
        // The codes run from 48 to 175, so they are distinct and none is the 0 that PopAll stops
        // at.
        keyboard.Push(static_cast<uint16_t>('0' + i));
    }
    keyboard.Push('X');  // the 129th
    EXPECT_EQ(keyboard.count, kKeyboardCapacity);
    EXPECT_EQ(keyboard.Pop(), '0');
    keyboard.Push('Y');
    const std::vector<uint16_t> rest = PopAll();
    // 127 characters of the first fill plus 'Y' make 128 again; 'X' was lost, not kept waiting.
    ASSERT_EQ(rest.size(), static_cast<size_t>(kKeyboardCapacity));
    EXPECT_EQ(rest.front(), '1');
    EXPECT_EQ(rest[kKeyboardCapacity - 2], '0' + kKeyboardCapacity - 1);
    EXPECT_EQ(rest.back(), 'Y');  // the write position wrapped to slot 0
}

TEST_F(KeyboardService, PopOnAnEmptyRingChangesNothing) {
    keyboard.Push('a');
    keyboard.Pop();
    const int32_t read = keyboard.readPosition;
    EXPECT_EQ(keyboard.Pop(), 0);
    EXPECT_EQ(keyboard.count, 0);
    EXPECT_EQ(keyboard.readPosition, read);
}

struct AgeCase {
    float typedAt;
    float now;
    bool kept;
};

class KeyboardAge : public KeyboardService, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(KeyboardAge, UpdateKeepsOnlyCharactersOfTheLastSecond) {
    const AgeCase c = GetParam();
    // Push takes no time argument, so the stamp has to come from the timer, which must be set
    // first.
    GetTimer().scaledTotalTime = c.typedAt;
    keyboard.Push('k');
    GetTimer().scaledTotalTime = c.now;
    keyboard.Update(0.0f, c.now);
    EXPECT_EQ(keyboard.count, c.kept ? 1 : 0);
    EXPECT_EQ(keyboard.Pop(), c.kept ? 'k' : 0);
}

// The times are exact in binary floating point, so the one-second limit is tested without
// rounding: at 11.25 the window begins at 10.25 and a stamp of 10 falls out.
INSTANTIATE_TEST_SUITE_P(Cases, KeyboardAge,
                         ::testing::Values(AgeCase{10.0f, 10.0f, true},    // this frame
                                           AgeCase{10.0f, 11.0f, true},    // exactly one second
                                           AgeCase{10.0f, 11.25f, false},  // older than a second
                                           AgeCase{0.5f, 0.75f, true},     // the window starts at 0
                                           AgeCase{10.0f, 2.0f, false}));  // stamped after a clock reset

TEST_F(KeyboardService, UpdateStopsAtTheFirstFreshCharacter) {
    GetTimer().scaledTotalTime = 1.0f;
    keyboard.Push('o');
    GetTimer().scaledTotalTime = 2.5f;
    keyboard.Push('n');
    // At 2.5 the window begins at 1.5: 'o', stamped 1.0, goes and 'n' stays.
    keyboard.Update(0.0f, 2.5f);
    EXPECT_EQ(PopAll(), std::vector<uint16_t>{'n'});
}

TEST_F(KeyboardService, TheWindowProcedureFeedsCharacterMessagesOnly) {
    ASSERT_EQ(g_qvSys.messageFilter, &KeyboardPC::MessageCallback);
    int64_t result = -1;
    // True means that the message was consumed; that holds even when its code yields no character.
    EXPECT_TRUE(g_qvSys.messageFilter(nullptr, kWindowMsgChar, 'q', 0, &result));
    EXPECT_FALSE(g_qvSys.messageFilter(nullptr, kWindowMsgKeyDown, 'w', 0, &result));
    // Stored as a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give 0xD83D and
    // lower ten 0xDE00.
    EXPECT_TRUE(g_qvSys.messageFilter(nullptr, kWindowMsgChar, 0x1F600, 0, &result));  // outside 16 bits
    EXPECT_TRUE(g_qvSys.messageFilter(nullptr, kWindowMsgChar, 0x110000, 0, &result));  // no such character
    EXPECT_EQ(PopAll(), (std::vector<uint16_t>{'q', 0xD83D, 0xDE00}));
}

TEST_F(KeyboardService, TermRemovesOnlyItsOwnCallback) {
    keyboard.Term();
    EXPECT_EQ(g_qvSys.messageFilter, nullptr);
    EXPECT_EQ(keyboard.capacity, 0);
    keyboard.Push('z');  // no buffer: dropped
    EXPECT_EQ(keyboard.Pop(), 0);

    ASSERT_TRUE(keyboard.Init(nullptr));
    qvSysMessageFilter other = [](WindowHandle, uint32_t, uint64_t, int64_t, int64_t*) { return false; };
    g_qvSys.messageFilter = other;
    // The filter was replaced after Init, so Term must leave it alone; clearing it would cut off
    // its new owner.
    keyboard.Term();
    EXPECT_EQ(g_qvSys.messageFilter, other);
    g_qvSys.messageFilter = nullptr;
    ASSERT_TRUE(keyboard.Init(nullptr));
}

TEST_F(KeyboardService, ClearEmptiesTheRingAndItFillsAgain) {
    for (uint16_t c : std::vector<uint16_t>{'a', 'b', 'c'}) {
        keyboard.Push(c);
    }
    keyboard.Clear();
    EXPECT_EQ(keyboard.Pop(), 0);
    keyboard.Push('d');
    EXPECT_EQ(PopAll(), std::vector<uint16_t>{'d'});
}

}  // namespace
