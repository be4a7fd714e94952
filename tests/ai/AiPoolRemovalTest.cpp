// What the pool's bulk removals and the AI service's switches take away and what they leave: a pool
// holding one vehicle of every kind the pool makes (two traffic cars, a police car, a road block, a
// parked car, a bot and an opponent on a player's car), each operation run on it in turn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestLog.h"
#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "frame/GGameLibrary.h"

namespace {

// Fill puts kKinds[i] in slots[i], and every case's reasons are read at the same index, so a
// change of order or length here has to be carried into each row of the removal table. Traffic
// stands first and last, so a removal has to walk past all the other kinds to take both cars.
constexpr int32_t kKinds[] = {VEH_TRAFFIC, VEH_POLICE, VEH_POLICE_DAM, VEH_PARKED, VEH_BOT, VEH_OPPONENT, VEH_TRAFFIC};
constexpr int32_t kVehicles = static_cast<int32_t>(std::size(kKinds));

// The pool, the cop manager and the AI service are shared by the whole test program, so each case
// runs Reset and then Fill. Only the two switches are saved and put back; everything else is left
// in Reset's quiet state.
class AiPoolRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        trafficSwitch = GetAiPool().trafficSwitch;
        policeSwitch = GetAiPool().policeSwitch;
        Reset();
    }
    void TearDown() override {
        Reset();
        GetAiPool().trafficSwitch = trafficSwitch;
        GetAiPool().policeSwitch = policeSwitch;
    }
    static void Reset() {
        AiPool& pool = GetAiPool();
        // The last case's vehicles are removed while the pool still lists them, before Init sets
        // the pool up again.
        pool.RemoveAll(false);
        pool.Init();
        // With traffic paused and police and bots disabled, nothing populates the pool by itself;
        // Fill turns these back on, so an operation has something to switch off.
        pool.paused = true;
        pool.policeDensity = 0.0f;
        pool.policeSpecial = false;
        GetAiCopMng() = AiCopMng{};
        GS_AI& ai = GetAIService();
        ai.copsDisabled = ai.botsDisabled = true;
        ai.trafficStopped = false;
        ai.bots = AiBotPopulation{};
        ai.enabledMask = kAiAllCategories;
        ai.trafficHold = kAiTrafficNotHeld;
    }
    // One slot vehicle of each kind, listed in that order; police and bots running, traffic not held.
    void Fill() {
        // The ASSERT in the loop needs a function returning void, and a failure leaves only Fill,
        // not the test that called it.
        AiPool& pool = GetAiPool();
        pool.paused = false;
        GetAiCopMng().active = 1;
        GetAIService().copsDisabled = GetAIService().botsDisabled = false;
        GetAIService().bots.enabled = true;
        for (int32_t i = 0; i < kVehicles; ++i) {
            slots[i] = pool.TakeSlot();
            ASSERT_GE(slots[i], 0);
            CAiVehicle& vehicle = AiPool::SlotVehicle(slots[i]);
            vehicle.kind = kKinds[i];
            // Culling leaves a car that is not removable, so a car that goes here went by the bulk
            // operation itself.
            vehicle.removable = 0;
            pool.slots[slots[i]].parked = kKinds[i] == VEH_PARKED ? 1 : 0;
            // The kind is set before this call because AddActive lists the vehicle at once under
            // the kind it has then.
            pool.AddActive(&vehicle);
        }
    }
    // The log names a car by its car-state slot, not its pool slot: pool slot 2 appears as
    // kAiPoolFirstCarSlot + 2.
    static std::string Removed(int32_t slot, const std::string& reason) {
        return "car " + std::to_string(kAiPoolFirstCarSlot + slot) + " removed (" + reason + ")";
    }

    int32_t slots[kVehicles] = {};
    bool trafficSwitch = false, policeSwitch = false;
};

TEST_F(AiPoolRemovalTest, EachRemovalTakesItsCategoriesWithTheirReasonsAndKeepsTheRest) {
    const char* const kept = nullptr;
    // In the EnableAI rows the first argument is the mask of categories to keep and the second the
    // traffic mode. A mask of 0 clears police, road blocks, parked cars, bots and opponents, while
    // kAiOpponents spares index 5. The two traffic cars go only with kAiTrafficStopped, whatever
    // the mask.
    const struct {
        const char* what;
        void (*op)();
        // The reason each vehicle goes with (in kKinds' order), null when it stays.
        const char* reasons[kVehicles];
    } cases[] = {
        {"DisableCops", [] { GetAiPool().DisableCops(); },
         {kept, "cops disabled", "cop dams disabled", kept, kept, kept, kept}},
        {"DisableBots", [] { GetAiPool().DisableBots(); }, {kept, kept, kept, kept, "bots disabled", kept, kept}},
        {"DisableParked", [] { GetAiPool().DisableParked(); }, {kept, kept, kept, "parked disabled", kept, kept, kept}},
        {"DisableOpponents", [] { GetAiPool().DisableOpponents(); },
         {kept, kept, kept, kept, kept, "opponent disabled", kept}},
        {"RemoveTraffic", [] { GetAiPool().RemoveTraffic(); },
         {"traffic removed", kept, kept, kept, kept, kept, "traffic removed"}},
        {"RemoveAll", [] { GetAiPool().RemoveAll(false); },
         {"all AI removed", "all AI removed", "all AI removed", "all AI removed", "all AI removed", "all AI removed",
          "all AI removed"}},
        {"SetCopsDisabled", [] { GetAIService().SetCopsDisabled(true); },
         {kept, "cops disabled", "cop dams disabled", kept, kept, kept, kept}},
        {"SetPoliceFactor 0", [] { GetAIService().SetPoliceFactor(0.0f, false, false); },
         {kept, "cops disabled", "cop dams disabled", kept, kept, kept, kept}},
        {"SetBotsDisabled", [] { GetAIService().SetBotsDisabled(true); },
         {kept, kept, kept, kept, "bots disabled", kept, kept}},
        {"EnableAI: a garage or interior (0, 0)", [] { GetAIService().EnableAI(0, kAiTrafficStopped); },
         {"traffic removed", "cops disabled", "cop dams disabled", "parked disabled", "bots disabled",
          "opponent disabled", "traffic removed"}},
        {"EnableAI: free ride, missions (0, 2)", [] { GetAIService().EnableAI(0, kAiTrafficHeld); },
         {kept, "cops disabled", "cop dams disabled", "parked disabled", "bots disabled", "opponent disabled", kept}},
        {"EnableAI: online races (0, 1)", [] { GetAIService().EnableAI(0, kAiTrafficNotHeld); },
         {kept, "cops disabled", "cop dams disabled", "parked disabled", "bots disabled", "opponent disabled", kept}},
        {"EnableAI: AI trainer, Stop (1, 0)", [] { GetAIService().EnableAI(kAiOpponents, kAiTrafficStopped); },
         {"traffic removed", "cops disabled", "cop dams disabled", "parked disabled", "bots disabled", kept,
          "traffic removed"}},
        {"EnableAI: everything kept", [] { GetAIService().EnableAI(kAiAllCategories, kAiTrafficNotHeld); },
         {kept, kept, kept, kept, kept, kept, kept}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Fill();
        // The capture starts after Reset and Fill, because Reset's own RemoveAll logs removals
        // that the check for kept cars would otherwise find.
        ScopedLogCapture log(g_gameLibrary);
        c.op();
        AiPool& pool = GetAiPool();
        pool.RebuildLists();  // the frame's rebuild: nothing removed comes back
        // The first lists are numbered by kind, so a kind indexes both this array and ListCount.
        int32_t listed[VEH_NONE] = {};
        int32_t remaining = 0;
        for (int32_t i = 0; i < kVehicles; ++i) {
            SCOPED_TRACE(i);
            const bool goes = c.reasons[i] != nullptr;
            EXPECT_EQ(pool.slots[slots[i]].used == 0, goes);
            if (goes) {
                EXPECT_TRUE(log.channel.Contains(Removed(slots[i], c.reasons[i]))) << c.reasons[i];
            } else {
                // The reason is left out of the text, so a removal for any reason at all fails a
                // kept vehicle.
                EXPECT_FALSE(log.channel.Contains("car " + std::to_string(kAiPoolFirstCarSlot + slots[i]) + " removed"));
                ++listed[kKinds[i]];
                ++remaining;
            }
        }
        // For DisableCops two of the seven go: 5 stay active, with 2 in the traffic list and 0 in
        // both police lists.
        EXPECT_EQ(pool.activeCount, remaining);
        for (int32_t kind = 0; kind < VEH_NONE; ++kind) {
            EXPECT_EQ(pool.ListCount(kind), listed[kind]) << "kind " << kind;
        }
    }
}

// The traffic held or stopped by EnableAI, and what resuming it gives back.
TEST_F(AiPoolRemovalTest, EnableAIHoldsOrStopsTheTrafficUntilItResumes) {
    // The mask is 0 in all three rows, so the police stop each time and only the traffic's state
    // differs with the mode.
    const struct {
        int32_t mode;
        bool held, stopped, copsActive;
    } cases[] = {
        {kAiTrafficStopped, true, true, false},
        {kAiTrafficHeld, true, false, false},
        {kAiTrafficNotHeld, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Reset();
        Fill();
        GS_AI& ai = GetAIService();
        ai.EnableAI(0, c.mode);
        EXPECT_EQ(GetAiPool().paused, c.held);
        EXPECT_EQ(ai.trafficStopped, c.stopped);
        // Fill set the manager active, so a 0 here is EnableAI's doing.
        EXPECT_EQ(GetAiCopMng().active != 0, c.copsActive);
        // Resuming ends in the same state from all three modes, including the one that held
        // nothing.
        ai.ResumeTraffic();
        EXPECT_FALSE(GetAiPool().paused);
        EXPECT_FALSE(ai.trafficStopped);
        EXPECT_TRUE(GetAiPool().trafficSwitch);
        EXPECT_TRUE(GetAiPool().policeSwitch);
    }
}

}  // namespace
