/*
 * Turns an instant-challenge invitation into a store message and back, and writes the empty
 * refusal message. Encoder and decoder must keep the same field order and widths. Decoding fills a
 * local copy and hands it over only once the length and every player index have passed.
 */
#include "p2p/MeetingInvitation.h"

#include "frame/GGameLibrary.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"

// Indexes are not checked here: an entry naming player 16 is written, but DecodeMeetingInvitation
// refuses the whole message.
void EncodeMeetingInvitation(const MeetingInvitation& invitation, qvStore& out) {
    out.begin_write(kMeetingChallengeYou.id);
    out.push_int(invitation.stake);
    for (const MeetingParticipant& entry : invitation.entries) {
        out.push_int(entry.player);
        out.push_byte(entry.accepted);
        out.push_byte(entry.refused);
    }
}

void EncodeChallengeRefused(qvStore& out) { out.begin_write(kMeetingChallengeRefused.id); }

bool DecodeMeetingInvitation(qvStore& in, MeetingInvitation& out) {
    in.begin_read();
    if (in.id != kMeetingChallengeYou.id) {
        QV_LOG_WARN(g_gameLibrary, "MngFRMeetingIC: message %04X is not an invitation", in.id);
        return false;
    }
    MeetingInvitation read;
    read.stake = in.pop_int();
    for (MeetingParticipant& entry : read.entries) {
        entry.player = in.pop_int();
        entry.accepted = in.pop_byte();
        entry.refused = in.pop_byte();
    }
    // The error test catches a short message, the position test one with bytes left over.
    if (in.has_error() || in.position != in.size) {
        QV_LOG_WARN(g_gameLibrary, "MngFRMeetingIC: an invitation of %d bytes is refused (%d expected)", in.size,
                    kMeetingInvitationBytes);
        return false;
    }
    for (const MeetingParticipant& entry : read.entries) {
        // The lower bound is -1, not 0, so that empty entries pass.
        if (entry.player < kMeetingNoPlayer || entry.player >= kMeetingParticipants) {
            QV_LOG_WARN(g_gameLibrary, "MngFRMeetingIC: an invitation names player %d", entry.player);
            return false;
        }
    }
    out = read;
    return true;
}
