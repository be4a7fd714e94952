// The interior banks' room records as the generator writes them and the bank reads them: the room
// record `SHDA` with its camera and car places `HODA`, the camera placements `_CAM`, the weather and
// music descriptions, the marker instances; a record cut short refuses the room.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "../support/TestLog.h"
#include "NullRenderBankTest.h"
#include "frame/GGameLibrary.h"
#include "interiorwriter/InteriorWriter.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCDescriptions.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/ShopData.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"

namespace {

// Converts degrees to radians by multiplication. The room specs give camera angles in degrees and
// the loaded cameras report radians, so 60 becomes about 1.0472.
constexpr float kDegrees = 3.14159265f / 180.0f;

class InteriorRoomTest : public NullRenderBankTest {
protected:
    // Writes the room with the generator and hands the bytes to the bank's reader. A writer
    // failure is reported through ADD_FAILURE as well as by returning false, so a test that
    // expects Load to be false still fails when the writer, not the bank, was at fault.
    bool Load(const InteriorRoomSpec& room) {
        std::string error;
        image.clear();
        if (!BuildInteriorBank(room, &image, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    // Kept in the fixture so that the bytes outlive Load while a test reads the bank's objects.
    // The next Load clears it, so a test that loads repeatedly unloads the bank in between.
    ByteBuffer image;
};

TEST_F(InteriorRoomTest, TheFactoryMakesTheRoomTypesUnderTheirTypeNames) {
    const struct {
        uint32_t code;
        const char* typeName;
    } cases[] = {{SCTypeCode("SHDA"), "ShopData"}, {SCTypeCode("HODA"), "HouseData"},
                 {SCTypeCode("MUSD"), "MusicDesc"}, {SCTypeCode("WTHD"), "WeatherDesc"},
                 {SCTypeCode("_CAM"), "Camera"},    {SCTypeCode("CACI"), "Camera"}};
    // Each object is destroyed through the factory with the code it was created under, and the
    // factory answers 0 for a destroy. `_CAM` and `CACI` give the same type name and the same
    // object size.
    for (const auto& c : cases) {
        Entity* object = SCObjectCreate(c.code, nullptr);
        ASSERT_NE(object, nullptr) << c.typeName;
        EXPECT_STREQ(object->GetTypeName(), c.typeName);
        EXPECT_EQ(SCObjectFactory(c.code, kSCFactoryDestroy, nullptr, object), 0u);
    }
    EXPECT_EQ(SCObjectSize(SCTypeCode("_CAM")), SCObjectSize(SCTypeCode("CACI")));
}

TEST_F(InteriorRoomTest, AGeneratedRoomHasItsCameraPlacesDescriptionsAndMarkers) {
    // The name given here becomes the prefix of the room's model instance, which is why
    // GTEST_1_ROOM is expected at the end of the test.
    const InteriorRoomSpec room = SampleInteriorRoom("GTEST_1");
    ASSERT_TRUE(Load(room));

    auto* shop = dynamic_cast<ShopData*>(bank.FindFirstOfType(kSCTypeShopData));
    ASSERT_NE(shop, nullptr);
    auto* camera = dynamic_cast<SCCamera*>(shop->GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->GetFov(), 60.0f * kDegrees, 1e-5f);
    EXPECT_NEAR(camera->GetReferenceAspect(), 1.3333333f, 1e-6f);
    // Row 3 of a world matrix holds the translation, and rows 0 to 2 hold the axes.
    EXPECT_FLOAT_EQ(camera->GetWorldMatrix().row[3].x, -10.0f);

    ASSERT_EQ(shop->GetPlaceCount(), 3);
    // With three places the valid indexes are 0 to 2. The index one past the end and a negative
    // one both answer null instead of reaching outside the list.
    EXPECT_EQ(shop->GetPlace(3), nullptr);
    EXPECT_EQ(shop->GetPlace(-1), nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        auto* place = dynamic_cast<HouseData*>(shop->GetPlace(i));
        ASSERT_NE(place, nullptr) << i;
        EXPECT_FLOAT_EQ(place->GetWorldMatrix().row[3].x, room.places[i].position[0]) << i;
        auto* placeCamera = dynamic_cast<SCCamera*>(place->GetCamera());
        ASSERT_NE(placeCamera, nullptr) << i;
        EXPECT_NEAR(placeCamera->GetFov(), 55.0f * kDegrees, 1e-5f) << i;
        // Turned 30 degrees about y: its z axis leans towards +x.
        EXPECT_NEAR(placeCamera->GetWorldMatrix().row[2].x, std::sin(30.0f * kDegrees), 1e-5f) << i;
        // The look-at comes back as the same class as a camera, with its fields put to another
        // use: 6.0 in the aspect field is a distance, not a ratio.
        auto* lookAt = dynamic_cast<SCCamera*>(place->GetLookAt());
        ASSERT_NE(lookAt, nullptr) << i;
        EXPECT_EQ(lookAt->valueA, 1u) << i;  // the car view's centre
        EXPECT_FLOAT_EQ(lookAt->GetReferenceAspect(), 6.0f) << i;  // its radius
        EXPECT_FLOAT_EQ(lookAt->GetWorldMatrix().row[3].y, 0.7f) << i;
    }

    auto* weather = dynamic_cast<SCWeatherDesc*>(bank.FindFirstOfType(kSCTypeWeatherDesc));
    auto* music = dynamic_cast<SCMusicDesc*>(bank.FindFirstOfType(kSCTypeMusicDesc));
    ASSERT_NE(weather, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_STREQ(weather->text, "Garage");
    EXPECT_STREQ(music->text, "garage_loop");

    // Joining the names in index order lets one comparison check the count, the order and the
    // spelling of the instances. Each name is followed by a space, hence the trailing space in the
    // expected text.
    std::string names;
    for (int32_t i = 0; i < bank.GetModelInstanceCount(); ++i) {
        const SCModelInstance* instance = bank.GetModelInstance(i);
        ASSERT_NE(instance, nullptr);
        EXPECT_NE(instance->hierarchy, nullptr) << instance->name;
        names += std::string(instance->name) + " ";
    }
    EXPECT_EQ(names, "GTEST_1_ROOM D_REFLECT CUBECAR CUBECARB D_OCEAN ");
}

// The full room record is 8 + 8 + 4 + 3 x 8 bytes: any cut (to a multiple of 4, as elements are padded) refuses the bank, which then has no ShopData.
TEST_F(InteriorRoomTest, ARoomRecordCutShortRefusesTheRoom) {
    // The fixed part ends at byte 20 and the three keys at byte 44. A length of 16 stops before
    // the count, 20 keeps the count but no key, and 40 leaves the third key half there.
    for (const int32_t bytes : {0, 7, 16, 19, 20, 40}) {
        InteriorRoomSpec room = SampleInteriorRoom("GTEST_2");
        room.shopRecordBytes = bytes;
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(Load(room)) << bytes;
        EXPECT_EQ(bank.FindFirstOfType(kSCTypeShopData), nullptr) << bytes;
        EXPECT_EQ(bank.state, kSCBankEmpty) << bytes;
        // The next pass rebuilds the image in the same buffer, so the bank lets go of it first.
        bank.Unload();
    }
    // The same setting at the full length, 8 + 8 + 4 + 24 = 44, must load. This shows that the
    // refusals above come from the length and not from setting it.
    InteriorRoomSpec whole = SampleInteriorRoom("GTEST_2");
    whole.shopRecordBytes = 44;
    EXPECT_TRUE(Load(whole));
    EXPECT_NE(bank.FindFirstOfType(kSCTypeShopData), nullptr);
}

// A record whose count names more places than it holds is refused, not read past its end.
TEST_F(InteriorRoomTest, ARoomRecordCountingMorePlacesThanItHoldsIsRefused) {
    // Multiplied by 8 bytes a key, 0x20000000 wraps to 0 in 32 bits and 0xFFFFFFFF wraps to
    // 0xFFFFFFF8, so a size check done in 32 bits could let the first one through. Count 1 comes
    // with no key at all, and count 0 is the one valid record.
    for (const uint32_t count : {0u, 1u, 0x20000000u, 0xFFFFFFFFu}) {
        ByteBuffer element;
        AppendU64(element, 0);
        AppendU64(element, 0);
        AppendU32(element, count);
        if (count > 1) {
            AppendU64(element, 0x1234);  // one key only
        }
        ShopData shop;
        // The bank version is global state and not part of the reader, so a test that calls Load
        // directly sets it first.
        SCSetCurrentBankVersion(0);  // an entity part of no bytes
        SCBankReader reader(element.data(), element.data(), element.data() + element.size());
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_EQ(shop.Load(reader), count == 0) << count;
        // A refused record leaves the list empty, not sized for the places it claimed.
        EXPECT_EQ(shop.GetListCount(), 0u) << count;
    }
}

// The text descriptions take their text, its zero and the padding to 4 bytes; an unended text is refused.
TEST_F(InteriorRoomTest, DescriptionTextsArePaddedToFourBytes) {
    const struct {
        const char* text;
        size_t occupies;
    } cases[] = {{"abc", 4}, {"abcd", 8}, {"", 4}};
    SCSetCurrentBankVersion(0);
    // "abc" and its zero fill 4 bytes exactly, "abcd" needs 5 and is padded to 8, and the empty
    // text still takes 4 for its zero.
    for (const auto& c : cases) {
        ByteBuffer element(c.text, c.text + strlen(c.text) + 1);
        element.resize(c.occupies, 0);
        // A value after the padded text gives the reader something to run into. Without it, a load
        // that simply consumed the whole element would end at the right position too.
        AppendU32(element, 0xABCD);
        SCMusicDesc music;
        SCWeatherDesc weather;
        // Both classes load through their common base, each with a new reader over the same bytes
        // because a load moves the reader's position.
        for (SCTextDescription* description : {static_cast<SCTextDescription*>(&music),
                                               static_cast<SCTextDescription*>(&weather)}) {
            SCBankReader reader(element.data(), element.data(), element.data() + element.size());
            ASSERT_TRUE(description->Load(reader)) << c.text;
            EXPECT_STREQ(description->text, c.text);
            EXPECT_EQ(reader.position, element.data() + c.occupies) << c.text;
        }
    }
    // No zero comes before the end of these four bytes, so the search for one has to stop at the
    // reader's end. The refused description keeps a null text.
    const uint8_t unended[4] = {'a', 'b', 'c', 'd'};
    SCWeatherDesc weather;
    SCBankReader reader(unended, unended, unended + 4);
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(weather.Load(reader));
    EXPECT_EQ(weather.text, nullptr);
}

// Parsing needs neither a bank nor the render library, so this test does without the fixture.
TEST(InteriorRoomSourceTest, ASourceIsReadOrRefusedWithItsLine) {
    InteriorRoomSpec room;
    std::string error;
    ASSERT_TRUE(ParseInteriorRoom("room 10 8 3\nweather W # a comment\nplace 1 0 2 90\nplacecamera 0 1 0 0 50 1.5\n"
                                  "lookat 1 0.5 2 5\nmarker D_OCEAN -1\n",
                                  &room, &error))
        << error;
    // The placecamera and lookat lines carry no place number and apply to the place given before
    // them, which is why the second refused source fails. The last number of lookat is its radius.
    ASSERT_EQ(room.places.size(), 1u);
    EXPECT_TRUE(room.places[0].hasCamera);
    EXPECT_FLOAT_EQ(room.places[0].lookAtRadius, 5.0f);
    EXPECT_EQ(room.weather, "W");
    const struct {
        const char* text;
        const char* error;
    } refused[] = {{"room 10 0 3\n", "line 1: room"},
                   {"\nlookat 0 0 0 1\n", "line 2: lookat before any place"},
                   {"camera 0 0 0 0 190 1\n", "line 1: camera"},
                   {"wall 1\n", "line 1: unknown word \"wall\""}};
    for (const auto& c : refused) {
        InteriorRoomSpec other;
        EXPECT_FALSE(ParseInteriorRoom(c.text, &other, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

}  // namespace
