// The scenaric service's banks: the nine fixed banks its Init installs (from the files, or left empty
// when they are missing), the list of at most 32 loaded banks that LoadBank and UnloadBank keep (the
// world's scenario never enters it), the search by name over that list, and the countdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "../support/ScratchWorkingFolder.h"
#include "../support/TestLog.h"
#include "audio/GSVehicleSound.h"
#include "audio/WooshSounds.h"
#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvCinematic/qvCinematicLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Entity.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngActor.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ExtraChallengeRecords.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

ScenaricObjectSpec ServiceObject(const char* name, uint32_t code, uint64_t key, ByteBuffer record) {
    ScenaricObjectSpec object;
    object.name = name;
    object.typeCode = code;
    object.key = key;
    object.record = std::move(record);
    return object;
}

// A bank of entities with the given names, keyed from `firstKey`.
ByteBuffer ServiceEntityBank(std::initializer_list<const char*> names, uint64_t firstKey) {
    ScenaricBankWriter writer;
    writer.key = firstKey;
    uint64_t key = firstKey;
    for (const char* name : names) {
        writer.Add(ServiceObject(name, SCTypeCode("_ENT"), ++key, EncodeEntityFields(writer.version)));
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image));
    return image;
}

class ServiceBanksTest : public ::testing::Test {
protected:
    void SetUp() override { GetSCBankList().Clear(); }
    void TearDown() override {
        GServiceScenaric& service = GetScenaricService();
        for (SCBank* bank : {&service.worldBank, &service.cinematicsBank, &service.extraChallengesBank,
                             &service.pedestrianBank, &service.aircraftBank, &service.boatBank,
                             &service.worldAircraftBank, &service.worldBoatBank, &service.spotsBank}) {
            bank->Unload();
        }
        service.extraChallengeCineSlot.Unload();
        service.countdown = kScenaricCountdownStopped;
        GetSCBankList().Clear();
    }
    // Loads a bank through the service over a copy of the image that outlives the test's banks.
    void Load(SCBank& bank, const ByteBuffer& image) {
        const ByteBuffer& kept = images.emplace_back(image);
        GetScenaricService().LoadBankFromMemory(bank, kept.data(), static_cast<uint32_t>(kept.size()));
    }
    std::list<ByteBuffer> images;
};

// worldBank loads but is never listed, and unloading it leaves the list as it is; a listed bank
// unloaded twice leaves the list once, and the last listed bank takes its place.
TEST_F(ServiceBanksTest, UnloadingKeepsTheListAndWorldBankStaysOut) {
    GServiceScenaric& service = GetScenaricService();
    const ByteBuffer world = ServiceEntityBank({"scworldThing"}, 0x100);
    const ByteBuffer a = ServiceEntityBank({"alpha"}, 0x200);
    const ByteBuffer b = ServiceEntityBank({"beta"}, 0x300);
    const ByteBuffer c = ServiceEntityBank({"gamma"}, 0x400);
    SCBank bankA, bankB, bankC;
    Load(service.worldBank, world);
    EXPECT_EQ(service.worldBank.state, kSCBankLoaded);
    EXPECT_EQ(GetSCBankList().GetCount(), 0) << "the world's scenario is never listed";
    Load(bankA, a);
    Load(bankB, b);
    Load(bankC, c);
    ASSERT_EQ(GetSCBankList().GetCount(), 3);

    service.UnloadBank(service.worldBank);
    EXPECT_EQ(service.worldBank.state, kSCBankEmpty) << "released all the same";
    EXPECT_EQ(GetSCBankList().GetCount(), 3);

    service.UnloadBank(bankA);
    ASSERT_EQ(GetSCBankList().GetCount(), 2);
    EXPECT_EQ(GetSCBankList().GetSlot(0), &bankC) << "the last listed bank moves into the freed place";
    EXPECT_EQ(GetSCBankList().GetSlot(1), &bankB);
    service.UnloadBank(bankA);
    EXPECT_EQ(GetSCBankList().GetCount(), 2) << "a second unload takes nothing more out";
    service.UnloadBank(bankB);
    service.UnloadBank(bankC);
    EXPECT_EQ(GetSCBankList().GetCount(), 0);
}

// The search goes over the listed banks in list order and each bank's objects in order, by exact name;
// the world's scenario is never searched.
TEST_F(ServiceBanksTest, FindObjectByNameSearchesTheListedBanksOnly) {
    GServiceScenaric& service = GetScenaricService();
    const ByteBuffer world = ServiceEntityBank({"StartCountdown", "shared"}, 0x100);
    const ByteBuffer first = ServiceEntityBank({"one", "shared"}, 0x200);
    const ByteBuffer second = ServiceEntityBank({"shared", "two"}, 0x300);
    SCBank bankA, bankB;
    Load(service.worldBank, world);
    Load(bankA, first);
    Load(bankB, second);
    EXPECT_EQ(service.FindObjectByName("StartCountdown"), nullptr) << "scworld is not searched";
    EXPECT_EQ(service.FindObjectByName("shared"), bankA.GetObject(1)) << "the first listed bank's";
    EXPECT_EQ(service.FindObjectByName("two"), bankB.GetObject(1));
    EXPECT_EQ(service.FindObjectByName("TWO"), nullptr) << "names compare exactly";
    EXPECT_EQ(service.FindObjectByName(nullptr), nullptr);
    service.UnloadBank(bankA);
    EXPECT_EQ(service.FindObjectByName("shared"), bankB.GetObject(0));
    service.UnloadBank(bankB);
    service.UnloadBank(service.worldBank);
}

// With 32 banks listed, a 33rd is refused from the list (logged) but loads all the same, and none of
// the listed banks is lost.
TEST_F(ServiceBanksTest, TheThirtyThirdBankLoadsUnlisted) {
    GServiceScenaric& service = GetScenaricService();
    const ByteBuffer image = ServiceEntityBank({"thing"}, 0x100);
    std::unique_ptr<SCBank[]> banks(new SCBank[kSCBankListCapacity + 1]);
    ScopedLogCapture log(g_gameLibrary);
    for (int32_t i = 0; i < kSCBankListCapacity; ++i) {
        Load(banks[i], image);
    }
    EXPECT_EQ(GetSCBankList().GetCount(), kSCBankListCapacity);
    EXPECT_FALSE(log.channel.Contains("kSCBankListCapacity"));
    SCBank& extra = banks[kSCBankListCapacity];
    Load(extra, image);
    EXPECT_EQ(extra.state, kSCBankLoaded) << "the bank still loads";
    EXPECT_EQ(GetSCBankList().GetCount(), kSCBankListCapacity);
    EXPECT_TRUE(log.channel.Contains("kSCBankListCapacity"));
    EXPECT_FALSE(GetSCBankList().Contains(&extra));
    for (int32_t i = 0; i < kSCBankListCapacity; ++i) {
        EXPECT_EQ(GetSCBankList().GetSlot(i), &banks[i]) << i;
    }
    service.UnloadBank(extra);
    EXPECT_EQ(GetSCBankList().GetCount(), kSCBankListCapacity) << "an unlisted bank takes none out";
    for (int32_t i = 0; i <= kSCBankListCapacity; ++i) {
        service.UnloadBank(banks[i]);
    }
    EXPECT_EQ(GetSCBankList().GetCount(), 0);
}

class ServiceCountdownApplication : public GApplication {
public:
    ServiceCountdownApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The countdown runs down in game modes 1 and 5 only, stops at 0, and does not start by itself.
TEST_F(ServiceBanksTest, TheCountdownRunsInModesOneAndFiveAndStopsAtZero) {
    const struct {
        int32_t mode;
        float start;
        float dt;
        float expected;
    } cases[] = {
        {1, 3.0f, 0.5f, 2.5f}, {5, 3.0f, 0.5f, 2.5f}, {0, 3.0f, 0.5f, 3.0f}, {2, 3.0f, 0.5f, 3.0f},
        {4, 3.0f, 0.5f, 3.0f}, {6, 3.0f, 0.5f, 3.0f}, {1, 0.2f, 0.5f, 0.0f}, {5, 0.0f, 0.5f, 0.0f},
        {1, -1.0f, 0.5f, -1.0f},
    };
    ServiceCountdownApplication app;
    GServiceScenaric& service = GetScenaricService();
    for (const auto& c : cases) {
        app.currentModeId = c.mode;
        service.countdown = c.start;
        service.Update(c.dt, 1.0f);
        EXPECT_FLOAT_EQ(service.countdown, c.expected) << "mode " << c.mode << " from " << c.start;
    }
    // Stopping the service stops a running countdown, which no later frame runs down.
    app.currentModeId = 1;
    service.countdown = 3.0f;
    service.Stop();
    service.Update(0.5f, 1.0f);
    EXPECT_FLOAT_EQ(service.countdown, kScenaricCountdownStopped);
    EXPECT_EQ(service.playerCarState, nullptr);
}

std::vector<int32_t> g_doneMissions;  // the mission indexes whose player state says done

// The passenger missions are the extra-challenge bank's objects of the four codes, numbered in table
// order; a kind outside 16 to 19 counts objects of type code 0, which no bank makes; a mission is done
// by bit 4 of its state's high byte. An empty bank has none.
TEST_F(ServiceBanksTest, PassengerMissionsAreTheExtraChallengeBanksObjectsOfTheFourCodes) {
    GServiceScenaric& service = GetScenaricService();
    SCHooks hooks;
    hooks.player.missionState = [](int32_t index) -> uint16_t {
        const bool done = std::find(g_doneMissions.begin(), g_doneMissions.end(), index) != g_doneMissions.end();
        return done ? 0x1000 : 0x2001;  // another flag and a stage are not done
    };
    SCSetHooks(hooks);
    EXPECT_EQ(service.GetPassengerMission(0), nullptr) << "an empty bank";
    EXPECT_EQ(service.CountAllPassengerMissions(), 0);

    ScenaricBankWriter writer;
    writer.key = 0x5B0C000000000000ull;
    const char codes[][5] = {"HIHI", "_ENT", "SHOG", "CVOY", "SHOG", "TRAN"};
    for (const auto& code : codes) {
        ScenaricObjectSpec object = ScenaricNamedObject(code, ScenaricTypeCode(code));
        if (std::strcmp(code, "_ENT") == 0) {
            object.record = EncodeEntityFields(writer.version);
        } else {
            ExtraChallengeSpec spec;
            spec.typeCode = ScenaricTypeCode(code);
            object.record = EncodeExtraChallenge(spec, writer.version);
        }
        writer.Add(object);
    }
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    ASSERT_TRUE(service.extraChallengesBank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()),
                                                            writer.key, nullptr));
    service.NumberPassengerMissions();
    g_doneMissions = {1, 2, 4};  // the first shopping girl, the convoy, the transport
    const struct {
        int32_t kind;
        int32_t count;
        int32_t done;
    } cases[] = {{16, 2, 1}, {17, 1, 0}, {18, 1, 1}, {19, 1, 1}, {20, 0, 0}, {15, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(service.CountPassengerMissions(c.kind), c.count) << "kind " << c.kind;
        EXPECT_EQ(service.CountPassengerMissionsDone(c.kind), c.done) << "kind " << c.kind;
    }
    EXPECT_EQ(service.CountAllPassengerMissions(), 5);
    EXPECT_EQ(service.CountAllPassengerMissionsDone(), 3);
    EXPECT_EQ(service.passengerMissionCount, 5);
    const char* order[] = {"HIHI", "SHOG", "CVOY", "SHOG", "TRAN"};
    for (int32_t n = 0; n < 5; ++n) {
        ExtraChallenge* mission = service.GetPassengerMission(n);
        ASSERT_NE(mission, nullptr) << n;
        EXPECT_STREQ(mission->name, order[n]) << n;
        EXPECT_EQ(mission->missionIndex, n);
    }
    EXPECT_EQ(service.GetPassengerMission(5), nullptr);
    EXPECT_EQ(service.GetPassengerMission(-1), nullptr);
    SCSetHooks(hooks = SCHooks());
    EXPECT_EQ(service.CountAllPassengerMissionsDone(), 0) << "no player: nothing is done";
    service.extraChallengesBank.Unload();  // before its image goes
    service.NumberPassengerMissions();
    g_doneMissions.clear();
}

// Init from a data folder: with every bank missing the service starts with its banks empty; with the
// fixed banks in their folders each loads, and all but the world's scenario are listed. Term empties
// them all and the list.
class ServiceInitTest : public ServiceBanksTest {
protected:
    void SetUp() override {
        ServiceBanksTest::SetUp();
        scratch.Enter("scservice");
        folder = scratch.Path();
        ASSERT_TRUE(GetFileService().Init(nullptr));
    }
    void TearDown() override {
        GetFileService().Term();
        scratch.Leave();
        ServiceBanksTest::TearDown();
    }
    void Put(const std::string& path, const ByteBuffer& bytes) {
        std::filesystem::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ScratchWorkingFolder scratch;
    std::filesystem::path folder;
};

struct ServiceFixedBank {
    const char* path;
    SCBank GServiceScenaric::*bank;
};
const ServiceFixedBank kServiceFixedBanks[] = {
    {"Scenarics/Missions/packs/pack_cinematiks.bnk", &GServiceScenaric::cinematicsBank},
    {"Scenarics/Missions/extrachallenges.bnk", &GServiceScenaric::extraChallengesBank},
    {"Scenarics/pedestrian/scenaric_pedestrian.bnk", &GServiceScenaric::pedestrianBank},
    {"Scenarics/Packs/aircrafts.bnk", &GServiceScenaric::aircraftBank},
    {"Scenarics/Packs/boats.bnk", &GServiceScenaric::boatBank},
    {"Scenarics/world_aircrafts.bnk", &GServiceScenaric::worldAircraftBank},
    {"Scenarics/world_boats.bnk", &GServiceScenaric::worldBoatBank},
    {"Scenarics/Packs/pack_spots.bnk", &GServiceScenaric::spotsBank},
};

TEST_F(ServiceInitTest, EveryBankMissingLeavesTheBanksEmptyAndTheServiceStarts) {
    GServiceScenaric& service = GetScenaricService();
    qvLogChannel* const animChannel = qvAnimGetLibrary().logChannel;
    qvLogChannel* const cinematicChannel = qvCinematicGetLibrary().logChannel;
    const bool animInitialised = qvAnimGetLibrary().initialised;
    qvAnimGetLibrary().logChannel = nullptr;
    qvCinematicGetLibrary().logChannel = nullptr;
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(qvAnimGetLibrary().logChannel, g_qvLogApplicationChannel);
    EXPECT_EQ(qvCinematicGetLibrary().logChannel, g_qvLogApplicationChannel);
    EXPECT_TRUE(qvAnimGetLibrary().initialised);
    qvAnimGetLibrary().logChannel = animChannel;
    qvCinematicGetLibrary().logChannel = cinematicChannel;
    qvAnimGetLibrary().initialised = animInitialised;
    EXPECT_EQ(service.worldBank.GetObjectCount(), 0);
    EXPECT_NE(service.worldBank.state, kSCBankLoaded);
    for (const ServiceFixedBank& c : kServiceFixedBanks) {
        EXPECT_NE((service.*c.bank).state, kSCBankLoaded) << c.path;
        EXPECT_TRUE(GetSCBankList().Contains(&(service.*c.bank))) << c.path << ": listed, found or not";
    }
    EXPECT_TRUE(GetSCBankList().Contains(&service.avatarBank)) << "the avatar bank, listed though missing";
    EXPECT_EQ(GetSCBankList().GetCount(), 9) << "the intro cut-scenes' bank that failed is not listed";
    EXPECT_EQ(service.extraChallengeCineSlot.state, kSCBankSlotFree);
    EXPECT_EQ(service.extraChallengeCineSlot.choice, kSCBankSlotNone);
    EXPECT_EQ(service.FindObjectByName("anything"), nullptr);
    EXPECT_TRUE(service.woosh.IsEnabled());
    EXPECT_EQ(service.woosh.GetSample(), nullptr) << "no woosh.wav";
    service.Term();
    EXPECT_EQ(GetSCBankList().GetCount(), 0);
}

// The pass-by sounds take the service's tuning and load "Scenarics\woosh.wav" (owned) when
// "WOOSHENABLED" is given; otherwise nothing is loaded and the tuning stays zero. Term lets it go.
TEST_F(ServiceInitTest, ThePassBySoundsStartOnlyWhenEnabled) {
    const ByteBuffer wave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    Put("Scenarics/woosh.wav", wave);
    GServiceScenaric& service = GetScenaricService();
    bool& enabled = GetVehicleSoundService().wooshEnabled;
    const bool before = enabled;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "enabled" : "disabled");
        enabled = on;
        ASSERT_TRUE(service.Init(nullptr));
        const WooshSounds& woosh = service.woosh;
        EXPECT_EQ(woosh.IsEnabled(), on);
        EXPECT_FLOAT_EQ(woosh.tuning.minSpeed, on ? 80.0f : 0.0f);
        EXPECT_FLOAT_EQ(woosh.tuning.maxSpeed, on ? 184.0f : 0.0f);
        EXPECT_FLOAT_EQ(woosh.tuning.clipNear, on ? 1.76f : 0.0f);
        EXPECT_FLOAT_EQ(woosh.tuning.clipFar, on ? 12.0f : 0.0f);
        EXPECT_FLOAT_EQ(woosh.tuning.refraction, on ? 0.75f : 0.0f);
        EXPECT_FLOAT_EQ(woosh.tuning.doppler, on ? 1.6f : 0.0f);
        EXPECT_EQ(woosh.GetSampleSize(), on ? wave.size() : 0u);
        EXPECT_EQ(woosh.OwnsSample(), on);
        if (on) {
            ASSERT_NE(woosh.GetSample(), nullptr);
            EXPECT_EQ(std::memcmp(woosh.GetSample(), wave.data(), wave.size()), 0);
        }
        service.Term();
        EXPECT_EQ(woosh.GetSample(), nullptr);
        EXPECT_FALSE(woosh.IsEnabled());
    }
    enabled = before;
}

TEST_F(ServiceInitTest, TheFixedBanksLoadFromTheirFolders) {
    ScenaricBankWriter world;
    const float box[16] = {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 1};
    world.Add(ServiceObject("Area", SCTypeCode("VELU"), 0x11, EncodeVolume(box, kVolumeShapeBox, world.version)));
    world.Add(ServiceObject("Zone", SCTypeCode("ZONE"), 0x12, EncodeZone({0x11}, {}, world.version)));
    world.Add(ServiceObject("Countdown", SCTypeCode("321G"), 0x13, EncodeCountdownData(3, {}, 0x12, 0, world.version)));
    ByteBuffer image;
    ASSERT_TRUE(world.Build(image));
    Put("Scenarics/Missions/scworld.bnk", image);
    uint64_t key = 0x1000;
    for (const ServiceFixedBank& c : kServiceFixedBanks) {
        Put(c.path, ServiceEntityBank({c.path}, key += 0x100));
    }
    Put("Scenarics/Cinematics/ExtraChallengesCine_Intro.bnk", ServiceEntityBank({"IntroCam"}, 0x9000));
    Put("Scenarics/Avatars/avatarsdriver.bnk", ServiceEntityBank({"Figures"}, 0x9200));
    GServiceScenaric& service = GetScenaricService();
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.avatarBank.state, kSCBankLoaded);
    EXPECT_EQ(service.FindObjectByName("Figures"), service.avatarBank.GetObject(0));
    SCBankSlot& slot = service.extraChallengeCineSlot;
    EXPECT_EQ(slot.state, kSCBankSlotLoaded);
    EXPECT_EQ(slot.choice, kSCBankSlotIntro);
    EXPECT_EQ(service.FindObjectByName("IntroCam"), slot.bank.GetObject(0)) << "listed, its objects in place";
    EXPECT_EQ(slot.bank.allocator, &slot.heap);
    ASSERT_EQ(service.worldBank.state, kSCBankLoaded);
    EXPECT_NE(service.worldBank.FindObject(SCTypeCode("321G"), "Countdown"), nullptr);
    EXPECT_NE(service.worldBank.FindObject(SCTypeCode("ZONE"), "Zone"), nullptr);
    EXPECT_FALSE(GetSCBankList().Contains(&service.worldBank));
    for (const ServiceFixedBank& c : kServiceFixedBanks) {
        const SCBank& bank = service.*c.bank;
        EXPECT_EQ(bank.state, kSCBankLoaded) << c.path;
        EXPECT_EQ(service.FindObjectByName(c.path), bank.GetObject(0)) << c.path;
    }
    EXPECT_EQ(GetSCBankList().GetCount(), 10);
    service.Term();
    EXPECT_EQ(service.avatarBank.state, kSCBankEmpty);
    EXPECT_EQ(slot.state, kSCBankSlotFree);
    EXPECT_EQ(GetSCBankList().GetCount(), 0);
    EXPECT_EQ(service.worldBank.state, kSCBankEmpty);
    for (const ServiceFixedBank& c : kServiceFixedBanks) {
        EXPECT_EQ((service.*c.bank).state, kSCBankEmpty) << c.path;
    }
}

// The slot holds one of the two cut-scene banks: the same choice again answers at once, the other one
// replaces it, a choice that is neither unloads it and fails, and a bank that is missing leaves the slot
// free and unlisted.
TEST_F(ServiceInitTest, TheExtraChallengesCutSceneSlotHoldsTheIntroOrTheOutro) {
    Put("Scenarics/Cinematics/ExtraChallengesCine_Intro.bnk", ServiceEntityBank({"IntroCam"}, 0x9000));
    Put("Scenarics/Cinematics/ExtraChallengesCine_Outro.bnk", ServiceEntityBank({"OutroCam"}, 0x9100));
    GServiceScenaric& service = GetScenaricService();
    SCBankSlot& slot = service.extraChallengeCineSlot;
    const struct {
        int32_t choice;
        bool loaded;
        const char* object;  // found by name over the listed banks; null: none of the two
    } steps[] = {
        {kSCBankSlotIntro, true, "IntroCam"}, {kSCBankSlotIntro, true, "IntroCam"},
        {kSCBankSlotOutro, true, "OutroCam"}, {3, false, nullptr},
        {kSCBankSlotNone, true, nullptr},  // nothing chosen, as the slot now is
        {kSCBankSlotOutro, true, "OutroCam"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(slot.LoadExtraChallengesCine(step.choice), step.loaded) << step.choice;
        const bool holds = step.object != nullptr;
        EXPECT_EQ(slot.state, holds ? kSCBankSlotLoaded : kSCBankSlotFree) << step.choice;
        EXPECT_EQ(GetSCBankList().GetCount(), holds ? 1 : 0) << step.choice;
        EXPECT_EQ(service.FindObjectByName("IntroCam") != nullptr, holds && strcmp(step.object, "IntroCam") == 0);
        EXPECT_EQ(service.FindObjectByName("OutroCam") != nullptr, holds && strcmp(step.object, "OutroCam") == 0);
    }
    slot.Unload();
    std::filesystem::remove(folder / "Scenarics/Cinematics/ExtraChallengesCine_Intro.bnk");
    EXPECT_FALSE(slot.LoadExtraChallengesCine(kSCBankSlotIntro));
    EXPECT_EQ(slot.state, kSCBankSlotFree);
    EXPECT_EQ(slot.choice, kSCBankSlotNone);
    EXPECT_EQ(GetSCBankList().GetCount(), 0);
}

}  // namespace

namespace {

// The cut-scenes named exactly so take the allocator and, when one is given, the owner; the last of them
// answers.
TEST_F(ServiceBanksTest, CutScenesNamedExactlyTakeTheAllocatorAndTheOwner) {
    SCBank bank;
    SCCinematic first("Intro");
    SCCinematic lower("intro");
    SCCinematic second("Intro");
    for (SCCinematic* cinematic : {&first, &lower, &second}) {
        bank.RegisterCinematic(cinematic);
    }
    MngActor owner;
    MngActor kept;
    lower.owner = &kept;
    second.owner = &kept;
    auto* heap = reinterpret_cast<qvMemHeap*>(&kept);  // only handed on, never used
    EXPECT_EQ(GServiceScenaric::TakeCinematics(bank, "Intro", heap, &owner), &second);
    EXPECT_EQ(first.cinematicHeap, heap);
    EXPECT_EQ(second.owner, &owner);
    EXPECT_EQ(lower.allocator, nullptr) << "names are compared with their letter case";
    EXPECT_EQ(lower.owner, &kept);
    EXPECT_EQ(GServiceScenaric::TakeCinematics(bank, "Intro", nullptr, nullptr), &second);
    EXPECT_EQ(second.cinematicHeap, nullptr);
    EXPECT_EQ(second.owner, &owner) << "no owner given keeps the one recorded";
    EXPECT_EQ(GServiceScenaric::TakeCinematics(bank, "Outro", heap, &owner), nullptr);
    EXPECT_EQ(GServiceScenaric::TakeCinematics(bank, nullptr, heap, &owner), nullptr);
    bank.Unload();
}

// A cut-scene bank loads in place into its owner and is listed; its file missing, it is listed and empty.
TEST_F(ServiceInitTest, ACutSceneBankLoadsInPlaceIntoItsOwner) {
    Put("Scenarics/Cinematics/garage_cine.bnk", ServiceEntityBank({"CamA", "CamB"}, 0x7000));
    GServiceScenaric& service = GetScenaricService();
    MngActor owner;
    SCBank bank;
    EXPECT_EQ(service.LoadCinematicBank(bank, "Scenarics\\Cinematics", "garage_cine", "Garage", nullptr, &owner),
              nullptr);
    EXPECT_EQ(bank.state, kSCBankLoaded);
    EXPECT_TRUE(GetSCBankList().Contains(&bank));
    EXPECT_EQ(owner.GetCount(), 2);
    EXPECT_EQ(owner.FindObjectByName("CamA"), bank.GetObject(0)) << "the objects themselves, not copies";
    service.UnloadBank(bank);
    EXPECT_EQ(owner.GetCount(), 0);
    SCBank missing;
    EXPECT_EQ(service.LoadCinematicBank(missing, "Scenarics\\Cinematics", "none", "Garage", nullptr, &owner), nullptr);
    EXPECT_NE(missing.state, kSCBankLoaded);
    EXPECT_TRUE(GetSCBankList().Contains(&missing));
    service.UnloadBank(missing);
}

}  // namespace
