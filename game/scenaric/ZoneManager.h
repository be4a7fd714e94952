#pragma once
// "ZONE": the zone manager lists every scenaric zone ('ZONE') and volume ('VELU') of the current game
// mode, as they register, and destroys those made from templates when the mode exits. There is one at
// a time, published while it exists; without one, registering and removing do nothing. Whether a point
// lies in a zone or a volume is asked of the zone or volume itself.

#include <cstdint>

#include "frame/MngBase.h"

class SCVolume;
class SCZone;

constexpr int32_t kZoneManagerCapacity = 256;  // zones, and volumes, listed at once

class ZoneManager : public MngBase {
public:
    ZoneManager();  // publishes itself
    ~ZoneManager() override;
    ZoneManager(const ZoneManager&) = delete;
    ZoneManager& operator=(const ZoneManager&) = delete;

    const char* GetName() override { return "ZONE"; }
    void Init() override {}
    void Enter() override {}
    void Leave() override {}
    void Update(float, float) override {}
    void Draw() override {}
    // Destroys every listed zone, then every listed volume, made from a template; templates stay listed.
    void Exit() override;

    // Appended while the list has room; a full list drops it silently (it still answers point queries).
    void AddZone(SCZone* zone);
    void AddVolume(SCVolume* volume);
    // The last listed one takes its place; nothing when it is not listed.
    void RemoveZone(SCZone* zone);
    void RemoveVolume(SCVolume* volume);

    int32_t GetZoneCount() const { return zoneCount; }
    int32_t GetVolumeCount() const { return volumeCount; }
    SCZone* GetZone(int32_t index) const { return index >= 0 && index < zoneCount ? zones[index] : nullptr; }
    SCVolume* GetVolume(int32_t index) const { return index >= 0 && index < volumeCount ? volumes[index] : nullptr; }

private:
    int32_t volumeCount = 0;
    int32_t zoneCount = 0;
    SCVolume* volumes[kZoneManagerCapacity] = {};
    SCZone* zones[kZoneManagerCapacity] = {};
};

// The zone manager that exists, null while there is none.
ZoneManager* GetZoneManager();
