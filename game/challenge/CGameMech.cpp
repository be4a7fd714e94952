#include "challenge/CGameMech.h"

#include <new>

#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysLog.h"

CGameMech::CGameMech(int32_t mechKind, int32_t mechType) : kind(mechKind), type(mechType) {}

void CGameMech::Setup() { setUp = true; }

void CGameMech::StartEditing() {
    SetState(kGameMechStateEditing);
    Setup();
}

void CGameMech::Start() { SetState(kGameMechStateWaitingHud); }

void CGameMech::Step(float) {}

void CGameMech::Draw() {}

void CGameMech::Release() { released = true; }

bool CGameMech::HandleMenuCommand(const char* command) {
    return command && GetPhysicsService().HandleReplayCommand(command);
}

void CGameMech::SetState(int32_t next) {
    previousState = state;
    state = next;
}

CGameMech* CreateGameMech(int32_t kind, int32_t type) {
    if (kind == kGameMechKindNone) {
        return nullptr;
    }
    CGameMech* mech = kind == kGameMechKindFreeRide ? new (std::nothrow) CGameMechFreeRide
                                                    : new (std::nothrow) CGameMech(kind, type);
    if (!mech) {
        QV_LOG_ERR(g_gameLibrary, "CGameMech: the mechanics of kind %d could not be made", kind);
    }
    return mech;
}
