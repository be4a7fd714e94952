/*
 * Makes, removes and filters the markers of spots, and answers what spot meshes ask about the
 * game. A marker is made from a template, a spot mesh found in the loaded scenaric banks, and
 * lives in a sector's actor manager; its spot record ties it to the spot table. The installed
 * hooks report whether a spot is open, give the player's car position for the current and previous
 * update, and pass notices to the world mode. Creating, destroying and filtering markers hold the
 * actor list lock throughout.
 */
#include "app/SpotMarkerHost.h"

#include "modes/GMWorld.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/GGameLibrary.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SectorActors.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/Sector.h"

namespace {

// Set and cleared together by ApplyFilter, so a marker filtered out is disabled as well as hidden.
constexpr uint32_t kMarkerFlags = kSCEntityVisible | kSCEntityEnabled;

// Calls fn on each marker (a spot mesh made for a spot) of a manager, last first so that the one
// destroyed may be replaced by the last.
template <typename Fn>
void ForEachMarker(SectorActors& actors, Fn fn) {
    for (int32_t i = actors.GetCount() - 1; i >= 0; --i) {
        Entity* e = actors.GetInstance(i);
        // The type code is tested before the cast, since a manager also holds other entities; a
        // spot mesh without a record is passed over.
        if (e != nullptr && e->GetTypeCode() == kSCTypeSpotMesh && static_cast<SCSpotMesh*>(e)->spotRecord != nullptr) {
            fn(*static_cast<SCSpotMesh*>(e));
        }
    }
}

// A record whose id is not in the spot table counts as closed.
bool IsSpotOpen(const uint8_t* record) {
    const CSpot* spot = CSpotTable::Find(CSpotDataRecord(record).Id());
    return spot != nullptr && spot->IsAvailable();
}

// The positions are kept from one update time to the next: every mesh of one frame sees the same pair.
struct PlayerTrack {
    float t = -1.0f;
    bool known = false;
    qvMathVec current{};
    qvMathVec previous{};
};
PlayerTrack g_track;

bool PlayerCar(float t, qvMathVec& current, qvMathVec& previous, bool& special) {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* player = cars != nullptr ? cars->GetPlayerCarState() : nullptr;
    const qvPhysVehicle* vehicle = player != nullptr ? player->phys.physVehicle : nullptr;
    if (vehicle == nullptr || !vehicle->IsLive()) {
        // Forgetting the track here means a car that appears later starts fresh, without a jump
        // from the old car's last position.
        g_track = PlayerTrack{};
        return false;
    }
    // Only the first call with a new t samples the car. With x = 10 at t = 1.0 and x = 12 at t =
    // 1.1, every call at 1.1 gets previous 10 and current 12.
    if (t != g_track.t) {
        qvMathVec at = *player->GetPosition();
        // Adding the origin keeps both positions comparable when it moves: local 5 with origin
        // 1000 and local 2 with origin 1003 are both 1005.
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        at.x += origin.x;
        at.y += origin.y;
        at.z += origin.z;
        // The first sample has no predecessor, so both positions are equal and show no movement.
        g_track.previous = g_track.known ? g_track.current : at;
        g_track.current = at;
        g_track.known = true;
        g_track.t = t;
    }
    current = g_track.current;
    previous = g_track.previous;
    special = player->phys.keyframed;  // driven by a cut-scene, not by the player (the frame's read-back copy)
    return true;
}

// Without a current world mode the notice is dropped.
void NotifyWorldMode(SCSpotMesh* mesh, int32_t notice) {
    if (GMWorld* mode = GetCurrentWorldMode()) {
        mode->OnSpotNotice(mesh->spotRecord, notice);
    }
}

}  // namespace

void InstallSpotMeshHooks() {
    SCSpotMeshHooks hooks;
    hooks.isSpotOpen = &IsSpotOpen;
    hooks.playerCar = &PlayerCar;
    hooks.notify = &NotifyWorldMode;
    SCSetSpotMeshHooks(hooks);
}

SCSpotMesh* FindSpotMarkerTemplate(int32_t index) {
    if (index < 0) {
        return nullptr;
    }
    const SCBankList& banks = GetSCBankList();
    for (int32_t slot = 0; slot < kSCBankListCapacity; ++slot) {
        const SCBank* bank = banks.GetSlot(slot);
        // Only loaded banks are counted, so an index can mean another template once a bank loads
        // or unloads.
        if (bank == nullptr || bank->state != kSCBankLoaded) {
            continue;
        }
        for (int32_t i = 0; i < bank->GetObjectCount(); ++i) {
            Entity* e = bank->GetObject(i);
            // The short-circuit lets only spot meshes count index down. With one in the first bank
            // and three in the second, index 2 goes 2, 1, 0 and picks the second bank's second
            // mesh.
            if (e != nullptr && e->GetTypeCode() == kSCTypeSpotMesh && index-- == 0) {
                return static_cast<SCSpotMesh*>(e);
            }
        }
    }
    return nullptr;
}

int32_t SpotMarkerHost::GetTemplateCount() {
    int32_t count = 0;
    // Indices have no gaps, so the first one without a template is the count.
    while (FindSpotMarkerTemplate(count) != nullptr) {
        ++count;
    }
    return count;
}

// An index without a template gives 0 for both values.
void SpotMarkerHost::GetTemplateKind(int32_t index, uint8_t& type, uint8_t& subType) {
    const SCSpotMesh* templ = FindSpotMarkerTemplate(index);
    type = templ != nullptr ? templ->GetSpotType() : 0;
    subType = templ != nullptr ? templ->GetSpotSubType() : 0;
}

bool SpotMarkerHost::CreateMarker(Sector* sector, int32_t templateIndex, const SpotMarkerPlacement& placement) {
    const auto lock = SectorActors::LockList();
    auto* actors = sector != nullptr ? dynamic_cast<SectorActors*>(sector->content.actors.get()) : nullptr;
    SCSpotMesh* templ = FindSpotMarkerTemplate(templateIndex);
    if (actors == nullptr || templ == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "SpotMarkerHost: no actor manager or no template %d for a marker", templateIndex);
        return false;
    }
    Entity* made = actors->CreateObject(templ, nullptr);
    if (made == nullptr) {
        return false;
    }
    auto* marker = static_cast<SCSpotMesh*>(made);
    // The record makes this mesh a marker for ForEachMarker; without it DestroyMarkers and
    // ApplyFilter would pass it by.
    marker->spotRecord = placement.record;
    marker->volumeA.local = placement.component[0];
    marker->volumeA.shape = static_cast<uint32_t>(placement.componentMode[0]);
    marker->volumeB.local = placement.component[1];
    marker->volumeB.shape = static_cast<uint32_t>(placement.componentMode[1]);
    marker->SetMatrix(placement.world, true);
    return true;
}

void SpotMarkerHost::DestroyMarkers(Sector* sector) {
    const auto lock = SectorActors::LockList();
    const auto destroy = [](SectorActors& actors, void*) {
        ForEachMarker(actors, [&](SCSpotMesh& m) { actors.DestroyObject(&m); });
    };
    // A null sector means the markers of all actor managers.
    if (sector == nullptr) {
        SectorActors::ForEach(destroy, nullptr);
    } else if (auto* actors = dynamic_cast<SectorActors*>(sector->content.actors.get())) {
        destroy(*actors, nullptr);
    }
}

void SpotMarkerHost::ApplyFilter(bool (*keep)(const CSpot* spot)) {
    const auto lock = SectorActors::LockList();
    struct Filter {
        bool (*keep)(const CSpot* spot);
    } filter{keep};
    SectorActors::ForEach(
        [](SectorActors& actors, void* user) {
            const Filter& f = *static_cast<const Filter*>(user);
            ForEachMarker(actors, [&](SCSpotMesh& m) {
                // The predicate gets null when the record's id is not in the spot table, so it
                // must accept null. It runs with the list lock held.
                if (f.keep(CSpotTable::Find(CSpotDataRecord(m.spotRecord).Id()))) {
                    m.flags |= kMarkerFlags;
                } else {
                    m.flags &= ~kMarkerFlags;
                }
            });
        },
        &filter);
}
