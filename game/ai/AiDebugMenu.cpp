#include "ai/AiDebugMenu.h"

#include "ai/AiGainPages.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "qvDebug/qvDebugPageTable.h"

AiDebugSwitches& GetAiDebugSwitches() {
    static AiDebugSwitches switches;
    return switches;
}

void AiRegisterMenuPages() {
    static const qvDebugMenuPage kPage{"Debug Drawing toggles", kAiMenuName, AiBuildDebugDrawingPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
    AiRegisterGainPages();
}

void AiBuildDebugDrawingPage(qvDebugHandle handle) {
    if (qvDebugMenu* menu = qvDebugMenuOf(handle)) {
        AiDebugSwitches& switches = GetAiDebugSwitches();
        qvDebugMenuBoolItem("Debug Draw", &switches.debugDraw).AddTo(*menu);
        // Reset gives the values the switches start with.
        const AiDebugSwitches initial;
        qvDebugMenuIntItem details("NavPath Details", &switches.navPathDetails, kAiNavPathNothing,
                                   kAiNavPathNoJumpMaxSpeed, 1);
        details.resetValue = initial.navPathDetails;
        details.AddTo(*menu);
        qvDebugMenuFloatItem raise("NavPath Surelevation", &switches.navPathSurelevation, -1.0f, 10.0f, 0.5f);
        raise.resetValue = initial.navPathSurelevation;
        raise.AddTo(*menu);
    }
}

void AiDebugDrawVehicles(qvRenderBatch* batch) {
    if (!GetAiDebugSwitches().debugDraw) {
        return;
    }
    const AiPool& pool = GetAiPool();
    for (int32_t i = 0; i < pool.activeCount; ++i) {
        if (pool.active[i]) {
            pool.active[i]->DebugDraw(batch);
        }
    }
}
