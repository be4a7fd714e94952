/*
 * Fills the debug library's AI menu and runs the AI's debug draw pass. AiRegisterMenuPages puts
 * page records in the shared page table; each record carries a build function that adds items to
 * the menu behind its handle. The items are given addresses inside the one switches object, the AI
 * service's spawner and the pool's spawn distances. AiDebugDrawVehicles reads the same switches
 * object on each call.
 */
#include "ai/AiDebugMenu.h"

#include "ai/AiGainPages.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "ai/CAiVehicle.h"
#include "qvDebug/qvDebugPageTable.h"

// The static is built on the first call and every later call returns the same object, which the
// menu items' pointers rely on.
AiDebugSwitches& GetAiDebugSwitches() {
    static AiDebugSwitches switches;
    return switches;
}

namespace {

int ResetVisibilityMeasures(qvDebugHandle) {
    GetAIService().spawner.ResetVisibilityMeasures();
    return 0;
}

}  // namespace

void AiRegisterMenuPages() {
    static const qvDebugMenuPage kPages[] = {{"Debug Drawing toggles", kAiMenuName, AiBuildDebugDrawingPage},
                                             {kAiTrafficSpawnerPage, kAiMenuName, AiBuildTrafficSpawnerPage}};
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page already in the table under the same parent and name is skipped, so a second call
        // adds no duplicates.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
    AiRegisterGainPages();
}

void AiBuildTrafficSpawnerPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    AiTrafficSpawner& spawner = GetAIService().spawner;
    AiPoolSpawnDistances& distances = GetAiPool().spawnDistances;
    qvDebugMenuIntItem("Nb Wanted Visible Traffic Cars", &spawner.wantedVisibleTraffic, 0, 2048, 1).AddTo(*menu);
    qvDebugMenuFloatItem("Ratio Wanted/Max Visible Traffic Cars", &spawner.visibleRatio, 0.0f, 1.0f, 0.1f).AddTo(*menu);
    qvDebugMenuFloatItem("Min Spawn Distance", &distances.minDistance, 0.0f, 1000.0f, 10.0f).AddTo(*menu);
    qvDebugMenuFloatItem("Max Spawn Distance", &distances.maxDistance, 0.0f, 1500.0f, 10.0f).AddTo(*menu);
    qvDebugMenuFloatItem("Reaction Time", &distances.reactionTime, 0.0f, 15.0f, 0.5f).AddTo(*menu);
    qvDebugMenuFloatItem("Traffic Spawn Min Interval (seconds)", &spawner.intervalMin, 0.0f, 60.0f, 0.1f).AddTo(*menu);
    qvDebugMenuFloatItem("Traffic Spawn Max Interval (seconds)", &spawner.intervalMax, 0.0f, 60.0f, 0.1f).AddTo(*menu);
    qvDebugMenuCallbackItem("Reset Real Visibility Measures", ResetVisibilityMeasures, kDebugItemAction).AddTo(*menu);
}

void AiBuildDebugDrawingPage(qvDebugHandle handle) {
    if (qvDebugMenu* menu = qvDebugMenuOf(handle)) {
        AiDebugSwitches& switches = GetAiDebugSwitches();
        qvDebugMenuBoolItem("Debug Draw", &switches.debugDraw).AddTo(*menu);
        // Reset gives the values the switches start with.
        const AiDebugSwitches initial;
        // The enum's first and last entries bound the item, so a detail added after
        // kAiNavPathNoJumpMaxSpeed needs a new upper bound here.
        qvDebugMenuIntItem details("NavPath Details", &switches.navPathDetails, kAiNavPathNothing,
                                   kAiNavPathNoJumpMaxSpeed, 1);
        // Taken from a fresh struct because the live switch may already have changed when the page
        // is built; set before AddTo so that the added item has it.
        details.resetValue = initial.navPathDetails;
        details.AddTo(*menu);
        qvDebugMenuFloatItem raise("NavPath Surelevation", &switches.navPathSurelevation, -1.0f, 10.0f, 0.5f);
        raise.resetValue = initial.navPathSurelevation;
        raise.AddTo(*menu);
        qvDebugMenuIntItem status("Car Status", &switches.carStatus, kAiCarStatusNothing, kAiCarStatusZone, 1);
        status.resetValue = initial.carStatus;
        status.AddTo(*menu);
    }
}

void AiDebugDrawVehicles(qvRenderBatch* batch) {
    if (!GetAiDebugSwitches().debugDraw) {
        return;
    }
    const AiPool& pool = GetAiPool();
    for (int32_t i = 0; i < pool.activeCount; ++i) {
        // A slot below activeCount can be null, so each one is tested.
        if (pool.active[i]) {
            pool.active[i]->DebugDraw(batch);
        }
    }
}
