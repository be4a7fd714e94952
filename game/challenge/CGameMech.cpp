#include "challenge/CGameMech.h"

#include <new>

#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysLog.h"
#include "world/CSpot.h"

namespace {

constexpr uint8_t kSpotKindCarDealer = 1;
constexpr uint8_t kSpotKindBikeDealer = 2;
constexpr uint8_t kSpotKindTuning = 4;
constexpr uint8_t kSpotKindDriveIn = 6;
constexpr uint8_t kServiceCarWash = 0;
constexpr uint8_t kServicePaint = 1;
constexpr uint8_t kServiceRental = 2;
constexpr uint8_t kServiceRentalToo = 3;
constexpr uint8_t kServiceRealtor = 4;
constexpr int32_t kChallengeTypes = 4;  // time attack, speed, driving, race
constexpr int32_t kChallengeModes = 3;  // solo, multi, club

int32_t ServiceTypeIndex(uint8_t subKind) {
    switch (subKind) {
    case kServiceCarWash: return kTargetTypeCarWash;
    case kServicePaint: return kTargetTypeCarPaint;
    case kServiceRental:
    case kServiceRentalToo: return kTargetTypeCarRental;
    case kServiceRealtor: return kTargetTypeEstates;
    default: return -1;
    }
}

}  // namespace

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

void CGameMech::TargetIndexes(uint8_t kind, uint8_t subKind, int32_t& modeIndex, int32_t& typeIndex) {
    modeIndex = -1;
    typeIndex = -1;
    switch (kind) {
    case kSpotChallenge: {
        // The low nibble is the challenge's mode, the high nibble its type (15: none).
        const int32_t mode = subKind & 0x0F;
        const int32_t type = subKind >> 4;
        modeIndex = mode < kChallengeModes ? mode : kTargetModeError;
        typeIndex = type < kChallengeTypes ? type : -1;
        return;
    }
    case kSpotHouse: typeIndex = kTargetTypeHome; return;
    case kSpotKindCarDealer: typeIndex = kTargetTypeCarDealer; return;
    case kSpotKindBikeDealer: typeIndex = kTargetTypeBikeDealer; return;
    case kSpotKindTuning: typeIndex = kTargetTypeTuning; return;
    case kSpotKindDriveIn: typeIndex = kTargetTypeDriveIn; return;
    case kSpotService: typeIndex = ServiceTypeIndex(subKind); return;
    default: return;
    }
}

void CGameMech::SetTargetSpot(const CSpot* spot, const uint8_t* record, int32_t tableIndex) {
    ClearTarget();
    if (!spot) {
        return;
    }
    target.spot = spot;
    target.spotRecord = record;
    target.kind = spot->type;
    target.subKind = spot->subType;
    TargetIndexes(spot->type, spot->subType, target.modeIndex, target.typeIndex);
    // The spot's discovery flag: its index in the spot table, from the first cell.
    target.index16 = static_cast<uint16_t>(tableIndex > 0 ? tableIndex : 0);
    target.index8 = 0;
}

bool CGameMech::EnterTarget() {
    if (!target.spot || kind != kGameMechKindFreeRide || !owner) {
        return false;
    }
    owner->EnterSpotWithCinematic();
    return true;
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
