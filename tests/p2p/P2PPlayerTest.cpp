// The player record byte by byte, its optional parts, the address choice, the race points, the
// network-driving lookups and the game-session events.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "../support/BigEndianImage.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PPlayer.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreCRC.h"

namespace p2pplayer {

using Bytes = std::vector<uint8_t>;

// Checks the player record in both directions against bytes the tests build themselves.
// RecordImage writes the expected record field by field, and FillPlayer sets the same values on a
// player; one test compares the output of Serialize with the image, others feed the image whole,
// shortened or altered to Unserialize. A change to the record's layout therefore needs the same
// change in both helpers. The remaining tests call the lookups and a service that is never
// started, so they need no network.
constexpr uint16_t kRecordId = qvStoreCRC16Text(
    "CP2PGameService::playerwith_userid_color_paint_rim_interior_lockTable_avatar_windows_deluxe3_networkedstate_"
    "nattype_packhcode_level_country_stateflags_deluxesec2_score_carname_groupname_upgrade_icr_gamespyinfos()");
// Like the record's id, this is a 16-bit CRC of a text, so an edit to the text gives another id,
// and a record with another id is refused.
constexpr uint16_t kInfoId = qvStoreCRC16Text("CExtendedInfoGamespy::CExtendedInfoGamespy()");


using Image = BigEndianImage;

// The image takes 22 bytes: id 2, connection 8, public address 4 and port 2, private address 4 and
// port 2.
Bytes InfoImage() {
    Image im;
    im.u16(kInfoId).u64(0x55).u32(0x0A000001u).u16(3000).u32(0xC0A80002u).u16(8889);
    return im.bytes;
}

// The record of a player in slot 3 with the car given, position (10, 20, 30), identity orientation.
Image RecordImage(int16_t carId, bool withIcr) {
    Image im;
    // State flags and NAT type share the second byte: 0x08 and 0x10 stay in the low five bits, and
    // type 3 shifted by 5 gives 0x60, together 0x78. Flag 0x20 would fall into the NAT type's
    // bits.
    im.u16(kRecordId).u8(3).u8(static_cast<uint8_t>(0x08 | 0x10 | (3 << 5))).u32(4242).str("Racer");
    im.u32(0xC0A80002u).u16(8889).u8(1).u8(5).u32(16).u32(99).buf(InfoImage()).u16(static_cast<uint16_t>(carId));
    // A car id of -1 goes out as 0xFFFF and tells the reader that the fields in this block are
    // absent.
    if (carId != -1) {
        // Rim 2 and paint 7 are written as they are; color and interior are -1, which a byte
        // carries as 255.
        im.u8(255).u8(2).u8(255).u8(7);
        for (int i = 0; i < 12; ++i) {
            im.u8(static_cast<uint8_t>(i));
        }
        im.u64(0x1122334455667788ull).u8(0);
    }
    // The matrix does not travel whole: after the player byte come three floats of orientation,
    // zero for the identity, and three of position.
    im.u8(9).f32(0.0f).f32(0.0f).f32(0.0f).f32(10.0f).f32(20.0f).f32(30.0f);
    // The lock table is packed into bits: entries 0 and 2 are set, so 1 + 4 gives 0x05.
    im.u8(0x05).u8(4).u32(1234).str("").str("GRPA").u8(255);
    if (withIcr) {
        // The icr value -2 as a 64-bit two's complement number. It ends the record, so a record
        // without it is simply 8 bytes shorter.
        im.u64(0xFFFFFFFFFFFFFFFEull);
    }
    return im;
}

// Only the position part of the matrix is set; the rest must be the identity from construction to
// match the image's zero orientation.
void FillPlayer(CP2PPlayer& p, int carId) {
    p.slotIndex = 3;
    p.stateFlags = 0x08 | 0x10 | 0x20;  // bit 0x20 is never kept
    p.natType = 3;
    p.userId = 4242;
    p.SetName("Racer");
    p.address.ip = 0xC0A80002u;
    p.address.port = 8889;
    p.clientKind = 1;
    p.carStateFlags = 5;
    p.lobbyScore = 16;
    p.kitValue = 99;
    p.extended.connection = 0x55;
    p.extended.publicIp = 0x0A000001u;
    p.extended.publicPort = 3000;
    p.extended.privateIp = 0xC0A80002u;
    p.extended.privatePort = 8889;
    p.dbCarId = carId;
    p.color = -1;
    p.rim = 2;
    p.interior = -1;
    p.paint = 7;
    for (int i = 0; i < 12; ++i) {
        // Row by row, three to a row: i = 7 lands in colours[2][1].
        p.colours[i / 3][i % 3] = static_cast<uint8_t>(i);
    }
    p.packHashcode = 0x1122334455667788ull;
    p.playerByte = 9;
    p.matrix[12] = 10.0f;
    p.matrix[13] = 20.0f;
    p.matrix[14] = 30.0f;
    p.lockTable[0] = 1;
    p.lockTable[2] = 1;
    p.level = 4;
    p.score = 1234;
    strcpy(p.groupName, "GRPA");
    p.upgrade = 255;
    p.icr = -2;
}

Bytes StoreBytes(const qvStore& s) { return Bytes(s.data, s.data + s.size); }

struct Reader {
    // The store reads straight from copy, so the Reader must outlive its use. The added zero byte
    // gives even an empty record a buffer, and setting size back keeps that byte out of the
    // record.
    explicit Reader(const Bytes& b) : copy(b) {
        copy.push_back(0);
        store.set_external_buffer(copy.data(), static_cast<int>(copy.size()));
        store.size = static_cast<int32_t>(b.size());
    }
    Bytes copy;
    qvStore store;
};

TEST(P2PPlayer, RecordWireImage) {
    struct Case {
        const char* what;
        int carId;
    };
    for (const Case& c : {Case{"with a car", 12}, Case{"without a car", -1}}) {
        SCOPED_TRACE(c.what);
        CP2PPlayer player;
        FillPlayer(player, c.carId);
        qvStoreDatagram out;
        player.Serialize(out);
        const Bytes expected = RecordImage(static_cast<int16_t>(c.carId), true).bytes;
        const Bytes written = StoreBytes(out);
        // The sizes must agree before the loop, which indexes both vectors by the written length.
        ASSERT_EQ(written.size(), expected.size());
        for (size_t i = 0; i < written.size(); ++i) {
            ASSERT_EQ(written[i], expected[i]) << "byte " << i;
        }
    }
}

TEST(P2PPlayer, RecordReadsBack) {
    struct Case {
        const char* what;
        int16_t carId;
        bool withIcr;
    };
    const Case cases[] = {{"car and icr", 12, true}, {"no car: fields 13 to 22 absent", -1, true}, {"no icr", 12, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CP2PPlayer player;
        // Values no image contains, so a field the record leaves out can be told from one it sets.
        player.icr = 77;
        player.color = 5;
        Reader reader(RecordImage(c.carId, c.withIcr).bytes);
        qvMathMatrix m;
        ASSERT_TRUE(player.Unserialize(reader.store, &m));
        EXPECT_EQ(player.recordIndex, 3);
        // The shared byte 0x78 splits again: its low five bits are 0x18, and shifted right by 5 it
        // gives NAT type 3.
        EXPECT_EQ(player.stateFlags, 0x18);
        EXPECT_EQ(player.natType, 3);
        EXPECT_EQ(player.userId, 4242u);
        EXPECT_STREQ(player.name, "Racer");
        EXPECT_EQ(player.extended.publicPort, 3000);
        EXPECT_EQ(player.dbCarId, c.carId);
        EXPECT_EQ(player.color, c.carId == -1 ? 5 : -1);  // 255 reads as -1; no car keeps the old one
        EXPECT_EQ(player.icr, c.withIcr ? -2 : 77);
        EXPECT_EQ(player.level, 4);
        EXPECT_EQ(player.score, 1234);
        EXPECT_STREQ(player.groupName, "GRPA");
        EXPECT_EQ(player.lockTable[0], 1);
        EXPECT_EQ(player.lockTable[1], 0);
        EXPECT_EQ(player.lockTable[2], 1);
        EXPECT_FLOAT_EQ(m[3].x, 10.0f);
        EXPECT_FLOAT_EQ(m[3].z, 30.0f);
        EXPECT_FLOAT_EQ(m[0].x, 1.0f);
    }
}

TEST(P2PPlayer, RefusedRecordsLeaveTheSlot) {
    const Bytes good = RecordImage(12, true).bytes;
    // The cuts fall before the id, inside it, early in the fields and 9 bytes from the end.
    // Cutting exactly 8 would remove only the optional icr and leave a valid record.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{10}, good.size() - 9}) {
        Reader reader(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        CP2PPlayer player;
        player.SetName("kept");
        EXPECT_FALSE(player.Unserialize(reader.store, nullptr)) << cut;
        EXPECT_STREQ(player.name, "kept");
    }
    Bytes other = good;
    // One flipped bit in the id is enough for a refusal, though the fields behind it are intact.
    other[0] ^= 1;
    Reader reader(other);
    CP2PPlayer player;
    EXPECT_FALSE(player.Unserialize(reader.store, nullptr));
}

TEST(P2PPlayer, RacePointsAndLookups) {
    const int points[] = {10, 8, 6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(P2PRacePoints(i), points[i]);
    }
    EXPECT_EQ(P2PRacePoints(-1), 0);
    EXPECT_EQ(P2PRacePoints(8), 0);
    struct Pair {
        float in, out;
    };
    // Neighbouring inputs fix where a step begins: 9999 still gives 0, while 10000 already gives
    // 0.045.
    for (const Pair& p : {Pair{-1.0f, 0.0f}, Pair{0.0f, 0.0f}, Pair{9999.0f, 0.0f}, Pair{10000.0f, 0.045f},
                          Pair{20000.0f, 0.06f}, Pair{40000.0f, 0.15f}, Pair{1e9f, 0.15f}}) {
        EXPECT_FLOAT_EQ(P2PFarUpdateInterval(p.in), p.out) << p.in;
    }
    for (const Pair& p : {Pair{0.0f, 1.0f}, Pair{1.49f, 1.0f}, Pair{1.5f, 1.0f}, Pair{2.2f, 0.9f}, Pair{6.0f, 0.8f},
                          Pair{7.0f, 0.7f}, Pair{9.9f, 0.7f}, Pair{10.0f, 0.5f}, Pair{50.0f, 0.5f}}) {
        EXPECT_FLOAT_EQ(P2PCorrectionFactor(p.in), p.out) << p.in;
    }
    CP2PGameService service;
    const qvNetClient address(0x7F000001u, 1);
    for (int i = 0; i < 3; ++i) {
        service.ActivateSlot(i, address, false);
    }
    service.GetSlot(0)->racePosition = 0;
    service.GetSlot(1)->racePosition = 7;
    service.GetSlot(2)->racePosition = -1;
    // With -1 the points go to all slots, with an index to that slot alone. Slot 0 in first place
    // gets 10 twice, slot 1 in eighth place gets 1 once, and slot 2 without a place gets nothing.
    service.AddRacePoints(-1);
    service.AddRacePoints(0);
    EXPECT_EQ(service.GetSlot(0)->lobbyScore, 20u);
    EXPECT_EQ(service.GetSlot(1)->lobbyScore, 1u);
    EXPECT_EQ(service.GetSlot(2)->lobbyScore, 0u);
    service.ClearRacePositions();
    EXPECT_EQ(service.GetSlot(0)->racePosition, -1);
}

TEST(P2PPlayer, GameSessionEvents) {
    CP2PGameService service;
    service.keepAliveTolerance = 30000;
    EXPECT_EQ(service.GameSessionEvent(153), 1);
    EXPECT_EQ(service.keepAliveTolerance, 5000);
    EXPECT_EQ(service.GameSessionEvent(154), 0);
    EXPECT_EQ(service.GameSessionEvent(158), 0);
    EXPECT_EQ(service.GameSessionEvent(152), -1);
    const qvNetClient address(0x7F000001u, 1);
    service.ActivateSlot(0, address, true);
    service.ActivateSlot(1, address, false);
    service.localIndex = 0;
    EXPECT_EQ(service.GameSessionEvent(155), 2);
    EXPECT_EQ(service.GameSessionEvent(156), 0);  // the remote car is still loading
    // Only the remote slot's state changes between the two calls, and that turns the answer from 0
    // to 1.
    service.GetSlot(1)->carInstallState = kP2PCarInstalled;
    EXPECT_EQ(service.GameSessionEvent(156), 1);
    service.GetSlot(0)->color = -1;
    EXPECT_EQ(service.GameSessionEvent(157), 0);
    EXPECT_EQ(service.GetSlot(0)->color, 0);
}

TEST(P2PPlayer, UninstallingALoadingCarWaitsForIt) {
    CaptureNetLog();
    CP2PGameService service;
    service.ActivateSlot(1, qvNetClient(0x7F000001u, 1), false);
    service.GetSlot(1)->carInstallState = kP2PCarLoading;
    service.UninstallPlayerVehicule(1);
    // The request is remembered in the state, because a car still loading cannot be removed at
    // once.
    EXPECT_EQ(service.GetSlot(1)->carInstallState, kP2PCarUninstallWhenLoaded);
    bool logged = false;
    for (const std::string& line : g_netLog) {
        logged = logged || line.find("uninstalling a loading carstate for player 1") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    SetLogHook(nullptr);
}

}  // namespace p2pplayer
