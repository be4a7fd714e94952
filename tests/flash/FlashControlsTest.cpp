// Form controls: labels and texts of each kind, stepping and links, forms, activation, and the
// big-endian message data of every kind against fixed bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashControls.h"
#include "player/GServicePlayerData.h"
#include "qvStore/qvStore.h"

namespace {

// Exercises the form controls without a movie or a form on screen. Values go in through SetValue,
// stepping, links, activation or a received message, and come out as a number, label, text or
// message bytes. The message tests share two helpers that put a control's data into a qvStore
// message and take it out again, so size and error checks are made there once. Tests that need
// real texts use a second fixture, which starts the file service and then the database. The units
// option and the received form version are global and are reset around each test.
constexpr uint16_t kMessageId = 0x0102;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        // A distance control chooses its default value and step from the units when it is
        // constructed, so a leftover imperial setting would change the figures of later tests.
        GetPlayerDataService().options.units = kUnitsMetric;
        g_flashReceivedFormVersion = 0;
    }

    // Returns the control's message data without the two id bytes that begin_write puts in front.
    // It also checks that GetDataSize matches the number of bytes really written, so a control
    // whose two methods drift apart fails in any test that uses this helper.
    static std::vector<uint8_t> Written(FlashControl& control) {
        qvStore out;
        out.begin_write(kMessageId);
        control.WriteData(out);
        EXPECT_EQ(out.size - 2, control.GetDataSize());
        return std::vector<uint8_t>(out.data + 2, out.data + out.size);
    }
    // Wraps the bytes in a message as a receiver would see it: the id high byte first (0x0102
    // gives 01 02), then the data. The store reads from the vector's own memory, so the image has
    // to live until ReadData is done. The control must take its data without raising the store's
    // error flag.
    static void Read(FlashControl& control, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> image = {kMessageId >> 8, kMessageId & 0xFF};
        image.insert(image.end(), bytes.begin(), bytes.end());
        image.push_back(0);  // an external image holds one byte less than its capacity
        qvStore in;
        in.set_external_buffer(image.data(), static_cast<int>(image.size()));
        ASSERT_EQ(in.begin_read_id(kMessageId), 0);
        control.ReadData(in);
        EXPECT_EQ(in.has_error(), 0);
    }
};

TEST_F(ControlsTest, KindsShowTheirLabelsAndTexts) {
    FlashControlTime time;
    // Times are in milliseconds: 61000 is 61 s, shown as 1:01.
    time.SetValue(61000, false);
    EXPECT_STREQ(time.GetText(), "1:01");
    EXPECT_STREQ(time.GetLabel(), "time");

    FlashControlDistance distance;
    // Distances are in hundredths of a kilometre, so 5000 reads as 50.00 km.
    EXPECT_EQ(distance.GetValue(), 5000);
    EXPECT_STREQ(distance.GetText(), "50.00 km");
    EXPECT_STREQ(distance.GetLabel(), "text");

    struct Case {
        std::unique_ptr<FlashControl> control;
        int32_t value;
        const char* label;
    };
    Case cases[] = {
        {std::make_unique<FlashControlLevel>(), -1, "level_free"},
        {std::make_unique<FlashControlLevel>(), 5, "level_5"},
        {std::make_unique<FlashControlWeather>(), 0, "weather_random"},
        {std::make_unique<FlashControlWeather>(), 4, "weather_storm"},
        {std::make_unique<FlashControlCheckBox>(), 1, "chkbox_on"},
        {std::make_unique<FlashControlInputText>(), 1, "input_txt_disable"},
        {std::make_unique<FlashControlChoice>(), 0, "text"},
    };
    for (Case& c : cases) {
        c.control->SetValue(c.value, false);
        EXPECT_STREQ(c.control->GetLabel(), c.label);
    }
    // The arguments are minimum, maximum and value. A bad starting value falls back on the minimum
    // even when it lies above the range, so 99 gives 10 and not 20; received values are instead
    // moved to the nearest limit.
    FlashControlInt number(10, 20, 99);
    EXPECT_EQ(number.GetValue(), 10);  // outside its range: the minimum
    EXPECT_STREQ(number.GetText(), "10");
}

TEST_F(ControlsTest, AGarageCarStopsAtTheCarsOfTheGarage) {
    FlashControlGarageCar car;
    car.Increase();
    EXPECT_EQ(car.GetValue(), 0);  // no car with a value: none stays selected
    // SetValue accepts a car the garage does not have; the text falls back and stepping still
    // works, so Decrease goes from 3 to 2.
    car.SetValue(3, false);
    // This fixture does not load the database, so the lookup may give null, and the control then
    // has to show an empty text.
    const char* none = GetDatabaseService().GetTableString(DB_MENUS, 58375810);
    EXPECT_STREQ(car.GetText(), none ? none : "");  // a car beyond the garage shows the text of none
    car.Decrease();
    EXPECT_EQ(car.GetValue(), 2);
}

TEST_F(ControlsTest, MilesChangeTheDistanceDefaultStepAndText) {
    // The units have to be set before the control is constructed, as the default and the step are
    // taken from them at that point.
    GetPlayerDataService().options.units = kUnitsImperial;
    FlashControlDistance distance;
    // 6435 hundredths of a kilometre are 64.35 km, slightly less than 40 miles, which is why the
    // text reads 39.99. The step of 804 is 8.04 km, about five miles.
    EXPECT_EQ(distance.GetValue(), 6435);
    EXPECT_EQ(distance.step, 804);
    EXPECT_STREQ(distance.GetText(), "39.99 mi");
}

TEST_F(ControlsTest, SteppingStopsAtTheLimits) {
    FlashControlWeather weather;
    weather.SetValue(4, false);
    // Stepping past either end stays there and does not wrap round to the other.
    weather.Increase();
    EXPECT_EQ(weather.GetValue(), 4);
    weather.SetValue(0, false);
    weather.Decrease();
    EXPECT_EQ(weather.GetValue(), 0);
    FlashControlDistance distance;
    // The last step is shortened rather than refused: 39800 is less than one step from the limit,
    // and the value still reaches 40000.
    distance.SetValue(39800, false);
    distance.Increase();
    EXPECT_EQ(distance.GetValue(), 40000);
}

TEST_F(ControlsTest, LinksRefuseASeventhDependentAndFollowTheirMaster) {
    FlashControlCheckBox box;
    // A control holds at most six dependents, so the seventh field is the one to be refused. A
    // refused field must keep a null master, or it would point to a control that does not know
    // about it.
    FlashControlInt fields[7] = {{0, 9, 0}, {0, 9, 0}, {0, 9, 0}, {0, 9, 0}, {0, 9, 0}, {0, 9, 0}, {0, 9, 0}};
    for (int i = 0; i < 6; ++i) {
        // The third argument inverts the link, so the second field is enabled while the box is
        // off.
        EXPECT_TRUE(LinkControls(&box, &fields[i], i == 1));
    }
    EXPECT_FALSE(LinkControls(&box, &fields[6], false));
    EXPECT_EQ(fields[6].master, nullptr);
    EXPECT_FALSE(LinkControls(&box, nullptr, false));

    // Ticking the box passes its state on to the linked fields at once, without a separate update
    // call.
    box.Increase();
    EXPECT_TRUE(fields[0].enabled);
    EXPECT_FALSE(fields[1].enabled);  // inverted
    box.Decrease();
    EXPECT_FALSE(fields[0].enabled);
    EXPECT_TRUE(fields[1].enabled);
}

TEST_F(ControlsTest, LinkedTimesStayAStepApartAndDistancesKeepTheirOrder) {
    FlashControlTime lowest, highest;
    // Setup takes minimum, maximum, value, step and whether to clamp. A step of 30000 is half a
    // minute, the gap the two times have to keep.
    lowest.Setup(0, 600000, 60000, 30000, true);
    highest.Setup(0, 600000, 120000, 30000, true);
    ASSERT_TRUE(LinkControls(&lowest, &highest, false));
    // The lower time lands on the upper one's 120000, so the upper is pushed one step on to
    // 150000. The rule also works from the dependent's side: an upper time of 60000 pulls the
    // lower one back to 30000.
    lowest.SetValue(120000, true);
    EXPECT_EQ(highest.GetValue(), 150000);
    highest.SetValue(60000, true);
    EXPECT_EQ(lowest.GetValue(), 30000);

    FlashControlDistance longest, shortest;
    // Linked distances may be equal, unlike the times. Raising the shortest to 9000 lifts the
    // longest from its default of 5000 to 9000, and lowering the longest to 1000 brings the
    // shortest down with it.
    ASSERT_TRUE(LinkControls(&longest, &shortest, false));
    shortest.SetValue(9000, true);
    EXPECT_EQ(longest.GetValue(), 9000);
    longest.SetValue(1000, true);
    EXPECT_EQ(shortest.GetValue(), 1000);
}

TEST_F(ControlsTest, ActivationFlipsBoxesAndFieldsAndTogglesTheEditState) {
    FlashControlCheckBox box;
    // The result tells the caller what happened. A check box flips at once and gives 1 each time,
    // while a time control alternates between 1 for entering the edit state and 2 for leaving it.
    EXPECT_EQ(ActivateControl(box), 1);
    EXPECT_EQ(box.GetValue(), 1);
    EXPECT_EQ(ActivateControl(box), 1);
    EXPECT_EQ(box.GetValue(), 0);
    FlashControlInputText field;
    EXPECT_EQ(ActivateControl(field), 1);
    EXPECT_STREQ(field.GetLabel(), "input_txt_disable");
    FlashControlTime time;
    EXPECT_EQ(ActivateControl(time), 1);
    EXPECT_EQ(ActivateControl(time), 2);
    EXPECT_EQ(ActivateControl(time), 1);
}

TEST_F(ControlsTest, TheVehicleGroupRegistersSixLinkedChoices) {
    // The choices can be registered in two ways: under the numbers following the group's own id,
    // here 41 to 46, or under codes made of four letters.
    for (bool codes : {false, true}) {
        FlashForm form;
        FlashControlVehicleGroup group;
        group.groupId = 40;
        group.useCodes = codes;
        AddToForm(form, &group);
        // The group itself and its six choices.
        EXPECT_EQ(form.count, 7);
        const char* names[] = {"VBra", "VBrM", "VMod", "VSca", "VScf", "VSct"};
        for (int i = 0; i < kVehicleChoiceCount; ++i) {
            // The first letter goes into the highest byte, so "VBra" becomes 0x56427261. The casts
            // to uint8_t keep a character with its top bit set from spreading into the higher
            // bytes.
            const uint32_t code = (uint32_t(uint8_t(names[i][0])) << 24) | (uint32_t(uint8_t(names[i][1])) << 16) |
                                  (uint32_t(uint8_t(names[i][2])) << 8) | uint8_t(names[i][3]);
            const int32_t id = codes ? static_cast<int32_t>(code) : 41 + i;
            FlashControl* found = FindControl(form, id);
            ASSERT_EQ(found, &group.choices[i]) << names[i];
            EXPECT_EQ(found->groupId, 40);
        }
        EXPECT_EQ(group.choices[2].master, &group.choices[1]);
        EXPECT_EQ(group.choices[5].master, &group.choices[4]);
        EXPECT_EQ(group.choices[3].master, &group);
        // Two of the six choices hang on another choice, index 2 on 1 and index 5 on 4, which
        // leaves four for the group. That stays within the limit of six dependents.
        EXPECT_EQ(group.dependentCount, 4);
        // Clearing makes the form forget the controls but does not destroy them; the group is a
        // local of this test.
        ClearForm(form);
        EXPECT_EQ(FindControl(form, 41), nullptr);
        EXPECT_EQ(form.count, 0);
    }
}

// Every kind whose data is its value: written big-endian, read back clamped to the range (a control
// whose range is 0..0, or that does not clamp, keeps what it read), and written again as read.
TEST_F(ControlsTest, FourByteKindsWriteAndReadTheirValueBigEndian) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* kind;
        std::unique_ptr<FlashControl> control;
        int32_t value;
        Bytes written;
        Bytes received;
        int32_t read;
    };
    // This control is prepared outside the table because Setup has to switch clamping off first.
    // It then keeps 0x12345678 although its range ends at 100.
    auto unclamped = std::make_unique<FlashControlEditorInt>(0, 100, 0);
    unclamped->Setup(0, 100, 0, 1, false);
    // Each row gives the value set, the bytes expected for it, the bytes received and the value
    // they must give. Received data is read as a signed number and then moved into the range: for
    // the distance 0x00010000 is 65536 and becomes 40000, for the check box 256 becomes 1, for the
    // level 0xFFFFFFFE is -2 and becomes -1, and for the int 0x80000000 is the lowest number there
    // is and becomes -5.
    Case cases[] = {
        {"base", std::make_unique<FlashControl>(), 0, {0, 0, 0, 0}, {0xDE, 0xAD, 0xBE, 0xEF},
         static_cast<int32_t>(0xDEADBEEFu)},
        {"time", std::make_unique<FlashControlTime>(), 61000, {0x00, 0x00, 0xEE, 0x48}, {0x00, 0x01, 0x02, 0x03},
         0x010203},
        {"time below", std::make_unique<FlashControlTime>(), 0, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"distance", std::make_unique<FlashControlDistance>(), 5000, {0x00, 0x00, 0x13, 0x88},
         {0x00, 0x01, 0x00, 0x00}, 40000},
        {"weather", std::make_unique<FlashControlWeather>(), 4, {0, 0, 0, 4}, {0, 0, 0, 2}, 2},
        {"check box", std::make_unique<FlashControlCheckBox>(), 1, {0, 0, 0, 1}, {0, 0, 1, 0}, 1},
        {"level", std::make_unique<FlashControlLevel>(), -1, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}, -1},
        {"level 3", std::make_unique<FlashControlLevel>(), 5, {0, 0, 0, 5}, {0, 0, 0, 3}, 3},
        {"number", std::make_unique<FlashControlNumber>(), 2, {0, 0, 0, 2}, {0, 0, 0, 0x63}, 99},
        {"int", std::make_unique<FlashControlInt>(-5, 500, 7), -5, {0xFF, 0xFF, 0xFF, 0xFB}, {0x00, 0x00, 0x01, 0xF4},
         500},
        {"int below", std::make_unique<FlashControlInt>(-5, 500, 7), 7, {0, 0, 0, 7}, {0x80, 0, 0, 0}, -5},
        {"bool", std::make_unique<FlashControlBool>(), 0, {0, 0, 0, 0}, {0, 0, 0, 1}, 1},
        {"editor int unclamped", std::move(unclamped), 100, {0, 0, 0, 0x64}, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
        {"garage car", std::make_unique<FlashControlGarageCar>(), 3, {0, 0, 0, 3}, {0x00, 0x00, 0x03, 0x00},
         kFlashGarageCarMax},
        {"vehicle group", std::make_unique<FlashControlVehicleGroup>(), 0x01020304, {1, 2, 3, 4}, {4, 3, 2, 1},
         0x04030201},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.control->SetValue(c.value, false);
        EXPECT_EQ(Written(*c.control), c.written);
        Read(*c.control, c.received);
        EXPECT_EQ(c.control->GetValue(), c.read);
        // The unsigned copy makes the shifts below take the plain bit pattern of negative values,
        // so -5 gives FF FF FF FB.
        const uint32_t read = static_cast<uint32_t>(c.read);
        // The second write has to send the value after clamping, not the bytes that came in.
        EXPECT_EQ(Written(*c.control), (Bytes{uint8_t(read >> 24), uint8_t(read >> 16), uint8_t(read >> 8), uint8_t(read)}));
    }
}

TEST_F(ControlsTest, MessageDataIsBigEndianAndRoundTrips) {
    FlashControlLevel level;
    level.SetValue(-1, false);
    EXPECT_EQ(Written(level), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    FlashControlTime time;
    Read(time, {0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(time.GetValue(), 0x010203);
    // 0x7F000000 is 2130706432 ms; the limit of 86400000 ms is 24 hours.
    Read(time, {0x7F, 0x00, 0x00, 0x00});
    EXPECT_EQ(time.GetValue(), 86400000);  // clamped to the range

    FlashControlVersion version;
    // The control sends its own version, 0x0217 = 535. A received one goes into the global
    // g_flashReceivedFormVersion, where 0x0216 reads as 534.
    EXPECT_EQ(Written(version), (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x17}));
    Read(version, {0x00, 0x00, 0x02, 0x16});
    EXPECT_EQ(g_flashReceivedFormVersion, 534);

    FlashControlPosition position;
    position.position[0] = 1.0f;
    position.position[1] = -2.0f;
    position.position[2] = 0.5f;
    position.position[3] = 10.0f;
    // The four numbers as IEEE 754 single precision with the high byte first: 1.0 is 3F800000,
    // -2.0 is C0000000, 0.5 is 3F000000 and 10.0 is 41200000.
    const std::vector<uint8_t> floats = {0x3F, 0x80, 0, 0, 0xC0, 0x00, 0, 0, 0x3F, 0x00, 0, 0, 0x41, 0x20, 0, 0};
    EXPECT_EQ(Written(position), floats);
    FlashControlPosition received;
    Read(received, floats);
    EXPECT_EQ(std::memcmp(received.position, position.position, sizeof position.position), 0);

    FlashControlInputText field;
    std::strcpy(field.data, "Route 9");
    const std::vector<uint8_t> text = Written(field);
    // The text field has a fixed size of 64 bytes in the message, whatever the length of the text.
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 8), std::string("Route 9\0", 8));
    FlashControlInputText copy;
    Read(copy, text);
    EXPECT_STREQ(copy.data, "Route 9");
    // A hostile text fills the whole field: it still ends inside it.
    Read(copy, std::vector<uint8_t>(64, 'A'));
    // The received bytes hold no terminator, so the last of the 64 has to give way to one.
    EXPECT_EQ(std::strlen(copy.data), 63u);

    FlashControlChoice choice;
    const uint64_t ids[] = {0x0102030405060708ull, 0x1112131415161718ull};
    // The arguments are minimum, maximum, selected index and the ids. The message carries the id
    // of the selected entry and not its index, so the list may be ordered differently on the other
    // side.
    ASSERT_TRUE(choice.SetList(0, 1, 1, ids));
    EXPECT_EQ(Written(choice), (std::vector<uint8_t>{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}));
    Read(choice, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    EXPECT_EQ(choice.GetValue(), 0);

    int32_t single = 0;
    BoundInt boundInt(&single);
    // The value changes after the control was bound and the new one is sent, which shows that the
    // control reads through the pointer when it writes.
    single = 0x0A0B0C0D;
    qvStore out;
    out.begin_write(kMessageId);
    boundInt.WriteData(out);
    EXPECT_EQ(std::vector<uint8_t>(out.data + 2, out.data + out.size), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));

    int32_t block[kBoundBlockWords] = {};
    for (int i = 0; i < kBoundBlockWords; ++i) {
        // The four bytes of a word are equal, so word 3 is four times the byte 3. This part checks
        // where each word lands, 4 * 3 bytes after the id, and not the byte order inside it.
        block[i] = i * 0x01010101;
    }
    BoundBlock boundBlock(block);
    qvStore blockOut;
    blockOut.begin_write(kMessageId);
    boundBlock.WriteData(blockOut);
    ASSERT_EQ(blockOut.size - 2, boundBlock.GetDataSize());
    EXPECT_EQ(blockOut.data[2 + 4 * 3 + 0], 3);
    EXPECT_EQ(blockOut.data[2 + 4 * 3 + 3], 3);
    int32_t copied[kBoundBlockWords] = {};
    BoundBlock reader(copied);
    std::vector<uint8_t> image(blockOut.data, blockOut.data + blockOut.size);
    image.push_back(0);
    qvStore in;
    in.set_external_buffer(image.data(), static_cast<int>(image.size()));
    ASSERT_EQ(in.begin_read_id(kMessageId), 0);
    reader.ReadData(in);
    EXPECT_EQ(std::memcmp(copied, block, sizeof block), 0);
}

// The choices over the sample database's texts: the brands (FORGE 3001, Forge 3002 .. Isleworks 3042)
// and the vehicle table's cars of the brands Forge and Vega.
const char* SampleDataRoot() { return MRV_SAMPLE_DATA_DIR; }

// Starts the services in the order they depend on each other: the hooks give the data folder, the
// file service uses them, and the database reads its tables through the file service. TearDown
// goes the opposite way and then clears the hooks.
class ControlsOnTheSampleDatabaseTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        GSFileHooks hooks;
        hooks.dataRoot = &SampleDataRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        ASSERT_TRUE(GetDatabaseService().IsLoaded());
    }
    void TearDown() override {
        GetDatabaseService().Term();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        ControlsTest::TearDown();
    }
    // Gives the eight bytes of an id with the highest first, by shifting from 56 down to 0 in
    // steps of 8.
    static std::vector<uint8_t> IdBytes(uint64_t id) {
        std::vector<uint8_t> bytes;
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(id >> shift));
        }
        return bytes;
    }
};

// A table choice writes the selected string's 64-bit id big-endian (0 for none); a received id selects
// its string, 0 or an id the table does not hold selects none.
TEST_F(ControlsOnTheSampleDatabaseTest, ATableChoiceSendsItsStringIdAndSelectsTheOneReceived) {
    FlashControlTableChoice brands(DB_BRANDS);
    // -1 stands for no selection and is part of the range, so a table choice starts with nothing
    // selected and sends id 0.
    EXPECT_EQ(brands.GetValue(), -1);
    EXPECT_EQ(brands.min, -1);
    EXPECT_EQ(brands.max, 29);  // thirty brand texts: three for each of the ten brands
    EXPECT_EQ(Written(brands), IdBytes(0));
    brands.SetValue(3, false);
    EXPECT_STREQ(brands.GetText(), "VEGA");
    EXPECT_EQ(Written(brands), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x0B, 0xC3}));  // 3011

    struct Case {
        uint64_t received;
        int32_t index;
        const char* text;
        uint64_t sent;
    };
    // The rows run one after another on the same control. A row that selects nothing therefore
    // follows one with a valid brand and shows that the old selection is dropped.
    const Case cases[] = {
        {3032, 10, "Atlas", 3032},
        {55838337, 6, "TRAFFIC", 55838337},
        {0, -1, "", 0},
        {3042, 13, "Isleworks", 3042},
        {(uint64_t{1} << 32) | 3011, -1, "", 0},  // its low word is VEGA's: the high word counts
        {3099, -1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        Read(brands, IdBytes(c.received));
        EXPECT_EQ(brands.GetValue(), c.index);
        EXPECT_STREQ(brands.GetText(), c.text);
        EXPECT_EQ(Written(brands), IdBytes(c.sent));
    }
}

// The vehicle choices send their selected id like any choice; a received brand selects it, and an id
// the list does not hold keeps the choice. A choice with an empty list sends 0.
TEST_F(ControlsOnTheSampleDatabaseTest, VehicleChoicesSendAndSelectTheirIds) {
    FlashForm form;
    FlashControlVehicleGroup group;
    group.groupId = 40;
    // Adding the group to the form also fills the lists of its choices from the vehicle table and
    // the garage.
    AddToForm(form, &group);
    FlashControlVehicleChoice& brand = group.choices[kVehicleBrand];
    const GServiceDatabase& db = GetDatabaseService();
    const uint64_t forge = db.GetIdOfString(db.GetTextList(DB_BRANDS), "Forge");
    const uint64_t vega = db.GetIdOfString(db.GetTextList(DB_BRANDS), "Vega");
    ASSERT_EQ(forge, 3002u);
    ASSERT_EQ(vega, 3012u);
    ASSERT_GE(brand.listCount, 2);
    EXPECT_EQ(brand.GetValue(), 0);
    EXPECT_STREQ(brand.GetText(), "Forge");  // the brand of the table's first car
    EXPECT_EQ(Written(brand), IdBytes(forge));
    Read(brand, IdBytes(vega));
    EXPECT_EQ(brand.GetValue(), 1);
    EXPECT_STREQ(brand.GetText(), "Vega");
    EXPECT_EQ(Written(brand), IdBytes(vega));
    // Atlas is a valid brand text but no car of the table has it. Unlike a table choice, which
    // falls back to none, the vehicle choice stays on Vega and goes on sending Vega's id.
    Read(brand, IdBytes(3032));  // Atlas: no car of the table
    EXPECT_EQ(brand.GetValue(), 1);
    EXPECT_EQ(Written(brand), IdBytes(vega));

    FlashControlVehicleChoice& garageBrand = group.choices[kVehicleGarageBrand];
    EXPECT_EQ(garageBrand.listCount, 0);  // no car in the garage
    // An id received for an empty list finds nothing to select, so the choice goes on sending 0.
    Read(garageBrand, IdBytes(forge));
    EXPECT_EQ(Written(garageBrand), IdBytes(0));
}

TEST_F(ControlsTest, ATruncatedMessageFlagsTheStoreAndKeepsBoundValues) {
    int32_t kept = 77;
    BoundInt bound(&kept);
    // After the id there are two data bytes where the integer needs four, then the spare byte. The
    // read must set the error flag and leave the bound variable at 77, not at a half-read number.
    std::vector<uint8_t> image = {kMessageId >> 8, kMessageId & 0xFF, 0x00, 0x01, 0};
    qvStore in;
    in.set_external_buffer(image.data(), static_cast<int>(image.size()));
    ASSERT_EQ(in.begin_read_id(kMessageId), 0);
    bound.ReadData(in);
    EXPECT_NE(in.has_error(), 0);
    EXPECT_EQ(kept, 77);

    int32_t block[kBoundBlockWords] = {5, 6};
    BoundBlock boundBlock(block);
    // The message holds 60 data bytes, fewer than the block needs. Its first words are present,
    // yet block[0] stays 5 and not 0x11111111, so a block is taken over whole or not at all.
    std::vector<uint8_t> shortBlock(2 + 60 + 1, 0x11);
    shortBlock[0] = kMessageId >> 8;
    shortBlock[1] = kMessageId & 0xFF;
    qvStore blockIn;
    blockIn.set_external_buffer(shortBlock.data(), static_cast<int>(shortBlock.size()));
    ASSERT_EQ(blockIn.begin_read_id(kMessageId), 0);
    boundBlock.ReadData(blockIn);
    EXPECT_NE(blockIn.has_error(), 0);
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(block[15], 0);
}

}  // namespace
