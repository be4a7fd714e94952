#pragma once
// Database text ids of the challenge description's lists and of the challenges' results, ids of our own
// (the menus table).

#include <cstdint>

// A text of the menus table; " " when the database has none.
const char* MenusTextOr(uint64_t id);

// Vehicle types: any, car, bike.
constexpr uint64_t kTextVehicleTypes[3] = {0x4D52565648540000ull, 0x4D52565648540001ull, 0x4D52565648540002ull};
// Restriction kinds: any vehicle, one brand, one model, one class, a range of classes.
constexpr uint64_t kTextRestrictions[5] = {0x4D52565652530000ull, 0x4D52565652530001ull, 0x4D52565652530002ull,
                                           0x4D52565652530003ull, 0x4D52565652530004ull};
// Required player levels: none, then levels 1 to 6.
constexpr uint64_t kTextPlayerLevels[7] = {0x4D5256504C560000ull, 0x4D5256504C560001ull, 0x4D5256504C560002ull,
                                           0x4D5256504C560003ull, 0x4D5256504C560004ull, 0x4D5256504C560005ull,
                                           0x4D5256504C560006ull};
// Driving aids.
constexpr uint64_t kTextDrivingAids[4] = {0x4D52564441490000ull, 0x4D52564441490001ull, 0x4D52564441490002ull,
                                          0x4D52564441490003ull};
// Vehicle classes: cars "A" to "G", bikes "mA" and "mB".
constexpr uint64_t kTextCarClasses[7] = {0x4D52564341520000ull, 0x4D52564341520001ull, 0x4D52564341520002ull,
                                         0x4D52564341520003ull, 0x4D52564341520004ull, 0x4D52564341520005ull,
                                         0x4D52564341520006ull};
constexpr uint64_t kTextBikeClasses[2] = {0x4D52564249520000ull, 0x4D52564249520001ull};

// The results' rank texts ("MRVCHR" and an index): the ordinal suffixes of places 1, 2, 3 and the others
// (a suffix that begins with "." is written after the number instead), the messages of a won or lost first
// place and of a won or lost second or third place, of places 4 to 16, of no place, of a practice run
// and of a trial run.
constexpr uint64_t kTextChallengeBase = 0x4D52564348520000ull;
constexpr uint64_t kTextRankSuffixes[4] = {kTextChallengeBase + 0, kTextChallengeBase + 1, kTextChallengeBase + 2,
                                           kTextChallengeBase + 3};
constexpr uint64_t kTextRankFirstWon = kTextChallengeBase + 4;
constexpr uint64_t kTextRankFirstLost = kTextChallengeBase + 5;
constexpr uint64_t kTextRankPodiumWon = kTextChallengeBase + 6;
constexpr uint64_t kTextRankPodiumLost = kTextChallengeBase + 7;
constexpr uint64_t kTextRankOthers = kTextChallengeBase + 8;
constexpr uint64_t kTextRankNone = kTextChallengeBase + 9;
constexpr uint64_t kTextRankPractice = kTextChallengeBase + 10;
constexpr uint64_t kTextRankTrial = kTextChallengeBase + 11;
// The pause page's quit: back to free ride, or back to the editor after its trial run.
constexpr uint64_t kTextPauseQuit = kTextChallengeBase + 12;
constexpr uint64_t kTextPauseQuitEditor = kTextChallengeBase + 13;
// The alert of an online race's last racer still on the course.
constexpr uint64_t kTextLastRacer = kTextChallengeBase + 14;
// The speed units of a speed run's gauge and results (metric, imperial).
constexpr uint64_t kTextSpeedUnitMetric = 5519587;
constexpr uint64_t kTextSpeedUnitImperial = 5929587;
// The results' line without a record of the challenge.
constexpr uint64_t kTextNoRecord = 61385810;
// The drive-in's record answers: the player's run is the new record, the record stands, anything else.
constexpr uint64_t kTextDriveInNewRecord = kTextChallengeBase + 15;
constexpr uint64_t kTextDriveInRecordStands = kTextChallengeBase + 16;
constexpr uint64_t kTextDriveInNotKept = kTextChallengeBase + 17;
// The waiting box of a race whose players are not all there yet.
constexpr uint64_t kTextWaitingForPlayers = kTextChallengeBase + 18;
