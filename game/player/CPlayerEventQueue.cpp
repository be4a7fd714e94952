/*
 * Keeps the player's dated messages and events and the progress of the missions, and moves both to
 * and from the save store. Entries are packed at the front of their lists, so a removal shifts the
 * later ones down and blanks the freed end. Dates are compact codes that can be compared as
 * numbers, which is what the purge relies on. Most changes end in Notify, but the two resets and
 * MarkAllStage do not. Write and Read must agree on the order and width of the fields.
 */
#include "player/CPlayerEventQueue.h"

#include <ctime>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

bool CPlayerMissionStates::missionListSwitch = false;

namespace {

// PopEntry takes the fields back in this same order and with the same widths; changing one without
// the other makes existing saves unreadable.
void PushEntry(qvStore& store, const CPlayerEvent& e) {
    store.push_uint(e.id);
    store.push_byte(e.used);
    store.push_ushort(e.date);
    store.push_uint(e.value1);
    store.push_uint(e.value2);
}

CPlayerEvent PopEntry(qvStore& store) {
    CPlayerEvent e;
    e.id = store.pop_uint();
    e.used = store.pop_byte();
    e.date = store.pop_ushort();
    e.value1 = store.pop_uint();
    e.value2 = store.pop_uint();
    return e;
}

}  // namespace

// 17 May 2024 gives (24 * 12 + 5) * 31 + 17 = 9100. A later day has a larger code, since day 31
// still lies one below day 1 of the next month. The largest code, 37231, fits 16 bits. The order
// holds within one century, as only year mod 100 is kept.
uint16_t PlayerEventDateCode(int32_t year, int32_t month, int32_t day) {
    return static_cast<uint16_t>(((year % 100) * 12 + month) * 31 + day);
}

uint16_t PlayerEventTodayCode() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, while the date code expects the full year and
    // months from 1.
    return PlayerEventDateCode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void CPlayerEventQueue::Reset() {
    for (CPlayerEvent& e : messages) {
        e = CPlayerEvent();
    }
    for (CPlayerEvent& e : events) {
        e = CPlayerEvent();
    }
    messageCount = 0;
    eventCount = 0;
}

// Returns an index, or -1 when no used entry has the id. Check for -1 before removing or fetching,
// because those calls turn it into entry 0.
int32_t CPlayerEventQueue::Find(const CPlayerEvent* list, int32_t count, uint32_t id) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].used && list[i].id == id) {
            return i;
        }
    }
    return -1;
}

void CPlayerEventQueue::PushMessage(const CPlayerEvent& entry) {
    if (messageCount >= 0 && messageCount < kEventQueueMessages) {
        messages[messageCount++] = entry;
    }
    // Listeners are told even when a full list has ignored the message.
    Notify(0);
}

void CPlayerEventQueue::PushEvent(const CPlayerEvent& entry) {
    if (eventCount >= 0 && eventCount < kEventQueueEvents) {
        events[eventCount++] = entry;
    } else {
        // Entry 0 is the oldest. Moving the others down one place drops it and frees the last
        // place for the new event.
        for (int32_t i = 1; i < kEventQueueEvents; ++i) {
            events[i - 1] = events[i];
        }
        events[kEventQueueEvents - 1] = entry;
        eventCount = kEventQueueEvents;
    }
    Notify(0);
}

// Removing entry 0 of three moves entries 1 and 2 to 0 and 1, sets the count to 2 and blanks entry
// 2. The count falls by one whatever index is given, so i should name an entry below the count.
void CPlayerEventQueue::RemoveFrom(CPlayerEvent* list, int32_t& count, int32_t size, int32_t i) {
    i = Clamp(i, size);
    for (int32_t k = i + 1; k < count && k < size; ++k) {
        list[k - 1] = list[k];
    }
    count = count > 0 ? count - 1 : 0;
    if (count < size) {
        list[count] = CPlayerEvent();
    }
}

void CPlayerEventQueue::RemoveMessageAt(int32_t i) {
    RemoveFrom(messages, messageCount, kEventQueueMessages, i);
    Notify(0);
}

void CPlayerEventQueue::RemoveAt(int32_t i) {
    RemoveFrom(events, eventCount, kEventQueueEvents, i);
    Notify(0);
}

void CPlayerEventQueue::PurgeByDate(uint16_t today) {
    for (int32_t i = 0; i < messageCount;) {
        // After a removal the next entry has moved into position i, so i advances only when an
        // entry is kept. With today at 9100, an entry dated 9100 goes and one dated 9101 stays.
        if (messages[i].used && !(today < messages[i].date)) {
            RemoveMessageAt(i);
        } else {
            ++i;
        }
    }
    for (int32_t i = 0; i < eventCount;) {
        if (events[i].used && !(today < events[i].date)) {
            RemoveAt(i);
        } else {
            ++i;
        }
    }
}

// An impossible count becomes 0, and the loop then blanks the used entries beyond it, so the whole
// list is given up rather than saved with a wrong length.
void CPlayerEventQueue::Repair(CPlayerEvent* list, int32_t& count, int32_t size) {
    if (count < 0 || count > size) {
        count = 0;
    }
    for (int32_t i = count; i < size; ++i) {
        if (list[i].used) {
            list[i] = CPlayerEvent();
        }
    }
}

void CPlayerEventQueue::Write(qvStore& store) {
    Repair(messages, messageCount, kEventQueueMessages);
    Repair(events, eventCount, kEventQueueEvents);
    // Both counts go out before any entry, because Read has to check them before it fills the
    // lists.
    store.push_uint(static_cast<uint32_t>(messageCount));
    store.push_uint(static_cast<uint32_t>(eventCount));
    for (int32_t i = 0; i < messageCount; ++i) {
        PushEntry(store, messages[i]);
    }
    for (int32_t i = 0; i < eventCount; ++i) {
        PushEntry(store, events[i]);
    }
}

bool CPlayerEventQueue::Read(qvStore& store) {
    Reset();
    const uint32_t messagesSaved = store.pop_uint();
    const uint32_t eventsSaved = store.pop_uint();
    if (store.has_error()) {
        return false;
    }
    // The counts bound the loops that write into fixed arrays, so they are checked first. They are
    // unsigned: a negative count in the store shows up as a huge one and is refused.
    QV_GUARD_RET(g_gameLibrary, messagesSaved <= kEventQueueMessages && eventsSaved <= kEventQueueEvents, false,
                 "CPlayerEventQueue::Read: saved counts of %u messages and %u events exceed the lists", messagesSaved,
                 eventsSaved);
    for (uint32_t i = 0; i < messagesSaved; ++i) {
        messages[i] = PopEntry(store);
    }
    for (uint32_t i = 0; i < eventsSaved; ++i) {
        events[i] = PopEntry(store);
    }
    if (store.has_error()) {
        Reset();
        return false;
    }
    // The counts are set only once the entries have been read without error, so a failed read
    // leaves empty lists.
    messageCount = static_cast<int32_t>(messagesSaved);
    eventCount = static_cast<int32_t>(eventsSaved);
    Notify(0);
    return true;
}

// State 1 means stage 1 with no flags. The constructor calls this as well.
void CPlayerMissionStates::Reset() {
    for (int32_t i = 0; i < kMissionStates; ++i) {
        state[i] = 1;
        value[i] = 0;
    }
    mask = 0;
}

// An index out of range has stage 0, so it counts as not being at stage 2 while the switch is off.
bool CPlayerMissionStates::IsNotStage2(int32_t i) const { return !missionListSwitch && GetStage(i) != 2; }

void CPlayerMissionStates::SetStage(int32_t i, uint8_t stage) {
    if (Valid(i)) {
        // Only the low byte is replaced and the flags survive: state 0x2001 set to stage 2 becomes
        // 0x2002.
        state[i] = static_cast<uint16_t>((state[i] & ~kMissionStageMask) | stage);
        Notify(0);
    }
}

// Does not check the index; the public setters do that before calling.
void CPlayerMissionStates::SetFlag(int32_t i, uint16_t flag, bool on) {
    state[i] = static_cast<uint16_t>(on ? state[i] | flag : state[i] & ~flag);
}

void CPlayerMissionStates::SetFlag2000(int32_t i, bool on) {
    if (Valid(i)) {
        SetFlag(i, kMissionFlag2000, on);
        Notify(0);
    }
}

void CPlayerMissionStates::SetFlag1000(int32_t i, bool on, int32_t v) {
    if (Valid(i)) {
        SetFlag(i, kMissionFlag1000, on);
        // The value is stored whether the flag is being set or cleared.
        value[i] = v;
        Notify(0);
    }
}

void CPlayerMissionStates::AddMaskBits(int32_t bits) {
    mask |= bits;
    Notify(0);
}

void CPlayerMissionStates::MarkAllStage(bool bit0) {
    for (uint16_t& s : state) {
        // Touches bit 0 alone, so setting it turns stage 2 into 3, and clearing it turns stage 1
        // into 0. Flags stay as they are.
        s = static_cast<uint16_t>(bit0 ? s | 1u : s & ~1u);
    }
}

void CPlayerMissionStates::Write(qvStore& store) const {
    for (int32_t i = 0; i < kMissionStates; ++i) {
        store.push_uint(state[i]);
        store.push_uint(static_cast<uint32_t>(value[i]));
    }
    store.push_uint(static_cast<uint32_t>(mask));
}

bool CPlayerMissionStates::Read(qvStore& store) {
    for (int32_t i = 0; i < kMissionStates; ++i) {
        // A state is saved as 32 bits and cut back to 16 here. Entries are overwritten as they are
        // popped, so after a false result the table may be partly replaced.
        state[i] = static_cast<uint16_t>(store.pop_uint());
        value[i] = static_cast<int32_t>(store.pop_uint());
    }
    mask = static_cast<int32_t>(store.pop_uint());
    Notify(0);
    return !store.has_error();
}
