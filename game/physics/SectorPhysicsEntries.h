#pragma once
// What a streamed sector hands the physics service: its bank's physics entries.

#include <cstdint>

// The physics entries of one streamed sector's bank (kind 5): type 5 its world objects, type 27 its
// road meshes, type 4 its road sector (RoadSectorData: its road-section records and road surfaces).
// Each stays in the sector's bank until the sector is uninstalled; null where the bank has none.
struct SectorPhysicsEntries {
    struct Entry {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
    };
    Entry objects;
    Entry roadMeshes;
    Entry roadSector;
    int32_t x = 0;  // the sector origin, world units
    int32_t z = 0;
};
constexpr int32_t kSectorObjectsType = 5;
constexpr int32_t kSectorRoadSectorType = 4;
constexpr int32_t kSectorRoadMeshType = 27;
