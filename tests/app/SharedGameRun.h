#pragma once
// One start of the real game shared by the tests of several files. Each test has a watcher, a service
// of its own to which the run hands every service call, after the game's services; the watchers run
// side by side, and the game ends once each of them has asked it to end (a watcher that has asked is not
// updated again). The first test that needs the run starts it from its fixture's folder (a
// SampleGameFixture test: the sample data on the null device); every other test of the run reads what its
// watcher saw. A watcher that joins a run reads the game, or changes only what no other watcher of that
// run looks at, in any order: the watchers are called in the order in which their files joined. A test
// that joins a run is named in that run's CTest entry (tests/app/CMakeLists.txt): a test left among the
// shards still passes, but its shard starts the run once more.
//
//   const int32_t kMine = SampleAiTrainerRun().Join<MyWatcher>();   // at namespace scope
//   TEST_F(SomeSampleTest, ...) {
//       const SharedGameRun& run = SampleAiTrainerRun().Start();
//       ASSERT_FALSE(run.StartFailed());
//       const MyWatcher& seen = run.Seen<MyWatcher>(kMine);

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/GGameApplication.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/GApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"

// A watcher of a shared run. AfterRun looks at what the game left once it has ended (its Term).
class SharedRunWatcher : public GService {
public:
    virtual void AfterRun() {}
};

class SharedGameRun {
public:
    // Watchers that each move the game where they want it (the streaming, the cameras) take turns:
    // one starts once the one before it has asked the game to end. Each repetition of the tests
    // (--gtest_repeat) starts the run again.
    enum Turns { kSideBySide, kInTurns };
    explicit SharedGameRun(int32_t mode, Turns turns = kSideBySide) : modeId(mode), turns(turns) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new Repetition(*this));
    }
    SharedGameRun(const SharedGameRun&) = delete;
    SharedGameRun& operator=(const SharedGameRun&) = delete;

    // The watcher joins the run; called at static initialisation, before any test starts it.
    template <class Watcher>
    int32_t Join() {
        makers.push_back([]() -> std::unique_ptr<SharedRunWatcher> { return std::make_unique<Watcher>(); });
        return static_cast<int32_t>(makers.size()) - 1;
    }

    // Runs the game once, the first time a test asks; later calls return the run as it ended.
    SharedGameRun& Start() {
        if (!started) {
            started = true;
            Run();
        }
        return *this;
    }

    // The player's car of a run whose watchers go side by side: a watcher that drives it holds it
    // meanwhile, so that two drives never mix. TakeCar answers whether `who` holds it (taking it when
    // it is free); GiveCar lets it go; a watcher waiting for the car counts no time meanwhile. A car
    // given back is free once the car's state has read back a physics step begun after the giver's last
    // teleport (the step running meanwhile may read back the place before it): until then the next
    // holder would see where the car stood, not where it was put.
    bool TakeCar(const void* who) {
        if (carHolder == nullptr && CarSettled()) {
            carHolder = who;
            ForgivePlayer();
        }
        return carHolder == who;
    }
    void GiveCar(const void* who) {
        if (carHolder == who) {
            carHolder = nullptr;
            carGivenAtStep = PhysicsSteps();
            carGiven = true;
        }
    }
    bool CarHeldByOther(const void* who) const {
        return carHolder != nullptr ? carHolder != who : !CarSettled();
    }
    // The roads around the start: a watcher whose own cars drive there while it does not hold the
    // player's car uses them until its drive is over (UseStartRoads(this, false)); a watcher that takes
    // the player's car far away (the streaming then takes the sectors around the start out of the world,
    // and a car driving there falls through) takes it with TakeCarFar, which waits until none does.
    void UseStartRoads(const void* who, bool use) {
        std::erase(startRoadUsers, who);
        if (use) {
            startRoadUsers.push_back(who);
        }
    }
    bool TakeCarFar(const void* who) { return carHolder == who || (startRoadUsers.empty() && TakeCar(who)); }
    // As CarHeldByOther, for a watcher waiting to take the car far.
    bool CarFarHeldByOther(const void* who) const {
        return CarHeldByOther(who) || (carHolder != who && !startRoadUsers.empty());
    }
    // Every watcher but `who` has asked the game to end: a watcher that changes the game's mode waits for it.
    bool OthersEnded(const SharedRunWatcher* who) const {
        for (size_t i = 0; i < watchers.size(); ++i) {
            if (watchers[i].get() != who && !ended[i]) {
                return false;
            }
        }
        return true;
    }

    // The police in FREE RIDE: the drives of the watchers test other things than the police, whose chase
    // cars would come for a player made wanted by a drive before (a car launched at speed, a hit) and
    // take the roads, or the car itself at an arrest. The run keeps the police's road watches suspended
    // (speed limits, oncoming lanes, lights and stops), as a mission can; a watcher that looks at them
    // opens them for its drive. Each drive starts with the player's record clear.
    static void SuspendRoadWatches(bool suspend) { GetCarPoliceSettings().modes.detectionSuspended = suspend; }
    static void ForgivePlayer() {
        GServiceCarState* cars = GetCarStateServicePtr();
        if (CarState* player = cars ? cars->GetPlayerCarState() : nullptr) {
            player->infringement.Reset();
        }
    }

    // The physics steps begun by now. A watcher that teleports the car it holds reads the car's state
    // once ReadBackSince(the steps at its teleport): before that the state may show the place before.
    static uint64_t PhysicsSteps() {
        const GServicePhysics& physics = GetPhysicsService();
        return physics.timing.stepCount.load() + physics.frameStepCount;
    }
    bool ReadBackSince(uint64_t step) const { return stepsReadBack >= step + 2; }

    bool StartFailed() const { return startFailed; }
    bool AllEnded() const { return allEnded; }  // every watcher asked the game to end
    bool DeviceUnusable() const { return deviceUnusable; }
    int32_t modeId;
    Turns turns;

    template <class Watcher>
    const Watcher& Seen(int32_t index) const {
        return static_cast<const Watcher&>(*watchers.at(static_cast<size_t>(index)));
    }

private:
    class Repetition : public ::testing::EmptyTestEventListener {
    public:
        explicit Repetition(SharedGameRun& run) : run(run) {}
        void OnTestIterationStart(const ::testing::UnitTest&, int) override { run.started = false; }
        SharedGameRun& run;
    };

    // The one service the run adds (the table keeps two slots past the game's own): it hands each call
    // on to the watchers. A watcher's request to end takes it out of the run and the game goes on; the
    // game ends once every watcher has asked. A request the game made itself before the watchers' turn
    // in the frame is left alone.
    class Host : public GService {
    public:
        explicit Host(SharedGameRun& run) : run(run) {}
        const char* GetName() override { return "Test : Shared run"; }
        bool Init(GApplication* app) override {
            GService::Init(app);
            bool ok = true;
            for (size_t i = 0; i < run.watchers.size(); ++i) {
                ok = run.watchers[i]->Init(app) && ok;
                run.watchers[i]->disabled = run.turns == kInTurns && i > 0;  // waits for its turn
            }
            return ok;
        }
        void Start() override {
            if (run.modeId == GAME_MODE_FREERIDE) {
                SuspendRoadWatches(true);
            }
            for (auto& watcher : run.watchers) {
                watcher->Start();
            }
        }
        void Update(float dt, float t) override {
            const bool quitBefore = GameModeIsQuitRequested();
            bool allEnded = true;
            for (size_t i = 0; i < run.watchers.size(); ++i) {
                SharedRunWatcher& watcher = *run.watchers[i];
                if (!watcher.disabled) {
                    watcher.Update(dt, t);
                    if (!quitBefore && GameModeIsQuitRequested()) {
                        GameModeSetQuitRequested(false);
                        watcher.disabled = true;
                        run.ended[i] = true;
                        if (run.turns == kInTurns && i + 1 < run.watchers.size()) {
                            run.watchers[i + 1]->disabled = false;
                        }
                    }
                }
                allEnded = allEnded && run.ended[i];
            }
            if (allEnded) {
                GameModeSetQuitRequested(true);
            }
            // The car's state of the next update has read back at least the steps done by now.
            run.stepsReadBack = PhysicsSteps();
        }
        void Draw() override {
            for (auto& watcher : run.watchers) {
                if (!watcher->disabled) {
                    watcher->Draw();
                }
            }
        }
        void Stop() override {
            for (auto& watcher : run.watchers) {
                watcher->Stop();
            }
        }
        void Term() override {
            for (auto it = run.watchers.rbegin(); it != run.watchers.rend(); ++it) {
                (*it)->Term();
            }
            SuspendRoadWatches(false);
            GService::Term();
        }
        SharedGameRun& run;
    };

    class Game : public GGameApplication {
    public:
        explicit Game(SharedGameRun& run) : GGameApplication(GApplicationDesc{}), host(run) {}
        bool InitGame() override { return GGameApplication::InitGame() && AddService(&host); }
        Host host;
    };

    void Run() {
        carHolder = nullptr;
        startRoadUsers.clear();
        carGiven = false;
        carGivenAtStep = 0;
        stepsReadBack = 0;
        watchers.clear();
        ended.assign(makers.size(), false);
        for (auto make : makers) {
            watchers.push_back(make());
        }
        {
            Game game(*this);
            game.forcedModeId = modeId;
            game.Run();
            startFailed = game.StartFailed();
            deviceUnusable = game.DeviceUnusable();
        }
        allEnded = true;
        for (size_t i = 0; i < watchers.size(); ++i) {
            allEnded = allEnded && ended[i];
            watchers[i]->disabled = false;
            watchers[i]->AfterRun();
        }
    }

    std::vector<std::unique_ptr<SharedRunWatcher> (*)()> makers;
    std::vector<std::unique_ptr<SharedRunWatcher>> watchers;
    std::vector<bool> ended;
    bool started = false;
    bool CarSettled() const { return !carGiven || ReadBackSince(carGivenAtStep); }

    const void* carHolder = nullptr;
    std::vector<const void*> startRoadUsers;
    bool carGiven = false;         // given back at least once in this run
    uint64_t carGivenAtStep = 0;  // the physics steps done when the car was given back
    uint64_t stepsReadBack = 0;   // the physics steps done at the end of the last update
    bool startFailed = false;
    bool deviceUnusable = false;
    bool allEnded = false;
};

// The AI trainer on the sample data, on the null device: the game's services and its first frames,
// with no car on the road.
inline SharedGameRun& SampleAiTrainerRun() {
    static SharedGameRun run(GAME_MODE_AITRAINER);
    return run;
}

// FREE RIDE on the sample data, on the null device: the player's car on the island's loop road.
inline SharedGameRun& SampleFreeRideRun() {
    static SharedGameRun run(GAME_MODE_FREERIDE);
    return run;
}

// FREE RIDE on the sample data for tests that look at the pictures (a SamplePictureFixture test starts
// it); its watchers take turns.
inline SharedGameRun& SampleFreeRidePicturesRun() {
    static SharedGameRun run(GAME_MODE_FREERIDE, SharedGameRun::kInTurns);
    return run;
}
