// Actions: bindings, the values their combine modes and ranges answer, whole-axis reading, and their
// active state and edges.

#include <cmath>
#include <vector>

#include "DevFixture.h"

namespace {

using Actions = DevFixture;

// Buttons 0..3 of the pad as controls whose values a case sets directly.
qvDevControl* Button(DevFixture& f, int32_t n) {
    // n has to be 0 to 3, as the index is not checked, and the library must have been started so
    // that the pad exists.
    const char* const names[] = {"BUTTON_0", "BUTTON_1", "BUTTON_2", "BUTTON_3"};
    return f.Pad()->FindControlByName(names[n]);
}

TEST_F(Actions, CombineModesAnswerTheirValue) {
    Start();
    struct Case {
        int32_t mode;
        int32_t capacity;
        std::vector<float> values;
        float expected;
    };
    // The average of two full bindings at capacity 4 is 2 / 4 = 0.5, at capacity 2 it is 1.5 / 2 =
    // 0.75. The minimum, however, looks at bound slots only; otherwise the empty fourth slot would
    // make it 0. An unknown mode and an action without bindings both answer 0.
    const Case cases[] = {
        {QV_COMBINE_SUM, 4, {0.25f, 0.5f}, 0.75f},
        {QV_COMBINE_AVERAGE, 4, {1.0f, 1.0f}, 0.5f},  // divided by the capacity, not the bindings
        {QV_COMBINE_AVERAGE, 2, {1.0f, 0.5f}, 0.75f},
        {QV_COMBINE_MIN, 4, {0.75f, 0.25f, 0.5f}, 0.25f},
        {QV_COMBINE_MAX, 4, {0.25f, 0.75f, 0.5f}, 0.75f},
        {7, 4, {1.0f}, 0.0f},
        {QV_COMBINE_MAX, 4, {}, 0.0f},
    };
    for (const Case& c : cases) {
        qvDevAction* action = library.NewAction(c.capacity);
        ASSERT_NE(action, nullptr);
        action->combineMode = c.mode;
        for (size_t i = 0; i < c.values.size(); ++i) {
            // The value is written straight into the control and no Frame may follow before the
            // check: a step would ramp it down again, because the scripted button is not held.
            Button(*this, static_cast<int32_t>(i))->value = c.values[i];
            ASSERT_TRUE(action->AddBinding(Button(*this, static_cast<int32_t>(i)), 0, 0));
        }
        EXPECT_FLOAT_EQ(action->GetValue(), c.expected) << "mode " << c.mode;
        // A restart gives each case an empty action table. Pointers to actions and controls from
        // before it are not used again; Button looks its control up anew.
        library.Term();
        Start();
    }
}

TEST_F(Actions, ARangeDropsSmallValuesAndCapsLargeOnes) {
    Start();
    struct Case {
        float value;
        uint8_t invert;
        float expected;
    };
    // With the range 0.2 to 0.8, 0.1 drops to 0, 0.9 is capped at 0.8 and 0.2 itself is kept. The
    // inverted 0.9 shows that inversion is no plain step before or after the range: inverting
    // first would give 0.1 and so 0, ranging first would give 0.8 and so 0.2, but the answer is
    // 0.8.
    const Case cases[] = {{0.1f, 0, 0.0f}, {0.9f, 0, 0.8f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f},
                          {0.3f, 1, 0.7f}, {0.9f, 1, 0.8f}, {0.2f, 0, 0.2f}};
    for (const Case& c : cases) {
        qvDevAction* action = library.NewAction(1);
        ASSERT_NE(action, nullptr);
        Button(*this, 0)->value = c.value;
        action->AddBinding(Button(*this, 0), c.invert, 0);
        EXPECT_FLOAT_EQ(action->GetValueInRange(0.2f, 0.8f), c.expected) << c.value << " invert " << int(c.invert);
        library.Term();
        Start();
    }
}

TEST_F(Actions, AnAxisPairReadsAsAWholeAxis) {
    Start();
    qvDevControl* negative = Control(Pad(), "STICK_0_LEFT");
    qvDevControl* positive = Control(Pad(), "STICK_0_RIGHT");
    struct Case {
        float negative, positive;
        float unsignedValue, signedValue;
    };
    // The signed value is positive minus negative, from -1 to 1. The unsigned one runs the other
    // way, (1 - signed) / 2: full positive is 0, rest 0.5 and full negative 1. Half positive gives
    // (1 - 0.5) / 2 = 0.25.
    const Case cases[] = {{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, -1.0f}, {0.0f, 0.0f, 0.5f, 0.0f},
                          {0.0f, 0.5f, 0.25f, 0.5f}};
    for (const Case& c : cases) {
        negative->value = c.negative;
        positive->value = c.positive;
        // Either half may be asked and must answer for the whole pair, so a binding can name
        // whichever one it likes.
        for (const qvDevControl* either : {negative, positive}) {
            EXPECT_FLOAT_EQ(qvDevAxisValue(either, false, false), c.unsignedValue);
            EXPECT_FLOAT_EQ(qvDevAxisValue(either, true, false), c.signedValue);
            EXPECT_FLOAT_EQ(qvDevAxisValue(either, false, true), 1.0f - c.unsignedValue);
        }
    }
    qvDevControl* button = Button(*this, 0);
    button->value = 0.25f;
    EXPECT_FLOAT_EQ(qvDevAxisValue(button, true, false), 0.25f);  // not an axis: its own value
    qvDevAction* action = library.NewAction(1);
    negative->value = 0.0f;
    positive->value = 1.0f;
    // The positive half alone stands at 1 here, so the 0 below can only come from reading the
    // whole axis.
    action->AddBinding(positive, 0, 1);
    EXPECT_FLOAT_EQ(action->GetValue(), 0.0f);  // a full-axis binding reads unsigned
}

TEST_F(Actions, AnyOfAndAllOfActionsFollowTheirBindingsDownStates) {
    Start();
    struct Case {
        int32_t type;
        uint8_t invertSecond;
        bool first, second;
        bool active;
    };
    // Inverting turns round the down state of the second binding: held, it counts as up and leaves
    // an any-of action inactive; released, it counts as down and is enough to activate it.
    const Case cases[] = {
        {QV_ACTION_ANY, 0, false, false, false}, {QV_ACTION_ANY, 0, true, false, true},
        {QV_ACTION_ALL, 0, true, false, false},  {QV_ACTION_ALL, 0, true, true, true},
        {QV_ACTION_ANY, 1, false, true, false},  {QV_ACTION_ANY, 1, false, false, true},
        {QV_ACTION_ALL, 1, true, false, true},
    };
    for (const Case& c : cases) {
        qvDevAction* action = library.NewAction(2);
        action->type = c.type;
        action->AddBinding(Button(*this, 0), 0, 0);
        action->AddBinding(Button(*this, 1), c.invertSecond, 0);
        // Both buttons are set in every case, held or not, so nothing carries over from the case
        // before. One default Frame brings a held button's value only to 0.1, yet the action is
        // active at once, because it goes by the down state and not by the value.
        World().SetButton(pad, 0, c.first);
        World().SetButton(pad, 1, c.second);
        Frame();
        EXPECT_EQ(action->IsActive(), c.active) << "type " << c.type << " invert " << int(c.invertSecond);
        library.Term();
        Start();
    }
    qvDevAction* unbound = library.NewAction(2);
    unbound->type = QV_ACTION_ALL;
    Frame();
    EXPECT_FALSE(unbound->IsActive());  // all of nothing is not a press
}

TEST_F(Actions, AnActionIsActivatedAndDeactivatedForOneStepEach) {
    Start();
    qvDevAction* action = library.NewAction(1);
    action->AddBinding(Button(*this, 2), 0, 0);
    struct Step {
        bool held;
        bool active, activated, deactivated;
    };
    // Each edge lasts for the one step in which the state changes; the step after it clears the
    // edge even though the state stays.
    const Step steps[] = {{true, true, true, false}, {true, true, false, false}, {false, false, false, true},
                          {false, false, false, false}};
    for (const Step& step : steps) {
        World().SetButton(pad, 2, step.held);
        Frame(0.5f);
        EXPECT_EQ(action->IsActive(), step.active);
        EXPECT_EQ(action->WasActivated(), step.activated);
        EXPECT_EQ(action->WasDeactivated(), step.deactivated);
    }
    // The third step made the action inactive and the fourth added its 0.5, so the step of the
    // change itself is not counted.
    EXPECT_FLOAT_EQ(action->timeInState, 0.5f);

    World().SetButton(pad, 2, true);
    Frame();
    ASSERT_TRUE(action->WasActivated());
    // Settling drops the edge but keeps the action active. Releasing then makes it inactive
    // although the button is still held in the scripted world.
    library.SettleActions();
    EXPECT_TRUE(action->IsActive());
    EXPECT_FALSE(action->WasActivated());
    library.ReleaseActions();
    EXPECT_FALSE(action->IsActive());
}

TEST_F(Actions, BindingsAndActionsStopAtTheirCapacity) {
    Start(1, 1, 4, 2);
    qvDevAction* first = library.NewAction(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name[0], '\0');
    EXPECT_EQ(first->bindingCount, 0);
    // A null control is refused and uses up no slot: both places are still free for the two
    // bindings that follow.
    EXPECT_FALSE(first->AddBinding(nullptr, 0, 0));
    EXPECT_TRUE(first->AddBinding(Button(*this, 0), 0, 0));
    EXPECT_TRUE(first->AddBinding(Button(*this, 1), 1, 1));
    // The third binding is turned away at capacity 2 and the count stays as it was.
    EXPECT_FALSE(first->AddBinding(Button(*this, 2), 0, 0));
    EXPECT_EQ(first->bindingCount, 2);
    EXPECT_EQ(first->bindings[1].invert, 1);
    EXPECT_EQ(first->bindings[1].fullAxis, 1);
    EXPECT_NE(library.NewAction(2), nullptr);
    EXPECT_EQ(library.NewAction(2), nullptr);  // the table holds two actions
    EXPECT_TRUE(first->SetName("CAR_ACCEL"));
    // 32 characters are too many for a name. The call fails without cutting the text, and the
    // earlier name stays whole.
    EXPECT_FALSE(first->SetName("A_NAME_OF_THIRTY_TWO_CHARACTERS_"));
    EXPECT_STREQ(first->name, "CAR_ACCEL");
    first->ClearBindings();
    EXPECT_EQ(first->bindingCount, 0);
    // Clearing also empties the slots, so no pointer to a control is left behind the count.
    EXPECT_EQ(first->bindings[0].control, nullptr);
}

}  // namespace
