// The sample AI texts: each is its writer's text of the record it describes, so a maintainer reviews
// what the game reads. On a difference the writer's text is left beside the test's scratch files.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ai/AiBotPers.h"
#include "ai/AiConfig.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void LeaveExpected(const char* name, const std::string& text) {
    std::ofstream out(std::string(MRV_TEST_OUTPUT) + "/" + name, std::ios::binary);
    out << text;
}

// The island's traffic: the traffic brand's cars 901 and 902 in zone 0, every island sector in zone 0;
// drivers keep between 0.85 and 1.15 times the road's limit, most of them near it.
std::unique_ptr<AiConfig> IslandConfig() {
    auto config = std::make_unique<AiConfig>();
    const AiDistributionPoint speeds[] = {{0.85f, 0.5f}, {0.90f, 1.0f}, {0.95f, 2.0f}, {1.00f, 3.0f},
                                          {1.05f, 2.0f}, {1.10f, 1.0f}, {1.15f, 0.5f}};
    AiDistribution& speed = config->speedDistribution;
    speed.minimum = 0.85f;
    speed.maximum = 1.15f;
    speed.count = 7;
    std::copy(std::begin(speeds), std::end(speeds), speed.points);
    config->zones[0].vehicles[0] = AiZoneVehicle{1.0f, 901};
    config->zones[0].vehicles[1] = AiZoneVehicle{1.0f, 902};
    config->zones[0].trafficPerLaneKm = 10.0f;
    for (int32_t x = 2; x < 6; ++x) {
        for (int32_t z = 2; z < 6; ++z) {
            config->hardcodedZones[config->hardcodedZoneCount++] = AiHardcodedZone{{1, 1, x, z}, 0};
        }
    }
    return config;
}

TEST(AiSampleData, TheConfigurationIsTheWritersTextOfTheIslandsTraffic) {
    const auto config = IslandConfig();
    std::string written(1 << 20, '\0');
    written.resize(config->Write(written.data(), written.size()));
    const std::string sample = ReadText(std::string(MRV_SAMPLE_AI) + "/AIConfig.xml");
    if (sample != written) {
        LeaveExpected("AIConfig.xml", written);
    }
    EXPECT_EQ(sample, written);
    AiConfig back;
    ASSERT_TRUE(back.Read(sample.c_str()));
    EXPECT_FLOAT_EQ(back.GetZoneFrequency(0, 901), 1.0f);
    EXPECT_FLOAT_EQ(back.GetZoneFrequency(0, 902), 1.0f);
    EXPECT_EQ(back.hardcodedZoneCount, 16);
    EXPECT_FLOAT_EQ(back.police.InfCollisionValue, 12.0f);
}

TEST(AiSampleData, ThePersonalitiesAreTheDefaultTable) {
    const AiBotPers table;
    const std::string written = table.Write();
    const std::string sample = ReadText(std::string(MRV_SAMPLE_AI) + "/AIBotPers.xml");
    if (sample != written) {
        LeaveExpected("AIBotPers.xml", written);
    }
    EXPECT_EQ(sample, written);
}

}  // namespace
