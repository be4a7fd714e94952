// The vehicle sound configuration documents as a bank hands them to the sound model: the input is read
// as the common document ("CommonVSTConfig.xmb", through LoadCommonConfig) and as a car's document
// ("CarVSTConfig.xmb", through Configure), and the configured model runs a frame over every input slot.
// Hostile indices, missing keys, wrong kinds and arrays of any length leave channels disabled, never
// read outside the tables.

#include <string>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "audio/GSVehicleSoundModel.h"
#include "audio/VehicleSoundInstance.h"
#include "bankwriter/BankWriter.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvBank.h"
#include "soundwriter/VehicleSoundBankWriter.h"

namespace {

// A bank holding the document under its name and one sample entry of bytes (not a sound: no emitter is
// made in this harness).
ByteBuffer DocumentBank(const char* name, const uint8_t* data, size_t size) {
    BankWriter writer;
    writer.Add(name, data, size);
    const uint8_t sample[16] = {};
    writer.Add("Engine", sample, sizeof sample);
    ByteBuffer bank;
    writer.Build(bank);
    return bank;
}

// The configuration document of a sample text.
ByteBuffer SampleDocument(const char* file, bool common) {
    ByteBuffer text;
    ByteBuffer document;
    if (!ReadFileBytes(std::string(MRV_SOURCE_DIR "/sample/sound/") + file, text) ||
        !BuildVehicleSoundConfig(std::string(text.begin(), text.end()), common, document, nullptr)) {
        return {};
    }
    return document;
}

}  // namespace

bool FuzzVehicleSoundConfig(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    ByteBuffer common = DocumentBank("CommonVSTConfig.xmb", data, size);
    const bool commonRead = GSVehicleSoundModel::LoadCommonConfig(common.data(), static_cast<uint32_t>(common.size()));
    const VehicleSoundCommonConfig& shared = GSVehicleSoundModel::GetCommonConfig();
    FUZZ_CHECK(shared.sampleCount >= 0 && shared.sampleCount <= VehicleSoundCommonConfig::kSampleCapacity, "%d samples",
               shared.sampleCount);

    ByteBuffer car = DocumentBank("CarVSTConfig.xmb", data, size);
    qvBank bank;
    FUZZ_CHECK(bank.Open(car.data(), static_cast<uint32_t>(car.size()), true) == QV_BANK_OK, "the bank did not open");
    static VehicleSoundInstance instance;  // no pipeline: no emitter is made
    instance.inputs.Reset();
    instance.model.Reset(nullptr);
    instance.model.Bind(&instance, &instance.inputs);
    const bool carRead = instance.model.Configure(bank);
    for (const VehicleSoundChannel& channel : instance.model.channels) {
        FUZZ_CHECK(channel.instanceCount >= 0 && channel.instanceCount <= kVsInstanceCount, "%d instances",
                   channel.instanceCount);
        FUZZ_CHECK(channel.linkCount >= 0 && channel.linkCount <= kVsLinkCount, "%d links", channel.linkCount);
        for (int32_t l = 0; l < channel.linkCount; ++l) {
            FUZZ_CHECK(channel.links[l].pointCount <= kVsCurvePoints, "%d points", channel.links[l].pointCount);
        }
    }
    for (int32_t s = 0; s < kVehicleSoundSlotCount; ++s) {
        instance.inputs.slots[s] = static_cast<float>(s % 7) * 0.5f;
    }
    instance.inputs.slots[kVsSlotMaster] = 1.0f;
    instance.inputs.tracked = 1;
    instance.inputs.horn = 1;
    instance.inputs.UpdateEvents();
    instance.model.Update(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    instance.model.Release();
    GSVehicleSoundModel::ResetCommonConfig();
    return commonRead || carRead;
}

void SeedVehicleSoundConfig(FuzzSeeds& out) {
    out.push_back({"CommonVSTConfig.xmb", SampleDocument("Common.txt", true)});
    out.push_back({"CarVSTConfig.xmb", SampleDocument("Default.txt", false)});
}
