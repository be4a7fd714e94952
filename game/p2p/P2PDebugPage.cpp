// The peer-to-peer debug page: the game service's timing values, the two timing profiles, and the
// buttons that send them to the other players.

#include "p2p/CP2PGameService.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugMenu.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

// Profile 0 is the one behind the "LAN TIMINGS" button.
int ApplyLan(qvDebugHandle) {
    GetP2PGameService().ApplyTimingProfile(0);
    return 0;
}

// Profile 1 is the one behind the "NET512 TIMINGS" button.
int ApplyNet512(qvDebugHandle) {
    GetP2PGameService().ApplyTimingProfile(1);
    return 0;
}

// Sends the values as they stand and leaves the meters alone, unlike ApplyChanges().
int Send(qvDebugHandle) {
    GetP2PGameService().SendNewConfigToOthers();
    return 0;
}

// Every slot's meters are built again, then the values go to the others.
int ApplyChanges(qvDebugHandle) {
    CP2PGameService& service = GetP2PGameService();
    for (int i = 0; i < kP2PSlots; ++i) {
        CP2PPlayer* slot = service.GetSlot(i);
        // A slot has one motion meter and one object meter for each link target, and both are
        // rebuilt.
        for (int t = 0; t < kLinkTargets; ++t) {
            slot->link.motionMeters[t].Build(0);
            slot->link.objectMeters[t].Build(0);
        }
    }
    service.SendNewConfigToOthers();
    return 0;
}

void BuildPage(qvDebugHandle handle) {
    // A handle that yields no menu leaves the page without items.
    if (qvDebugMenu* menu = qvDebugMenuOf(handle)) {
        CP2PGameService::AddDebugItems(*menu);
    }
}

// While the page is open, the statistics page is printed every frame.
void DisplayPage(qvDebugHandle) { GetP2PGameService().PrintStatistics(qvDebugGetLibrary()); }

}  // namespace

void CP2PGameService::RegisterDebugPage() {
    static const qvDebugMenuPage kPage = {"P2P timings", "Online", &BuildPage, &DisplayPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // The page is looked up by parent and name first, so calling this again does not add a second
    // one.
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
}

// The items hold the addresses of the service's own timing fields, so an edit goes straight into
// the running values and the service must outlive the menu. The other players get the new values
// only through "SEND" or "APPLY CHANGES". The function is static because the page callbacks carry
// no service object, so it fetches the shared one.
void CP2PGameService::AddDebugItems(qvDebugMenu& menu) {
    CP2PTimingValues& t = GetP2PGameService().timing;
    qvDebugMenuFloatItem("QOS_BANDWIDTH_RETIME_MINIMAL", &t.qosRetime, 0.0f, 100000.0f, 100.0f).AddTo(menu);
    qvDebugMenuFloatItem("QOS_BANDWIDTH_GAMEOBJECTS", &t.qosGameObjects, 0.0f, 100000.0f, 100.0f).AddTo(menu);
    qvDebugMenuFloatItem("PHYSMODEL CORRECTION DT", &t.correctionDt, 0.0f, 10.0f, 0.01f).AddTo(menu);
    qvDebugMenuFloatItem("PHYSMODEL RETIME DT", &t.retimeDt, 0.0f, 1000.0f, 1.0f).AddTo(menu);
    qvDebugMenuFloatItem("PHYSMODEL CORRECTION RANGE", &t.correctionRange, 0.0f, 1000.0f, 0.1f).AddTo(menu);
    qvDebugMenuIntItem("LOCAL CORRECTION", &t.localCorrection, 0, 7, 1).AddTo(menu);
    qvDebugMenuBoolItem("DRIVING LOOPBACK", &t.drivingLoopback).AddTo(menu);
    qvDebugMenuIntItem("MAX DRIVING LOOPBACK", &t.maxDrivingLoopback, 0, 64, 1).AddTo(menu);
    qvDebugMenuBoolItem("DRAW HISTO POS", &t.drawHistoPos).AddTo(menu);
    qvDebugMenuIntItem("DEBUG MODE", &t.debugMode, 0, 8, 1).AddTo(menu);
    // These two buttons pass a whole profile to the service, whereas the items above each change a
    // single value.
    qvDebugMenuCallbackItem("LAN TIMINGS", &ApplyLan, kDebugItemAction).AddTo(menu);
    qvDebugMenuCallbackItem("NET512 TIMINGS", &ApplyNet512, kDebugItemAction).AddTo(menu);
    qvDebugMenuIntItem("VOICE UPDATE", &t.voiceUpdate, 0, 1000, 1).AddTo(menu);
    qvDebugMenuCallbackItem("SEND", &Send, kDebugItemAction).AddTo(menu);
    // Needed instead of "SEND" when the meters must also be rebuilt.
    qvDebugMenuCallbackItem("APPLY CHANGES", &ApplyChanges, kDebugItemAction).AddTo(menu);
}
