// ".PMI" placement images into both kinds of list: every entry within the list's room and every cell
// within its count; a cleared list gives every instance back.

#include "WorldFuzzSupport.h"
#include "IslandSeeds.h"

bool FuzzPlacementImage(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return false;
    }
    const std::vector<uint8_t> copy(data, data + size);
    CountingObjects objects;
    bool whole = true;
    for (int32_t kind : {kRenderListUniform, kRenderListScaled}) {
        RenderList list;
        list.Init(kind);
        list.Fill(copy.data(), static_cast<uint32_t>(copy.size()), qvMathVec{768.0f, 0.0f, 1536.0f, 1.0f},
                  qvMathVec{500.0f, 0.0f, 0.0f, 0.0f}, objects, nullptr);
        list.SortCells();
        CheckList(list, objects.live);
        list.Clear(&objects);
        FUZZ_CHECK(objects.live == 0, "%d instances left after the clear", objects.live);
        whole = whole && CheckPlacementImage(copy.data(), static_cast<uint32_t>(copy.size())) == 1;
    }
    return whole;
}

void SeedPlacementImage(FuzzSeeds& out) {
    out.push_back({"groups.pmi", SeedPlacementImageBytes()});
    out.push_back({"none.pmi", BuildPlacementImage({}, 0.0f, 1.0f)});
    const IslandSources& island = IslandSeedSourcesRead();
    const IslandTerrain terrain(island);
    out.push_back({"island.pmi", IslandPlacementImage(island, terrain, island.sectors[0] + 1, island.sectors[1])});
}
