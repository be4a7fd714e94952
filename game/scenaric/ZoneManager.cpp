/*
 * Keeps unordered lists of zones and volumes in fixed arrays, and publishes the current manager
 * through a global pointer. Both lists go through the same templates: Append adds at the end,
 * Remove fills the gap, and Exit uses Remove while destroying.
 */
#include "scenaric/ZoneManager.h"

#include "scenaric/MngActor.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"

namespace {

ZoneManager* g_zoneManager = nullptr;

template <class T>
void Append(T* (&list)[kZoneManagerCapacity], int32_t& count, T* object) {
    // A null object or a full list leaves everything unchanged, and the caller is not told.
    if (object != nullptr && count < kZoneManagerCapacity) {
        list[count++] = object;
    }
}

template <class T>
void Remove(T* (&list)[kZoneManagerCapacity], int32_t& count, T* object) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i] == object) {
            // Removing B from A, B, C, D gives A, D, C, so an index held across a removal may name
            // another object.
            list[i] = list[--count];
            list[count] = nullptr;
            return;
        }
    }
}

// Destroys the listed objects made from a template; each leaves the list as it goes, so the index
// steps back to visit the one moved into its place.
template <class T>
void DestroyInstances(T* (&list)[kZoneManagerCapacity], int32_t& count) {
    for (int32_t i = 0; i < count; ++i) {
        if (T* object = list[i]; object->templ != nullptr) {
            Remove(list, count, object);
            MngActor::DestroyObject(object, nullptr);
            --i;
        }
    }
}

}  // namespace

ZoneManager* GetZoneManager() { return g_zoneManager; }

ZoneManager::ZoneManager() { g_zoneManager = this; }

ZoneManager::~ZoneManager() {
    // A manager created later may already have replaced this one, and must stay published.
    if (g_zoneManager == this) {
        g_zoneManager = nullptr;
    }
}

void ZoneManager::Exit() {
    DestroyInstances(zones, zoneCount);
    DestroyInstances(volumes, volumeCount);
}

void ZoneManager::AddZone(SCZone* zone) { Append(zones, zoneCount, zone); }
void ZoneManager::AddVolume(SCVolume* volume) { Append(volumes, volumeCount, volume); }
void ZoneManager::RemoveZone(SCZone* zone) { Remove(zones, zoneCount, zone); }
void ZoneManager::RemoveVolume(SCVolume* volume) { Remove(volumes, volumeCount, volume); }
