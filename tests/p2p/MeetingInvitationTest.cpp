// The instant-challenge invitation messages: the golden bytes of an invitation (the id folded from its
// descriptor text, then big-endian values), read back whole; a message cut short, one with bytes left
// over, another id, or a player index outside -1 to 15 is refused and leaves the reader's record as it
// was.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "p2p/MeetingInvitation.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreCRC.h"

namespace {

std::vector<uint8_t> Golden() {
    const uint16_t id = qvStoreCRC16Text("MngFRMeetingIC::IChallengeYou(listofchallengers)");
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x00, 0x00, 0x03, 0xE8,
                                  0x00, 0x00, 0x00, 0x02, 0x01, 0x00};
    for (int i = 1; i < 16; ++i) {
        bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});
    }
    return bytes;
}

MeetingInvitation GoldenInvitation() {
    MeetingInvitation invitation;
    invitation.stake = 1000;
    invitation.entries[0] = {2, 1, 0};
    return invitation;
}

TEST(MeetingInvitationTest, TheInvitationIsWrittenByteForByte) {
    qvStoreDatagram store;
    EncodeMeetingInvitation(GoldenInvitation(), store);
    const std::vector<uint8_t> golden = Golden();
    ASSERT_EQ(store.size, kMeetingInvitationBytes);
    EXPECT_EQ(std::vector<uint8_t>(store.data, store.data + store.size), golden);
    qvStoreDatagram refused;
    EncodeChallengeRefused(refused);
    const uint16_t id = qvStoreCRC16Text("MngFRMeetingIC::ChallengeRefused(newcase)");
    ASSERT_EQ(refused.size, 2);
    EXPECT_EQ(refused.data[0], id >> 8);
    EXPECT_EQ(refused.data[1], id & 0xFF);
}

TEST(MeetingInvitationTest, ARemoteInvitationIsNeverTrusted) {
    struct Case {
        const char* what;
        size_t cut;       // bytes kept (0: all)
        int extra;        // bytes added
        size_t patchAt;   // a byte changed (0: none)
        uint8_t value;
        bool read;
    } cases[] = {
        {"whole", 0, 0, 0, 0, true},
        {"cut in the stake", 4, 0, 0, 0, false},
        {"cut in the last entry", 101, 0, 0, 0, false},
        {"a byte left over", 0, 1, 0, 0, false},
        {"player 16", 0, 0, 9, 0x10, false},
        {"player -2", 0, 0, 9, 0xFE, false},
        {"player 15", 0, 0, 9, 0x0F, true},
        {"another id", 0, 0, 1, 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = Golden();
        if (c.patchAt != 0) {
            bytes[c.patchAt] = c.value;
            if (c.value == 0xFE) {
                bytes[6] = bytes[7] = bytes[8] = 0xFF;
            }
        }
        if (c.cut != 0) {
            bytes.resize(c.cut);
        }
        bytes.insert(bytes.end(), c.extra, 0);
        qvStoreDatagram store;
        store.set_external_buffer(bytes.data(), static_cast<int>(bytes.size()));
        MeetingInvitation out;
        out.stake = -7;
        EXPECT_EQ(DecodeMeetingInvitation(store, out), c.read);
        if (c.read) {
            EXPECT_EQ(out.stake, 1000);
            EXPECT_EQ(out.entries[0].accepted, 1);
            EXPECT_EQ(out.entries[1].player, -1);
        } else {
            EXPECT_EQ(out.stake, -7) << "a refused message changed the record";
        }
    }
}

}  // namespace
