// Session descriptions, member records and the game master's black list: their wire images byte by
// byte, the names refused or cut, the attached object, and hostile images.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/BigEndianImage.h"
#include "NetTestClock.h"
#include "qvNet/qvNetSession.h"
#include "qvNet/qvNetSessionMasterBlackList.h"
#include "qvStore/qvStoreCRC.h"

namespace netsession {

using Bytes = std::vector<uint8_t>;

// Each image opens with a 16-bit CRC of a fixed text, so changing one character of the text makes
// another id, and readers refuse images carrying the old one. The text is hashed, not interpreted:
// it names no byte type, yet the two user counts travel as single bytes.
constexpr uint16_t kSessionId = qvStoreCRC16Text(
    "qvNetSession(longlong,qvU32,qvU32,qvU32,string,string,qvU32,qvS32,qvU32,qvS32,qvS32,qvS32,qvS32,qvU32,"
    "object=null)");
constexpr uint16_t kFreeRideId = qvStoreCRC16Text(
    "qvNetSessionFreeRide(longlong,uint,uint,uint,string,string,byte,byte,byte,float,float,float,float,buffer)");
constexpr uint16_t kClientId = qvStoreCRC16Text("qvNetSessionClient::qvNetSessionClientV3()");
constexpr uint16_t kBlackListId = qvStoreCRC16Text("qvnetgamemaster::blacklist([uint gameid,float timeout_relative],...)");

using Image = BigEndianImage;

// Takes the bytes in use, not the whole block, as a copy that a later Serialize cannot change.
Bytes StoreBytes(const qvStore& store) { return Bytes(store.data, store.data + store.size); }

// A store reading a copy of the bytes.
struct Reader {
    // An image of 3 bytes gets a block of 4 and a size of 3. The extra byte goes in before data()
    // is taken, since growing the vector may move it, and it also gives an empty image a real
    // address. The store points into this object's own vector, so a Reader must not be copied.
    explicit Reader(const Bytes& b) : copy(b) {
        copy.push_back(0);  // an external buffer holds one byte less than its block
        store.set_external_buffer(copy.data(), static_cast<int>(copy.size()));
        store.size = static_cast<int32_t>(b.size());
    }
    Bytes copy;
    qvStore store;
};

// A message of id 1 carrying the bytes as an object, ready to pop it.
void WrapObject(qvStore& wrapper, const Bytes& image) {
    // push_buffer writes a 2-byte length and then the bytes, which is the form an embedded object
    // has on the wire. PopFrom can therefore take it as if a sender had pushed a real object.
    wrapper.begin_write(1);
    wrapper.push_buffer(image.data(), static_cast<int>(image.size()));
    wrapper.begin_read();
}

// The expected bytes are built by hand, apart from the class under test, so a mistake shared by
// its writer and reader still shows. Every value except the names is fixed and must agree with
// FillSession.
Image SessionImage(const std::string& name, const std::string& gameName) {
    Image im;
    im.u16(kSessionId).u64(0x0102030405060708ull).u32(0x7F000001u).u32(8889).u32(5).str(name).str(gameName);
    // The value -2 appears as its two's complement, 0xFFFFFFFE.
    im.u8(3).u8(8).u32(0xAABBCCDDu).u32(1).u32(0xFFFFFFFEu).u32(3).u32(4);
    return im;
}

// The counterpart of SessionImage("Harbour", "freeride"): change a number in one and the other
// must follow.
void FillSession(qvNetSession& s) {
    s.SetKey(0x0102030405060708ull);
    s.ownerIp = 0x7F000001u;
    s.ownerPort = 8889;
    s.value = 5;
    s.SetName("Harbour");
    s.SetGameName("freeride");
    s.users = 3;
    s.maxUsers = 8;
    s.stateValue = 0xAABBCCDDu;
    const int32_t values[4] = {1, -2, 3, 4};
    memcpy(s.values, values, sizeof values);
}

TEST(NetSession, PlainSessionWireImage) {
    qvNetSession session;
    FillSession(session);
    ASSERT_EQ(session.Serialize(), 0);
    EXPECT_EQ(StoreBytes(session.GetStore()), SessionImage("Harbour", "freeride").bytes);

    // With an attached object: its image as an object at the end.
    session.SetAttachedMark(0x4321);
    // Serialize starts the session's store afresh, so the expected image is one whole session with
    // the object behind it, not two images in a row.
    ASSERT_EQ(session.Serialize(), 0);
    Image withObject = SessionImage("Harbour", "freeride");
    // The mark 0x4321 becomes a 2-byte object, and with its length in front the tail reads 00 02
    // 43 21.
    withObject.buf({0x43, 0x21});
    EXPECT_EQ(StoreBytes(session.GetStore()), withObject.bytes);

    qvNetSession back;
    // Reads the handmade image, not the session's own output, which keeps the check of reading
    // independent of writing.
    Reader reader(withObject.bytes);
    ASSERT_EQ(back.Unserialize(reader.store), 0);
    EXPECT_EQ(back.Key(), 0x0102030405060708ull);
    EXPECT_STREQ(back.name, "Harbour");
    EXPECT_STREQ(back.gameName, "freeride");
    EXPECT_EQ(back.users, 3);
    EXPECT_EQ(back.maxUsers, 8);
    EXPECT_EQ(back.values[1], -2);
    ASSERT_EQ(back.attached.size, 2);
    EXPECT_EQ(back.attached.data[0], 0x43);
    EXPECT_EQ(back.attached.data[1], 0x21);
}

// A refused image must leave the session as it was. The row with the good name "place" and an
// empty game name shows that the first name may not be stored before the second has been checked.
TEST(NetSession, NamesRefusedWhenEmptyAndCutAt31) {
    struct Case {
        const char* what;
        std::string name;
        std::string gameName;
        int result;
        std::string keptName;
    };
    const std::string longName(40, 'n');
    const Case cases[] = {
        {"empty name", "", "game", -1, ""},
        {"empty game name", "place", "", -1, ""},
        {"plain", "place", "game", 0, "place"},
        {"31 characters", std::string(31, 'a'), "game", 0, std::string(31, 'a')},
        {"40 characters cut", longName, "game", 0, std::string(31, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image carries the full 40 characters; cutting is the reader's work, and it must
        // still find the fields behind the long name.
        Reader reader(SessionImage(c.name, c.gameName).bytes);
        qvNetSession session;
        session.SetName("before");
        EXPECT_EQ(session.Unserialize(reader.store), c.result);
        // For refused rows keptName plays no part: the name set beforehand has to survive.
        EXPECT_STREQ(session.name, c.result == 0 ? c.keptName.c_str() : "before");
    }
}

TEST(NetSession, HostileImagesRefused) {
    const Bytes good = SessionImage("place", "game").bytes;
    // Every proper prefix must fail, from no bytes at all to one byte short. The complete image
    // stays outside the loop because it is valid: only the attached object may be absent.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Reader reader(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        qvNetSession session;
        EXPECT_EQ(session.Unserialize(reader.store), -1) << "cut at " << cut;
    }
    Bytes otherId = good;
    // Flips the lowest bit of the id and leaves all fields intact, so nothing but the id can cause
    // the refusal.
    otherId[1] ^= 1;
    Reader reader(otherId);
    qvNetSession session;
    EXPECT_EQ(session.Unserialize(reader.store), -1);
    // An attached object whose length runs past the image.
    Image bad = SessionImage("place", "game");
    // Announces 200 bytes and supplies one.
    bad.u16(200).u8(1);
    Reader badReader(bad.bytes);
    EXPECT_EQ(session.Unserialize(badReader.store), -1);
}

// Unlike the plain session, the game id comes between the key and the owner's address, the area
// travels as four floats, and the data block carries its own length in front.
Image FreeRideImage(const Bytes& block) {
    Image im;
    im.u16(kFreeRideId).u64(42).u32(77).u32(0x0A000002u).u32(8890).str("Downtown").str("FreeRide");
    im.u8(2).u8(8).u8(1).f32(-100.0f).f32(-200.0f).f32(300.5f).f32(400.25f).buf(block);
    return im;
}

TEST(NetSession, FreeRideWireImage) {
    qvNetSessionFreeRide session;
    session.SetKey(42);
    session.gameId = 77;
    session.ownerIp = 0x0A000002u;
    session.ownerPort = 8890;
    session.SetName("Downtown");
    session.SetGameName("FreeRide");
    session.users = 2;
    session.maxUsers = 8;
    session.level = 1;
    const float area[4] = {-100.0f, -200.0f, 300.5f, 400.25f};
    memcpy(session.area, area, sizeof area);
    Bytes block(kSessionFreeRideDataBytes);
    for (size_t i = 0; i < block.size(); ++i) {
        // Neighbouring bytes differ, so a block shifted by one position would not compare equal.
        // The cast keeps the low 8 bits once i * 3 passes 255.
        block[i] = static_cast<uint8_t>(i * 3);
    }
    memcpy(session.data, block.data(), block.size());
    session.SetAttachedMark(0x4321);
    ASSERT_EQ(session.Serialize(), 0);
    Image expected = FreeRideImage(block);
    expected.buf({0x43, 0x21});
    EXPECT_EQ(StoreBytes(session.GetStore()), expected.bytes);

    qvNetSessionFreeRide back;
    Reader reader(expected.bytes);
    ASSERT_EQ(back.Unserialize(reader.store), 0);
    EXPECT_EQ(back.gameId, 77u);
    EXPECT_EQ(back.level, 1);
    EXPECT_EQ(back.area[3], 400.25f);
    EXPECT_EQ(0, memcmp(back.data, block.data(), block.size()));
    EXPECT_EQ(back.attached.size, 2);

    // Without the attached object the image ends after the block, and reads without one.
    Reader plain(FreeRideImage(block).bytes);
    // The same object is read into again while it still holds the attachment from the previous
    // image; reading an image without one must empty it.
    ASSERT_EQ(back.Unserialize(plain.store), 0);
    EXPECT_EQ(back.attached.size, 0);
    // A plain session's image is not a free-ride one.
    Reader other(SessionImage("a", "b").bytes);
    // The two session kinds have different ids, so the image is refused by its first two bytes.
    EXPECT_EQ(back.Unserialize(other.store), -1);
}

// A non-empty extra part has its length written twice: once as a field of the address and once as
// the prefix of the buffer. Five bytes give 00 05 00 05 and then the data. With a length of 0 the
// buffer is left out entirely and the extra argument is ignored.
Image ClientImage(const std::string& name, uint16_t extraLength, const Bytes& extra) {
    Image im;
    im.u16(kClientId).str(name).u8(4).u32(1).u32(2).u32(3).u32(4).u32(0xC0A80001u).u16(8889).u16(extraLength);
    if (extraLength != 0) {
        im.buf(extra);
    }
    return im;
}

TEST(NetSession, MemberRecordWireImage) {
    qvNetSessionClient record;
    record.SetName("Driver");
    record.kind = 4;
    const uint32_t values[4] = {1, 2, 3, 4};
    memcpy(record.values, values, sizeof values);
    record.address.ip = 0xC0A80001u;
    record.address.port = 8889;
    record.address.extralength = 0;
    // The record is itself a store: Serialize writes the fields into its own bytes, which
    // StoreBytes then reads.
    ASSERT_EQ(record.Serialize(), 0);
    EXPECT_EQ(StoreBytes(record), ClientImage("Driver", 0, {}).bytes);

    const Bytes extra = {9, 8, 7, 6, 5};
    memcpy(record.address.extra, extra.data(), extra.size());
    record.address.extralength = 5;
    ASSERT_EQ(record.Serialize(), 0);
    EXPECT_EQ(StoreBytes(record), ClientImage("Driver", 5, extra).bytes);

    qvNetSessionClient back;
    qvStore wrapper;
    // The name sent has 20 characters, more than the record keeps, and the fields after it must
    // still be read from the right place.
    WrapObject(wrapper, ClientImage("A sixteen+ name here", 5, extra).bytes);
    ASSERT_EQ(back.PopFrom(wrapper), 0);
    EXPECT_STREQ(back.name, "A sixteen+ name");  // 15 characters kept
    EXPECT_EQ(back.kind, 4);
    EXPECT_EQ(back.values[3], 4u);
    EXPECT_EQ(back.address.ip, 0xC0A80001u);
    EXPECT_EQ(back.address.port, 8889);
    EXPECT_EQ(back.address.extralength, 5);
    EXPECT_EQ(0, memcmp(back.address.extra, extra.data(), extra.size()));
}

TEST(NetSession, MemberRecordRefusals) {
    struct Case {
        const char* what;
        Bytes image;
    };
    Bytes wrongId = ClientImage("x", 0, {}).bytes;
    wrongId[0] ^= 0x80;
    const Bytes full = ClientImage("x", 0, {}).bytes;
    Bytes noBuffer = ClientImage("x", 3, {1, 2, 3}).bytes;
    // Removes the 3 data bytes and their 2-byte prefix. The address still announces 3 extra bytes,
    // but the image ends there.
    noBuffer.resize(noBuffer.size() - 5);
    // Each row breaks one thing only. The 45-byte row is complete and consistent, and fails solely
    // because an address has room for 44.
    const Case cases[] = {
        {"another id", wrongId},
        {"truncated", Bytes(full.begin(), full.end() - 1)},
        {"extra over 44 bytes", ClientImage("x", 45, Bytes(45, 1)).bytes},
        {"extra length without its buffer", noBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvNetSessionClient record;
        record.SetName("kept");
        qvStore wrapper;
        WrapObject(wrapper, c.image);
        EXPECT_EQ(record.PopFrom(wrapper), -1);
        EXPECT_STREQ(record.name, "kept");
    }
}

TEST(NetSession, BlackListSlotsAndWireForm) {
    // While this object lives, the time the list measures by moves only through Advance.
    NetTestClock clock;
    qvNetSessionMasterBlackList list;
    // An id of 0 is never accepted, and Contains(0) stays false even when the list is full.
    EXPECT_FALSE(list.Add(0, 10.0f));
    for (uint32_t id = 1; id <= 16; ++id) {
        EXPECT_TRUE(list.Add(id, 10.0f)) << id;
    }
    EXPECT_FALSE(list.Add(17, 10.0f));
    EXPECT_FALSE(list.Contains(17));
    EXPECT_FALSE(list.Contains(0));
    EXPECT_TRUE(list.Contains(16));
    // A full list still serialises whole: the id and sixteen pairs.
    ASSERT_EQ(list.Serialize(), 0);
    // 130 bytes: 2 for the id and 8 for each pair of game id and float.
    EXPECT_EQ(list.size, 2 + 16 * 8);

    list.Clear();
    ASSERT_TRUE(list.Add(30303, 30.0f));
    ASSERT_EQ(list.Serialize(), 0);
    Reader image(StoreBytes(list));
    EXPECT_EQ(image.store.begin_read_id(kBlackListId), 0);
    EXPECT_EQ(image.store.pop_uint(), 30303u);
    const float left = image.store.pop_float();
    // The wire carries the seconds left, not a moment in time, so sender and receiver need no
    // common clock.
    EXPECT_LE(left, 30.0f);
    EXPECT_GT(left, 29.9f);
    // No count is sent; the pairs simply run to the end of the image.
    EXPECT_FALSE(image.store.can_read());

    clock.Advance(5000);  // the list travels; the receiver counts from its reception
    qvNetSessionMasterBlackList received;
    qvStore wrapper;
    wrapper.begin_write(1);
    // Pushes the bytes written before the clock moved, which still say 30 s. The receiver
    // therefore keeps the entry until 35 s after it was first added.
    wrapper.push_object(list);
    wrapper.begin_read();
    ASSERT_EQ(received.PopFrom(wrapper), 0);
    EXPECT_TRUE(received.Contains(30303));
    // 29.9 s after reception the entry must still be there; the further 200 ms below bring it to
    // 30.1 s, and Purge drops it.
    clock.Advance(29900);
    received.Purge();
    EXPECT_TRUE(received.Contains(30303));
    clock.Advance(200);
    received.Purge();
    EXPECT_FALSE(received.Contains(30303));
}

TEST(NetSession, BlackListReadsAtMostSixteenPairs) {
    NetTestClock clock;
    Image im;
    im.u16(kBlackListId);
    // Twenty pairs and the half one make 2 + 160 + 1 = 163 bytes, against the 130 of a full list.
    for (uint32_t id = 1; id <= 20; ++id) {
        im.u32(id).f32(60.0f);
    }
    im.u8(1);  // a half pair
    qvNetSessionMasterBlackList list;
    qvStore wrapper;
    WrapObject(wrapper, im.bytes);
    // The list's block holds the id and sixteen pairs: a longer image does not fit and is refused.
    EXPECT_EQ(list.PopFrom(wrapper), -1);
    // The image is refused as a whole: its first sixteen pairs are not taken either.
    EXPECT_EQ(list.Used(), 0);

    Image another;
    // A well-formed list under a wrong id. The exclusive or yields an int, hence the cast back to
    // 16 bits.
    another.u16(static_cast<uint16_t>(kBlackListId ^ 1)).u32(5).f32(1.0f);
    qvStore w2;
    WrapObject(w2, another.bytes);
    ASSERT_TRUE(list.Add(9, 1.0f));
    EXPECT_EQ(list.PopFrom(w2), -1);
    // The refusal comes before the old entries are cleared, so id 9 is still listed.
    EXPECT_TRUE(list.Contains(9));
}

}  // namespace netsession
