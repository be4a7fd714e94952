// The birds' bank: the bytes as the details service hands the group its bank, opened and installed
// with each kind's model looked up and made ready. A refused bank keeps nothing; an accepted one holds
// its material image and at most its texture room, and gives back every device texture and registered
// object when unloaded.

#include <cstring>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "birdswriter/BirdsBankWriter.h"
#include "cars/Birds.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"

bool FuzzBirdsBank(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    uint8_t* image = FuzzRenderImageCopy(data, size);
    bool accepted = false;
    {
        Birds birds;
        accepted = birds.LoadModels(image, static_cast<uint32_t>(size));
        FUZZ_CHECK(!accepted || birds.modelImages == 1, "an accepted bank without its material image");
        FUZZ_CHECK(accepted || (birds.modelImages == 0 && birds.textureImages == 0), "a refused bank kept images");
        FUZZ_CHECK(birds.textureImages <= kDetailMaxTextures, "%d textures", birds.textureImages);
        birds.UnloadModels();
        FUZZ_CHECK(birds.modelImages == 0 && birds.textureImages == 0, "unloaded birds kept images");
        for (int32_t t = 0; t < kBirdTypeCount; ++t) {
            FUZZ_CHECK(!birds.GetModel(t).Valid(), "unloaded birds kept the model of kind %d", t);
        }
    }
    qvMemFree(image);
    FUZZ_CHECK(FuzzRenderNow() == before, "unloaded birds leave device textures or registered objects");
    return accepted;
}

void SeedBirdsBank(FuzzSeeds& out) {
    std::string error;
    out.push_back({"birds.bnk", BuildBirdsBank(BirdsBankDesc{}, &error)});
    BirdsBankDesc other;
    other.models = {"PIGEON"};
    other.family[0] = 1;
    out.push_back({"other_family.bnk", BuildBirdsBank(other, &error)});
    BirdsBankDesc bare;
    bare.withModels = false;
    out.push_back({"no_models.bnk", BuildBirdsBank(bare, &error), false});
}
