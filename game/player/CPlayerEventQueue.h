#pragma once
// Two dated lists of the player object, filled by the club and server screens: up to 100 messages
// and up to 64 events. Entries below a list's count are in use, the others are zeroed. A full
// message list ignores new messages; a full event list drops its oldest event. Values are plain.

#include <cstdint>

#include "frame/CNotifier.h"
#include "qvStore/qvStore.h"

constexpr int32_t kEventQueueMessages = 100;
constexpr int32_t kEventQueueEvents = 64;

struct CPlayerEvent {
    uint32_t id = 0;
    uint8_t used = 0;
    uint16_t date = 0;  // ((year mod 100) * 12 + month) * 31 + day
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

// The date code of a day (month 1 to 12, day 1 to 31).
uint16_t PlayerEventDateCode(int32_t year, int32_t month, int32_t day);
// The date code of today, in local time.
uint16_t PlayerEventTodayCode();

class CPlayerEventQueue : public CNotifier {
public:
    bool HasValue() override { return true; }
    void Reset();

    int32_t FindMessage(uint32_t id) const { return Find(messages, messageCount, id); }
    int32_t FindEvent(uint32_t id) const { return Find(events, eventCount, id); }
    // An index outside the list means entry 0.
    CPlayerEvent& GetMessage(int32_t i) { return messages[Clamp(i, kEventQueueMessages)]; }
    CPlayerEvent& GetEvent(int32_t i) { return events[Clamp(i, kEventQueueEvents)]; }
    void PushMessage(const CPlayerEvent& entry);
    void PushEvent(const CPlayerEvent& entry);
    void RemoveMessageAt(int32_t i);
    void RemoveAt(int32_t i);
    // Removes every used entry of both lists dated today or earlier.
    void PurgeByDate(uint16_t today);

    // Counts out of range are repaired first.
    void Write(qvStore& store);
    // A saved count above its list's capacity is refused (false), the lists left empty.
    bool Read(qvStore& store);

    CPlayerEvent messages[kEventQueueMessages];
    CPlayerEvent events[kEventQueueEvents];
    int32_t messageCount = 0;
    int32_t eventCount = 0;

private:
    static int32_t Clamp(int32_t i, int32_t size) { return i >= 0 && i < size ? i : 0; }
    static int32_t Find(const CPlayerEvent* list, int32_t count, uint32_t id);
    static void RemoveFrom(CPlayerEvent* list, int32_t& count, int32_t size, int32_t i);
    static void Repair(CPlayerEvent* list, int32_t& count, int32_t size);
};

constexpr int32_t kMissionStates = 100;
constexpr uint16_t kMissionStageMask = 0x00FF;
constexpr uint16_t kMissionFlag1000 = 0x1000;  // the mission's coupon reward was given
constexpr uint16_t kMissionFlag2000 = 0x2000;

// Per-mission progress: a state word (stage in the low byte, flags in the high byte) and a value for
// each of 100 missions, and one mask. Indexes outside 0 to 99 are refused.
class CPlayerMissionStates : public CNotifier {
public:
    CPlayerMissionStates() { Reset(); }
    bool HasValue() override { return true; }
    void Reset();

    int32_t GetStage(int32_t i) const { return Valid(i) ? state[i] & kMissionStageMask : 0; }
    bool IsStage1(int32_t i) const { return GetStage(i) == 1; }
    // Always false while the menus' mission-list switch is on.
    bool IsNotStage2(int32_t i) const;
    bool GetFlag1000(int32_t i) const { return Valid(i) && (state[i] & kMissionFlag1000) != 0; }
    bool GetFlag2000(int32_t i) const { return Valid(i) && (state[i] & kMissionFlag2000) != 0; }
    int32_t GetValue(int32_t i) const { return Valid(i) ? value[i] : 0; }
    bool HasMaskBits(int32_t bits) const { return (mask & bits) == bits; }
    void SetStage(int32_t i, uint8_t stage);
    void SetFlag2000(int32_t i, bool on);
    void SetFlag1000(int32_t i, bool on, int32_t v);
    void AddMaskBits(int32_t bits);
    void MarkAllStage(bool bit0);

    void Write(qvStore& store) const;
    bool Read(qvStore& store);

    uint16_t state[kMissionStates] = {};
    int32_t value[kMissionStates] = {};
    int32_t mask = 0;

    // The menus' mission-list switch.
    static bool missionListSwitch;

private:
    static bool Valid(int32_t i) { return i >= 0 && i < kMissionStates; }
    void SetFlag(int32_t i, uint16_t flag, bool on);
};
