// The seven spot sets of the streamed sectors, their marker actors and the markers' filter.

#include <cstring>
#include <mutex>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysLog.h"
#include "world/CSpot.h"
#include "world/CSpotLocal.h"
#include "world/SpotHooks.h"

namespace {

constexpr float kMarkerScaleX = 25.0f;  // the marker's ground ring
constexpr float kMarkerScaleY = 5.0f;
constexpr float kMarkerScaleZ = 25.0f;
constexpr int32_t kMarkerModeRing = 1;
constexpr int32_t kMarkerModePlace = 2;

// The filter entries are pointers to table records and are compared by address; filterSet says
// whether they count at all.
struct SpotSetTable {
    CSpotSetRecord sets[kSpotSetCount];
    uint8_t filterSet = 0;
    const CSpot* filter[kSpotFilterCount] = {};
};

SpotSetTable g_sets;
// Recursive, so that a thread already holding it through LockSets can still call Find or Remove.
std::recursive_mutex g_setsMutex;

// True also guarantees a host, which is why CreateActors dereferences it without another check.
bool MarkersAllowed() {
    const GApplication* app = GetApplication();
    return app != nullptr && app->currentModeId == GAME_MODE_FREERIDE && GetSpotActorHost() != nullptr;
}

bool KeepInFilter(const CSpot* spot) { return CSpotDataTable::IsInFilter(spot); }

}  // namespace

// Forgets the sets and the filter only. The host is not told to destroy markers here; Remove and
// DeactivateAll do that.
void ClearSpotSets() {
    std::lock_guard<std::recursive_mutex> lock(g_setsMutex);
    g_sets = SpotSetTable{};
}

// The template of a spot's marker: the first whose type and sub-type match, else the last whose type
// matches, else the first one; -1 when there is none.
int32_t PickSpotMarkerTemplate(SpotActorHost& host, uint8_t type, uint8_t subType) {
    const int32_t count = host.GetTemplateCount();
    int32_t lastOfType = -1;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t t = 0;
        uint8_t s = 0;
        host.GetTemplateKind(i, t, s);
        if (t == type && s == subType) {
            return i;
        }
        if (t == type) {
            // Keeps overwriting, so the last one wins. With templates (7,0), (7,1) and (8,0), a
            // request for (7,5) gets index 1, and one for (3,0) falls back to index 0.
            lastOfType = i;
        }
    }
    if (lastOfType >= 0) {
        return lastOfType;
    }
    return count > 0 ? 0 : -1;
}

// Stores the addresses of the spot and the record, not copies, so both must live as long as the
// placement is read.
void BuildSpotMarkerPlacement(const CSpot& spot, const uint8_t* record, SpotMarkerPlacement& out) {
    const CSpotDataRecord data(record);
    const qvMathVec at = data.MarkerPosition();
    out.spot = &spot;
    out.record = record;
    qvMathMat44Identity(out.component[0]);
    out.component[0][0][0] = kMarkerScaleX;
    out.component[0][1][1] = kMarkerScaleY;
    out.component[0][2][2] = kMarkerScaleZ;
    out.component[0][3] = at;
    out.componentMode[0] = kMarkerModeRing;
    if (spot.type == kSpotChallenge) {
        // Copied once component 0 is complete, so a challenge gets two identical rings where other
        // spots get their place matrix.
        out.component[1] = out.component[0];
        out.componentMode[1] = kMarkerModeRing;
    } else {
        out.component[1] = data.PlaceMatrix();
        out.componentMode[1] = kMarkerModePlace;
    }
    qvMathMatrixSetRotationY(out.world, data.MarkerRotation());
    // Row 3 is the translation; it is written after the rotation so that it holds whatever that
    // call leaves there.
    out.world[3] = at;
}

namespace CSpotSet {

// Keeps pointers into the data instead of copying it, so the bytes must stay in memory until
// Remove is called with clear set.
bool Install(const uint8_t* data, uint32_t size, Sector* sector) {
    if (data == nullptr) {
        return false;
    }
    CSpotSetRecord* set = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_setsMutex);
        for (CSpotSetRecord& s : g_sets.sets) {
            if (s.data == nullptr) {
                set = &s;
                break;
            }
        }
        if (set == nullptr) {
            QV_LOG_WARN(g_gameLibrary, "CSpotSet::Install: kSpotSetCount (%d) spot sets in use", kSpotSetCount);
            return false;
        }
        SpotHeader header;
        // Nothing has been written to the set yet, so it is still free although the result is
        // true.
        if (!ReadSpotHeader(data, size, header)) {
            QV_LOG_ERR(g_gameLibrary, "CSpotSet::Install: the sector's spot data has no valid header");
            return true;
        }
        // A non-null data pointer is what marks a set as taken.
        set->data = data;
        set->sector = sector;
        set->count = SpotRecordCount(header, size, kSpotDataRecordSize);
        set->records = set->count > 0 ? data + kSpotHeaderSize : nullptr;
    }
    CreateActors(*set);
    return true;
}

// Brings markers back for sets that are loaded but have none, as after DeactivateAll. Active sets
// are passed over so that no marker is made twice.
void Reinstall() {
    for (CSpotSetRecord& s : g_sets.sets) {
        if (s.data != nullptr && s.active == 0) {
            CreateActors(s);
        }
    }
}

void Remove(const uint8_t* data, bool clear) {
    // Free sets have null data, so a null argument would match one and, through its null sector,
    // destroy the markers of every sector.
    if (data == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_setsMutex);
    for (CSpotSetRecord& s : g_sets.sets) {
        if (s.data == data) {
            // Must come before the reset below, which wipes the sector the markers are found by.
            DestroyActors(s.sector);
            s.active = 0;
            // Without clear the data stays in the set, and Reinstall can make its markers again.
            if (clear) {
                s = CSpotSetRecord{};
            }
            return;
        }
    }
}

void DeactivateAll() {
    for (CSpotSetRecord& s : g_sets.sets) {
        if (s.data != nullptr) {
            DestroyActors(s.sector);
            s.active = 0;
        }
    }
}

void DestroyActors(Sector* sector) {
    if (SpotActorHost* host = GetSpotActorHost()) {
        host->DestroyMarkers(sector);
    }
}

// Makes one marker for each record whose spot is in the table, is not locked and has a template.
// The spot table must therefore be installed first, since records with unknown ids are skipped.
void CreateActors(CSpotSetRecord& set) {
    if (!MarkersAllowed()) {
        set.active = 0;
        return;
    }
    SpotActorHost& host = *GetSpotActorHost();
    const SpotHooks& hooks = GetSpotHooks();
    for (int32_t i = 0; i < set.count; ++i) {
        const uint8_t* record = set.records + static_cast<size_t>(i) * kSpotDataRecordSize;
        const CSpot* spot = CSpotTable::Find(CSpotDataRecord(record).Id());
        if (spot == nullptr || (hooks.isSpotLocked != nullptr && hooks.isSpotLocked(*spot))) {
            continue;
        }
        uint8_t subType = spot->subType;
        if (spot->type == kSpotHouse) {
            // A house's own sub-type is replaced by its ownership, 0 for owned and 1 for not, to
            // pick the template.
            subType = hooks.hasItem != nullptr && hooks.hasItem(spot->id) ? 0 : 1;
        }
        const int32_t chosen = PickSpotMarkerTemplate(host, spot->type, subType);
        if (chosen < 0) {
            continue;
        }
        SpotMarkerPlacement placement;
        BuildSpotMarkerPlacement(*spot, record, placement);
        host.CreateMarker(set.sector, chosen, placement);
    }
    // The filter may have been set before these markers existed, so it is applied again to include
    // them.
    if (g_sets.filterSet != 0) {
        host.ApplyFilter(KeepInFilter);
    }
    // Set even when each record was skipped; Reinstall will then leave this set alone.
    set.active = 1;
}

}  // namespace CSpotSet

namespace CSpotDataTable {

// The result points into the sector's data and the lock ends on return. A caller that reads the
// record while another thread may remove sectors should hold LockSets around both the call and the
// reading.
const uint8_t* Find(uint64_t id) {
    std::lock_guard<std::recursive_mutex> lock(g_setsMutex);
    for (const CSpotSetRecord& s : g_sets.sets) {
        for (int32_t i = 0; i < s.count; ++i) {
            const uint8_t* record = s.records + static_cast<size_t>(i) * kSpotDataRecordSize;
            if (CSpotDataRecord(record).Id() == id) {
                return record;
            }
        }
    }
    return nullptr;
}

// Fills only the first entry. The pointer must come from the spot table, since a copy of the
// record would match no marker's spot.
void SetFilter(const CSpot* spot) {
    std::memset(g_sets.filter, 0, sizeof g_sets.filter);
    g_sets.filter[0] = spot;
    g_sets.filterSet = spot != nullptr ? 1 : 0;
    if (SpotActorHost* host = GetSpotActorHost()) {
        host->ApplyFilter(KeepInFilter);
    }
}

// With a filter set, a null spot is never in it, because the empty entries are skipped.
bool IsInFilter(const CSpot* spot) {
    if (g_sets.filterSet == 0) {
        return true;
    }
    for (const CSpot* f : g_sets.filter) {
        if (f != nullptr && f == spot) {
            return true;
        }
    }
    return false;
}

// An index out of range gives the first set, so the reference is always valid.
CSpotSetRecord& GetSet(int32_t index) { return g_sets.sets[index < 0 || index >= kSpotSetCount ? 0 : index]; }

// Each call needs an UnlockSets on the same thread, and nested calls need as many.
void LockSets() { g_setsMutex.lock(); }
void UnlockSets() { g_setsMutex.unlock(); }

}  // namespace CSpotDataTable
