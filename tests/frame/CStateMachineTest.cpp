#include "frame/CStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/GSTimer.h"

namespace {

struct Event {
    int32_t state;
    uint32_t event;
    int32_t current;    // the machine's current state when the handler ran
    int32_t requested;  // its requested state then
    bool operator==(const Event&) const = default;
};

// Records every handler call; OnInit of `nestFrom` asks for `nestTo`.
class Recorder : public CStateMachine {
public:
    bool StateProcess(int32_t state, uintptr_t, uint32_t event) override {
        events.push_back({state, event, currentState, requestedState});
        if (event == kStateOnInit && state == nestFrom) {
            GetTimer().scaledTotalTime = nestClock;
            SetState(nestTo);
        }
        return true;
    }
    std::vector<Event> events;
    int32_t nestFrom = -2, nestTo = kStateNone;
    float nestClock = 0.0f;
};

class CStateMachineTest : public ::testing::Test {
protected:
    void SetUp() override { GetTimer().scaledTotalTime = 0.0f; }
    void TearDown() override { GetTimer().scaledTotalTime = 0.0f; }
    static void Clock(float t) { GetTimer().scaledTotalTime = t; }
    Recorder machine;
};

TEST_F(CStateMachineTest, NewMachineIsIdle) {
    EXPECT_EQ(machine.GetState(), kStateNone);
    EXPECT_EQ(machine.GetPreviousState(), kStateNone);
}

TEST_F(CStateMachineTest, FirstSetStateSendsOnlyOnInit) {
    Clock(3.5f);
    EXPECT_TRUE(machine.SetState(4));
    EXPECT_EQ(machine.events, (std::vector<Event>{{4, kStateOnInit, 4, 4}}));
    EXPECT_EQ(machine.GetState(), 4);
    EXPECT_EQ(machine.GetPreviousState(), kStateNone);
    EXPECT_EQ(machine.GetEntryTime(), 3.5f);
}

// OnTerm of the state left sees the state about to come in the requested state (-1 when stopping),
// while the current state is still the one being left.
TEST_F(CStateMachineTest, OnTermReadsTheRequestedState) {
    struct Case {
        int32_t next;
        std::vector<Event> expected;
        int32_t previous;
    };
    const Case cases[] = {
        {7, {{2, kStateOnTerm, 2, 7}, {7, kStateOnInit, 7, 7}}, 2},
        {kStateNone, {{2, kStateOnTerm, 2, kStateNone}}, 2},
    };
    for (const Case& c : cases) {
        Recorder m;
        m.SetState(2);
        m.events.clear();
        EXPECT_TRUE(m.SetState(c.next));
        EXPECT_EQ(m.events, c.expected) << "next " << c.next;
        EXPECT_EQ(m.GetState(), c.next);
        EXPECT_EQ(m.GetPreviousState(), c.previous);
    }
}

// Command 2, through Process or Update, leaves and enters the same state and takes a new entry time.
TEST_F(CStateMachineTest, CommandTwoReentersTheState) {
    for (bool throughUpdate : {false, true}) {
        Recorder m;
        Clock(1.0f);
        m.SetState(5);
        m.SetState(6);
        m.events.clear();
        Clock(9.25f);
        if (throughUpdate) {
            m.Update(kStateCommandReenter, 0);
        } else {
            EXPECT_TRUE(m.Process(0, kStateCommandReenter, 0));
        }
        EXPECT_EQ(m.events, (std::vector<Event>{{6, kStateOnTerm, 6, 6}, {6, kStateOnInit, 6, 6}}));
        EXPECT_EQ(m.GetState(), 6);
        EXPECT_EQ(m.GetPreviousState(), 6);
        EXPECT_EQ(m.GetEntryTime(), 9.25f);
        EXPECT_FLOAT_EQ(m.GetTimeInState(), 0.0f);
    }
}

TEST_F(CStateMachineTest, OtherCommandsAnswerFalseAndChangeNothing) {
    Clock(2.0f);
    machine.SetState(3);
    machine.events.clear();
    Clock(8.0f);
    for (uint32_t command : {0u, 1u, 3u, 5u, 0xC0C0u}) {
        EXPECT_FALSE(machine.Process(0, command, 0)) << command;
        machine.Update(command, 0);
    }
    EXPECT_TRUE(machine.events.empty());
    EXPECT_EQ(machine.GetState(), 3);
    EXPECT_EQ(machine.GetEntryTime(), 2.0f);
    EXPECT_FLOAT_EQ(machine.GetTimeInState(), 6.0f);
}

// A SetState inside OnInit ends in the inner state, the outer one its previous, with the inner entry time.
TEST_F(CStateMachineTest, SetStateInsideOnInitNests) {
    machine.nestFrom = 1;
    machine.nestTo = 2;
    machine.nestClock = 4.0f;
    Clock(1.0f);
    machine.SetState(1);
    EXPECT_EQ(machine.events, (std::vector<Event>{{1, kStateOnInit, 1, 1},
                                                  {1, kStateOnTerm, 1, 2},
                                                  {2, kStateOnInit, 2, 2}}));
    EXPECT_EQ(machine.GetState(), 2);
    EXPECT_EQ(machine.GetPreviousState(), 1);
    EXPECT_EQ(machine.GetEntryTime(), 4.0f);
}

TEST_F(CStateMachineTest, BaseHandlerHandlesNothing) {
    struct Bare : CStateMachine {} bare;
    EXPECT_FALSE(bare.StateProcess(0, 0, kStateOnStep));
    EXPECT_TRUE(bare.SetState(1));
    EXPECT_EQ(bare.GetState(), 1);
}

}  // namespace
