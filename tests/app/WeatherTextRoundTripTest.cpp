// Weather configurations saved as text read back through the real command table as the same records.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/StorageTestRoot.h"
#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "data/GSFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/GSWeather.h"

namespace {

// Uses the real weather, config and file services, which are shared by the whole process, so the
// records and the HDR switch are reset on both sides of each test.
class WeatherTextRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        ASSERT_TRUE(GetFileService().Init(nullptr));
        root = UseStorageTestRoot("weather_text");
    }
    void TearDown() override {
        GetFileService().Term();
        Reset();
    }
    static void Reset() {
        GetWeatherService().Reset();
        GetConfig().settings.hdrWeatherVariant = false;
    }

    // The name is appended directly, so root has to end with a separator. A file that cannot be
    // opened gives an empty string.
    std::string ReadFile(const char* name) const {
        std::ifstream in(root + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The HDR switch is set before the text runs, as the records read take their variant from it,
    // and is cleared afterwards so the next text starts plain.
    static void RunText(const std::string& text, bool hdr) {
        GetConfig().settings.hdrWeatherVariant = hdr;
        GSConfigCommandTable table(GetConfig());
        qvScriptRun(&table, text.data(), static_cast<uint32_t>(text.size()), "WEATHERCONFIG");
        GetConfig().settings.hdrWeatherVariant = false;
    }
    static std::string TextOf(const WeatherConfig& config) {
        // Called without a buffer, WriteText returns the length it needs; the extra byte is for
        // the terminator. The second call then writes into a buffer of the right size.
        std::vector<char> buffer(static_cast<size_t>(config.WriteText(nullptr, 0)) + 1);
        return std::string(buffer.data(), static_cast<size_t>(config.WriteText(buffer.data(), buffer.size())));
    }
    // A configuration in the table with every kind of field away from its default.
    static WeatherConfig& Added(bool hdr, const char* name) {
        // The memory comes from the qvMem heap, so the record is constructed in place and the test
        // never deletes it: AddConfig passes it to the weather service.
        WeatherConfig* config = new (qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig))) WeatherConfig();
        config->Init(hdr, name);
        config->sunAmbientColor = {0.25f, 0.5f, 0.75f, 1.0f};
        // Both directions have length 1 (0.36 + 0.64), so normalising them on reading does not
        // change them.
        config->sunDirection = {0.6f, -0.8f, 0.0f, 0.0f};
        config->windDirection = {0.6f, 0.0f, 0.8f, 0.0f};
        config->windSpeed = 12.5f;
        config->perlinCover = 0.375f;
        config->cloudCount = 2;
        strcpy(config->cloudNames[0], "CUMULUS");
        config->cloudColors[0] = {0.5f, 0.25f, 1.0f, 1.0f};
        strcpy(config->cloudNames[1], "CIRRUS");
        config->fogColorAdd = {0.125f, 0.25f, 0.5f, 0.75f};
        config->sunCoreColor = {1.0f, 0.5f, 0.0f, 1.0f};
        strcpy(config->domeImage, "Dome_Night");
        strcpy(config->filterImage, "Filter");
        config->balance[0] = -0.5f;
        config->carReflectionLum = 2.5f;
        EXPECT_TRUE(GetWeatherService().AddConfig(config));
        return *config;
    }

    std::string root;
    GSWeather& weather = GetWeatherService();
};

TEST_F(WeatherTextRoundTrip, SavedTextsReadBackAsTheSameRecords) {
    // The texts are taken now because the Reset further down empties the table; later they serve
    // as the expected values.
    const std::string dusk = TextOf(Added(false, "DUSK"));
    const std::string hdrNight = TextOf(Added(true, "HDR_NIGHT"));
    ASSERT_TRUE(weather.SaveAllConfigs(false));
    ASSERT_TRUE(weather.SaveAllConfigs(true));
    const std::string plainFile = ReadFile("AllWeatherConfig.txt");
    const std::string hdrFile = ReadFile("AllWeatherConfigHDR.txt");

    // Without this the lookups below could find the original records instead of those read from
    // the files.
    Reset();
    // Collects the log while the texts run, so a command that the table does not know fails the
    // test by name.
    ScopedLogCapture capture{*GetConfig().library};
    RunText(plainFile, false);
    RunText(hdrFile, true);
    EXPECT_EQ(UnknownCommands(capture.channel), std::vector<std::string>{});

    const int32_t duskIndex = weather.FindConfig("DUSK");
    const int32_t nightIndex = weather.FindConfig("HDR_NIGHT");
    // The built-in records fill the first slots, so a lower index would mean that the name was not
    // found or landed on a built-in one.
    ASSERT_GE(duskIndex, kWeatherBuiltInConfigs);
    // The same bound holds for the HDR record, which shares one table with the plain ones.
    ASSERT_GE(nightIndex, kWeatherBuiltInConfigs);
    EXPECT_EQ(TextOf(*weather.configs[duskIndex]), dusk);
    EXPECT_EQ(TextOf(*weather.configs[nightIndex]), hdrNight);
    EXPECT_EQ(weather.configs[nightIndex]->hdrVariant, 1);
    // The fields whose readers were missing or lossy.
    const WeatherConfig& read = *weather.configs[duskIndex];
    EXPECT_FLOAT_EQ(read.fogColorAdd.w, 0.75f);
    EXPECT_NEAR(read.windDirection.z, 0.8f, 1e-5f);
    EXPECT_NEAR(read.windDirection.x, 0.6f, 1e-5f);
    // The built-in DEFAULT records were saved too, and read back into themselves.
    EXPECT_EQ(weather.configCount, kWeatherBuiltInConfigs + 2);
}

// Texts written with the four-number wind line still read: the first two numbers are x and -z.
TEST_F(WeatherTextRoundTrip, AFourNumberWindLineReadsItsFirstTwo) {
    // Reading "0.6 0" as x and -z gives (0.6, 0), which normalises to x = 1 and z = 0. Had the
    // third number been used as z, x would have stayed 0.6.
    RunConfigLines(GetConfig(), {"WEATHERCONFIGNAME = OLD", "WINDDIR = 0.6 0 0.8 0", "FOGCOLOR_ADD = 1 2 3 4"});
    const WeatherConfig& old = *weather.configs[weather.FindConfig("OLD")];
    EXPECT_NEAR(old.windDirection.x, 1.0f, 1e-6f);
    EXPECT_NEAR(old.windDirection.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(old.fogColorAdd.x, 1.0f);
    EXPECT_FLOAT_EQ(old.fogColorAdd.w, 4.0f);
}

}  // namespace
