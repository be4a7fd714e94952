// The avatar configuration's two stored forms, read back by hand from their bytes, and its look rules.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "avatar/AvatarConfiguration.h"
#include "qvStore/qvStoreCRC.h"

namespace {

// Stores avatar configurations in the tagged and the compact form and checks the bytes with its
// own big-endian and framing readers, so that writer and reader cannot agree on a wrong layout
// unnoticed. Dressed supplies the filled configuration, ReadFramed walks the nested objects of a
// tagged image, and TaggedImage makes images by hand that the writer would not produce. The tagged
// form is keyed, so a read merges the entries it finds and then shares some parts between the two
// clothes sets; the compact form has fixed places and shares nothing. The last tests cover the
// look comparison and the reset.
constexpr uint16_t Id(std::string_view text) {
    return qvStoreCRC16Text(text);
}

// The high byte comes first: the bytes 01 02 give 0x0102. Nothing is checked here, so at + 1 must
// lie inside b; the tests assert the image size before they index.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Takes a copy, so the bytes under test no longer depend on the store.
std::vector<uint8_t> Bytes(const qvStore& store) {
    return {store.data, store.data + store.size};
}

// A configuration with a different value in every field.
AvatarConfiguration Dressed() {
    AvatarConfiguration c;
    c.SetStyleID(0x0102);
    c.SetBodyID(0x0304);
    c.SetSkinID(0x0506);
    c.SetEyeID(0x0708);
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            // Car ids run from 100 to 108 and bike ids from 120 to 128, so no id occurs twice and
            // a swapped set or part shows. They also fit the 12 bits of the compact form.
            c.SetClotheID(set, part, static_cast<uint16_t>(100 + set * 20 + part));
            // Colours stay below 16 to fit a nibble: the car has 0 to 8, the bike 9 to 15 and then
            // 0 and 1. A part never has the same colour in both sets, which the sharing test
            // needs.
            c.SetColorID(set, part, static_cast<uint8_t>((set * 9 + part) % 16));
        }
    }
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        // The 31 parameters get 0 to 15 and then 0 to 14, each within the nibble the compact form
        // gives them.
        c.SetFaceParam(i, static_cast<uint8_t>(i % 16));
    }
    c.SetWearMotoClothesOnBike(true);
    return c;
}

// One framed object of a tagged image: its length, key and where its value starts.
struct Framed {
    // The length counts the key and the value but not itself, so a two-byte value has length 4 and
    // takes six bytes in the image.
    uint16_t length, key;
    size_t value;
};

// Collects the framed objects between two offsets. A block's value is again a run of such objects,
// so the same walk serves the top level and the inside of the clothes and face blocks.
std::vector<Framed> ReadFramed(const std::vector<uint8_t>& b, size_t from, size_t to) {
    std::vector<Framed> out;
    // An object needs at least its length and key, four bytes, to be read; a shorter rest ends the
    // walk and is caught by the check after the loop.
    while (from + 4 <= to) {
        const uint16_t n = Be16(b, from);
        out.push_back({n, Be16(b, from + 2), from + 4});
        // Steps over the two length bytes and what they count: length 4 at offset 2 leads to
        // offset 8. A length that is too large carries from past to, and the check below fails.
        from += 2 + n;
    }
    EXPECT_EQ(from, to) << "the objects fill their container exactly";
    return out;
}

// A tagged image made by hand: the class id, then the given framed entries.
struct TaggedImage {
    qvStore store;
    explicit TaggedImage(uint16_t classId = Id("AvatarConfiguration::AvatarConfiguration()")) {
        store.begin_write(classId);
    }
    // The key becomes the leading id of a store of its own, so pushing that store as an object
    // writes length, key and value in the order ReadFramed expects.
    void Entry(uint16_t key, const std::vector<uint8_t>& value) {
        qvStore entry;
        entry.begin_write(key);
        for (const uint8_t v : value) {
            entry.push_byte(v);
        }
        store.push_object(entry);
    }
    // Takes a store the caller has already filled; its leading id serves as the block's key.
    void Block(const qvStore& block) { store.push_object(block); }
};

TEST(AvatarConfigurationTest, KeysAreTheFoldedCrcOfTheirTextsAndAllDiffer) {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    // The class id is pinned as a number, while the other keys are recomputed from their texts. A
    // change in the hash itself would alter both sides of those comparisons, but not this one.
    EXPECT_EQ(k.classId, 0x5EE9);
    EXPECT_EQ(k.style, Id("AvatarConfiguration::_StyleID"));
    // The car hair's text names no set, while the bike's text and the car colour's text do, so the
    // texts cannot be made from one pattern.
    EXPECT_EQ(k.clotheId[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_HAIR],
              Id("AvatarConfiguration::_ClotheID16[AVATAR_PART_HAIR]"));
    EXPECT_EQ(k.clotheId[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET],
              Id("AvatarConfiguration::_ClotheID16[AVATAR_CLOTHE_SET_BIKE]["
                 "AVATAR_PART_HELMET]"));
    EXPECT_EQ(k.colorId[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_SHOES],
              Id("AvatarConfiguration::_ColorID8[AVATAR_CLOTHE_SET_CAR][AVATAR_"
                 "PART_SHOES]"));
    // The key is hashed from exactly this spelling, so the text must not be corrected.
    EXPECT_EQ(k.faceParam[AVATAR_NOSE_LENGHT], Id("AvatarConfiguration::_FaceParam[AVATAR_NOSE_LENGHT]"));
    EXPECT_EQ(k.faceParam[AVATAR_HEAD_WIDTH], Id("AvatarConfiguration::_FaceParam[AVATAR_HEAD_WIDTH]"));
    EXPECT_EQ(k.wearMoto, Id("AvatarConfiguration::_WearMotoClothesOnBike"));
    std::set<uint16_t> ids = {k.classId, k.style, k.body, k.skin, k.eye, k.clothes, k.face, k.wearMoto};
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            ids.insert(k.clotheId[set][part]);
            ids.insert(k.colorId[set][part]);
        }
    }
    for (const uint16_t f : k.faceParam) {
        ids.insert(f);
    }
    // There are 8 single keys, 2 x 9 x 2 = 36 clothes keys and 31 face keys, 75 together. Two
    // equal keys would make the set smaller, and a tagged read could then not tell their entries
    // apart.
    EXPECT_EQ(ids.size(), 75u);
}

TEST(AvatarConfigurationTest, TheTaggedImageHasItsEntriesInOrderWithTheirLengths) {
    const AvatarConfiguration c = Dressed();
    qvStore store;
    store.begin_write(0x1234);
    store.push_uint(0xDEADBEEF);  // earlier content: writing begins the store anew
    c.SerializeTagged(store);
    const std::vector<uint8_t> b = Bytes(store);
    // Two bytes of class id, four ids of 6 bytes, the clothes block of 202, the face block of 159
    // and the flag entry of 5 add up to 392.
    ASSERT_EQ(b.size(), 392u);
    EXPECT_EQ(Be16(b, 0), 0x5EE9);
    const std::vector<Framed> top = ReadFramed(b, 2, b.size());
    ASSERT_EQ(top.size(), 7u);
    // Each length includes the two key bytes. The clothes block holds 18 pairs of a 6-byte item
    // entry and a 5-byte colour entry, 198 bytes; the face block holds 31 entries of 5 bytes, 155.
    const uint16_t lengths[] = {4, 4, 4, 4, 200, 157, 3};
    const char* keys[] = {
        "_StyleID", "_BodyID", "_SkinID", "_EyeID", "_ClotheID", "_FaceParam", "_WearMotoClothesOnBike"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(top[i].length, lengths[i]) << keys[i];
        EXPECT_EQ(top[i].key, qvStoreCRC16Str((std::string("AvatarConfiguration::") + keys[i]).c_str())) << keys[i];
    }
    EXPECT_EQ(Be16(b, top[0].value), 0x0102);
    EXPECT_EQ(Be16(b, top[3].value), 0x0708);
    EXPECT_EQ(b[top[6].value], 1);

    const std::vector<Framed> clothes = ReadFramed(b, top[4].value, top[4].value + 198);
    ASSERT_EQ(clothes.size(), 36u);
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    for (int32_t set = 0; set < 2; ++set) {
        for (int32_t part = 0; part < 9; ++part) {
            // Item and colour alternate, the car set first: set 1, part 3 has its item at index 24
            // and its colour at 25.
            const Framed& id = clothes[static_cast<size_t>((set * 9 + part) * 2)];
            const Framed& colour = clothes[static_cast<size_t>((set * 9 + part) * 2 + 1)];
            EXPECT_EQ(id.length, 4);
            EXPECT_EQ(id.key, k.clotheId[set][part]);
            EXPECT_EQ(Be16(b, id.value), 100 + set * 20 + part);
            EXPECT_EQ(colour.length, 3);
            EXPECT_EQ(colour.key, k.colorId[set][part]);
            EXPECT_EQ(b[colour.value], (set * 9 + part) % 16);
        }
    }
    const std::vector<Framed> face = ReadFramed(b, top[5].value, top[5].value + 155);
    ASSERT_EQ(face.size(), 31u);
    for (size_t i = 0; i < 31; ++i) {
        EXPECT_EQ(face[i].length, 3);
        EXPECT_EQ(face[i].key, k.faceParam[i]);
        EXPECT_EQ(b[face[i].value], i % 16);
    }
}

TEST(AvatarConfigurationTest, ATaggedRoundTripSharesTheCommonPartsBetweenSets) {
    const AvatarConfiguration written = Dressed();
    qvStore store;
    written.SerializeTagged(store);
    AvatarConfiguration read;
    ASSERT_TRUE(read.UnserializeTagged(store));
    AvatarConfiguration expected = written;
    // After a tagged read the bike set wears the car's version of these four parts: the bike hair,
    // written as item 120 in colour 9, comes back as item 100 in colour 0.
    for (const int32_t part : {AVATAR_PART_HAIR, AVATAR_PART_PILOSITY, AVATAR_PART_EYEBROWS, AVATAR_PART_GLASSES}) {
        expected._ClotheID16[AVATAR_CLOTHE_SET_BIKE][part] = written._ClotheID16[AVATAR_CLOTHE_SET_CAR][part];
        expected._ColorID8[AVATAR_CLOTHE_SET_BIKE][part] = written._ColorID8[AVATAR_CLOTHE_SET_CAR][part];
    }
    // The helmet is shared in the other direction, from the bike set to the car set.
    expected._ClotheID16[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_HELMET] =
        written._ClotheID16[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET];
    expected._ColorID8[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_HELMET] =
        written._ColorID8[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET];
    EXPECT_TRUE(read == expected);
    EXPECT_FALSE(read == written) << "the fixture must differ between sets for the sharing to show";
}

TEST(AvatarConfigurationTest, TaggedReadsTakeWhatIsThereAndPassOverTheRest) {
    AvatarConfiguration before = Dressed();
    before.ShareCommonParts();  // a read shares them: start from a shared
                                // configuration

    struct Case {
        const char* name;
        void (*build)(TaggedImage&);
        // Both members are plain function pointers, so the lambdas in the table cannot capture and
        // look up their keys themselves.
        void (*expect)(AvatarConfiguration&);  // applied to `before` to give the expected result
    };
    const Case cases[] = {
        {"no entry at all", [](TaggedImage&) {}, [](AvatarConfiguration&) {}},
        {"only the body",
         [](TaggedImage& t) {
             t.Entry(AvatarConfigurationKeyTable().body, {0xAB, 0xCD});
         },
         [](AvatarConfiguration& c) { c._BodyID = 0xABCD; }},
        {"an unknown key between two known ones",
         [](TaggedImage& t) {
             t.Entry(AvatarConfigurationKeyTable().style, {0x00, 0x07});
             // The unknown entry has an odd size on purpose: it can only be passed over by its own
             // length, and the eye entry behind it must still be found.
             t.Entry(Id("AvatarConfiguration::_Unknown"), {1, 2, 3, 4, 5});
             t.Entry(AvatarConfigurationKeyTable().eye, {0x00, 0x09});
         },
         [](AvatarConfiguration& c) {
             c._StyleID = 7;
             c._EyeID = 9;
         }},
        {"an empty object and one too long for the 1024-byte work store",
         [](TaggedImage& t) {
             t.store.push_ushort(0);                                                         // length 0: nothing popped
             t.Entry(AvatarConfigurationKeyTable().skin, std::vector<uint8_t>(1023, 0x11));  // 1025 bytes
             // The skin is given a second time behind the oversized entry. The result 5 shows that
             // the reader went on at the right place and took nothing of the 0x11 bytes.
             t.Entry(AvatarConfigurationKeyTable().skin, {0x00, 0x05});
         },
         [](AvatarConfiguration& c) { c._SkinID = 5; }},
        {"a face block with an unknown key, one entry too long for 128 bytes, "
         "then the nose",
         [](TaggedImage& t) {
             const AvatarConfigurationKeys& keys = AvatarConfigurationKeyTable();
             qvStore block;
             block.begin_write(keys.face);
             qvStore e;
             e.begin_write(0x7777);
             e.push_byte(3);
             block.push_object(e);
             // One store serves for the block's entries in turn; begin_write starts it anew with
             // the next key.
             e.begin_write(keys.faceParam[AVATAR_NOSE_TILT]);
             // With the two key bytes this makes 129, one more than the 128 the entry may have, so
             // the nose tilt must keep its old value.
             for (int i = 0; i < 127; ++i) {
                 e.push_byte(14);
             }
             block.push_object(e);  // 129 bytes: skipped whole
             e.begin_write(keys.faceParam[AVATAR_NOSE_WIDTH]);
             e.push_byte(13);
             block.push_object(e);
             t.Block(block);
         },
         [](AvatarConfiguration& c) { c._FaceParam[AVATAR_NOSE_WIDTH] = 13; }},
        {"a clothes block naming the car helmet and the bike hair (shared away "
         "again)",
         [](TaggedImage& t) {
             const AvatarConfigurationKeys& keys = AvatarConfigurationKeyTable();
             qvStore block;
             block.begin_write(keys.clothes);
             qvStore e;
             e.begin_write(keys.clotheId[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_TOP]);
             e.push_ushort(911);
             block.push_object(e);
             // This is the bike helmet's colour. The sharing after the read copies it to the car
             // set, so 12 is expected in both.
             e.begin_write(keys.colorId[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET]);
             e.push_byte(12);
             block.push_object(e);
             // The bike hair is read and then overwritten by the car's hair, so the expected
             // configuration does not mention 42.
             e.begin_write(keys.clotheId[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HAIR]);
             e.push_ushort(42);
             block.push_object(e);
             t.Block(block);
         },
         [](AvatarConfiguration& c) {
             c._ClotheID16[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_TOP] = 911;
             c._ColorID8[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET] = 12;
             c._ColorID8[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_HELMET] = 12;
         }},
        {"an image cut inside its last entry",
         [](TaggedImage& t) {
             t.Entry(AvatarConfigurationKeyTable().wearMoto, {0});
             t.Entry(AvatarConfigurationKeyTable().style, {0x00, 0x03});
             // The style entry still claims length 4 but has only three bytes left, so it is
             // dropped. The flag entry before it stays in force and the read still succeeds.
             t.store.size -= 1;
         },
         [](AvatarConfiguration& c) { c._WearMotoClothesOnBike = 0; }},
    };
    for (const Case& c : cases) {
        TaggedImage image;
        c.build(image);
        // Each case starts from the same filled configuration, so a field that an image does not
        // name must come through unchanged.
        AvatarConfiguration read = before;
        AvatarConfiguration expected = before;
        c.expect(expected);
        EXPECT_TRUE(read.UnserializeTagged(image.store)) << c.name;
        EXPECT_TRUE(read == expected) << c.name;
    }
}

TEST(AvatarConfigurationTest, AnotherLeadingIdIsRefusedAndChangesNothing) {
    const AvatarConfiguration dressed = Dressed();
    AvatarConfiguration plain;
    qvStore tagged;
    plain.SerializeTagged(tagged);
    qvStore compact;
    plain.Serialize(compact);

    // The target differs from the plain configuration in both images, so even a partly applied
    // read would show.
    AvatarConfiguration target = dressed;
    EXPECT_FALSE(target.UnserializeTagged(compact)) << "a compact image is not a tagged one";
    EXPECT_FALSE(target.Unserialize(tagged)) << "a tagged image is not a compact one";
    EXPECT_TRUE(target == dressed);
}

TEST(AvatarConfigurationTest, TheCompactImageIsSixtyThreeBytesInTheirOrder) {
    AvatarConfiguration c = Dressed();
    c.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES,
                  0xF123);  // only the low 12 bits travel
    c.SetFaceParam(0, 17);  // only the low nibble travels
    c.SetFaceParam(30, 9);
    qvStore store;
    c.Serialize(store);
    const std::vector<uint8_t> b = Bytes(store);
    // Two bytes of leading id, four ids of 2 bytes, 18 clothes words, 31 face nibbles in 16 bytes
    // and one flag byte make 2 + 8 + 36 + 16 + 1 = 63.
    ASSERT_EQ(b.size(), 63u);
    EXPECT_EQ(Be16(b, 0), Id("avatarconfig::avatarconfig(qvU32 style,qvU32 body,qvU32 skin,qvU16 eye,qvU12.4 "
                             "_clotheID[2][9],_color,qvU8 opfaceParam[31],qvU8 moto_clothes)"));
    EXPECT_EQ(Be16(b, 2), 0x0102);
    EXPECT_EQ(Be16(b, 4), 0x0304);
    EXPECT_EQ(Be16(b, 6), 0x0506);
    EXPECT_EQ(Be16(b, 8), 0x0708);
    // A clothes word holds the item id in its upper 12 bits and the colour in the lower 4. The
    // nine car words come first, at offset 10, and the bike's follow at offset 28.
    EXPECT_EQ(Be16(b, 10), (100 << 4) | 0) << "car hair";
    EXPECT_EQ(Be16(b, 10 + 2 * 9), ((120 << 4) | 9) & 0xFFFF) << "bike hair";
    EXPECT_EQ(Be16(b, 10 + 2 * 15), 0x1230 | ((9 + 6) % 16)) << "bike shoes: the id's top nibble dropped";
    // Face parameters go two to a byte from offset 46, the even one in the high nibble. The value
    // 17 is 0x11, of which 1 is kept.
    EXPECT_EQ(b[46], (1 << 4) | 1) << "face 0 (17 -> 1) and 1";
    EXPECT_EQ(b[47], (2 << 4) | 3);
    EXPECT_EQ(b[61], 9 << 4) << "face 30 and an empty low nibble";
    EXPECT_EQ(b[62], 1);

    AvatarConfiguration read;
    ASSERT_TRUE(read.Unserialize(store));
    EXPECT_EQ(read.GetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES), 0x123);
    EXPECT_EQ(read.GetFaceParam(0), 1);
    EXPECT_EQ(read.GetFaceParam(30), 9);
    EXPECT_EQ(read.GetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_HAIR), 120) << "no sharing in the compact form";
}

TEST(AvatarConfigurationTest, ADefaultConfigurationComesBackWithItemIds4095) {
    qvStore store;
    AvatarConfiguration().Serialize(store);
    // Starting from a dressed configuration makes a slot that the read left alone visible.
    AvatarConfiguration read = Dressed();
    ASSERT_TRUE(read.Unserialize(store));
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            // The no-item id is cut to the 12 bits of its field and comes back as 0x0FFF, which is
            // why the text source accepts item ids only up to 4094.
            EXPECT_EQ(read.GetClotheID(set, part), 0x0FFF);
            EXPECT_EQ(read.GetColorID(set, part), 0);
        }
    }
}

TEST(AvatarConfigurationTest, ACompactImageCutShortIsRefusedAndChangesNothing) {
    qvStore store;
    AvatarConfiguration written = Dressed();
    written.SetStyleID(0x0A0B);
    written.Serialize(store);
    const AvatarConfiguration before = Dressed();
    // The cuts fall after the leading id, before the clothes, before the face parameters, before
    // the last face byte and before the flag byte, so a section missing at any of these places
    // must refuse the whole image.
    for (const int32_t size : {2, 10, 46, 61, 62}) {
        // Only the size is lowered and the bytes stay in the store, so setting it back to 63 below
        // makes the same image readable again.
        store.size = size;
        AvatarConfiguration read = before;
        EXPECT_FALSE(read.Unserialize(store)) << size << " bytes";
        EXPECT_TRUE(read == before) << size << " bytes";
    }
    store.size = 63;
    AvatarConfiguration read = before;
    EXPECT_TRUE(read.Unserialize(store));
    EXPECT_EQ(read.GetStyleID(), 0x0A0B);
}

TEST(AvatarConfigurationTest, TheObjectFormTravelsInsideALargerMessage) {
    const AvatarConfiguration c = Dressed();
    qvStore message;
    message.begin_write(0x4242);
    message.push_uint(7);
    c.SerializeObject(message);
    message.push_ushort(0xBEEF);
    // Leading id 2, number 4, object length 2, the compact image 63 and the trailing number 2.
    ASSERT_EQ(message.size, 2 + 4 + 2 + 63 + 2);

    message.begin_read();
    EXPECT_EQ(message.pop_uint(), 7u);
    AvatarConfiguration read;
    ASSERT_TRUE(read.UnserializeObject(message));
    EXPECT_TRUE(read == c);
    // Reading the trailing number correctly shows that the object took exactly its own bytes from
    // the message.
    EXPECT_EQ(message.pop_ushort(), 0xBEEF);
    EXPECT_FALSE(read.UnserializeObject(message)) << "nothing left to pop";
}

TEST(AvatarConfigurationTest, LookAndBikeClothesRules) {
    // The first answer is true when the flag is set or when the car set's top or bottom is a bike
    // item; in this table 497, 911, 916 and 917 are such items and 918 is not.
    struct Case {
        const char* name;
        uint16_t top, bottom;
        uint8_t thisFlag, otherFlag;
        bool wearsMoto, sameLook;
    } cases[] = {
        {"plain clothes, flags 0", 10, 11, 0, 0, false, true},
        {"plain clothes, flags differ", 10, 11, 1, 0, true, false},
        {"plain clothes, flags 1", 10, 11, 1, 1, true, true},
        {"top 911, flags 0", 911, 11, 0, 0, true, false},
        {"top 911, flags 1", 911, 11, 1, 1, true, true},
        {"bottom 497, this 1 other 0", 10, 497, 1, 0, true, true},
        {"bottom 916", 10, 916, 0, 0, true, false},
        {"top 917", 917, 10, 1, 1, true, true},
        {"item 918 is no bike item", 918, 10, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        AvatarConfiguration a = Dressed();
        a.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP, c.top);
        a.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_BOTTOM, c.bottom);
        // Copied after the clothes are set, so only the flags below can make the two looks differ.
        AvatarConfiguration b = a;
        a._WearMotoClothesOnBike = c.thisFlag;
        b._WearMotoClothesOnBike = c.otherFlag;
        EXPECT_EQ(a.WearsMotoClothesOnBike(), c.wearsMoto) << c.name;
        // The expected values fit a comparison of a's raw flag with what b effectively wears, so
        // the order matters: bottom 497 with flags 1 and 0 is the same look, and item 911 with
        // both flags 0 differs even from its equal.
        EXPECT_EQ(a.IsSameLook(b), c.sameLook) << c.name;
    }
    const AvatarConfiguration base = Dressed();
    AvatarConfiguration other = base;
    other.SetFaceParam(AVATAR_JAW_WIDTH, 15);
    EXPECT_FALSE(base.IsSameLook(other)) << "a face parameter";
    other = base;
    other.SetColorID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_HELMET, 5);
    EXPECT_FALSE(base.IsSameLook(other)) << "a colour";
    other = base;
    other.SetSkinID(1);
    EXPECT_FALSE(base.IsSameLook(other)) << "the skin";
}

TEST(AvatarConfigurationTest, ResetGivesTheDefaults) {
    AvatarConfiguration c = Dressed();
    c.Reset();
    // The four ids joined by OR are 0 only if each of them is 0.
    EXPECT_EQ(c.GetStyleID() | c.GetBodyID() | c.GetSkinID() | c.GetEyeID(), 0);
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            EXPECT_EQ(c.GetClotheID(set, part), kAvatarNoItem);
            EXPECT_EQ(c.GetColorID(set, part), 0);
        }
    }
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        EXPECT_EQ(c.GetFaceParam(i), 0);
    }
    EXPECT_EQ(c.GetWearMotoClothesOnBikeFlag(), 0);
    EXPECT_TRUE(c == AvatarConfiguration());
}

}  // namespace
