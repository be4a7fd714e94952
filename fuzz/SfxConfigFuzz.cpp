// The collision sounds' configuration ("SFXConfig.bin"): a chunk tree whose offsets and counts come
// from the file. Whatever it holds, the reader follows nothing outside it, keeps only pair records
// that name a cell of the class and kind table, and finds entries by speed within their layers.

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "audio/PhysicsSoundConfig.h"
#include "frame/GGameLibrary.h"
#include "soundwriter/SfxConfigWriter.h"

namespace {

SfxEntryDesc SeedEntry(int32_t sample, float low, float high, const char* effect) {
    SfxEntryDesc e;
    e.sample = sample;
    e.speed[0] = low;
    e.speed[1] = high;
    e.effects[0] = effect;
    return e;
}

}  // namespace

bool FuzzSfxConfig(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    PhysicsSoundConfig config;
    const bool read = config.Read(data, static_cast<uint32_t>(size));
    FUZZ_CHECK(read || (config.samples.empty() && config.pairs.empty()), "a refused file kept %zu pairs",
               config.pairs.size());
    size_t entries = 0;
    for (const SfxPairRecord& pair : config.pairs) {
        FUZZ_CHECK(pair.firstClass >= 0 && pair.firstClass < kSoundClassCount && pair.secondClass >= 0 &&
                       pair.secondClass < kSoundClassCount && pair.kind >= 0 && pair.kind < kContactKindsInTable,
                   "a pair (%d, %d, %d) outside the table", pair.firstClass, pair.secondClass, pair.kind);
        for (const SfxMassRange& range : pair.ranges) {
            for (const std::vector<SfxSoundEntry>& layer : range.layers) {
                entries += layer.size();
                for (float speed : {0.0f, 1.0f, 50.0f, 1.0e6f}) {
                    if (const SfxSoundEntry* entry = PhysicsSoundConfig::FindEntry(layer, speed)) {
                        FUZZ_CHECK(entry->families[0][kSfxFamilyNameSize - 1] == '\0', "an unended family name");
                    }
                }
            }
        }
    }
    FUZZ_CHECK(entries * 128 <= size, "%zu entries from %zu bytes", entries, size);
    return read;
}

void SeedSfxConfig(FuzzSeeds& out) {
    SfxConfigDesc desc;
    desc.samples = {"thump", "scrape"};
    SfxPairDesc impact{16, 0, 0, {SfxRangeDesc{}}};
    impact.ranges[0].layers = {SfxLayerDesc{{SeedEntry(0, 1.0f, 40.0f, "PRT_DUST")}}};
    SfxPairDesc slide{16, 6, 2, {SfxRangeDesc{}}};
    slide.ranges[0].layers = {SfxLayerDesc{{SeedEntry(1, 0.25f, 60.0f, "SPARKLES")}},
                              SfxLayerDesc{{SeedEntry(0, 0.0f, 5.0f, "")}}};
    desc.pairs = {impact, slide};
    out.push_back({"SFXConfig.bin", SfxWriteConfig(desc)});
}
