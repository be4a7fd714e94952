// A sector bank's content entries installed, walked cell by cell and uninstalled: nothing is left.

#include "WorldFuzzSupport.h"
#include "IslandSeeds.h"

// Takes one input through the life of a streamed sector: a bank copy is opened, its content
// installed around a fixed origin, the per-frame calls run near it, and the content uninstalled.
// CountingObjects stands behind the placements throughout, so its live count is the measure for
// both the lists and the final check. The result only says whether the bank opened.
bool FuzzSectorBank(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return false;
    }
    FuzzBankCopy image(data, size);
    if (image.opened) {
        CountingObjects objects;
        SectorContent::SetPlacementObjects(&objects);
        {
            SectorContent content;
            content.Install(image.bank, qvMathVec{768.0f, 0.0f, 768.0f, 1.0f}, qvMathVec{}, nullptr, nullptr);
            // Each list is held against the live instances the other list doesn't account for:
            // with 10 live and 4 entries in list 1, list 0 is checked against 6.
            CheckList(content.lists[0], objects.live - content.lists[1].entryCount);
            CheckList(content.lists[1], objects.live - content.lists[0].entryCount);
            const qvMathVec car{800.0f, 0.0f, 800.0f, 1.0f};
            const int32_t radius = 2;
            content.UpdateCellCollisions(&car, &radius, 1);
            content.ActivateCells(car);
            content.UpdateVisibility(car);
            content.Draw(car);
            content.CollectForView(car);
            RenderEntry* found[64];
            FUZZ_CHECK(content.QueryObjects(car, 3, 0, found, 64) <= 64, "more objects than asked for");
            content.Uninstall();
            FUZZ_CHECK(objects.live == 0, "%d instances left after the uninstall", objects.live);
        }
        // The pointer is static and objects is a local, so it is cleared before objects goes. The
        // inner scope has already destroyed content by then, while the counter was still set.
        SectorContent::SetPlacementObjects(nullptr);
    }
    return image.opened;
}

void SeedSectorBank(FuzzSeeds& out) {
    ByteBuffer bank;
    BuildWorldBank({{5, 10, "Uniform.pmi", SeedPlacementImageBytes()}, {5, 13, "Scaled.pmi", SeedPlacementImageBytes()},
                    {5, 2, "Material.2dm", ByteBuffer(32, 0)}},
                   kWorldWriterSectorArena, bank);
    out.push_back({"sector.bnk", bank});
    AddIslandFileSeed(out, "island_sector.bnk", IslandSeedSector());
}
