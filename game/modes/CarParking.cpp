/*
 * Works out the matrix the player's car parks at, and points world streaming there ahead of
 * loading. Each car-park kind has its own chain of sources, tried in order until one answers, with
 * the kept position or the world's start as the last resort. The last parking matrix is state
 * shared by the whole program: choosing a streaming place stores it, and a later request of kind 7
 * reads it back.
 */
#include "modes/CarParking.h"

#include <cmath>

#include "cars/SCCarPosition.h"
#include "hud/GMMap.h"
#include "modes/GMWorld.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCTypeCode.h"
#include "world/CSpot.h"
#include "world/CarReturnPosition.h"
#include "world/GServiceWorld.h"

namespace {

// Tells whether the matrix below holds a stored value; resetting clears only this flag.
bool g_hasLastParking = false;
qvMathMatrix g_lastParking;

}  // namespace

const SCCarPosition* CarParking::FindCarPark(const MngActor& actors, int32_t kind) {
    for (int32_t i = 0; i < actors.GetCount(); ++i) {
        Entity* entity = actors.GetInstance(i);
        // The type code must be checked before the static cast, which does no check of its own.
        if (entity && entity->GetTypeCode() == kSCTypeCarPosition) {
            const auto* park = static_cast<const SCCarPosition*>(entity);
            if (kind == kCarParkAnyKind || park->RecordKind() == static_cast<uint32_t>(kind)) {
                return park;
            }
        }
    }
    return nullptr;
}

void CarParking::StoreLastParking(const qvMathMatrix& matrix) {
    g_lastParking = matrix;
    g_hasLastParking = true;
}

// Points at the shared matrix itself, so a later store changes what the caller sees; copy it to
// keep it.
const qvMathMatrix* CarParking::LastParking() { return g_hasLastParking ? &g_lastParking : nullptr; }

void CarParking::ResetLastParking() { g_hasLastParking = false; }

qvMathMatrix CarParking::Upright(const qvMathMatrix& m) {
    const qvMathVec& f = m.row[2];
    const float length = std::sqrt(f.x * f.x + f.z * f.z);
    // A nearly vertical forward row leaves almost nothing on the ground plane, and dividing by
    // that length would give a meaningless heading.
    if (length <= kWorldStartHeadingLeast) {
        return m;
    }
    // Copying first keeps the position in row 3. A forward row of (0.6, 0.8, 0) has ground length
    // 0.6, so fx = 1 and fz = 0: forward becomes (1, 0, 0) and row 0 becomes (0, 0, -1), still at
    // right angles.
    qvMathMatrix out = m;
    const float fx = f.x / length;
    const float fz = f.z / length;
    out.row[0] = qvMathVec{fz, 0.0f, -fx, 0.0f};
    out.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    out.row[2] = qvMathVec{fx, 0.0f, fz, 0.0f};
    return out;
}

qvMathMatrix CarParking::Turned(const qvMathVec& position) {
    qvMathMatrix m;
    m.row[0] = qvMathVec{-1.0f, 0.0f, 0.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};
    m.row[3] = qvMathVec{position.x, position.y, position.z, 1.0f};
    return m;
}

const CSpot* CarParking::PlayerHomeSpot() {
    CPlayerData* player = GetPlayerDataService().GetPlayer();
    return player ? CSpotTable::Find(player->GetPlayerRecord()->GetHouse()) : nullptr;
}

qvMathMatrix CarParking::OnRoad(const qvMathVec& position) {
    qvMathMatrix matrix;
    GMMap::FindRoadPosition(position, &matrix, 0, 0, false);
    return matrix;
}

// The position the game kept for the car, else the world's start.
qvMathMatrix CarParking::KeptOrDefault() {
    return Turned(HasCarReturnPosition() ? GetCarReturnPosition() : GetWorldService().defaultStartPosition);
}

// At the current place: its own car park, else the road nearest to it. False without a current place.
bool CarParking::AtCurrentSpot(qvMathMatrix* out) {
    const CSpot* spot = CSpotTable::GetCurrent();
    if (!spot) {
        return false;
    }
    if (!CSpot::FindObjectMatrix(CSpotDataTable::Find(spot->id), kSCTypeCarPosition, kCarParkSpotObject, out)) {
        *out = OnRoad(spot->position);
    }
    return true;
}

qvMathMatrix CarParking::GetCarParkingPosition(const MngActor& actors, int32_t kind) {
    qvMathMatrix matrix;
    // Answered before the actors are looked at, so this kind never uses a car park of the mode.
    if (kind == kCarParkFromLogin) {
        if (HasCarReturnPosition()) {
            return Turned(GetCarReturnPosition());
        }
        const CSpot* home = PlayerHomeSpot();
        return home ? OnRoad(home->position) : Turned(GetWorldService().defaultStartPosition);
    }
    // Nothing has parked the car yet: the kind's own car park serves, as for the other kinds.
    if (kind == kCarParkFromPlace && LastParking()) {
        return *LastParking();
    }
    // Without a current place this falls through to the mode's first car park of kind 6, then to
    // the kept position or the world's start.
    if (kind == kCarParkDefault && AtCurrentSpot(&matrix)) {
        return matrix;
    }
    const SCCarPosition* park = FindCarPark(actors, kind);
    return park ? Upright(park->matrix) : KeptOrDefault();
}

bool CarParking::SetStreamingToParking(const MngActor& actors, int32_t kind, bool carPlaced, qvMathMatrix* out) {
    // On this path `out` is left untouched, so callers must test the result before reading it.
    if (kind == kCarParkDefault || kind == kCarParkFromPlace || (kind == kCarParkUntilPlaced && carPlaced)) {
        return false;
    }
    qvMathMatrix matrix;
    if (kind == kCarParkFromLogin) {
        matrix = GetCarParkingPosition(actors, kind);
    } else {
        const SCCarPosition* park = FindCarPark(actors, kind);
        matrix = park ? Upright(park->matrix) : KeptOrDefault();
        // Stored even when no car park was found and the fallback was used, so kind 7 later
        // returns the same matrix. The front-end kind does not store its position.
        StoreLastParking(matrix);
    }
    GServiceWorld& world = GetWorldService();
    world.SetReferenceFrame(matrix.row[3]);
    world.SetStreamingPosition(matrix.row[3]);
    if (out != nullptr) {
        *out = matrix;
    }
    return true;
}
