// The event lists and the mission state table: capacities, purging by date, removal and their save
// sections, including saved counts that do not fit the lists.

#include <gtest/gtest.h>

#include "player/CPlayerEventQueue.h"

namespace {

// Checks two small saved tables: the queue, with one list of dated events and one of messages, and
// the mission states with their flags, values and mask. Entries go in through PushEvent and
// PushMessage, leave by date or by index, and pass through a qvStore. The two lists treat overflow
// differently, and a saved count is checked against its list before it is believed. The listener
// counts calls, and each test compares against a count taken after it was added.
class CountingListener : public CListener {
public:
    void OnNotify(int32_t argument) override {
        static_cast<void>(argument);
        ++calls;
    }
    int32_t calls = 0;
};

CPlayerEvent Entry(uint32_t id, uint16_t date = 0) {
    CPlayerEvent e;
    e.id = id;
    e.used = 1;
    e.date = date;
    // Both values derive from the id, so a mixed-up entry or field shows at once: id 22 carries
    // 220 and 2200.
    e.value1 = id * 10;
    e.value2 = id * 100;
    return e;
}

TEST(PlayerEventQueue, AFullEventListDropsItsOldestAndAFullMessageListIgnoresNewOnes) {
    CPlayerEventQueue queue;
    CountingListener listener;
    queue.AddListener(&listener);
    // Taken after AddListener, so any call made while adding is left out of the difference.
    const int32_t before = listener.calls;
    // The 65th push finds 64 entries: id 1 leaves, id 2 becomes the first and id 65 the last.
    for (uint32_t id = 1; id <= 65; ++id) {
        queue.PushEvent(Entry(id));
    }
    EXPECT_EQ(queue.eventCount, kEventQueueEvents);
    EXPECT_EQ(queue.GetEvent(0).id, 2u);
    EXPECT_EQ(queue.GetEvent(63).id, 65u);
    EXPECT_EQ(queue.FindEvent(1), -1);
    // One notification for each push, including the one that also drops an entry.
    EXPECT_EQ(listener.calls - before, 65);
    for (uint32_t id = 1; id <= 101; ++id) {
        queue.PushMessage(Entry(id));
    }
    EXPECT_EQ(queue.messageCount, kEventQueueMessages);
    EXPECT_EQ(queue.GetMessage(99).id, 100u);
    EXPECT_EQ(queue.FindMessage(101), -1);
    // An index past the end gives the first entry, so the caller still holds a valid reference.
    EXPECT_EQ(&queue.GetMessage(100), &queue.GetMessage(0));
    // The listener is destroyed before the queue, as locals go in reverse order, so it must be
    // taken off first.
    queue.RemoveListener(&listener);
}

TEST(PlayerEventQueue, PurgeByDateRemovesEntriesDatedTodayOrEarlier) {
    const uint16_t today = PlayerEventDateCode(2026, 12, 13);
    // (26 * 12 + 12) * 31 + 13 = 10057, with the year counted from 2000. Codes grow with the date:
    // 31 December gives 10075 and the next 1 January 10076, so a plain comparison orders them.
    EXPECT_EQ(today, ((26 * 12 + 12) * 31 + 13));
    CPlayerEventQueue queue;
    queue.PushEvent(Entry(1, today));          // expires today
    // Two expired neighbours catch a loop that steps on after a removal and so skips the entry
    // that moved down.
    queue.PushEvent(Entry(2, today - 1));      // adjacent, also expired
    queue.PushEvent(Entry(3, today + 1));      // stays
    queue.PushEvent(Entry(4, today - 40));
    queue.PushMessage(Entry(5, today + 1));
    queue.PushMessage(Entry(6, today));
    queue.PurgeByDate(today);
    ASSERT_EQ(queue.eventCount, 1);
    EXPECT_EQ(queue.GetEvent(0).id, 3u);
    // The places freed at the end are cleared as well, not merely left beyond the count.
    EXPECT_EQ(queue.GetEvent(1).used, 0);
    ASSERT_EQ(queue.messageCount, 1);
    EXPECT_EQ(queue.GetMessage(0).id, 5u);
    queue.PurgeByDate(today - 1);
    EXPECT_EQ(queue.eventCount, 1);
}

TEST(PlayerEventQueue, RemovingTheOnlyEntryLeavesAClearedFirstEntry) {
    CPlayerEventQueue queue;
    queue.PushEvent(Entry(7, 9));
    queue.RemoveAt(0);
    EXPECT_EQ(queue.eventCount, 0);
    EXPECT_EQ(queue.GetEvent(0).id, 0u);
    EXPECT_EQ(queue.GetEvent(0).used, 0);
    // Removing from an empty list leaves the count at 0 and does not take it to -1.
    queue.RemoveAt(0);
    EXPECT_EQ(queue.eventCount, 0);
}

TEST(PlayerEventQueue, TheSectionRoundTripsAndRepairsCountsBeforeWriting) {
    CPlayerEventQueue queue;
    queue.PushMessage(Entry(11, 300));
    queue.PushEvent(Entry(21, 301));
    queue.PushEvent(Entry(22, 302));
    qvStore store;
    queue.Write(store);
    // Two counts of 4 bytes, then 4 + 1 + 2 + 4 + 4 bytes for each of three entries: 53 in all.
    EXPECT_EQ(store.size, 8 + 3 * 15);  // 15 bytes an entry
    CPlayerEventQueue back;
    CountingListener listener;
    back.AddListener(&listener);
    const int32_t before = listener.calls;
    store.set_position(0);
    ASSERT_TRUE(back.Read(store));
    // Reading notifies once for the whole section, not once for each entry.
    EXPECT_EQ(listener.calls - before, 1);
    ASSERT_EQ(back.messageCount, 1);
    ASSERT_EQ(back.eventCount, 2);
    EXPECT_EQ(back.GetEvent(1).id, 22u);
    EXPECT_EQ(back.GetEvent(1).date, 302);
    EXPECT_EQ(back.GetEvent(1).value2, 2200u);
    back.RemoveListener(&listener);

    queue.eventCount = 90;  // out of range in memory: written as an empty list
    queue.events[5].used = 1;
    qvStore repaired;
    queue.Write(repaired);
    EXPECT_EQ(queue.eventCount, 0);
    EXPECT_EQ(queue.events[5].used, 0);
    // The single message survives with its 15 bytes, as only the event list had a bad count.
    EXPECT_EQ(repaired.size, 8 + 15);
}

TEST(PlayerEventQueue, SavedCountsAboveTheListsAreRefused) {
    struct Case {
        uint32_t messages;
        uint32_t events;
        bool accepted;
    };
    // The limits 100 and 64 are themselves accepted. 0xFFFFFFFF would be -1 as a signed number and
    // slip under a check for "too large".
    const Case cases[] = {{100, 0, true}, {0, 64, true}, {101, 0, false}, {0, 65, false}, {0xFFFFFFFF, 0, false}};
    for (const Case& c : cases) {
        qvStore store;
        store.push_uint(c.messages);
        store.push_uint(c.events);
        // Refused cases contain nothing but the two counts, as no entry should be needed to turn
        // them down.
        for (uint32_t i = 0; i < (c.accepted ? c.messages + c.events : 0); ++i) {
            CPlayerEvent e = Entry(i + 1);
            store.push_uint(e.id);
            store.push_byte(e.used);
            store.push_ushort(e.date);
            store.push_uint(e.value1);
            store.push_uint(e.value2);
        }
        CPlayerEventQueue queue;
        store.set_position(0);
        EXPECT_EQ(queue.Read(store), c.accepted) << c.messages << "/" << c.events;
        EXPECT_EQ(queue.messageCount, c.accepted ? static_cast<int32_t>(c.messages) : 0);
        EXPECT_EQ(queue.eventCount, c.accepted ? static_cast<int32_t>(c.events) : 0);
    }
    CPlayerEventQueue cut;
    qvStore shortStore;
    shortStore.push_uint(2);
    shortStore.push_uint(0);
    // Two messages are promised but only the id of the first follows; the failed read must leave
    // no half-filled list behind.
    shortStore.push_uint(5);
    shortStore.set_position(0);
    EXPECT_FALSE(cut.Read(shortStore));
    EXPECT_EQ(cut.messageCount, 0);
}

TEST(PlayerMissionStates, StatesFlagsValuesAndMaskRoundTrip) {
    CPlayerMissionStates states;
    // A fresh table has each state at 1, which the reset check at the end relies on too.
    EXPECT_TRUE(states.IsStage1(42));
    EXPECT_TRUE(states.IsNotStage2(42));
    states.SetStage(3, 2);
    states.SetFlag1000(3, true, 250);
    states.SetFlag2000(3, true);
    // Set and cleared again, to show that the flag works both ways without touching the
    // neighbouring flag or the stage.
    states.SetFlag2000(3, false);
    states.SetFlag2000(99, true);
    states.state[50] = 0x4C07;  // other high bits are carried as they are
    states.AddMaskBits(0x5);
    states.AddMaskBits(0x20);
    states.SetStage(100, 9);  // outside the table: nothing
    EXPECT_EQ(states.GetStage(3), 2);
    EXPECT_FALSE(states.IsNotStage2(3));
    EXPECT_TRUE(states.GetFlag1000(3));
    EXPECT_FALSE(states.GetFlag2000(3));
    EXPECT_TRUE(states.HasMaskBits(0x25));
    // 0x5 and 0x20 add up to 0x25. Asking for 0x27 fails because bit 0x2 is absent: the test wants
    // every bit.
    EXPECT_FALSE(states.HasMaskBits(0x27));

    qvStore store;
    states.Write(store);
    // 100 entries of 8 bytes for state and value, then 4 bytes for the mask: 804.
    EXPECT_EQ(store.size, 100 * 8 + 4);
    CPlayerMissionStates back;
    store.set_position(0);
    ASSERT_TRUE(back.Read(store));
    for (int32_t i = 0; i < kMissionStates; ++i) {
        EXPECT_EQ(back.state[i], states.state[i]) << i;
        EXPECT_EQ(back.GetValue(i), states.GetValue(i)) << i;
    }
    EXPECT_EQ(back.GetValue(3), 250);
    EXPECT_TRUE(back.GetFlag2000(99));
    EXPECT_EQ(back.mask, 0x25);
    back.Reset();
    EXPECT_EQ(back.state[50], 1);
    EXPECT_EQ(back.mask, 0);
}

TEST(PlayerMissionStates, TheMissionListSwitchHidesStage2Tests) {
    CPlayerMissionStates states;
    CPlayerMissionStates::missionListSwitch = true;
    const bool during = states.IsNotStage2(0);
    // The switch is static and so shared by all tables; it is put back before anything is checked.
    CPlayerMissionStates::missionListSwitch = false;
    EXPECT_FALSE(during);
    EXPECT_TRUE(states.IsNotStage2(0));
    states.MarkAllStage(false);
    EXPECT_EQ(states.GetStage(10), 0);
    states.MarkAllStage(true);
    EXPECT_EQ(states.GetStage(10), 1);
}

}  // namespace
