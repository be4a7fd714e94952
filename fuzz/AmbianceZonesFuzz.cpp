// A sector's ambiance zone block, as the sector hands it to the ambiance service when it installs: a
// refused block adds no zone, an accepted one at most the pool's 128, and the sector's removal takes
// every one of them back. A listener's update over the zones read stays within them.

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "audio/GSAmbiance.h"
#include "frame/GGameLibrary.h"
#include "islandbuilder/IslandBuilder.h"

bool FuzzAmbianceZones(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    static GSAmbiance ambiance;
    static const bool environments = [] {
        std::string error;
        static const ByteBuffer common = IslandAmbianceCommon(&error);
        return ambiance.ReadEnvironments(common.data(), static_cast<uint32_t>(common.size())) > 0;
    }();
    FUZZ_CHECK(environments, "the island's environments did not read");
    int key = 0;
    const bool accepted = ambiance.AddZones(data, static_cast<uint32_t>(size), &key);
    FUZZ_CHECK(accepted || ambiance.GetZoneCount() == 0, "a refused block added zones");
    FUZZ_CHECK(ambiance.GetZoneCount() <= kAmbianceZones, "%d zones", ambiance.GetZoneCount());
    ambiance.UpdateFrom(qvMathVec(10.0f, 0.0f, -20.0f, 1.0f));
    ambiance.IsClassAudible(3);
    ambiance.RemoveZones(&key);
    FUZZ_CHECK(ambiance.GetZoneCount() == 0, "%d zones after the sector left", ambiance.GetZoneCount());
    return accepted;
}

void SeedAmbianceZones(FuzzSeeds& out) {
    out.push_back({"square.esd", IslandZoneBlock(-100.0f, -100.0f, 200.0f, kIslandCountryside)});
    out.push_back({"unknown_environment.esd", IslandZoneBlock(0.0f, 0.0f, 50.0f, 9)});
}
