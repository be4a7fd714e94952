#pragma once
// The sample island's files and pieces as seeds of the readers' corpora: built once per program with
// the island builder from the text sources of sample/island.

#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "islandbuilder/IslandBuilder.h"

inline const std::string& IslandSeedSources() {
    static const std::string folder = std::string(MRV_SOURCE_DIR) + "/sample/island";
    return folder;
}

inline const IslandSources& IslandSeedSourcesRead() {
    static IslandSources sources;
    static const bool read = ReadIslandSources(IslandSeedSources(), sources, nullptr);
    (void)read;
    return sources;
}

// The island's file at `path` under the data root, as the seed `name`; nothing when it is not built.
inline void AddIslandFileSeed(FuzzSeeds& out, const char* name, const std::string& path) {
    static std::vector<IslandImage> images;
    static const bool built = BuildIslandImages(IslandSeedSources(), images, nullptr);
    if (!built) {
        return;
    }
    for (const IslandImage& image : images) {
        if (image.path == path) {
            out.push_back({name, FuzzBytes(image.bytes.begin(), image.bytes.end())});
        }
    }
}

// The first land sector (area-local x and z) the island's roads cross.
inline std::string IslandSeedSector() {
    const IslandSources& s = IslandSeedSourcesRead();
    return "Level/" + s.level + "/" + "Area-" + std::to_string(s.area[0]) + "/Area-" + std::to_string(s.area[0]) +
           "-" + std::to_string(s.area[1]) + "/Sector-" + std::to_string(s.area[0]) + "-" + std::to_string(s.area[1]) +
           "-" + std::to_string(s.sectors[0] + 1) + "-" + std::to_string(s.sectors[1]) + ".bnk";
}
