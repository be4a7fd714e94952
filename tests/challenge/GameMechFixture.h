/*
 * Runs a real CGameMech with its surroundings replaced by plain data. The HUD writes what it is
 * told into maps keyed by clip or variable path, and the owner answers from public fields, so a
 * test sets fields, steps the mechanics and reads the maps. The order is SetUp, changes to the
 * description, MakeMech, RunToTheStart, then Step and Pass; switches that choose components must
 * be set before MakeMech, because Setup reads them. The timer, physics, player data and trial best
 * are shared between tests, so TearDown puts them back.
 */
#pragma once
// The mechanics of a challenge over a course of gates with a HUD that records what it is told and an
// owner that answers the mechanics' questions from its fields: the fixture the challenge tests share.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "challenge/CCheckpointsComponent.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "frame/GSTimer.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"

// Keeps the last value for each path and no history: a test that needs a passing value must read
// it before the next step overwrites it.
class RecordingHud : public CChallengeHud {
public:
    bool HasMovie() override { return movie; }
    // A clip exists when its path is in the set; a test adds or erases paths to change what the
    // movie offers.
    bool HasClip(const char* path) override { return clips.count(path) != 0; }
    void SetClipVisible(const char* path, bool visible) override { shown[path] = visible; }
    void GotoClipLabel(const char* path, const char* label, bool) override { labels[path] = label; }
    // Frames share the map with labels and carry a "#", so frame 372 reads "#372". Whichever call
    // came last on a clip wins.
    void GotoClipFrame(const char* path, int32_t frame) override { labels[path] = "#" + std::to_string(frame); }
    void SetText(const char* path, const char* text) override { vars[path] = text; }
    void SetInt(const char* path, int32_t value) override { vars[path] = std::to_string(value); }
    // The conditional picks the field that is assigned, so the count-down and the chronometer do
    // not overwrite each other.
    void SetChrono(uint32_t hundredths, bool countdown) override { (countdown ? countdownShown : chrono) = hundredths; }
    void SetClipProperty(const char* path, int32_t property, float value) override {
        // The key joins path and property number, as in "/HUD/speed_gauge/cursor_max#1".
        properties[path + std::string("#") + std::to_string(property)] = value;
    }
    void SetObjective(int32_t slot, const qvMathVec& position, const char* label) override {
        // A null label clears the slot and is stored as "". The position is kept for slot 0 alone.
        slotLabels[slot] = label ? label : "";
        if (slot == 0) {
            objectiveLabel = label ? label : "";
            objective = position;
        }
    }
    // Looks up without inserting, and "<unset>" tells a variable that was not written from one set
    // to an empty text.
    std::string Var(const char* path) const {
        auto it = vars.find(path);
        return it == vars.end() ? std::string("<unset>") : it->second;
    }

    bool movie = true;
    // Without "/HUD/time" the mechanics stay in the state that waits for the HUD.
    std::set<std::string> clips{"/HUD/time", "/HUD/ref_score", "/3_2_1_go"};
    std::map<std::string, bool> shown;
    std::map<std::string, std::string> labels;
    std::map<std::string, std::string> vars;
    std::map<std::string, float> properties;
    uint32_t chrono = 0;
    uint32_t countdownShown = 0;
    std::map<int32_t, std::string> slotLabels;  // every objective slot's last label ("" cleared)
    std::string objectiveLabel;
    qvMathVec objective{};
};

class TestOwner : public CGameMechOwner {
public:
    void EnterSpotWithCinematic() override {}
    void StartMission() override {}
    World* GetWorldRecord() override { return nullptr; }
    CGameModeDesc* GetCurrentDescription() override { return &description; }
    CChallengeHud* GetChallengeHud() override { return &hud; }
    // Reports success with a default matrix; what the tests check is the slot and count asked for.
    bool ComputeGridSlot(qvMathMatrix& out, int32_t slot, int32_t count) override {
        gridSlots.push_back({slot, count});
        out = qvMathMatrix{};
        return true;
    }
    void PlacePlayerCar(const qvMathMatrix&, bool hold) override { holds.push_back(hold); }
    bool IsStartLoaded() override { return loaded; }
    bool ReadPlayerCar(float& speed, float& odometer) override {
        speed = carSpeed;
        odometer = carOdometer;
        return true;
    }
    CarState* GetPlayerCarState() override { return car; }
    void SetResultsShown(bool shown) override { results = shown; }
    // Hands the same entity back, so no gate is really swapped; the request is what gets recorded.
    CheckPT* ReplaceGateEntity(CheckPT* entity, int32_t index, int32_t kind) override {
        replaced.push_back({index, kind});
        return entity;
    }
    // False makes the mechanics fall back to the HUD's own "go".
    bool PlayStartCinematic(const char* name) override {
        startCinematics.push_back(name);
        return hasStartCinematic;
    }
    bool GetConvoyValue(int32_t& value) override {
        value = convoy ? 1000 : 0;
        return convoy;
    }

    CGameModeDesc description;
    RecordingHud hud;
    std::vector<std::pair<int32_t, int32_t>> gridSlots;
    std::vector<bool> holds;
    std::vector<std::pair<int32_t, int32_t>> replaced;  // (gate index, new kind)
    bool loaded = true;
    bool results = false;
    // In metres per second: 30 is shown as 108 km/h.
    float carSpeed = 0.0f;
    float carOdometer = 0.0f;
    CarState* car = nullptr;
    std::vector<std::string> startCinematics;  // the 3-2-1-go cut-scenes asked for
    bool hasStartCinematic = false;             // the scenaric bank holds them
    bool convoy = false;                        // the passenger is a convoy
};

class GameMechTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetTimer().scaledTotalTime = 100.0f;
        GetPlayerDataService().GetPlayer()->ResetAll();
        owner.description.ResetToDefaults();
        // The mechanics fold this key into the challenge id under which results are stored.
        std::snprintf(owner.description.key, sizeof owner.description.key, "%s", "TIME0001");
        owner.description.kind.SetValue(kGameMechKindTimeAttack, false);
        // In milliseconds: 60000 is shown as 1'00"00.
        owner.description.timeGold.SetValue(60000, false);
        owner.description.timeSilver.SetValue(70000, false);
        owner.description.timeBronze.SetValue(80000, false);
        owner.description.reward.SetValue(20000, false);
    }
    void TearDown() override {
        // A test that deletes the mechanics itself must set the pointer to null, or they would be
        // deleted twice here.
        if (mech) {
            mech->Release();
            delete mech;
        }
        GetTimer().scaledTotalTime = 0.0f;
        GetPlayerDataService().GetPlayer()->ResetAll();
        // A test may end while the cars are still held or the race flag is up, and the physics
        // service outlives it.
        GetPhysicsService().SetStartHold(0, 0);
        GetPhysicsService().raceFlag = 0;
        GetTrialBest() = CTrialBest{};
        GServicePlayerData::SetSaveRequester(nullptr);
        GetPlayerDataService().GetPlayer()->profileReady = false;
    }
    // Five gates along x: the start (index 0), checkpoints 1 to 4, the finish 5.
    void MakeMech(int32_t kind = kGameMechKindTimeAttack) {
        // Overwrites the pointer, so mechanics made earlier must be released and deleted before a
        // second call.
        mech = new CGameMech(kind, kGameMechTypeSolo);
        mech->owner = &owner;
        for (int32_t i = 1; i <= 5; ++i) {
            CCourseGate gate;
            gate.index = i;
            gate.kind = i == 5 ? kGateKindFinish : kGateKindCheckpoint;
            gate.position = qvMathVec{static_cast<float>(i) * 100.0f, 0.0f, 0.0f, 1.0f};
            mech->gates.push_back(gate);
        }
        // Comes after the owner and the gates are in place: with laps on, Setup already asks the
        // owner to replace gates 5 and 1.
        mech->Setup();
    }
    void Step(float dt) {
        // The shared timer moves first and by the same amount, so code reading it agrees with the
        // dt it is given.
        GetTimer().scaledTotalTime += dt;
        mech->Step(dt);
    }
    // From the run's end to the results page: the end noticed, then 1.5 s more on the run's clock.
    void ToTheResults() {
        Step(0.001f);
        Step(kGameMechResultsDelay + 0.001f);
    }
    // From Start to the run: the HUD, the resources, the world, the 3-2-1-go and its "go".
    void RunToTheStart() {
        mech->Start();
        ASSERT_EQ(mech->state, kGameMechStateWaitingHud);
        std::vector<int32_t> seen;
        // The fourth step stays in state 4, because the mechanics wait there until the "go" is
        // received.
        for (int i = 0; i < 4; ++i) {
            Step(0.02f);
            seen.push_back(mech->state);
        }
        EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 4, 4}));
        // Holds while the owner has no start cut-scene; with one, the HUD's clip is left alone.
        EXPECT_EQ(owner.hud.labels["/3_2_1_go"], "go");
        mech->goReceived = true;
        Step(0.02f);
        ASSERT_EQ(mech->state, kGameMechStateRunning);
    }
    // After a restart: the HUD, the resources, the world and the 3-2-1-go again.
    void RunToTheStartAgain() {
        // Three steps reach the 3-2-1-go; the fourth of RunToTheStart served just to show the
        // wait.
        for (int i = 0; i < 3; ++i) {
            Step(0.02f);
        }
        mech->goReceived = true;
        Step(0.02f);
        ASSERT_EQ(mech->state, kGameMechStateRunning);
    }
    void Pass(int32_t index) {
        CGatePassage passage;
        passage.index = index;
        // Slot -1 counts for the local player. The passage is a local handed over as an integer,
        // so its address is good only during the call.
        passage.slot = -1;
        mech->Process(0, kGameMechCommandRaw, reinterpret_cast<uintptr_t>(&passage));
    }

    TestOwner owner;
    CGameMech* mech = nullptr;
};
