// A message another player of the online free ride sends to the instant-challenge invitations: read as an
// "IChallengeYou" invitation. Whatever it says, the reader reads nothing past it and accepts only a
// whole invitation, each of its players from -1 to 15; an accepted one is written back byte for byte.

#include <cstring>

#include "FuzzHarness.h"
#include "FuzzStoreInput.h"
#include "p2p/MeetingInvitation.h"
#include "qvStore/qvStore.h"

bool FuzzMeetingInvitation(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) {
        return false;
    }
    FuzzStoreInput input(data, size);
    qvStore& store = input.store;
    MeetingInvitation invitation;
    if (!DecodeMeetingInvitation(store, invitation)) {
        return false;
    }
    for (const MeetingParticipant& entry : invitation.entries) {
        FUZZ_CHECK(entry.player >= kMeetingNoPlayer && entry.player < kMeetingParticipants, "player %d accepted",
                   entry.player);
    }
    qvStore written;
    EncodeMeetingInvitation(invitation, written);
    FUZZ_CHECK(written.size == static_cast<int32_t>(size) && memcmp(written.data, data, size) == 0,
               "an invitation does not write back as it was read");
    return true;
}

void SeedMeetingInvitation(FuzzSeeds& out) {
    MeetingInvitation invitation;
    invitation.stake = 1000;
    invitation.entries[0] = {2, 1, 0};
    invitation.entries[1] = {15, 0, 1};
    qvStore store;
    EncodeMeetingInvitation(invitation, store);
    out.push_back({"two_players", FuzzBytes(store.data, store.data + store.size)});
    EncodeMeetingInvitation(MeetingInvitation{}, store);
    out.push_back({"empty", FuzzBytes(store.data, store.data + store.size)});
    EncodeChallengeRefused(store);
    out.push_back({"refused", FuzzBytes(store.data, store.data + store.size), false});
}
