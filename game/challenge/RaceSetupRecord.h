#pragma once
// The global race set-up record the modes hand to the race they start: a participant count, three
// set-up values and the participants, each with a name, a flag byte and three values.

#include <cstdint>

constexpr int32_t kRaceSetupParticipants = 8;
constexpr int32_t kRaceSetupNameSize = 32;
constexpr int32_t kRaceSetupValues = 3;

struct RaceSetupParticipant {
    char name[kRaceSetupNameSize] = {};
    uint8_t flag = 0;
    int32_t values[kRaceSetupValues] = {};
};

struct RaceSetupRecord {
    int32_t participantCount = 2;
    int32_t values[kRaceSetupValues] = {};
    RaceSetupParticipant participants[kRaceSetupParticipants];
};

inline RaceSetupRecord& GetRaceSetupRecord() {
    static RaceSetupRecord record;
    return record;
}
