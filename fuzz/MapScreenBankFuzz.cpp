// Map-screen banks: the bytes as read into the holder's buffer, opened and installed as on the worker.
// A bank that does not open installs nothing; an installed one holds at most its texture room and gives
// back every device texture and registered object when unloaded.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzRender.h"
#include "islandbuilder/IslandBuilder.h"
#include "qvFile/qvFile.h"
#include "world/MngMapScreens.h"
#include "worldbankwriter/MapScreenBankWriter.h"

bool FuzzMapScreenBank(const uint8_t* data, size_t size) {
    if (size > kMapScreenBufferSize) {
        return false;
    }
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    bool installed = false;
    {
        MngMapScreens holder;
        FUZZ_CHECK(holder.Init(), "no buffer");
        if (size > 0) {
            std::memcpy(holder.buffer, data, size);
        }
        holder.data = holder.buffer;
        holder.size = static_cast<uint32_t>(size);
        holder.notOwned = 1;
        holder.state = kMapScreenLoading;
        if (holder.Open() == QV_BANK_OK) {
            holder.Install();
            FUZZ_CHECK(holder.textureCount <= kMapScreenTextures, "%d textures", holder.textureCount);
            installed = holder.state.load() == kMapScreenInstalled;
            FUZZ_CHECK(!installed || holder.GetImage() != nullptr, "an installed screen without its image");
        }
        holder.Unload();
        FUZZ_CHECK(holder.state.load() == kMapScreenNone, "state %d after unloading", holder.state.load());
    }
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded screen leaves device textures or registered objects");
    return installed;
}

void SeedMapScreenBank(FuzzSeeds& out) {
    MapScreenSpec spec;
    spec.name = "SHOP_1_1122";
    FuzzBytes bank;
    BuildMapScreenBank(spec, bank);
    out.push_back({"screen.bnk", bank});
    spec.withImage = false;
    FuzzBytes bare;
    BuildMapScreenBank(spec, bare);
    out.push_back({"bare.bnk", bare, false});
    // The sample's spot picture set, a bank of the same form.
    FuzzBytes spotsScreen;
    if (IslandSpotsScreen(spotsScreen, nullptr)) {
        out.push_back({"spotsscr.bnk", spotsScreen});
    }
}
