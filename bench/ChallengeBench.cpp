// One Running step of a challenge's mechanics: a race of 16 players over five gates whose checkpoints
// component ranks them by their distance to their next gate, with the time component's chronometer and
// the driving penalty's check, all writing the HUD's counters and texts, as a share of a 16.6 ms frame
// ("frame_share_pct", goal under 1) with its allocations ("allocs_per_frame", goal 0). The HUD keeps what
// it is told in fixed buffers, as the mission's HUD movie does.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "FrameBudget.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "frame/GSTimer.h"

namespace {

constexpr int32_t kPlayers = 16;
constexpr int32_t kGates = 5;
constexpr float kStep = 1.0f / 60.0f;

class CounterHud : public CChallengeHud {
public:
    bool HasMovie() override { return true; }
    bool HasClip(const char*) override { return true; }
    void SetClipVisible(const char*, bool visible) override { shown += visible ? 1 : 0; }
    void GotoClipLabel(const char*, const char*, bool) override { ++labels; }
    void GotoClipFrame(const char*, int32_t frame) override { lastFrame = frame; }
    void SetText(const char*, const char* text) override { std::snprintf(lastText, sizeof lastText, "%s", text); }
    void SetInt(const char*, int32_t value) override { lastInt = value; }
    void SetChrono(uint32_t hundredths, bool countdown) override {
        uint32_t* digits = countdown ? countdownDigits : chronoDigits;
        digits[0] = hundredths / 6000u;
        digits[1] = hundredths / 100u % 60u;
        digits[2] = hundredths % 100u;
    }
    void SetObjective(int32_t, const qvMathVec& position, const char*) override { objective = position; }

    int32_t shown = 0;
    int32_t labels = 0;
    int32_t lastFrame = 0;
    int32_t lastInt = 0;
    char lastText[64] = {};
    uint32_t chronoDigits[3] = {};
    uint32_t countdownDigits[3] = {};
    qvMathVec objective{};
};

class BenchOwner : public CGameMechOwner {
public:
    void EnterSpotWithCinematic() override {}
    void StartMission() override {}
    World* GetWorldRecord() override { return nullptr; }
    CGameModeDesc* GetCurrentDescription() override { return &description; }
    CChallengeHud* GetChallengeHud() override { return &hud; }
    bool ComputeGridSlot(qvMathMatrix& out, int32_t, int32_t) override {
        out = qvMathMatrix{};
        return true;
    }

    CGameModeDesc description;
    CounterHud hud;
};

void BM_GameMechRunningStep(benchmark::State& state) {
    GSTimer& timer = GetTimer();
    timer.scaledTotalTime = 100.0f;
    BenchOwner owner;
    owner.description.ResetToDefaults();
    std::snprintf(owner.description.key, sizeof owner.description.key, "%s", "RACEBNCH");
    owner.description.kind.SetValue(kGameMechKindRace, false);
    owner.description.offRoadOn.SetValue(1, false);
    CGameMech mech(kGameMechKindRace, kGameMechTypeSolo);
    mech.owner = &owner;
    for (int32_t i = 1; i <= kGates; ++i) {
        CCourseGate gate;
        gate.index = i;
        gate.kind = i == 1 ? kGateKindStart : i == kGates ? kGateKindFinish : kGateKindCheckpoint;
        gate.position = qvMathVec{static_cast<float>(i) * 200.0f, 0.0f, 0.0f, 1.0f};
        mech.gates.push_back(gate);
    }
    mech.Setup();
    mech.Start();
    for (int i = 0; i < 8 && mech.state != kGameMechStateWaitingStart; ++i) {
        timer.scaledTotalTime += kStep;
        mech.Step(kStep);
    }
    mech.goReceived = true;
    mech.Step(kStep);
    if (mech.state != kGameMechStateRunning) {
        state.SkipWithError("the race never ran");
        mech.Release();
        return;
    }
    // Sixteen cars spread over the course, several at the same gate: the distance decides their order.
    mech.playerCount = kPlayers;
    for (int32_t i = 0; i < kPlayers; ++i) {
        CRacePlayer& player = mech.players[i];
        player.active = true;
        player.hasCar = true;
        player.carId = static_cast<uint32_t>(i + 1);
        player.checkpointsPassed = 1 + i % 4;
        player.time = static_cast<uint32_t>(1000 + i * 37);
        player.carPosition = qvMathVec{static_cast<float>(player.checkpointsPassed) * 200.0f + 10.0f * (i % 7), 0.0f,
                                       static_cast<float>(i), 1.0f};
    }
    mech.players[0].carId = 0;  // the local player

    RunFrameBudget(state, "the mechanics' Running step", [&] {
        timer.scaledTotalTime += kStep;
        for (int32_t i = 0; i < kPlayers; ++i) {
            mech.players[i].carPosition.x += (i % 3 == 0 ? -0.5f : 0.5f);  // the order changes as they drive
        }
        mech.Step(kStep);
        benchmark::DoNotOptimize(owner.hud.chronoDigits);
    });
    state.counters["position"] = mech.players[0].position;
    state.counters["running"] = mech.state == kGameMechStateRunning ? 1 : 0;
    mech.Release();
    timer.scaledTotalTime = 0.0f;
}
BENCHMARK(BM_GameMechRunningStep);

}  // namespace
