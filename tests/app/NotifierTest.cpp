// Notifiers and listeners: registration on both sides, notification order, unhooking on destruction,
// and the listeners beyond the fixed slots of both sides.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/CNotifier.h"
#include "frame/GGameLibrary.h"

namespace {

// One list for all listeners, with entries such as "a:7", so that the order between different
// listeners can be compared. The fixture empties it before each test.
std::vector<std::string> g_heard;

// A notifier whose answer to HasValue is set by the test. That answer decides whether adding a
// listener sets off a notification.
class Value : public CNotifier {
public:
    bool HasValue() override { return hasValue; }
    bool hasValue = false;
};

class Ear : public CListener {
public:
    explicit Ear(std::string name) : name(std::move(name)) {}
    void OnNotify(int32_t argument) override { g_heard.push_back(name + ":" + std::to_string(argument)); }
    std::string name;
};

class Notifiers : public ::testing::Test {
protected:
    void SetUp() override { g_heard.clear(); }
};

// Adding a registered listener again reports success but changes nothing on either side, so a
// single Notify reaches it once.
TEST_F(Notifiers, AListenerAddedTwiceSitsInOneSlot) {
    Value value;
    Ear ear("a");
    EXPECT_TRUE(value.AddListener(&ear));
    EXPECT_TRUE(value.AddListener(&ear));
    EXPECT_EQ(ear.notifierCount, 1);
    EXPECT_EQ(value.listeners[0], &ear);
    EXPECT_EQ(value.listeners[1], nullptr);
    value.Notify(7);
    EXPECT_EQ(g_heard, std::vector<std::string>{"a:7"});
}

// The first listener joins while there is no value and nothing is sent. When the second joins with
// a value present, the notification with argument 0 goes to both, so a listener has to expect
// repeats of what it already knows.
TEST_F(Notifiers, ANewcomerMakesEveryListenerHearTheValueOnlyWhenThereIsOne) {
    Value value;
    Ear first("a");
    Ear second("b");
    value.AddListener(&first);
    EXPECT_TRUE(g_heard.empty());
    value.hasValue = true;
    value.AddListener(&second);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a:0", "b:0"}));
}

TEST_F(Notifiers, NotifyCallsTheListenersInSlotOrderAcrossAGap) {
    Value value;
    Ear a("a");
    Ear b("b");
    Ear c("c");
    value.AddListener(&a);
    value.AddListener(&b);
    value.AddListener(&c);
    // This empties slot 1 without moving c down, so Notify has to step over a null slot and go on
    // instead of stopping there.
    value.RemoveListener(&b);
    EXPECT_EQ(b.notifierCount, 0);
    value.Notify(3);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a:3", "c:3"}));
}

// Beyond the five slots listeners go to the overflow: none is refused, all are told (the slots first),
// a removed one frees its place for the next newcomer, and the last to go leaves no registration behind.
TEST_F(Notifiers, ListenersBeyondTheFiveSlotsAreKeptAndTold) {
    ScopedLogCapture log(g_gameLibrary);
    // Five listeners fill the slots and three go to the overflow.
    constexpr int32_t kEars = kNotifierListeners + 3;
    // Declared outside the notifier's scope, so the listeners outlive it and the loop after the
    // block can check that its destructor unhooked them all.
    std::vector<std::unique_ptr<Ear>> ears;
    {
        Value value;
        std::vector<std::string> expected;
        for (int32_t i = 0; i < kEars; ++i) {
            ears.push_back(std::make_unique<Ear>(std::to_string(i)));
            EXPECT_TRUE(value.AddListener(ears.back().get())) << i;
            // The repeated add must also find a listener that sits in the overflow, not just one
            // in the slots.
            EXPECT_TRUE(value.AddListener(ears.back().get())) << "again " << i;
            EXPECT_EQ(ears.back()->notifierCount, 1);
            expected.push_back(std::to_string(i) + ":1");
        }
        EXPECT_EQ(value.CountListeners(), kEars);
        EXPECT_EQ(value.listeners[kNotifierListeners - 1], ears[kNotifierListeners - 1].get());
        value.Notify(1);
        EXPECT_EQ(g_heard, expected);
        // One of the overflow and one of the slots go; the newcomers take their places, slot first.
        value.RemoveListener(ears[kNotifierListeners + 1].get());
        value.RemoveListener(ears[2].get());
        EXPECT_EQ(ears[2]->notifierCount, 0);
        EXPECT_EQ(value.CountListeners(), kEars - 2);
        Ear late("late");
        Ear later("later");
        // Slot 2 and the overflow place of listener 6 are free at this point. "late" takes the
        // slot because slots are filled first, and "later" takes the place in the overflow.
        value.AddListener(&late);
        value.AddListener(&later);
        EXPECT_EQ(value.listeners[2], &late);
        g_heard.clear();
        value.Notify(2);
        // The order follows the places, not the time of joining: "late" is told third, where 2
        // was, and "later" comes between 5 and 7.
        EXPECT_EQ(g_heard, (std::vector<std::string>{"0:2", "1:2", "late:2", "3:2", "4:2", "5:2", "later:2",
                                                     "7:2"}));
        {
            // The count is back at eight with every freed place taken, so this listener is the
            // ninth. Its destructor alone has to remove it again.
            Ear brief("brief");
            value.AddListener(&brief);
            EXPECT_EQ(value.CountListeners(), kEars + 1);
        }
        EXPECT_EQ(value.CountListeners(), kEars) << "a destroyed overflow listener left";
    }
    for (const auto& ear : ears) {
        EXPECT_EQ(ear->notifierCount, 0) << ear->name;
    }
    EXPECT_FALSE(log.channel.Contains("refused"));
}

// A listener on more notifiers than its four back references keeps every registration and, destroyed,
// leaves each of them; detached by hand it hears none of them again.
TEST_F(Notifiers, AListenerOnMoreThanFourNotifiersLeavesEveryOne) {
    constexpr int32_t kValues = kListenerNotifiers + 2;
    // Declared before the listener, so the notifiers are still alive when its destructor leaves
    // them.
    Value values[kValues];
    {
        Ear ear("a");
        for (Value& value : values) {
            EXPECT_TRUE(value.AddListener(&ear));
        }
        EXPECT_EQ(ear.notifierCount, kValues);
        // The last notifier is one beyond the four back references, which shows that such a
        // registration delivers as well.
        values[kValues - 1].Notify(4);
        EXPECT_EQ(g_heard, std::vector<std::string>{"a:4"});
        ear.LeaveAllNotifiers();
        EXPECT_EQ(ear.notifierCount, 0);
        for (Value& value : values) {
            EXPECT_EQ(value.CountListeners(), 0);
            // Registers once more after the manual leave, so that the destructor at the end of the
            // block also has six registrations to undo.
            value.AddListener(&ear);
        }
    }
    for (Value& value : values) {
        EXPECT_EQ(value.CountListeners(), 0);
        // The slots are looked at as well as the count, since a stale pointer left in one would be
        // called by the next Notify.
        for (CListener* listener : value.listeners) {
            EXPECT_EQ(listener, nullptr);
        }
    }
}

TEST_F(Notifiers, ADestroyedListenerLeavesEveryNotifier) {
    Value one;
    Value two;
    Value three;
    Ear stays("stays");
    {
        Ear goes("goes");
        for (Value* value : {&one, &two, &three}) {
            value->AddListener(&goes);
            // "goes" joins first and takes slot 0 of each notifier, which puts "stays" in slot 1.
            value->AddListener(&stays);
        }
        EXPECT_EQ(goes.notifierCount, 3);
    }
    for (Value* value : {&one, &two, &three}) {
        // The slot of the destroyed listener becomes null and its neighbour keeps its own, so
        // positions stay stable for the remaining listeners.
        EXPECT_EQ(value->listeners[0], nullptr);
        EXPECT_EQ(value->listeners[1], &stays);
        value->Notify(2);
    }
    EXPECT_EQ(g_heard, (std::vector<std::string>{"stays:2", "stays:2", "stays:2"}));
}

TEST_F(Notifiers, ADestroyedNotifierLeavesEveryListener) {
    Ear a("a");
    Ear b("b");
    Value kept;
    kept.AddListener(&a);
    {
        Value gone;
        gone.AddListener(&a);
        gone.AddListener(&b);
        EXPECT_EQ(a.notifierCount, 2);
    }
    EXPECT_EQ(a.notifierCount, 1);
    EXPECT_EQ(b.notifierCount, 0);
    // The back references behave like the slots: "kept" stays at index 0 and only the entry of the
    // destroyed notifier is cleared.
    EXPECT_EQ(a.notifiers[0], &kept);
    EXPECT_EQ(a.notifiers[1], nullptr);
    EXPECT_EQ(b.notifiers[0], nullptr);
}

// Follows the count of one listener: 1 with the original, 2 with the copy, 3 after the assignment,
// and 1 again when the copy and the assigned notifier are destroyed.
TEST_F(Notifiers, ACopyRegistersItselfWithTheSameListeners) {
    Ear a("a");
    Value original;
    original.AddListener(&a);
    {
        Value copy(original);
        EXPECT_EQ(copy.listeners[0], &a);
        EXPECT_EQ(a.notifierCount, 2);
        Value assigned;
        Ear other("other");
        assigned.AddListener(&other);
        // Assignment first has to leave the listeners held so far, otherwise "other" would keep a
        // registration with a notifier that no longer lists it.
        assigned = original;
        EXPECT_EQ(other.notifierCount, 0);
        EXPECT_EQ(assigned.listeners[0], &a);
        EXPECT_EQ(a.notifierCount, 3);
    }
    EXPECT_EQ(a.notifierCount, 1);
    Ear copied(a);
    EXPECT_EQ(copied.notifierCount, 0);  // registrations are not copied
}

// A copy keeps every listener in its slot, gap included, so a newcomer fills the gap in both.
TEST_F(Notifiers, ACopyKeepsTheSlotsOfItsListeners) {
    Ear a("a");
    Ear gone("gone");
    Ear b("b");
    Ear c("c");
    Value original;
    original.AddListener(&a);
    original.AddListener(&gone);
    original.AddListener(&b);
    original.RemoveListener(&gone);
    Value copy(original);
    Value assigned;
    // Puts a listener in slot 0 beforehand, so the assignment has to replace it and not merely
    // fill empty slots.
    assigned.AddListener(&c);
    assigned = original;
    for (Value* value : {&copy, &assigned}) {
        EXPECT_EQ(value->listeners[0], &a);
        EXPECT_EQ(value->listeners[1], nullptr);
        EXPECT_EQ(value->listeners[2], &b);
    }
    // The newcomer fills slot 1 of the copy, so it is told between a and b although it joined
    // last.
    copy.AddListener(&c);
    g_heard.clear();
    copy.Notify(3);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a:3", "c:3", "b:3"}));
}

// A copy keeps the overflow's listeners in their order, and both notifiers tell them.
TEST_F(Notifiers, ACopyKeepsTheOverflow) {
    std::vector<std::unique_ptr<Ear>> ears;
    Value original;
    // Seven listeners: five in the slots and two in the overflow.
    for (int32_t i = 0; i < kNotifierListeners + 2; ++i) {
        ears.push_back(std::make_unique<Ear>(std::to_string(i)));
        original.AddListener(ears.back().get());
    }
    {
        Value copy(original);
        Value assigned;
        assigned = original;
        // The last listener sits in the overflow and is now registered with the original, the copy
        // and the assigned notifier.
        EXPECT_EQ(ears.back()->notifierCount, 3);
        copy.Notify(5);
        // Only the copy notifies, so seven entries are expected, the last of them "6:5".
        EXPECT_EQ(g_heard.size(), ears.size());
        EXPECT_EQ(g_heard.back(), std::to_string(kNotifierListeners + 1) + ":5");
    }
    EXPECT_EQ(ears.back()->notifierCount, 1);
}

}  // namespace
