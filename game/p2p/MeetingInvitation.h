#pragma once
// The two free-ride messages of the instant-challenge invitations, their ids folded from their
// descriptor texts: "MngFRMeetingIC::IChallengeYou(listofchallengers)" carries the stake (32-bit) and the
// 16 participants, each its player index (32-bit, -1 for an empty entry), its accepted byte and its
// refused byte; "MngFRMeetingIC::ChallengeRefused(newcase)" carries nothing. Big-endian, as every
// store. A received invitation is never trusted: one cut short, with bytes left over, or naming a player
// outside -1 to 15 is refused with a log line.

#include <cstdint>

#include "qvNet/qvNetTexts.h"

class qvStore;

constexpr int32_t kMeetingParticipants = 16;
constexpr int32_t kMeetingNoPlayer = -1;
constexpr int32_t kMeetingInvitationBytes = 2 + 4 + kMeetingParticipants * (4 + 1 + 1);  // with the id

inline constexpr qvNetText kMeetingChallengeYou{"MngFRMeetingIC::IChallengeYou(listofchallengers)",
                                                qvStoreCRC16Text("MngFRMeetingIC::IChallengeYou(listofchallengers)"),
                                                ""};
inline constexpr qvNetText kMeetingChallengeRefused{"MngFRMeetingIC::ChallengeRefused(newcase)",
                                                    qvStoreCRC16Text("MngFRMeetingIC::ChallengeRefused(newcase)"), ""};

struct MeetingParticipant {
    int32_t player = kMeetingNoPlayer;
    uint8_t accepted = 0;
    uint8_t refused = 0;
};

struct MeetingInvitation {
    int32_t stake = 0;
    MeetingParticipant entries[kMeetingParticipants];
};

// A new message in the store.
void EncodeMeetingInvitation(const MeetingInvitation& invitation, qvStore& out);
void EncodeChallengeRefused(qvStore& out);
// The invitation of a store read from its start (its id checked); false (logged, `out` untouched) for
// another id, a message cut short or too long, or a player index outside -1 to 15.
bool DecodeMeetingInvitation(qvStore& in, MeetingInvitation& out);
