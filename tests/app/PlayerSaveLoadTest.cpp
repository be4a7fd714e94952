// The player's save games end to end: the two images as the writer stores them, the newest save that
// parses whole found among the two items, damaged saves passed over, the settings conversion, the
// profile list and the autosave events.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "data/GSaveItemStorage.h"
#include "flash/GMLoginPC.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "frame/FrontEndOptions.h"
#include "audio/GSRadio.h"
#include "player/CAchievement.h"
#include "player/CPlayerSaveImage.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFile.h"
#include "scenaric/GSTutorial.h"
#include "qvStore/qvStoreCRC.h"
#include "../support/StorageTestRoot.h"
#include "../support/TestLog.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kPlayerKind = 0;
constexpr int32_t kCommonKind = 1;
constexpr const char* kNotLastOne = "  -NOT OK: not the right one (not the last one according to the savefile we found)";

// Reads the image into a scratch store the way the player data does.
std::string Deciphered(std::string bytes) {
    qvXteaDecipherBuffer(static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

uint32_t BigWord(const std::string& bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
        word = word << 8 | static_cast<uint8_t>(bytes[offset + i]);
    }
    return word;
}

// The enciphered blocks of an image as stored, once the check that follows them holds: "SCHK" and the
// big-endian CRC-32 of the blocks.
std::string CheckedBlocks(const std::string& stored) {
    if (stored.size() < 16) {
        ADD_FAILURE() << "an image of " << stored.size() << " bytes holds no check";
        return stored;
    }
    const std::string blocks = stored.substr(0, stored.size() - 8);
    EXPECT_EQ(stored.substr(blocks.size(), 4), "SCHK");
    EXPECT_EQ(BigWord(stored, blocks.size() + 4), qvStoreCRC32(blocks.data(), static_cast<int>(blocks.size())));
    return blocks;
}

// A career worth saving: a record, money, a house with a car, a setting, a news body.
void MakeCareer(CPlayerData& player, int32_t money) {
    player = CPlayerData();
    const int32_t created[kPlayerCreatedWords] = {1, 2, 3};
    player.playerRecord.Create(1234567, money, 5, 0, "Ana", created);
    player.garage.places[0].houseKey.Set64(0xABCDEFull);
    player.garage.places[0].slot.SetCar(101, 7, 3, -1, -1);
    player.garage.RecountUsed();
    player.settings.Set("Version", "2");
    player.settings.Set("Custom", "x");
    player.profileReady = true;
}

class PlayerSaveLoadTest : public testing::Test {
protected:
    void SetUp() override {
        root = UseStorageTestRoot("player-saves");
        ASSERT_FALSE(HasFailure());
        GServicePlayerData& playerData = GetPlayerDataService();
        MakeCareer(*playerData.GetPlayer(), 5000);
        playerData.online = false;
        snprintf(playerData.options.nickname, sizeof playerData.options.nickname, "Ana");
        snprintf(playerData.options.email, sizeof playerData.options.email, "ana@example.org");
        playerData.saveContext.Init();
        app = std::make_unique<GGameApplication>(GApplicationDesc{});
        app->SetSaveStorage(&storage);
    }
    void TearDown() override {
        GSaveItemStorage::SetFaultHook(nullptr);
        GServicePlayerData& playerData = GetPlayerDataService();
        playerData.options = GPlayerOptions();
        GetDeviceService().invertForce = false;
        *playerData.GetPlayer() = CPlayerData();
        app.reset();
        qvFileGetProfileManager()->Clear();
        fs::remove_all(root);
    }

    // One save with the given counter before it (the write stamps the next one).
    void SaveWithCounterBefore(uint32_t counter) {
        app->SetSaveCounter(counter);
        app->RequestSave();
        app->FrameHook();
        ASSERT_TRUE(app->SaveStep());
        ASSERT_TRUE(app->HasSaveResult());
    }
    std::string Path(const std::string& item, const std::string& file) const {
        return root + "savegame/Alice/" + item + "/" + file;
    }
    std::string File(const std::string& item, const std::string& file) const {
        std::ifstream in(Path(item, file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Rewrites a file of an item in place, behind the slot record's back.
    void Replace(const std::string& item, const std::string& file, const std::string& bytes) const {
        std::ofstream out(Path(item, file), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    bool Load() {
        GServicePlayerData& playerData = GetPlayerDataService();
        *playerData.GetPlayer() = CPlayerData();
        playerData.GetPlayer()->ready = true;
        playerData.saveCycle.lastKnownCounter = 0;
        return playerData.Load(playerData.saveContext);
    }

    std::string root;
    GSaveItemStorage storage;
    std::unique_ptr<GGameApplication> app;
};

}  // namespace

// The image holds the header, then every section exactly as the part writes it, then the sequence.
TEST_F(PlayerSaveLoadTest, ThePlayerImageHoldsEachSectionInOrder) {
    GServicePlayerData& playerData = GetPlayerDataService();
    CPlayerData& player = *playerData.GetPlayer();
    playerData.saveCycle.saveCounter = 41;
    playerData.saveCycle.saveSequence = 17;
    std::string image(kPlayerImageCapacity, '\0');
    const uint32_t size = playerData.MakeSaveImage(kPlayerKind, reinterpret_cast<uint8_t*>(image.data()),
                                                   kPlayerImageCapacity);
    ASSERT_GT(size, 0u);
    ASSERT_EQ(size % 8, 0u);
    image = Deciphered(CheckedBlocks(image.substr(0, size)));

    qvStore expected;
    expected.begin_write(0);
    expected.push_int(93);
    expected.push_uint(41);
    expected.push_uint(qvStoreCRC32Str("Ana"));
    expected.push_uint(qvStoreCRC32Str("ana@example.org"));
    expected.push_uint(qvStoreCRC32Str(""));
    player.playerRecord.Write(expected, 0);
    player.garage.Write(expected);
    player.spotResults.Write(expected);
    player.newsList.Write(expected);
    player.eventLists.Write(expected);
    player.boughtClothes.Write(expected);
    player.stateTable.Write(expected);
    player.discoveredSpots.Write(expected);
    player.settings.Write(expected);
    const size_t rareCars = static_cast<size_t>(expected.size - 2);
    player.rareCarOffers.WriteRareCars(expected);
    WriteAchievementsSection(expected, player.achievements);
    player.statistics.Write(expected);
    for (int i = 0; i < 64 * 3; ++i) {
        expected.push_uint(0);
    }
    for (int i = 0; i < 64; ++i) {
        expected.push_byte(0);
    }
    expected.push_uint(17);
    const std::string bytes(reinterpret_cast<const char*>(expected.data) + 2, expected.size - 2);
    ASSERT_EQ(image.size(), (bytes.size() + 7) / 8 * 8);
    // The rare cars' play time moves with the clock: compared apart from the rest.
    EXPECT_EQ(image.substr(0, rareCars + 4), bytes.substr(0, rareCars + 4));
    EXPECT_EQ(image.substr(rareCars + 8, bytes.size() - rareCars - 8), bytes.substr(rareCars + 8));
    EXPECT_EQ(image.substr(bytes.size()), std::string(image.size() - bytes.size(), '\0'));

    // Read back section by section into the player, with the counter and sequence of the save cycle.
    MakeCareer(player, 1);
    playerData.saveCycle = CSaveCycle{};
    std::string again(kPlayerImageCapacity, '\0');
    std::string sealed = image;
    qvXteaEncipherBuffer(static_cast<uint32_t>(sealed.size()), reinterpret_cast<uint8_t*>(sealed.data()));
    ASSERT_TRUE(playerData.ReadSaveImage(kPlayerKind, reinterpret_cast<uint8_t*>(sealed.data()),
                                         static_cast<uint32_t>(sealed.size())));
    EXPECT_EQ(playerData.saveCycle.saveCounter, 41u);
    EXPECT_EQ(playerData.saveCycle.saveSequence, 17u);
    EXPECT_EQ(player.playerRecord.GetMoney(), 5000);
    EXPECT_EQ(player.garage.places[0].slot.GetVehicle(), 101);
    EXPECT_EQ(player.nextGarageSerial, 8);
    EXPECT_EQ(player.GetLoadedSaveVersion(), 93);
}

struct DamagedImageCase {
    const char* name;
    void (*damage)(std::string& image);  // on the deciphered image
    bool loads;
    uint32_t sequence;
};

void PrintTo(const DamagedImageCase& c, std::ostream* out) { *out << c.name; }

class PlayerImageReadTest : public PlayerSaveLoadTest, public testing::WithParamInterface<DamagedImageCase> {};

TEST_P(PlayerImageReadTest, AnImageReadsOnlyWhenEveryFieldChecks) {
    GServicePlayerData& playerData = GetPlayerDataService();
    playerData.saveCycle.saveSequence = 9;
    std::string image(kPlayerImageCapacity, '\0');
    const uint32_t size = playerData.MakeSaveImage(kPlayerKind, reinterpret_cast<uint8_t*>(image.data()),
                                                   kPlayerImageCapacity);
    image = Deciphered(CheckedBlocks(image.substr(0, size)));
    GetParam().damage(image);
    image.resize((image.size() + 7) / 8 * 8, '\0');
    qvXteaEncipherBuffer(static_cast<uint32_t>(image.size()), reinterpret_cast<uint8_t*>(image.data()));
    playerData.saveCycle.saveSequence = 1234;
    EXPECT_EQ(playerData.ReadSaveImage(kPlayerKind, reinterpret_cast<uint8_t*>(image.data()),
                                       static_cast<uint32_t>(image.size())),
              GetParam().loads);
    if (GetParam().loads) {
        EXPECT_EQ(playerData.saveCycle.saveSequence, GetParam().sequence);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerImageReadTest,
    testing::Values(
        DamagedImageCase{"Whole", [](std::string&) {}, true, 9},
        DamagedImageCase{"CutAfterTheHeader", [](std::string& image) { image.resize(8); }, false, 0},
        DamagedImageCase{"WithoutTheSequence", [](std::string& image) {
                             // The padding and the sequence (9) go: what remains ends with the tutorial.
                             while (!image.empty() && image.back() == '\0') {
                                 image.pop_back();
                             }
                             image.resize(image.size() - 4);
                         },
                         true, 0},
        DamagedImageCase{"OtherVersion", [](std::string& image) { image[3] = 92; }, false, 0},
        DamagedImageCase{"OtherIdentity", [](std::string& image) { image[8] ^= 1; }, false, 0},
        DamagedImageCase{"CutInTheGarage", [](std::string& image) { image.resize(2000); }, false, 0}),
    [](const testing::TestParamInfo<DamagedImageCase>& info) { return std::string(info.param.name); });

// The radio's stations of a script, "Jazz" the current one at volume 0.75; nothing left afterwards.
class RadioStations {
public:
    RadioStations() {
        Clear();
        GSRadio& radio = GetRadioService();
        radio.AddStation("Data/Sound/Radio/Rock.station", "Radio/");
        radio.AddStation("Data/Sound/Radio/Jazz.station", "Radio/");
        radio.currentStation = 1;
        radio.volume = 0.75f;
        radio.radioOn = true;
    }
    ~RadioStations() { Clear(); }
    static void Clear() {
        GSRadio& radio = GetRadioService();
        for (GSRadioStation& station : radio.stations) {
            station = GSRadioStation{};
        }
        radio.stationCount = 0;
        radio.currentStation = 0;
        radio.volume = 0.0f;
        radio.radioOn = false;
    }
};

// What the common image holds goes back to the running services: the options, the force feedback's
// inverted force, the radio's station (by its name's hashcode) and volume.
TEST_F(PlayerSaveLoadTest, TheCommonImageCarriesTheOptionsAndTheRadio) {
    GServicePlayerData& playerData = GetPlayerDataService();
    playerData.options.gamma = 0.25f;
    playerData.options.profileByteA = 3;
    playerData.options.ffbInvert = 1;
    RadioStations stations;
    GSRadio& radio = GetRadioService();
    EXPECT_STREQ(radio.GetStationName(), "Jazz");
    std::string image(kCommonImageCapacity, '\0');
    const uint32_t size = playerData.MakeSaveImage(kCommonKind, reinterpret_cast<uint8_t*>(image.data()),
                                                   kCommonImageCapacity);
    ASSERT_GT(size, 0u);
    const std::string plain = Deciphered(CheckedBlocks(image.substr(0, size)));
    EXPECT_EQ(BigWord(plain, 0), 52u);
    playerData.options = GPlayerOptions();
    radio.currentStation = 0;
    radio.volume = 0.0f;
    radio.radioOn = false;
    GetDeviceService().invertForce = false;
    std::string copy = image;
    ASSERT_TRUE(playerData.ReadSaveImage(kCommonKind, reinterpret_cast<uint8_t*>(image.data()), size));
    EXPECT_STREQ(playerData.options.nickname, "Ana");
    EXPECT_EQ(playerData.options.gamma, 0.25f);
    EXPECT_EQ(playerData.options.profileByteA, 3);
    EXPECT_EQ(playerData.options.ffbInvert, 1);
    EXPECT_TRUE(GetDeviceService().invertForce);
    EXPECT_EQ(radio.currentStation, 1);
    EXPECT_STREQ(radio.GetStationName(), "Jazz");
    EXPECT_EQ(radio.volume, 0.75f);
    EXPECT_TRUE(radio.radioOn);

    // Without that station (another script) the radio stays off, at volume 0.
    RadioStations::Clear();
    radio.AddStation("Data/Sound/Radio/Rock.station", "Radio/");
    radio.volume = 0.5f;
    ASSERT_TRUE(playerData.ReadSaveImage(kCommonKind, reinterpret_cast<uint8_t*>(copy.data()), size));
    EXPECT_FALSE(radio.radioOn);
    EXPECT_EQ(radio.volume, 0.0f);

    // A new profile's options do not invert the force.
    playerData.ResetOptions(false, true);
    EXPECT_FALSE(GetDeviceService().invertForce);
}

// Counters 9 and 7: the enumeration sees "playersave" (9) first and refuses "playersave2" (7).
TEST_F(PlayerSaveLoadTest, TheNewestSaveLoadsAndTheOlderIsNotTheLastOne) {
    SaveWithCounterBefore(6);  // "playersave2" holds 7
    GetPlayerDataService().GetPlayer()->playerRecord.SetMoney(9000);
    SaveWithCounterBefore(8);  // "playersave" holds 9
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Load());
    GServicePlayerData& playerData = GetPlayerDataService();
    EXPECT_EQ(playerData.saveContext.loadState, SAVE_LOAD_DONE);
    EXPECT_EQ(playerData.GetSaveCounter(), 9u);
    EXPECT_STREQ(playerData.saveCycle.currentSaveName, "playersave");
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.GetMoney(), 9000);
    EXPECT_TRUE(log.channel.Contains("=>EnumerateContext() => TRUE , 2 items "));
    EXPECT_TRUE(log.channel.Contains("  -Found SaveGame: Name:playersave  Type:4 DeviceID="));
    EXPECT_TRUE(log.channel.Contains("  -Found SaveGame: Name:playersave2  Type:4 DeviceID="));
    EXPECT_TRUE(log.channel.Contains("  -SAVE GAME OK"));
    EXPECT_TRUE(log.channel.Contains(kNotLastOne));
    EXPECT_TRUE(log.channel.Contains("EnumerateContextEnumerateContextEnumerateContextEnumerateContext=>"));
    EXPECT_EQ(playerData.saveContext.GetRejectedCount(), 1);
    EXPECT_STREQ(playerData.saveContext.GetRejected(0)->folderName, "playersave2");
}

struct DamageCase {
    const char* name;
    void (*damage)(std::string& bytes);  // on the enciphered file
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class PlayerSaveDamageTest : public PlayerSaveLoadTest, public testing::WithParamInterface<DamageCase> {};

// The newest save is damaged behind the slot's back: it is refused, logged, and the other one loads.
TEST_P(PlayerSaveDamageTest, ADamagedNewestSaveLetsTheOtherLoad) {
    SaveWithCounterBefore(0);  // "playersave2" holds 1
    GetPlayerDataService().GetPlayer()->playerRecord.SetMoney(7777);
    SaveWithCounterBefore(1);  // "playersave" holds 2
    std::string bytes = File("playersave", "playersave");
    GetParam().damage(bytes);
    Replace("playersave", "playersave", bytes);
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Load());
    GServicePlayerData& playerData = GetPlayerDataService();
    EXPECT_EQ(playerData.GetSaveCounter(), 1u);
    EXPECT_STREQ(playerData.saveCycle.currentSaveName, "playersave2");
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.GetMoney(), 5000);
    EXPECT_TRUE(log.channel.Contains("  -NOT OK: damaged"));
    ASSERT_EQ(playerData.saveContext.GetRejectedCount(), 1);
    EXPECT_STREQ(playerData.saveContext.GetRejected(0)->folderName, "playersave");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerSaveDamageTest,
    testing::Values(DamageCase{"Corrupted", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x5A; }},
                    DamageCase{"Truncated", [](std::string& bytes) { bytes.resize(bytes.size() / 3 / 8 * 8); }},
                    DamageCase{"CutAfterTheHeader", [](std::string& bytes) { bytes.resize(8); }},
                    DamageCase{"Tampered", [](std::string& bytes) {
                                   // The money field re-enciphered as a valid block with another value.
                                   std::string plain = Deciphered(bytes.substr(0, bytes.size() - 8));
                                   plain[30] ^= 0x01;
                                   qvXteaEncipherBuffer(static_cast<uint32_t>(plain.size()),
                                                        reinterpret_cast<uint8_t*>(plain.data()));
                                   bytes = plain;
                               }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// What is done to the newest save's item: its record, its images.
struct SlotDamageCase {
    const char* name;
    void (*damage)(std::string& bytes);  // the record; null leaves it, see removeRecord
    bool removeRecord;
    void (*image)(std::string& bytes);   // the stored player image; null leaves it
    void (*common)(std::string& bytes);  // the stored common image; null leaves it
    bool newestLoads;
};

void PrintTo(const SlotDamageCase& c, std::ostream* out) { *out << c.name; }

void FlipRecordByte(std::string& bytes) { bytes[20] ^= 0x10; }        // in the description
void FlipMoneyBlock(std::string& bytes) { bytes[60] ^= 0x5A; }        // a block of the record's money cell
void FlipLastBlock(std::string& bytes) { bytes[bytes.size() - 9] ^= 0x01; }  // the radio's values
void FlipCheck(std::string& bytes) { bytes[bytes.size() - 1] ^= 0x01; }  // the image's own bytes hold
void DropCheck(std::string& bytes) { bytes.resize(bytes.size() - 8); }   // an image from before checks

class SlotDamageTest : public PlayerSaveLoadTest, public testing::WithParamInterface<SlotDamageCase> {};

// A slot is judged by its record, or by its images' checks when the record does not read: a damaged
// image never loads, whether the record that would have told it is there or not; a whole one does.
TEST_P(SlotDamageTest, EachSlotIsJudgedByItsRecordOrItsImages) {
    const SlotDamageCase& c = GetParam();
    SaveWithCounterBefore(0);  // "playersave2" holds 1, money 5000
    GetPlayerDataService().GetPlayer()->playerRecord.SetMoney(7777);
    SaveWithCounterBefore(1);  // "playersave" holds 2, money 7777
    for (const auto& [file, damage] : {std::pair{"slotinfo.dat", c.damage}, std::pair{"playersave", c.image},
                                       std::pair{"commondt.sav", c.common}}) {
        if (damage) {
            std::string bytes = File("playersave", file);
            damage(bytes);
            Replace("playersave", file, bytes);
        }
    }
    if (c.removeRecord) {
        fs::remove(Path("playersave", "slotinfo.dat"));
    }
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Load());
    EXPECT_EQ(log.channel.Contains("  -NOT OK: damaged"), !c.newestLoads);
    GServicePlayerData& playerData = GetPlayerDataService();
    EXPECT_EQ(playerData.GetSaveCounter(), c.newestLoads ? 2u : 1u);
    EXPECT_STREQ(playerData.saveCycle.currentSaveName, c.newestLoads ? "playersave" : "playersave2");
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.GetMoney(), c.newestLoads ? 7777 : 5000);
    // The other one is refused: as not the last one, or as damaged.
    ASSERT_EQ(playerData.saveContext.GetRejectedCount(), 1);
    EXPECT_STREQ(playerData.saveContext.GetRejected(0)->folderName, c.newestLoads ? "playersave2" : "playersave");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotDamageTest,
    testing::Values(SlotDamageCase{"DamagedRecordAndImage", FlipRecordByte, false, FlipMoneyBlock, nullptr, false},
                    SlotDamageCase{"DamagedRecordAndCommonImage", FlipRecordByte, false, nullptr, FlipLastBlock, false},
                    SlotDamageCase{"DamagedRecordAndImageCheck", FlipRecordByte, false, FlipCheck, nullptr, false},
                    SlotDamageCase{"NoRecordAndADamagedImage", nullptr, true, FlipMoneyBlock, nullptr, false},
                    SlotDamageCase{"DamagedImage", nullptr, false, FlipMoneyBlock, nullptr, false},
                    SlotDamageCase{"DamagedRecord", FlipRecordByte, false, nullptr, nullptr, true},
                    SlotDamageCase{"DamagedRecordAndAnImageWithoutCheck", FlipRecordByte, false, DropCheck, DropCheck,
                                   true}),
    [](const testing::TestParamInfo<SlotDamageCase>& info) { return std::string(info.param.name); });

// The counters the two items hold, in the order the enumeration lists them, and the one that loads.
struct CounterWrapCase {
    const char* name;
    uint32_t first;   // "playersave"
    uint32_t second;  // "playersave2"
    bool secondLoads;
};

void PrintTo(const CounterWrapCase& c, std::ostream* out) { *out << c.name; }

class CounterWrapTest : public PlayerSaveLoadTest, public testing::WithParamInterface<CounterWrapCase> {
protected:
    // Writes a save with the given counter and money into the item, through the slot storage.
    void StoreSave(const char* item, uint32_t counter, int32_t money) {
        GServicePlayerData& playerData = GetPlayerDataService();
        playerData.GetPlayer()->playerRecord.SetMoney(money);
        playerData.saveCycle.saveCounter = counter;
        std::vector<uint8_t> image(kPlayerImageCapacity);
        std::vector<uint8_t> common(kCommonImageCapacity);
        const uint32_t imageSize = playerData.MakeSaveImage(kPlayerKind, image.data(), kPlayerImageCapacity);
        const uint32_t commonSize = playerData.MakeSaveImage(kCommonKind, common.data(), kCommonImageCapacity);
        ASSERT_TRUE(imageSize > 0 && commonSize > 0);
        ASSERT_TRUE(storage.OpenContainer(item, L"Player Save", counter));
        ASSERT_TRUE(storage.WriteFile("playersave", image.data(), imageSize));
        ASSERT_TRUE(storage.WriteFile("commondt.sav", common.data(), commonSize));
        ASSERT_TRUE(storage.CommitContainer());
        storage.ReleaseContainer();
    }
};

// The counter goes back to 0 after its last value: the save after the wrap is the newest, whichever
// item the enumeration meets first.
TEST_P(CounterWrapTest, TheNewestSaveIsFoundAcrossTheWrap) {
    const CounterWrapCase& c = GetParam();
    StoreSave("playersave", c.first, 1111);
    StoreSave("playersave2", c.second, 2222);
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Load());
    GServicePlayerData& playerData = GetPlayerDataService();
    EXPECT_EQ(playerData.GetSaveCounter(), c.secondLoads ? c.second : c.first);
    EXPECT_STREQ(playerData.saveCycle.currentSaveName, c.secondLoads ? "playersave2" : "playersave");
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.GetMoney(), c.secondLoads ? 2222 : 1111);
    // Met after the newest, the older one is refused; met before it, it is taken and then replaced.
    EXPECT_EQ(log.channel.Contains(kNotLastOne), !c.secondLoads);
    ASSERT_EQ(playerData.saveContext.GetRejectedCount(), c.secondLoads ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CounterWrapTest,
                         testing::Values(CounterWrapCase{"AllOnesThenZero", 0xFFFFFFFFu, 0u, true},
                                         CounterWrapCase{"ZeroAfterAllOnes", 0u, 0xFFFFFFFFu, false},
                                         CounterWrapCase{"LastBeforeTheWrapThenZero", 0xFFFFFFEEu, 0u, true},
                                         CounterWrapCase{"ZeroAfterTheLastBeforeTheWrap", 0u, 0xFFFFFFEEu, false},
                                         CounterWrapCase{"ThreeThenSeven", 3u, 7u, true},
                                         CounterWrapCase{"SevenThenThree", 7u, 3u, false}),
                         [](const testing::TestParamInfo<CounterWrapCase>& info) {
                             return std::string(info.param.name);
                         });

// An item holding only "commondt.sav" is accepted alone, but never over an item with a whole image.
// With a list of achievements the section holds their states: the enumeration's scratch check reads
// it by the live list's layout, and the load applies it to the career.
TEST_F(PlayerSaveLoadTest, TheAchievementStatesAreSavedAndLoaded) {
    constexpr uint64_t kNeverKey = 60036935;
    auto giveList = [](CPlayerData& player) {
        for (int32_t i = 0; i < 3; ++i) {
            std::unique_ptr<CAchievement> a = CreateAchievement(kNeverKey);
            a->owner = &player.achievements;
            player.achievements.achievements.push_back(std::move(a));
        }
    };
    GServicePlayerData& playerData = GetPlayerDataService();
    CPlayerData& player = *playerData.GetPlayer();
    giveList(player);
    player.achievements.GetAchievement(1)->pending = false;
    player.achievements.AddToCounter(2, 11);
    SaveWithCounterBefore(3);

    player = CPlayerData();
    player.ready = true;
    giveList(player);
    playerData.saveCycle.lastKnownCounter = 0;
    ASSERT_TRUE(playerData.Load(playerData.saveContext));
    EXPECT_EQ(playerData.saveContext.loadState, SAVE_LOAD_DONE);
    EXPECT_TRUE(player.achievements.enabled);
    EXPECT_EQ(player.achievements.GetCounter(2), 11);
    EXPECT_TRUE(player.achievements.GetAchievement(0)->pending);
    EXPECT_FALSE(player.achievements.GetAchievement(1)->pending);
}

TEST_F(PlayerSaveLoadTest, AnItemWithOnlyCommonDataDoesNotWinOverAWholeSave) {
    SaveWithCounterBefore(0);  // "playersave2" holds 1
    SaveWithCounterBefore(1);  // "playersave" holds 2
    fs::remove(Path("playersave", "playersave"));
    fs::remove(Path("playersave", "slotinfo.dat"));
    ASSERT_TRUE(Load());
    EXPECT_STREQ(GetPlayerDataService().saveCycle.currentSaveName, "playersave2");
    EXPECT_EQ(GetPlayerDataService().GetSaveCounter(), 1u);
}

// A refused image leaves the player reset: nothing of what it read stays, and the enumeration
// already refuses it.
TEST_F(PlayerSaveLoadTest, AFailedParseResetsThePlayerBeforeLoadReturns) {
    SaveWithCounterBefore(0);
    GServicePlayerData& playerData = GetPlayerDataService();
    std::string plain = Deciphered(CheckedBlocks(File("playersave2", "playersave")));
    // Cut past the record and the garage: the parse has filled both when it fails.
    plain.resize(plain.size() - 1000);
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    qvXteaEncipherBuffer(static_cast<uint32_t>(plain.size()), reinterpret_cast<uint8_t*>(plain.data()));
    Replace("playersave2", "playersave", plain);
    fs::remove(Path("playersave2", "slotinfo.dat"));
    char item[kSaveItemNameSize] = {};
    EXPECT_FALSE(playerData.EnumerateSaves(playerData.saveContext, item, sizeof item, 0));
    MakeCareer(*playerData.GetPlayer(), 1);
    playerData.GetPlayer()->garage.places[0].slot.Reset();
    playerData.GetPlayer()->garage.RecountUsed();
    playerData.saveCycle.saveSequence = 5;
    EXPECT_FALSE(playerData.LoadItem(playerData.saveContext, "playersave2"));
    EXPECT_EQ(playerData.saveContext.loadState, SAVE_LOAD_FAILED);
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.playerId, -1);
    EXPECT_EQ(playerData.GetPlayer()->garage.usedCount, 0);
    EXPECT_EQ(playerData.GetSaveCounter(), 0u);
    EXPECT_EQ(playerData.saveCycle.saveSequence, 0u);
}

TEST_F(PlayerSaveLoadTest, NoSaveFailsTheLoad) {
    EXPECT_FALSE(Load());
    EXPECT_EQ(GetPlayerDataService().saveContext.loadState, SAVE_LOAD_FAILED);
    GServicePlayerData& playerData = GetPlayerDataService();
    playerData.saveContext.storageAvailable = false;
    playerData.saveContext.loadState = SAVE_LOAD_NONE;
    EXPECT_FALSE(Load());
    EXPECT_EQ(playerData.saveContext.loadState, SAVE_LOAD_NONE);
    playerData.saveContext.storageAvailable = true;  // the games of later tests load from the storage
}

struct VersionCase {
    const char* name;
    const char* version;  // null: no "Version" key
    bool listsCleared;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class SettingsConversionTest : public testing::TestWithParam<VersionCase> {
protected:
    void TearDown() override { *GetPlayerDataService().GetPlayer() = CPlayerData(); }
};

TEST_P(SettingsConversionTest, TheSettingsEndAtVersionTwo) {
    GServicePlayerData& playerData = GetPlayerDataService();
    CPlayerData& player = *playerData.GetPlayer();
    player = CPlayerData();
    const int32_t list[] = {4, 5, 6};
    ASSERT_TRUE(player.spotResults.StoreList(0x1122334455667788ull, list, 3));
    if (GetParam().version) {
        player.settings.Set("Version", GetParam().version);
    }
    playerData.ConvertSettings();
    EXPECT_EQ(player.settings.GetNumber("Version"), 2);
    EXPECT_EQ(player.spotResults.GetPoolFill(), GetParam().listsCleared ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsConversionTest,
                         testing::Values(VersionCase{"Missing", nullptr, true}, VersionCase{"One", "1", true},
                                         VersionCase{"Three", "3", false}, VersionCase{"Two", "2", false}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(SaveContextTest, TheNinthRejectedItemIsNotKept) {
    CSaveContext context;
    for (int32_t i = 0; i < 9; ++i) {
        qvFileStorageItemRecord item;
        item.deviceNumber = i % 2;
        snprintf(item.folderName, sizeof item.folderName, "item%d", i);
        context.AddRejected(item);
    }
    ASSERT_EQ(context.GetRejectedCount(), 8);
    EXPECT_STREQ(context.GetRejected(7)->folderName, "item7");
    EXPECT_EQ(context.GetRejected(8), nullptr);
    context.RemoveRejectedOfDevice(0);
    ASSERT_EQ(context.GetRejectedCount(), 4);
    EXPECT_STREQ(context.GetRejected(0)->folderName, "item1");
    EXPECT_STREQ(context.GetRejected(3)->folderName, "item7");
    context.Init();
    EXPECT_EQ(context.GetRejectedCount(), 0);
    EXPECT_TRUE(context.storageAvailable);
}

// 32 users, all examined; the user with a save shows its profile name and profile byte.
TEST_F(PlayerSaveLoadTest, TheProfileListShowsTheSavedProfileNames) {
    GServicePlayerData& playerData = GetPlayerDataService();
    playerData.options.profileByteA = 6;
    SaveWithCounterBefore(0);
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    for (int32_t i = 1; i < 32; ++i) {
        ASSERT_TRUE(profiles->Add(("User" + std::to_string(i)).c_str()));
    }
    const uint64_t alice = profiles->GetIdOfName("Alice");
    profiles->Select(alice);
    playerData.saveCycle.saveCounter = 77;
    char names[32][kNicknameSize] = {};
    uint8_t bytes[32] = {};
    ASSERT_EQ(playerData.ListProfiles(names, bytes), 32);
    EXPECT_EQ(profiles->GetSelectedId(), alice);
    EXPECT_EQ(playerData.saveCycle.saveCounter, 77u);
    for (int32_t i = 0; i < 32; ++i) {
        const std::string listed = profiles->GetName(i);
        if (listed == "Alice") {
            EXPECT_STREQ(names[i], "Ana");
            EXPECT_EQ(bytes[i], 6);
        } else {
            EXPECT_EQ(names[i], listed);
            EXPECT_EQ(bytes[i], 0);
        }
    }
}

struct AutoSaveEventCase {
    const char* name;
    int32_t event;
    int32_t mode;
    int32_t stateBefore;
    bool saved;
    int32_t stateAfter;
};

void PrintTo(const AutoSaveEventCase& c, std::ostream* out) { *out << c.name; }

class AutoSaveEventTest : public PlayerSaveLoadTest, public testing::WithParamInterface<AutoSaveEventCase> {
protected:
    GPlayerDataHooks savedHooks = GServicePlayerData::GetHooks();
    void TearDown() override {
        GetFlashService().popup.waitState = kWaitNone;
        GServicePlayerData::SetHooks(savedHooks);
        GetPlayerDataService().autoSaveState = 0;
        GetPlayerDataService().livingMarker = false;
        PlayerSaveLoadTest::TearDown();
    }
};

int32_t g_mode = 0;
int32_t Mode() { return g_mode; }

TEST_P(AutoSaveEventTest, TheEventsSaveArmOrDisarm) {
    const AutoSaveEventCase& c = GetParam();
    GServicePlayerData& playerData = GetPlayerDataService();
    GPlayerDataHooks hooks = GServicePlayerData::GetHooks();
    hooks.currentMode = &Mode;
    GServicePlayerData::SetHooks(hooks);
    g_mode = c.mode;
    playerData.autoSaveState = c.stateBefore;
    playerData.livingMarker = false;
    playerData.GetPlayer()->saveRequest = 7;
    playerData.RequestAutoSave(c.event);
    EXPECT_EQ(app->IsSavePending(), c.saved);
    EXPECT_EQ(playerData.GetPlayer()->saveRequest, c.saved ? 0 : 7);
    EXPECT_EQ(playerData.autoSaveState, c.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoSaveEventTest,
    testing::Values(AutoSaveEventCase{"NowInLogin", 1, GAME_MODE_LOGIN, 0, true, 0},
                    AutoSaveEventCase{"Arm", 2, GAME_MODE_LIVING, 0, false, 2},
                    AutoSaveEventCase{"WhenArmedNotArmed", 3, GAME_MODE_MISSION, 0, false, 0},
                    AutoSaveEventCase{"WhenArmedInLogin", 3, GAME_MODE_LOGIN, 2, false, 0},
                    AutoSaveEventCase{"WhenArmedInVideoBumper", 3, GAME_MODE_VIDEOBUMPER, 2, false, 0},
                    AutoSaveEventCase{"WhenArmedFirstLiving", 3, GAME_MODE_LIVING, 2, false, 0},
                    AutoSaveEventCase{"WhenArmedInMission", 3, GAME_MODE_MISSION, 2, true, 0}),
    [](const testing::TestParamInfo<AutoSaveEventCase>& info) { return std::string(info.param.name); });

namespace {

std::string RunDump(const std::string& path, int& status) {
    const std::string command = std::string(MRV_PLAYERSAVE_TOOL) + " dump '" + path + "' 2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) {
        out += buffer;
    }
    const int raw = pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

}  // namespace

// The data tool prints the header, one line per section with its size, and the sequence.
TEST_F(PlayerSaveLoadTest, TheDumpToolPrintsTheHeaderTheSectionsAndTheSequence) {
    SaveWithCounterBefore(4);
    int status = 0;
    const std::string out = RunDump(Path("playersave2", "playersave"), status);
    EXPECT_EQ(status, 0);
    char identity[64];
    snprintf(identity, sizeof identity, "identity\t%08X\t%08X\t%08X\n", qvStoreCRC32Str("Ana"),
             qvStoreCRC32Str("ana@example.org"), 0u);
    EXPECT_EQ(out.rfind("version\t93\ncounter\t5\n" + std::string(identity) + "section\trecord\t", 0), 0u) << out;
    for (const char* line : {"section\tgarage\t", "section\tclothes\t4100\n", "section\tsettings\t",
                             "section\ttutorial\t832\n", "sequence\t"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
    }
    // A cut image prints what read and is refused.
    std::string cut = File("playersave2", "playersave").substr(0, 8);
    const std::string cutPath = root + "cut.playersave";
    std::ofstream(cutPath, std::ios::binary) << cut;
    RunDump(cutPath, status);
    EXPECT_EQ(status, 1);
}

// A profile saved before its first career (the login saves a new profile at once): the save is whole,
// not damaged. It gives back the profile's options, starts no career, and the saves go on after its
// counter; the dump tool reads it whole.
TEST_F(PlayerSaveLoadTest, AProfileSavedBeforeItsCareerKeepsItsOptions) {
    GServicePlayerData& playerData = GetPlayerDataService();
    *playerData.GetPlayer() = CPlayerData();
    playerData.GetPlayer()->profileReady = true;
    playerData.options.gamma = 0.25f;
    SaveWithCounterBefore(3);  // "playersave2" holds 4
    int status = 0;
    const std::string out = RunDump(Path("playersave2", "playersave"), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("section\ttutorial\t832\n"), std::string::npos) << out;

    playerData.options.gamma = 1.0f;
    playerData.saveCycle = CSaveCycle{};
    {
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(Load()) << "there is no career to load";
        EXPECT_FALSE(log.channel.Contains("NOT OK")) << "a save the game wrote is not refused";
        EXPECT_TRUE(log.channel.Contains("  -SAVE GAME OK"));
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
    }
    EXPECT_EQ(playerData.saveContext.loadState, SAVE_LOAD_FAILED);
    EXPECT_EQ(playerData.saveContext.GetRejectedCount(), 0);
    EXPECT_EQ(playerData.options.gamma, 0.25f);
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.playerId, -1);
    EXPECT_EQ(playerData.GetSaveCounter(), 4u);
    EXPECT_STREQ(playerData.saveCycle.currentSaveName, "playersave2");

    // The career started afterwards is saved into the other item, after that counter, and loads.
    MakeCareer(*playerData.GetPlayer(), 6100);
    app->RequestSave();
    app->FrameHook();
    ASSERT_TRUE(app->SaveStep());
    EXPECT_EQ(BigWord(Deciphered(File("playersave", "playersave")), 4), 5u);
    ASSERT_TRUE(Load());
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.GetMoney(), 6100);
}

// A save of the old career already made when a new career deletes the profile's saves is not written
// into the new career's folder; the request it answered is saved from the new career.
TEST_F(PlayerSaveLoadTest, ANewCareerHoldsOnlyItsOwnSaves) {
    GServicePlayerData& playerData = GetPlayerDataService();
    SaveWithCounterBefore(0);  // the old career (5000) in "playersave2"
    playerData.GetPlayer()->playerRecord.SetMoney(4400);
    app->RequestSave();
    app->FrameHook();  // its next image is made: the writer has not taken it yet

    ASSERT_TRUE(playerData.DeleteProfileSaves());
    MakeCareer(*playerData.GetPlayer(), 1200);
    app->SaveStep();  // the writer's turn comes
    EXPECT_FALSE(fs::exists(Path("playersave2", "playersave"))) << "the old career's image was written";
    app->FrameHook();
    ASSERT_TRUE(app->SaveStep());
    EXPECT_TRUE(app->HasSaveResult());
    EXPECT_FALSE(app->IsSavePending());
    EXPECT_FALSE(fs::exists(Path("playersave", "playersave")));
    EXPECT_EQ(BigWord(Deciphered(File("playersave2", "playersave")), 4), 2u) << "the dropped image's counter is used again";
    ASSERT_TRUE(Load());
    EXPECT_EQ(playerData.GetPlayer()->playerRecord.GetMoney(), 1200);
}

// The tutorial's progress travels in the player image.
TEST_F(PlayerSaveLoadTest, TheTutorialProgressIsSavedAndLoaded) {
    GSTutorial& tutorial = GetTutorialService();
    tutorial.lessons[2].code = 77;
    tutorial.lessons[2].done = true;
    tutorial.tipShown[3] = 1;
    SaveWithCounterBefore(0);
    tutorial.ResetProgress();
    ASSERT_TRUE(Load());
    EXPECT_TRUE(tutorial.lessons[2].done);
    EXPECT_FALSE(tutorial.lessons[2].waiting);
    EXPECT_EQ(tutorial.tipShown[3], 1);
    GetPlayerDataService().GetPlayer()->ResetAll();  // a new career forgets it
    EXPECT_FALSE(tutorial.lessons[2].done);
    EXPECT_EQ(tutorial.tipShown[3], 0);
    tutorial.lessons[2].code = 0;
}

namespace {

GSaveStep g_killStep = SAVE_STEP_FOLDER;
const char* g_killName = nullptr;

// In the child: the process dies at the step, as a power cut or a kill would stop it.
bool KillAtStep(GSaveStep step, const char* name) {
    if (step == g_killStep && name && strcmp(name, g_killName) == 0) {
        kill(getpid(), SIGKILL);
    }
    return true;
}

struct KillCase {
    const char* name;
    GSaveStep step;
    const char* file;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class PlayerSaveKillTest : public PlayerSaveLoadTest, public testing::WithParamInterface<KillCase> {};

}  // namespace

// A child process writes the next save and is killed at a step of it; the parent then loads the
// newest save that is whole: the one before.
TEST_P(PlayerSaveKillTest, AKilledWriterLeavesTheNewestCompleteSave) {
    SaveWithCounterBefore(0);  // "playersave2" holds 1 with 5000
    GetPlayerDataService().GetPlayer()->playerRecord.SetMoney(6000);
    SaveWithCounterBefore(1);  // "playersave" holds 2 with 6000
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_killStep = GetParam().step;
        g_killName = GetParam().file;
        GSaveItemStorage::SetFaultHook(&KillAtStep);
        GetPlayerDataService().GetPlayer()->playerRecord.SetMoney(9000);
        app->RequestSave();
        app->FrameHook();
        app->SaveStep();  // into "playersave2"
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed at its step";
    ASSERT_TRUE(Load());
    EXPECT_EQ(GetPlayerDataService().GetSaveCounter(), 2u);
    EXPECT_STREQ(GetPlayerDataService().saveCycle.currentSaveName, "playersave");
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->playerRecord.GetMoney(), 6000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerSaveKillTest,
    testing::Values(KillCase{"ImageWrittenNotFlushed", SAVE_STEP_SYNC, "playersave"},
                    KillCase{"BetweenTheTwoFiles", SAVE_STEP_OPEN, "commondt.sav"},
                    KillCase{"BeforeTheRename", SAVE_STEP_RENAME, "playersave2"},
                    KillCase{"BeforeTheRecord", SAVE_STEP_OPEN, "slotinfo.dat"}),
    [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// Without a kill the child's save is the newest.
TEST_F(PlayerSaveLoadTest, AChildThatFinishesLeavesItsSave) {
    SaveWithCounterBefore(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GetPlayerDataService().GetPlayer()->playerRecord.SetMoney(9000);
        app->RequestSave();
        app->FrameHook();
        _exit(app->SaveStep() && app->HasSaveResult() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(Load());
    EXPECT_EQ(GetPlayerDataService().GetSaveCounter(), 2u);
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->playerRecord.GetMoney(), 9000);
}

struct FirstSaveCase {
    const char* name;
    bool saved;            // the profile has a save before the start
    bool damaged;          // that save's image is damaged
    bool savedAtTheStart;  // the start writes a save
};

void PrintTo(const FirstSaveCase& c, std::ostream* out) { *out << c.name; }

class FirstSaveTest : public PlayerSaveLoadTest, public testing::WithParamInterface<FirstSaveCase> {
protected:
    void TearDown() override {
        GetOptionsService().frontEndShown = frontEndShown;
        GetFlashService().popup.waitState = kWaitNone;
        GetPlayerDataService().autoSaveState = 0;
        memcpy(GetPlayerDataService().lastLoggedName, lastLoggedName, sizeof lastLoggedName);
        PlayerSaveLoadTest::TearDown();
    }
    bool frontEndShown = GetOptionsService().frontEndShown;
    char lastLoggedName[kLastLoggedNameSize] = {};
};

// A profile that a run made but ended before saving (killed between the making of the "default" profile
// and its first save) gets its first save when the login opens it; a profile with a save, whole or
// damaged, is not written at the start.
TEST_P(FirstSaveTest, TheLoginSavesAProfileThatHasNoSave) {
    const FirstSaveCase& c = GetParam();
    GServicePlayerData& playerData = GetPlayerDataService();
    memcpy(lastLoggedName, playerData.lastLoggedName, sizeof lastLoggedName);
    if (c.saved) {
        SaveWithCounterBefore(0);  // "playersave2"
    }
    if (c.damaged) {
        std::string bytes = File("playersave2", "playersave");
        bytes[bytes.size() / 2] ^= 0x5A;
        Replace("playersave2", "playersave", bytes);
    }
    const std::string before = File("playersave2", "playersave");
    {
        GMLoginPC login;
        login.State = LOGIN_STATE_PROFILE;
        login.Update(0.0f, 0.0f);
        EXPECT_EQ(login.State, LOGIN_STATE_REQUEST);
    }
    EXPECT_STREQ(qvFileGetProfileManager()->GetSelectedName(), "Alice");
    ASSERT_EQ(app->IsSavePending(), c.savedAtTheStart);
    if (!c.savedAtTheStart) {
        EXPECT_EQ(File("playersave2", "playersave"), before) << "the save was written over";
        return;
    }
    app->FrameHook();
    ASSERT_TRUE(app->SaveStep());
    EXPECT_TRUE(fs::exists(Path("playersave2", "playersave")) || fs::exists(Path("playersave", "playersave")));
    ScopedLogCapture log(g_gameLibrary);
    Load();
    EXPECT_TRUE(log.channel.Contains("  -SAVE GAME OK")) << "the first save is not found whole";
    EXPECT_EQ(playerData.saveContext.GetRejectedCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstSaveTest,
                         testing::Values(FirstSaveCase{"NoSave", false, false, true},
                                         FirstSaveCase{"AWholeSave", true, false, false},
                                         FirstSaveCase{"ADamagedSave", true, true, false}),
                         [](const testing::TestParamInfo<FirstSaveCase>& info) { return std::string(info.param.name); });
