// FREE RIDE's passenger missions without the running game: the missions of an extra-challenge bank
// written by the scenaric bank writer are read back and numbered; the mode lists them (registering those
// not done unless the missions are off), makes the nearest one within the detection distance current
// (its 'MPTS' marker at the actor's matrix, the mechanics' target), proposes it on "goch" (accepted at
// once without a cut-scene, or refused for a taken seat or for the player's car: a motorbike, a traffic
// car, or a class whose text begins with '1' or '3') and ends it on "acex".

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/AiCopMng.h"
#include "challenge/CGameMech.h"
#include "challenge/RaceSetupRecord.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "effects/MngFade.h"
#include "cars/GServiceCarState.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "modes/GMFreeRide.h"
#include "player/CPlayerData.h"
#include "player/CPlayerEventQueue.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ExtraChallengeRecords.h"
#include "world/GServiceWorld.h"
#include "world/World.h"

namespace {

class MissionsApplication : public GApplication {
public:
    MissionsApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

struct MissionSpec {
    const char* name;
    const char code[5];
    float x;
};

// The running fade stepped to its end in frames of a tenth of a second (a longer frame moves it no
// further), and the fade its end may start after it.
void RunFade(MngFade& fade) {
    constexpr float kFrame = 0.1f;
    constexpr int32_t kMostFrames = 100;
    for (int32_t frame = 0; frame < kMostFrames && (fade.flags & kMngFadeRunning); ++frame) {
        fade.Update(kFrame, 0.0f);
    }
    EXPECT_FALSE(fade.flags & kMngFadeRunning) << "the fade ended";
}

CPlayerMissionStates* States() { return GetPlayerDataService().GetPlayer()->GetStateTable(); }

ExtraChallengeSpec SpecOf(const MissionSpec& m) {
    ExtraChallengeSpec spec;
    spec.radius = 10.0f;
    spec.placePosition[0] = m.x;
    spec.placePosition[2] = 2.0f;
    spec.style = "style";
    spec.passengerName = m.name;
    spec.secondStyle = "second";
    spec.values[1] = 101;
    return spec;
}

class FreeRideMissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.currentModeId = GAME_MODE_FREERIDE;
        app.previousModeId = GAME_MODE_LOGIN;
        Reset();
        CarState& car = GetCarStateService().cars[0];
        GetCarStateService().publishedPlayer = &car;
        PlaceCar(0.0f);
    }
    void TearDown() override {
        Reset();
        GetScenaricService().extraChallengesBank.Unload();
        GetScenaricService().NumberPassengerMissions();
    }
    static void Reset() {
        GServiceScenaric& scenaric = GetScenaricService();
        scenaric.tutorialState = kTutorialStateIdle;
        scenaric.missionsDisabled = false;
        scenaric.missionDetectionDistance = kScenaricMissionDetectionDistance;
        States()->Reset();
        GServiceCarState& cars = GetCarStateService();
        cars.publishedPlayer = nullptr;
        cars.cars[0].passengerAvatar = nullptr;
        cars.cars[0].aiIdle = 0;
        GetRaceSetupRecord() = RaceSetupRecord{};
        GetAiCopMng().pursuitActive = false;
    }
    // The missions in an extra-challenge bank, in that order, each at (x, 0, 2).
    void InstallMissions(const std::vector<MissionSpec>& missions) {
        ScenaricBankWriter writer;
        writer.key = 0x5B0C000000000000ull;
        for (const MissionSpec& m : missions) {
            ScenaricObjectSpec object = ScenaricNamedObject(m.name, ScenaricTypeCode(m.code));
            object.position[0] = m.x;
            object.position[2] = 2.0f;
            ExtraChallengeSpec spec = SpecOf(m);
            spec.typeCode = ScenaricTypeCode(m.code);
            object.record = EncodeExtraChallenge(spec, writer.version);
            writer.Add(object);
        }
        SCBank& bank = GetScenaricService().extraChallengesBank;
        bank.Unload();  // before its image goes
        std::string error;
        ASSERT_TRUE(writer.Build(image, &error)) << error;
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), writer.key, nullptr));
        GetScenaricService().NumberPassengerMissions();
    }
    static void PlaceCar(float x) {
        CarState& car = GetCarStateService().cars[0];
        car.motion.matrices[1].row[3] = qvMathVec{x, 0.0f, 2.0f, 1.0f};
    }
    // The mode entered with its mechanics.
    static void Start(GMFreeRide& mode) {
        mode.SetGameMech(mode.mechKind, mode.mechCode);
        mode.CollectMissionActors();
    }
    MissionsApplication app;
    ByteBuffer image;
};

// The four kinds written by the bank writer read back with their fields, numbered in the bank's order.
TEST_F(FreeRideMissionsTest, TheBanksMissionsReadBackNumberedInOrder) {
    InstallMissions({{"Girl", "SHOG", 10.0f}, {"Hiker", "HIHI", 20.0f}, {"Goods", "TRAN", 30.0f},
                     {"Convoy", "CVOY", 40.0f}});
    const struct {
        const char* name;
        int32_t kind;
        const char* typeName;
        float radius;
    } cases[] = {{"Girl", 16, "ShoppingGirl", 10.0f}, {"Hiker", 17, "HitchHiker", 10.0f},
                 {"Goods", 18, "Transporter", 10.0f}, {"Convoy", 19, "Convoy", 0.0f}};
    GServiceScenaric& scenaric = GetScenaricService();
    ASSERT_EQ(scenaric.passengerMissionCount, 4);
    EXPECT_EQ(scenaric.CountAllPassengerMissions(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        ExtraChallenge* mission = scenaric.GetPassengerMission(i);
        ASSERT_NE(mission, nullptr);
        EXPECT_EQ(mission->missionIndex, i);
        EXPECT_EQ(mission->Kind(), cases[i].kind);
        EXPECT_STREQ(mission->GetTypeName(), cases[i].typeName);
        EXPECT_STREQ(mission->passengerName, cases[i].name);
        EXPECT_STREQ(mission->style, "style");
        EXPECT_FLOAT_EQ(mission->radius, cases[i].radius) << "a convoy has no radius";
        EXPECT_FLOAT_EQ(mission->PassengerPosition().x, 10.0f * (i + 1));
    }
    EXPECT_EQ(scenaric.GetPassengerMission(3)->ConvoyCarId(), 101);
    EXPECT_STREQ(scenaric.GetPassengerMission(2)->secondStyle, "second");
    EXPECT_EQ(scenaric.GetPassengerMission(4), nullptr);
    EXPECT_EQ(scenaric.GetPassengerMission(-1), nullptr);
}

// A brand requirement is a text; an element cut anywhere in its mission's fields is refused.
TEST_F(FreeRideMissionsTest, ARecordCutShortIsRefused) {
    ExtraChallengeSpec spec = SpecOf({"Girl", "SHOG", 1.0f});
    spec.typeCode = SCTypeCode("SHOG");
    spec.requirementKind = kRequirementKindBrand;
    spec.requirementText = "Brand";
    spec.seatWish = 3;
    spec.destinationKey = 0x1122334455667788ull;
    SCSetCurrentBankVersion(kScenaricWriterVersion);
    const ByteBuffer record = EncodeExtraChallenge(spec, kScenaricWriterVersion);
    alignas(8) uint8_t header[kSCHeaderMinSize] = {};
    qvSysWriteLE32(header, SCTypeCode("SHOG"));
    std::vector<uint8_t> bytes(record.begin(), record.end());
    {
        ExtraChallenge whole;
        whole.header = header;
        SCBankReader reader(bytes.data(), bytes.data(), bytes.data() + bytes.size());
        ASSERT_TRUE(whole.Load(reader));
        EXPECT_STREQ(whole.requirementText, "Brand");
        EXPECT_EQ(whole.seatWish, 3u);
        EXPECT_EQ(whole.destinationKey, 0x1122334455667788ull);
        EXPECT_EQ(reader.Remaining(), 0u);
    }
    for (size_t cut : {size_t{4}, size_t{60}, bytes.size() - 9, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        ExtraChallenge shorter;
        shorter.header = header;
        SCBankReader reader(bytes.data(), bytes.data(), bytes.data() + cut);
        EXPECT_FALSE(shorter.Load(reader));
    }
}

TEST_F(FreeRideMissionsTest, TheMissionTableGivesEachKindItsMarkerAvatarAndCutScene) {
    const PassengerMissionInfo expected[] = {
        {16, "sgirl", 5, 5, "SG", false},
        {17, "hiker", 6, 7, "HH", false},
        {18, "transporter", 7, 9, "TRANS", true},
        {19, "convoy", 8, 8, "CONVOY", true},
    };
    for (const PassengerMissionInfo& row : expected) {
        SCOPED_TRACE(row.kind);
        const PassengerMissionInfo* info = GMFreeRide::MissionInfo(row.kind);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->hudName, row.hudName);
        EXPECT_EQ(info->markerKind, row.markerKind);
        EXPECT_EQ(info->avatarKind, row.avatarKind);
        EXPECT_STREQ(info->cinematicSuffix, row.cinematicSuffix);
        EXPECT_EQ(info->hasLoop, row.hasLoop);
        EXPECT_EQ(GMFreeRide::MissionKindOfName(row.hudName), row.kind);
    }
    EXPECT_EQ(GMFreeRide::MissionInfo(15), nullptr);
    EXPECT_EQ(GMFreeRide::MissionInfo(20), nullptr);
    EXPECT_EQ(GMFreeRide::MissionKindOfName("taxi"), kPassengerKindNone);
}

// Every mission is listed; those done (state 2) are not registered with the mode's actors, nor any while
// the missions are switched off. A hundred at most are kept.
TEST_F(FreeRideMissionsTest, TheModeListsTheMissionsAndRegistersThoseNotDone) {
    struct Case {
        bool disabled;
        int32_t count;
        int32_t listed;
        int32_t registered;
    } cases[] = {{false, 3, 3, 2}, {true, 3, 3, 0}, {false, 120, 100, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disabled << " " << c.count);
        std::vector<std::string> names;
        std::vector<MissionSpec> missions;
        names.reserve(c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            names.push_back("Mission" + std::to_string(i));
            missions.push_back({names.back().c_str(), "HIHI", static_cast<float>(i)});
        }
        InstallMissions(missions);
        States()->Reset();
        States()->SetStage(1, kMissionStateDone);
        GetScenaricService().missionsDisabled = c.disabled;
        GMFreeRide mode;
        const int32_t before = mode.actors.GetCount();
        Start(mode);
        EXPECT_EQ(mode.missionActorCount, c.listed);
        EXPECT_EQ(mode.actors.GetCount() - before, c.registered);
        EXPECT_EQ(mode.missionActors[0], GetScenaricService().GetPassengerMission(0));
        mode.LeaveMissions();
        EXPECT_EQ(mode.actors.GetCount(), before) << "the missions stay registered after the mode";
    }
}

// The nearest mission not done within the detection distance (30 m) becomes current: its marker stands at
// its matrix and the mechanics propose it; out of reach it is forgotten.
TEST_F(FreeRideMissionsTest, TheNearestMissionWithinReachBecomesCurrent) {
    InstallMissions({{"Far", "SHOG", 100.0f}, {"Near", "SHOG", 10.0f}, {"Done", "HIHI", 1.0f}});
    States()->SetStage(2, kMissionStateDone);
    GServiceScenaric& scenaric = GetScenaricService();
    struct Case {
        float carX;
        int32_t current;  // the mission index, -1 none
    } cases[] = {{0.0f, 1}, {39.9f, 1}, {40.1f, -1}, {75.0f, 0}, {130.1f, -1}, {-19.9f, 1}};
    GMFreeRide mode;
    Start(mode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carX);
        PlaceCar(c.carX);
        mode.StepMissions();
        ExtraChallenge* expected = c.current >= 0 ? scenaric.GetPassengerMission(c.current) : nullptr;
        EXPECT_EQ(mode.missionObject, expected);
        EXPECT_EQ(mode.mech->target.missionObject, expected);
        if (expected) {
            ASSERT_NE(mode.missionMarker, nullptr);
            EXPECT_EQ(mode.missionMarker->GetTypeCode(), SCTypeCode("MPTS"));
            EXPECT_EQ(static_cast<SCMissionMarker*>(mode.missionMarker)->markerKind, 5);
            EXPECT_FLOAT_EQ(mode.missionMarker->GetWorldMatrix().row[3].x, expected->GetWorldMatrix().row[3].x);
            EXPECT_EQ(mode.missionKind, kPassengerKindShopGirl);
        } else {
            EXPECT_EQ(mode.missionKind, kPassengerKindNone);
        }
    }
    mode.LeaveMissions();
}

// A convoy whose car cannot be made (no car resources here) is not offered: no marker, no target; it is
// tried again while it stays the nearest.
TEST_F(FreeRideMissionsTest, AConvoyWithoutItsCarIsNotOffered) {
    InstallMissions({{"Convoy", "CVOY", 5.0f}});
    GMFreeRide mode;
    Start(mode);
    for (int32_t frame = 0; frame < 2; ++frame) {
        mode.StepMissions();
        EXPECT_EQ(mode.missionObject, nullptr);
        EXPECT_EQ(mode.missionMarker, nullptr);
        EXPECT_EQ(mode.mech->target.missionObject, nullptr);
        EXPECT_EQ(mode.missionRetry, GetScenaricService().GetPassengerMission(0));
    }
    mode.LeaveMissions();
}

// "goch" at a current mission: the mechanics start it; accepted with no cut-scene, it starts at once (bit
// 0x20, the world's current mission); the race set-up is prepared; "acex" ends it and hides the marker.
// A taken passenger seat refuses the shop girl with the text of her seat wish.
TEST_F(FreeRideMissionsTest, GochProposesTheMissionAndAcexEndsIt) {
    InstallMissions({{"Girl", "SHOG", 5.0f}});
    ExtraChallenge* girl = GetScenaricService().GetPassengerMission(0);
    GetWorldService().world = std::make_unique<World>();
    World& world = *GetWorldService().world;
    struct Case {
        bool seatTaken;
        uint32_t wish;
        bool accepted;
        uint64_t first;
    } cases[] = {{false, 1, true, 0}, {true, 1, false, kMissionRefusedCar}, {true, 2, false, kMissionRefusedCar},
                 {true, 3, false, kMissionRefusedSeat}};
    int dummyAvatar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seatTaken << " wish " << c.wish);
        States()->SetStage(0, 0);
        GetRaceSetupRecord() = RaceSetupRecord{};
        GetCarStateService().cars[0].passengerAvatar = c.seatTaken ? &dummyAvatar : nullptr;
        girl->seatWish = c.wish;
        GMFreeRide mode;
        Start(mode);
        mode.transitionFlags = 0;
        mode.StepMissions();
        ASSERT_EQ(mode.missionObject, girl);
        EXPECT_TRUE(mode.OnScreenCommandText("goch"));
        EXPECT_EQ(mode.missionAccepted, c.accepted);
        EXPECT_EQ(mode.missionMessages[0], c.first);
        EXPECT_EQ(mode.missionMessages[1], 0u);
        EXPECT_EQ(States()->GetStage(0), kMissionStateOffered);
        EXPECT_EQ((mode.transitionFlags & 0x20) != 0, c.accepted);
        EXPECT_EQ(world.currentMission, c.accepted ? girl : nullptr);
        const RaceSetupRecord& setup = GetRaceSetupRecord();
        EXPECT_EQ(setup.values[0], 2);
        EXPECT_EQ(setup.values[1], 1);
        EXPECT_EQ(setup.values[2], 1);
        EXPECT_EQ(setup.participants[0].flag, 1);
        EXPECT_STREQ(setup.participants[1].name, "IA 1");
        EXPECT_EQ(setup.participants[1].values[0], 1012);
        EXPECT_EQ(setup.participants[1].values[1], -1);
        EXPECT_EQ(setup.participants[1].values[2], 100);
        // While the mission runs, the step keeps its actor even out of reach.
        PlaceCar(500.0f);
        mode.StepMissions();
        EXPECT_EQ(mode.missionObject, c.accepted ? girl : nullptr);
        Entity* marker = mode.missionMarker;
        ASSERT_NE(marker, nullptr);
        EXPECT_TRUE(mode.OnScreenCommandText("acex"));
        EXPECT_EQ(marker->flags & kSCEntityVisible, 0u) << "the marker is hidden";
        EXPECT_EQ(world.currentMission, nullptr);
        EXPECT_EQ(mode.missionObject, nullptr);
        EXPECT_FALSE(mode.missionAccepted);
        PlaceCar(0.0f);
        mode.LeaveMissions();
    }
    GetWorldService().world.reset();
}

// A car held for a cut-scene (its busy byte) enters nothing: no mission proposed, no race set-up.
TEST_F(FreeRideMissionsTest, AHeldCarStartsNothing) {
    InstallMissions({{"Girl", "SHOG", 5.0f}});
    GMFreeRide mode;
    Start(mode);
    mode.StepMissions();
    ASSERT_NE(mode.missionObject, nullptr);
    GetCarStateService().cars[0].aiIdle = 1;
    States()->SetStage(0, 0);
    EXPECT_TRUE(mode.OnScreenCommandText("goch"));
    EXPECT_EQ(States()->GetStage(0), 0) << "no mission proposed";
    EXPECT_EQ(GetRaceSetupRecord().participants[1].name[0], '\0');
    mode.LeaveMissions();
}

// A refusal with its cut-scene: "C_REFUSE_SG" is played after the fade; its end ends the mission and the
// state stays 1.
TEST_F(FreeRideMissionsTest, ARefusalPlaysItsCutSceneAndEndsTheMission) {
    InstallMissions({{"Girl", "SHOG", 5.0f}});
    SCBank& cinematics = GetScenaricService().extraChallengeCineSlot.bank;
    auto refuse = std::make_unique<SCCinematic>("C_REFUSE_SG");
    cinematics.RegisterCinematic(refuse.get());
    int dummyAvatar = 0;
    GetCarStateService().cars[0].passengerAvatar = &dummyAvatar;
    States()->SetStage(0, 0);
    GMFreeRide mode;
    Start(mode);
    mode.StepMissions();
    mode.StartMission();
    EXPECT_EQ(mode.missionIntro, refuse.get());
    EXPECT_EQ(refuse->listener, &mode);
    EXPECT_FALSE(refuse->IsPlaying()) << "it waits for the fade";
    RunFade(mode.fade);
    EXPECT_TRUE(refuse->IsPlaying());
    refuse->Stop(true);
    EXPECT_EQ(mode.missionIntro, nullptr);
    EXPECT_EQ(mode.missionObject, nullptr) << "the refusal ended the mission";
    EXPECT_EQ(States()->GetStage(0), kMissionStateOffered);
    mode.LeaveMissions();
    cinematics.Unload();
}

// A current convoy mission's car is moved to the mission object each update; another mission's object
// moves no car.
TEST_F(FreeRideMissionsTest, TheConvoysCarFollowsItsMissionObject) {
    InstallMissions({{"Convoy", "CVOY", 77.0f}, {"Hiker", "HIHI", 66.0f}});
    struct Case {
        int32_t mission;
        bool withVehicle;
        bool moved;
    } cases[] = {{0, true, true}, {1, true, false}, {0, false, false}};
    auto vehicle = std::make_unique<qvPhysVehicle>();
    CarState& convoy = GetCarStateService().cars[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mission << " " << c.withVehicle);
        convoy.phys.physVehicle = c.withVehicle ? vehicle.get() : nullptr;
        vehicle->transformRequested = 0;
        vehicle->pendingMatrix = qvMathMatrix{};
        GMFreeRide mode;
        mode.missionObject = GetScenaricService().GetPassengerMission(c.mission);
        mode.convoyCar = &convoy;
        mode.FollowConvoy();
        EXPECT_EQ(vehicle->transformRequested != 0, c.moved);
        if (c.moved) {
            EXPECT_FLOAT_EQ(vehicle->pendingMatrix.row[3].x, 77.0f);
            EXPECT_FLOAT_EQ(vehicle->pendingMatrix.row[3].z, 2.0f);
        }
        mode.missionObject = nullptr;
        mode.convoyCar = nullptr;
    }
    convoy.phys.physVehicle = nullptr;
}

// The sample database, with two more class texts: car 201 of class "1 Truck", car 102 of class "3 Coach"
// and car 103 of class "2 Van". The player's current car is the first garage slot.
class FreeRideMissionRefusalTest : public FreeRideMissionsTest {
protected:
    static std::string& Root() {
        static std::string root;
        return root;
    }
    void SetUp() override {
        FreeRideMissionsTest::SetUp();
        const char* home = getenv("XDG_DATA_HOME");
        base = std::string(home && home[0] ? home : "testhome") + "/missionrefusal/" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        const std::string sources = base + "/sources";
        std::filesystem::copy(std::string(MRV_SAMPLE_SOURCES) + "/database", sources,
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(GiveClass(sources, "2;", "3 Coach", 4018));
        ASSERT_TRUE(GiveClass(sources, "3;", "1 Truck", 4019));
        ASSERT_TRUE(GiveClass(sources, "6;", "2 Van", 4017));
        std::filesystem::create_directories(base + "/Data/DataBase");
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = [] { return Root().c_str(); };
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(sources, writer, nullptr, &error)) << error;
        ASSERT_TRUE(writer.WriteFolder(Root() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        GetPlayerDataService().playerObject = GetPlayerDataService().GetPlayer();  // the current car is read here
    }
    void TearDown() override {
        GetPlayerDataService().playerObject = nullptr;
        Slot() = CPlayerCarSlot{};
        GetDatabaseService().Term();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(base);
        FreeRideMissionsTest::TearDown();
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool WriteFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    }
    // The car table's row starting with rowStart gets the class text id, its text in every language.
    static bool GiveClass(const std::string& sources, const std::string& rowStart, const std::string& text,
                          int32_t id) {
        const std::string table = sources + "/MRV_CarPhysicsData.db";
        std::string rows = ReadFile(table);
        const size_t row = rows.find("\n" + rowStart);
        const size_t classField = row == std::string::npos ? row : rows.find(";4010;", row);
        if (classField == std::string::npos || classField > rows.find('\n', row + 1)) {
            return false;
        }
        rows.replace(classField, 6, ";" + std::to_string(id) + ";");
        if (!WriteFile(table, rows)) {
            return false;
        }
        for (const char* language : {"us", "fr"}) {
            const std::string texts = sources + "/" + language + "/MRV_CarPhysicsData." + language;
            if (!WriteFile(texts, ReadFile(texts) + "{" + text + "} " + std::to_string(id) + "\n")) {
                return false;
            }
        }
        return true;
    }
    static CPlayerCarSlot& Slot() { return GetPlayerDataService().GetPlayer()->GetGarage()->places[0].slot; }
    static void DriveCar(int32_t vehicle) {
        Slot().SetCarBasic(vehicle);
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->currentCarIndex = 0;
    }
    std::string base;
};

// The player's car refuses every passenger mission but the convoy when it is a motorbike (class text
// 56468917), of the traffic brand (text 55838337) or of a class whose text begins with '1' or '3'; the
// refusal carries the two texts 5637193 and 63155810.
TEST_F(FreeRideMissionRefusalTest, ThePlayersCarRefusesPassengers) {
    InstallMissions({{"Girl", "SHOG", 5.0f}, {"Hiker", "HIHI", 50.0f}, {"Goods", "TRAN", 100.0f},
                     {"Convoy", "CVOY", 150.0f}});
    GServiceScenaric& scenaric = GetScenaricService();
    struct Case {
        int32_t vehicle;
        const char* what;
        bool refused;
    } cases[] = {{101, "a car", false},          {202, "a motorbike", true}, {901, "a traffic car", true},
                 {201, "class \"1 Truck\"", true}, {102, "class \"3 Coach\"", true}, {103, "class \"2 Van\"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveCar(c.vehicle);
        ASSERT_NE(GetDatabaseService().FindVehicle(c.vehicle), nullptr);
        GMFreeRide mode;
        for (int32_t mission = 0; mission < 3; ++mission) {
            SCOPED_TRACE(mission);
            const ExtraChallenge* actor = scenaric.GetPassengerMission(mission);
            ASSERT_NE(actor, nullptr);
            uint64_t messages[2] = {1, 1};
            const bool refused = mode.MissionRefusal(*actor, messages);
            if (c.refused) {
                EXPECT_TRUE(refused);
                EXPECT_EQ(messages[0], kMissionRefusedCar);
                EXPECT_EQ(messages[1], kMissionRefusedCarSecond);
            } else {
                EXPECT_FALSE(refused) << "the fare is 0";
                EXPECT_EQ(messages[0], 0u);
                EXPECT_EQ(messages[1], 0u);
            }
        }
        uint64_t messages[2] = {1, 1};
        EXPECT_FALSE(mode.MissionRefusal(*scenaric.GetPassengerMission(3), messages)) << "the convoy has no seat";
        EXPECT_EQ(messages[0], 0u);
        EXPECT_EQ(messages[1], 0u);
    }
}

// "goch" with a motorbike: the shop girl is refused, no cut-scene is there, so the mission is over at once:
// no start bit, no current mission, its state 1.
TEST_F(FreeRideMissionRefusalTest, ARefusalWithoutItsCutSceneStartsNothing) {
    InstallMissions({{"Girl", "SHOG", 5.0f}});
    GetWorldService().world = std::make_unique<World>();
    DriveCar(202);
    States()->SetStage(0, 0);
    GMFreeRide mode;
    Start(mode);
    mode.transitionFlags = 0;
    mode.StepMissions();
    ASSERT_EQ(mode.missionObject, GetScenaricService().GetPassengerMission(0));
    EXPECT_TRUE(mode.OnScreenCommandText("goch"));
    EXPECT_FALSE(mode.missionAccepted);
    EXPECT_EQ(mode.missionMessages[0], kMissionRefusedCar);
    EXPECT_EQ(mode.transitionFlags & 0x20, 0u);
    EXPECT_EQ(GetWorldService().world->currentMission, nullptr);
    EXPECT_EQ(States()->GetStage(0), kMissionStateOffered);
    mode.LeaveMissions();
    GetWorldService().world.reset();
}

}  // namespace
