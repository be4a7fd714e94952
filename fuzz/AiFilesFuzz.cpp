// "AIConfig.xml" and "AIBotPers.xml" through the AI's loader (plain or enciphered) into the
// configuration record and the personality table. The first input byte picks the reader. Every count
// stays within its table, and what was accepted is written and read back with the same counts (values
// are written to a few decimals, so a value may move on the way: a speed of 0.001 comes back as 0).

#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "ai/AiBotPers.h"
#include "ai/AiConfig.h"
#include "ai/AiXmlFile.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvXtea.h"
#include "qvXMB/qvXMB.h"

namespace {

// Takes AI configuration and personality texts through read, write and read again, and checks that
// the result holds. FuzzAiFiles strips the selector byte, decodes the rest and hands the text to
// one of the two checkers. They return false for input the reader refuses, while a broken rule
// after acceptance goes to FUZZ_CHECK. SeedAiFiles produces starting inputs in the same layout,
// each text both plain and enciphered.
bool CheckConfig(const std::string& text) {
    static AiConfig config;
    // The static object outlives the call, so it is reset first; otherwise values from the
    // previous input could show through.
    config = AiConfig{};
    if (!config.Read(text.c_str())) {
        return false;
    }
    FUZZ_CHECK(config.nbZones >= 1 && config.nbZones <= kAiZoneCount, "zone count %d", config.nbZones);
    FUZZ_CHECK(config.physicsCount >= 0 && config.physicsCount <= kAiPhysicsVehicleCapacity, "physics count %d",
               config.physicsCount);
    FUZZ_CHECK(config.hardcodedZoneCount >= 0 && config.hardcodedZoneCount <= kAiHardcodedZoneCapacity,
               "zone records %d", config.hardcodedZoneCount);
    for (int32_t i = 0; i < config.hardcodedZoneCount; ++i) {
        // Each record must name a zone below the count that was read: with nbZones 3 only 0 to 2
        // pass.
        FUZZ_CHECK(config.hardcodedZones[i].zone >= 0 && config.hardcodedZones[i].zone < config.nbZones,
                   "zone index %d", config.hardcodedZones[i].zone);
    }
    std::vector<char> buffer(4 << 20);
    const size_t length = config.Write(buffer.data(), buffer.size());
    // A configuration that was read but yields no written text counts as refused input, not as a
    // failed check.
    if (length == 0) {
        return false;
    }
    static AiConfig back;
    back = AiConfig{};
    // Set after the reset, which would overwrite it, and before Read.
    back.policeCountsLocked = true;  // the counts are no key of the written text
    FUZZ_CHECK(back.Read(buffer.data()), "a written configuration was refused");
    FUZZ_CHECK(back.nbZones == config.nbZones && back.physicsCount == config.physicsCount &&
                   back.hardcodedZoneCount == config.hardcodedZoneCount,
               "the counts changed on their way back");
    return true;
}

bool CheckPersonalities(const std::string& text) {
    static AiBotPers table;
    table.Reset();
    if (!table.Read(text.c_str())) {
        return false;
    }
    const std::string written = table.Write();
    static AiBotPers back;
    back.Reset();
    FUZZ_CHECK(back.Read(written.c_str()), "a written table was refused");
    for (int32_t i = 0; i < kAiBotPersCount; ++i) {
        // Only these two fields are compared, and exactly; the decimals in the records may be
        // rounded by the writing.
        FUZZ_CHECK(back.records[i].taunt == table.records[i].taunt &&
                       back.records[i].path_opt_level == table.records[i].path_opt_level,
                   "record %d changed on its way back", i);
    }
    return true;
}

}  // namespace

bool FuzzAiFiles(const uint8_t* data, size_t size) {
    // Static because both log channels keep pointing at it after the call returns.
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    qvXMBGetLibrary().logChannel = &quiet;
    // At least the selector byte is needed, and the whole input may be at most 1048576 bytes.
    if (size < 1 || size > (1u << 20)) {
        return false;
    }
    std::string text;
    if (!AiDecodeXmlText(data + 1, static_cast<uint32_t>(size - 1), text)) {
        return false;
    }
    // Only the lowest bit counts: 2 picks the configuration, 3 the personalities.
    return data[0] & 1 ? CheckPersonalities(text) : CheckConfig(text);
}

void SeedAiFiles(FuzzSeeds& out) {
    AiConfig config;
    config.zones[0].vehicles[0] = AiZoneVehicle{1.0f, 901};
    config.zones[0].vehicles[1] = AiZoneVehicle{1.0f, 902};
    config.hardcodedZones[config.hardcodedZoneCount++] = AiHardcodedZone{{1, 1, 2, 3}, 0};
    config.physicsCount = 1;
    std::vector<char> buffer(1 << 20);
    const size_t length = config.Write(buffer.data(), buffer.size());
    // The order must match the selector bit, since the index is written as the first byte of the
    // seed: 0 configuration, 1 personalities.
    const std::string texts[2] = {std::string(buffer.data(), length), AiBotPers{}.Write()};
    for (uint8_t kind = 0; kind < 2; ++kind) {
        const std::string& text = texts[kind];
        FuzzSeed plain;
        plain.name = std::string(kind ? "botpers" : "config") + "_plain.xml";
        plain.bytes.push_back(kind);
        plain.bytes.insert(plain.bytes.end(), text.begin(), text.end());
        out.push_back(plain);
        qvXteaContext context;
        context.SetKey(kXteaTableKey);
        // The length takes in the terminating zero, which the plain seed leaves out.
        if (qvXteaEncipherChainedSeeded(context, reinterpret_cast<const uint8_t*>(text.c_str()),
                                        static_cast<uint32_t>(text.size() + 1), 1u)) {
            FuzzSeed enciphered;
            enciphered.name = std::string(kind ? "botpers" : "config") + "_enciphered.xml";
            // The selector stays outside the enciphered bytes, because FuzzAiFiles reads it before
            // decoding.
            enciphered.bytes.push_back(kind);
            enciphered.bytes.insert(enciphered.bytes.end(), context.data, context.data + context.GetLength());
            // Released only after the bytes have been copied into the seed.
            context.FreeData();
            out.push_back(enciphered);
        }
    }
}
