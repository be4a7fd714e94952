#include "cars/SCCarPosition.h"

#include "cars/CarAiLink.h"
#include "cars/CarHooks.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"
#include "world/CWorldPosTracker.h"

namespace {

float SquaredDistance(const qvMathVec& a, const qvMathVec& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The player car's position when the spot logic may run: its vehicle is in the physics world and not
// driven by a replay or a key-framed placement. In world coordinates when the spot's matrix is, else
// relative to the world origin as the car's.
bool PlayerCarPosition(qvMathVec& out, bool world) {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* player = cars ? cars->GetPlayerCarState() : nullptr;
    const qvPhysVehicle* vehicle = player ? player->phys.physVehicle : nullptr;
    if (!vehicle || !vehicle->IsLive() || player->phys.keyframed) {  // the frame's read-back copy
        return false;
    }
    out = *player->GetPosition();
    if (world) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        out.x += origin.x;
        out.y += origin.y;
        out.z += origin.z;
    }
    return true;
}

// The spot's matrix relative to the world origin, as the brand-car service places its show cars.
qvMathMatrix LocalMatrix(const Entity& spot) {
    qvMathMatrix m = spot.matrix;
    if (spot.matrixIsLocal == 0) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        m.row[3].x -= origin.x;
        m.row[3].y -= origin.y;
        m.row[3].z -= origin.z;
    }
    return m;
}

uintptr_t Key(const SCCarPosition* spot) { return reinterpret_cast<uintptr_t>(spot); }

// The traffic lets go of a parked vehicle on its next update: a spot goes under "PhysicsLock" (its
// sector's actors are destroyed under it), and giving the car back takes the car-state service's lock,
// which its update holds before "PhysicsLock". The vehicle forgets the spot at once.
void RemoveParked(CarAiLink* vehicle, const char* reason) {
    if (const auto queue = GetCarHooks().queueAiRemoval) {
        queue(vehicle, reason);
    }
}

}  // namespace

bool SCCarPosition::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    record = reader.Take(kCarPositionRecordSize);
    if (!record) {
        QV_LOG_ERR(g_gameLibrary, "SCCarPosition::Load: the car record needs %u bytes", kCarPositionRecordSize);
        return false;
    }
    value = qvSysReadLE32(record);
    return true;
}

uint32_t SCCarPosition::RecordKind() const { return record ? qvSysReadLE32(record + 4) : 0; }

int32_t SCCarPosition::RecordVehicleId() const { return record ? static_cast<int32_t>(qvSysReadLE32(record)) : 0; }

void SCCarPosition::LoadPhysics() {
    if (RecordKind() == kCarPositionKind) {
        const GServiceDatabase& db = GetDatabaseService();
        const uint8_t* car = db.FindVehicle(RecordVehicleId());
        parkedMode = !car || db.IsCarOfBrand(car) ? kCarParkedAi : kCarParkedBrand;
    }
    Actor::LoadPhysics();
}

void SCCarPosition::Restart() {
    if (RecordKind() == kCarPositionKind && vehicle) {
        RemoveParked(vehicle, kAiRemoveParkedRestart);
        vehicle = nullptr;
    }
}

void SCCarPosition::ReleasePhysics() {
    if (brandCarShown) {
        GetBrandCarService().Hide(Key(this));
        brandCarShown = 0;
    }
    if (CarAiLink* gone = vehicle) {
        vehicle = nullptr;
        RemoveParked(gone, kAiRemoveParkedTerm);
    }
    Actor::ReleasePhysics();
}

void SCCarPosition::Update(void* context, float dt, float t) {
    Actor::Update(context, dt, t);
    qvMathVec player;
    if (RecordKind() == kCarPositionKind && PlayerCarPosition(player, matrixIsLocal == 0)) {
        UpdateSpot(player);
    }
}

void SCCarPosition::UpdateSpot(const qvMathVec& player) {
    const float d = SquaredDistance(player, matrix.row[3]);
    if (parkedMode == kCarParkedBrand) {
        if (brandCarShown && d > kCarPositionHideSquared) {
            GetBrandCarService().Hide(Key(this));
            brandCarShown = 0;
        } else if (!brandCarShown && d < kCarPositionShowSquared) {
            GetBrandCarService().Show(Key(this), RecordVehicleId(), LocalMatrix(*this));
            brandCarShown = 1;
        }
    } else if (parkedMode == kCarParkedAi) {
        if (vehicle && d > kCarPositionHideSquared && vehicle->owner) {
            CarAiLink* gone = vehicle;
            vehicle = nullptr;
            RemoveParked(gone, kAiRemoveParkedTooFar);
        } else if (!vehicle && d < kCarPositionShowSquared) {
            const CarHooks& hooks = GetCarHooks();
            // In world units, as the traffic places its cars: the spot's place stays right whatever the
            // world origin does before the car is made and set down.
            vehicle = hooks.addParkedVehicle ? hooks.addParkedVehicle(GetWorldMatrix(), kAiNoVehicleType, this) : nullptr;
        }
    }
}

void SCCarPosition::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    if (SCCarPosition* spot = dynamic_cast<SCCarPosition*>(instance)) {
        spot->record = record;
        spot->value = value;
    }
}
