// The weather pages of the debug menu, opened through the page table into a menu of their own: the
// items they list, what opening them does, their idle and action items.

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <array>
#include <string>
#include <vector>

#include "../render/DebugPageItems.h"
#include "../render/DebugTextRecorder.h"
#include "../support/StorageTestRoot.h"
#include "WeatherFixture.h"
#include "data/GSFile.h"
#include "world/WeatherTuningTargets.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "world/WeatherTuningPages.h"
#include "world/WorldEffectHooks.h"

namespace {

// One item as the harness sees it.
struct Item {
    std::string label;
    // Address of the variable the item edits. The tests compare it with the address of a field,
    // which proves that the item is bound to the live value and not to a copy.
    void* target;
    // Limits as floats for both number kinds. Items that are neither float nor int items, such as
    // the idle and action ones, keep zeros here, so a zero range does not by itself tell the kinds
    // apart.
    float min, max, step, start;
    bool hidden;
};

class WeatherPages : public WeatherFixture {
protected:
    // The page table and the tuning globals outlive a test, so they are put back to their defaults
    // before the pages are registered. The listed pages then come from this registration alone.
    void SetUp() override {
        WeatherFixture::SetUp();
        DebugTextLines().clear();
        g_weatherTuning = WeatherTuningState{};
        g_weatherTuningTargets = WeatherTuningTargets{};
        SetWorldEffectHooks(WorldEffectHooks{});
        SkyColours().clear();
        qvDebugGetPageTable() = qvDebugPageTable{};
        ASSERT_TRUE(StartDebugLibrary(library, arena));
        library.textCallback = &RecordDebugText;
        WeatherTuningRegisterPages();
    }
    // Runs in the reverse order of SetUp: the library is terminated while its arena member still
    // exists, then the globals are cleared, and the weather service is reset last.
    void TearDown() override {
        library.Term();
        qvDebugGetPageTable() = qvDebugPageTable{};
        g_weatherTuning = WeatherTuningState{};
        g_weatherTuningTargets = WeatherTuningTargets{};
        SetWorldEffectHooks(WorldEffectHooks{});
        SkyColours().clear();
        WeatherFixture::TearDown();
    }

    // Opens the page and flattens its items into plain values, so that a test can compare them
    // without knowing the item classes. Opening is not passive: some pages freeze the clock or
    // move it, which tests check after this call.
    std::vector<Item> Open(const char* page) {
        std::vector<Item> items;
        for (qvDebugMenuItem* item : OpenDebugPageItems(handle, library, kWeatherMenuName, page)) {
            Item seen{item->label, item->value, 0, 0, 0, 0, item->Hidden()};
            if (auto* f = dynamic_cast<qvDebugMenuFloatItem*>(item)) {
                seen = {item->label, item->value, f->min, f->max, f->step, f->resetValue, item->Hidden()};
            } else if (auto* n = dynamic_cast<qvDebugMenuIntItem*>(item)) {
                // Integer limits are converted so that both kinds share one set of expectations:
                // DAY_PERIOD's maximum of 3 is compared as 3.0f.
                seen = {item->label, item->value, float(n->min), float(n->max), float(n->step), float(n->resetValue),
                        item->Hidden()};
            }
            items.push_back(seen);
        }
        return items;
    }
    static std::vector<std::string> Labels(const std::vector<Item>& items) {
        std::vector<std::string> labels;
        for (const Item& item : items) {
            labels.push_back(item.label);
        }
        return labels;
    }
    // The colours the sky's 3-D clouds were given through the world's hook.
    static std::vector<std::array<float, 3>>& SkyColours() {
        // One list for the whole process, because the hook is a static function with no fixture
        // object to write to. SetUp and TearDown clear it, otherwise colours would carry over into
        // the next test.
        static std::vector<std::array<float, 3>> colours;
        return colours;
    }
    static void RecordSkyColour(const float rgb[3]) { SkyColours().push_back({rgb[0], rgb[1], rgb[2]}); }
    // Draws the menu once: idle items run.
    void Draw() { qvDebugMenu::Draw(handle); }
    std::vector<std::string> PrintedTexts() const {
        std::vector<std::string> texts;
        for (const DebugTextLine& p : DebugTextLines()) {
            texts.push_back(p.text);
        }
        return texts;
    }
    // A four-period day on configurations A to D, at 13:00.
    void FourPeriods() {
        // The table already holds configurations after a reset, so the indices start at the
        // present count: A is a, D is a + 3.
        const int32_t a = weather.configCount;
        AddConfig("A", 1000.0f);
        AddConfig("B", 2000.0f);
        AddConfig("C", 3000.0f).cloudCount = 2;
        AddConfig("D", 4000.0f);
        AddDesc("Four", {a, a + 1, a + 2, a + 3});
        weather.SetWeatherDesc("Four");
        // 13:00 lies inside period 2 of the four, which the assertion below confirms. The tests
        // rely on it: period 2 uses configuration C.
        weather.SetDayTime(CDayTime(13, 0, 0), false);
        weather.Update(0.0f, 0.0f);
        ASSERT_EQ(weather.GetPeriod(), 2);
    }

    qvDebug library;
    std::vector<uint8_t> arena;
    // The handle is a pointer to a pointer to the menu, so this member supplies the middle step.
    // It must stay after the library and before the handle, whose initialisers take the addresses
    // in that order, and the fixture must not move while the handle is in use.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};

TEST_F(WeatherPages, TimePageListsItsControlsAndAppliesTheChosenPeriod) {
    FourPeriods();
    const std::vector<Item> items = Open("Tweak Var");
    ASSERT_EQ(Labels(items), (std::vector<std::string>{"DISPLAY_INFO", "FREEZE_TIME", "SCALE_TIME", "DAY_PERIOD",
                                                       "IDLE"}));
    // The first three items edit the weather service's own members, so a change in the menu takes
    // effect without a copying step. The period goes through g_weatherTuning instead and is
    // applied by the idle item.
    EXPECT_EQ(items[0].target, &weather.showDebugPage);
    EXPECT_EQ(items[1].target, &weather.frozen);
    EXPECT_EQ(items[2].target, &weather.timeScale);
    EXPECT_EQ(items[2].min, -100000.0f);
    EXPECT_EQ(items[2].max, 100000.0f);
    EXPECT_EQ(items[2].step, 1.0f);
    EXPECT_EQ(items[2].start, 50.0f);
    EXPECT_EQ(items[3].target, &g_weatherTuning.chosenPeriod);
    EXPECT_EQ(items[3].max, 3.0f);
    EXPECT_EQ(items[3].start, 2.0f);  // the current period
    EXPECT_TRUE(items[4].hidden);

    Draw();  // nothing chosen yet: the clock runs on
    EXPECT_FALSE(weather.frozen);

    RecordingListener listener;
    weather.AddListener(&listener);
    // Four periods have the indices 0 to 3, so the idle item must bring 9 down to 3 before using
    // it. It also writes the corrected value back, which keeps the menu's number equal to the
    // period applied.
    g_weatherTuning.chosenPeriod = 9;  // past the last period
    Draw();
    EXPECT_TRUE(weather.frozen);
    EXPECT_EQ(g_weatherTuning.chosenPeriod, 3);
    EXPECT_EQ(g_weatherTuning.appliedPeriod, 3);
    EXPECT_EQ(weather.GetDayTime().ToSeconds(), weather.GetPeriodStart(3).ToSeconds());
    // The period is announced before the lighting. The 4000 is the fog end of D, the configuration
    // at index 3 of the description.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"period 3", "lighting 4000"}));
    // The service is global and outlives this local listener, so the pointer has to be taken out
    // before the test returns.
    weather.RemoveListener(&listener);
}

TEST_F(WeatherPages, ConfigPageFreezesAtThePeriodStartAndListsTheConfiguration) {
    FourPeriods();
    const std::vector<Item> items = Open("Tweak weather config");
    // Opening the page is enough to freeze the clock and to move it from 13:00 back to the start
    // of period 2. No draw has happened yet.
    EXPECT_TRUE(weather.frozen);
    EXPECT_EQ(weather.GetDayTime().ToSeconds(), weather.GetPeriodStart(2).ToSeconds());
    WeatherConfig& c = *weather.GetCurrentConfig();
    ASSERT_STREQ(c.name, "C");
    // There are 32 fixed items, then three per cloud layer, then Idle. C has two layers, which
    // start at 32 and 35, so index 36 is the green of layer 1 and Idle is at 38.
    const std::vector<std::string> expected = {
        "SunDirX", "SunDirY", "SunDirZ", "SunAmbientR", "SunAmbientG", "SunAmbientB", "SunDiffuseR", "SunDiffuseG",
        "SunDiffuseB", "SunSpecularR", "SunSpecularG", "SunSpecularB", "OceanAmplitude", "HeightMapR", "HeightMapG",
        "HeightMapB", "HeightMapContrast", "EmissiveDomeR", "EmissiveDomeG", "EmissiveDomeB", "EmissiveClouds",
        "EmissiveSun", "WindDirectionX", "WindDirectionY", "WindStrenght", "CarReflectionLum", "CarCubeMapEnv",
        "Contrast", "Desaturation", "BalanceR", "BalanceG", "BalanceB", "Clouds r", "Clouds g", "Clouds b",
        "Clouds r", "Clouds g", "Clouds b", "Idle"};
    ASSERT_EQ(Labels(items), expected);
    struct Range {
        size_t index;
        void* target;
        float min, max, step;
    };
    // A sample of the items, chosen by index because labels such as "Clouds r" repeat.
    // WindDirectionY is bound to the z component of the direction, not to y.
    const Range ranges[] = {
        {1, &c.sunDirection.y, -1, 1, 0.1f},          {4, &c.sunAmbientColor.y, 0, 1000, 0.019607844f},
        {12, &c.oceanAmplitude, 0, 0, 1},             {16, &c.heightMapContrast, -5, 5, 0.05f},
        {21, &c.sunEmissive, 0, 1000, 0.019607844f},  {23, &c.windDirection.z, -1, 1, 0.1f},
        {24, &c.windSpeed, 0, 100, 0.1f},             {26, &c.carGlobalEnv, 0, 2, 0.1f},
        {27, &c.contrast, -500, 500, 0.005f},         {31, &c.balance[2], -1, 1, 0.01f},
        {36, &c.cloudColors[1].y, 0, 1000, 1},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(items[r.index].label);
        EXPECT_EQ(items[r.index].target, r.target);
        EXPECT_EQ(items[r.index].min, r.min);
        EXPECT_EQ(items[r.index].max, r.max);
        EXPECT_EQ(items[r.index].step, r.step);
    }

    // The idle item gives the edit to the listeners and prints the brightest values.
    RecordingListener listener;
    // Added after the page was opened, so the calls recorded are those of the draw and not those
    // caused by freezing the clock.
    weather.AddListener(&listener);
    c.fogEnd = 3500.0f;
    c.sunEmissive = 2.0f;
    DebugTextLines().clear();
    Draw();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"lighting 3500"}));
    const std::vector<std::string> printed = PrintedTexts();
    // The intensity report is a title and five lines at the end of the draw's output, so the last
    // six texts are taken and whatever was printed before them is ignored.
    const std::vector<std::string> intensity(printed.end() - 6, printed.end());
    EXPECT_EQ(intensity, (std::vector<std::string>{
                             "Max intensity", "Standard[P][T][F]: 2.200000.2.200000.2.200000[3.000000]",
                             "Clouds[P]T[F]: 1.000000.1.000000.1.000000[1.000000]",
                             "PerlinClouds PT[F]: 1.000000.1.000000.1.000000[1.000000]",
                             "Sun PT: 2.000000.2.000000.2.000000[2.000000]",
                             "Dome PT: 1.000000.1.000000.1.000000[1.000000]"}));
    weather.RemoveListener(&listener);
}

TEST_F(WeatherPages, ConfigIdleGivesTheFirstCloudColourToTheSkysCurrentClouds) {
    FourPeriods();
    // Hooks left at their defaults stay unset; the sky colour is the one this test listens to.
    WorldEffectHooks hooks;
    hooks.setSkyObjectColour = RecordSkyColour;
    SetWorldEffectHooks(hooks);
    Open("Tweak weather config");
    WeatherConfig& c = *weather.GetCurrentConfig();
    ASSERT_EQ(c.cloudCount, 2);
    // The two layers get clearly different colours, so the recorded value shows which of them was
    // sent. Alpha is not part of what the hook receives.
    c.cloudColors[0] = qvMathVec{0.25f, 0.5f, 0.75f, 1.0f};
    c.cloudColors[1] = qvMathVec{1.0f, 0.0f, 0.0f, 1.0f};
    Draw();
    // Comparing the whole list also checks the number of calls: one draw gives one colour, not one
    // per layer.
    EXPECT_EQ(SkyColours(), (std::vector<std::array<float, 3>>{{0.25f, 0.5f, 0.75f}})) << "the first layer's colour";
    c.cloudCount = 0;
    Draw();
    // The list is not cleared between the draws, so a size still at 1 means that the second draw
    // added nothing.
    EXPECT_EQ(SkyColours().size(), 1u) << "a configuration without 3-D clouds gives none";
}

TEST_F(WeatherPages, HdrPageIsEmptyOnTheNormalPath) {
    HdrConfig* glow = weather.NewHdrConfig();
    const int32_t a = weather.configCount;
    AddConfig("A", 1000.0f);
    AddConfig("HDR_A", 1000.0f, true).hdrConfig = glow;
    WeatherDesc& desc = AddDesc("One", {a});
    // AddDesc puts the same index on both paths. The HDR path is moved to the configuration that
    // owns the glow settings, so the two paths lead to different entries.
    desc.hdrIndex[0] = a + 1;
    weather.SetWeatherDesc("One");
    EXPECT_TRUE(Open("Tweak hdr").empty());
    // A page with nothing to edit must leave the clock running; the same page freezes it below,
    // once it has items.
    EXPECT_FALSE(weather.frozen);

    // The mode is a static setting, which the fixture's reset puts back to 0 for the next test.
    // The description is not set again: the page has to pick the HDR index by itself when it is
    // opened.
    GSWeather::SetRendererHdrMode(1);
    const std::vector<Item> items = Open("Tweak hdr");
    EXPECT_TRUE(weather.frozen);
    ASSERT_EQ(Labels(items), (std::vector<std::string>{"Glow lum treshold", "Star lum treshold", "Glow modulation",
                                                       "Star modulation"}));
    EXPECT_EQ(items[1].target, &glow->brightThresholdStar);
    EXPECT_EQ(items[2].target, &glow->glowModulation);
    EXPECT_EQ(items[3].max, 1000.0f);
    EXPECT_EQ(items[3].step, 0.1f);
}

TEST_F(WeatherPages, WindPageListsOnlyTheRenderersThatExist) {
    EXPECT_EQ(Labels(Open("Tweak wind config")), std::vector<std::string>{"IDLE"});
    // Opening the page again builds the list from the flags as they are now: clouds add two items
    // and wires three, ahead of IDLE.
    g_weatherTuningTargets.cloudsExist = true;
    g_weatherTuningTargets.wiresExist = true;
    const std::vector<Item> items = Open("Tweak wind config");
    EXPECT_EQ(Labels(items), (std::vector<std::string>{"Clouds factor", "Clouds wind speed limit",
                                                       "EN small wire factor", "EN big wire factor",
                                                       "EN wire wind speed limit", "IDLE"}));
    EXPECT_EQ(items[3].target, &g_weatherTuningTargets.bigWireFactor);
    EXPECT_EQ(items[0].max, 1000.0f);
    EXPECT_EQ(items[0].step, 1.0f);

    // Configuration 0 is present without this test adding one. The new wind speed is sent out to
    // the listeners before the draw that prints it.
    weather.configs[0]->windSpeed = 0.0f;
    weather.NotifyListeners(true, WEATHER_NOTIFY_LIGHTING);
    DebugTextLines().clear();
    Draw();
    // Stops the test here if nothing was printed, since back() on an empty vector is undefined.
    ASSERT_FALSE(DebugTextLines().empty());
    const DebugTextLine& line = DebugTextLines().back();
    EXPECT_EQ(line.text, "Wind speed : 0.000000");
    EXPECT_EQ(line.x, 0);
    EXPECT_EQ(line.y, 450);
    EXPECT_EQ(line.colour, 0xFF0000FFu);
}

TEST_F(WeatherPages, SaveWritesTheThreeFilesIntoTheStorageRoot) {
    // The file service must be running before the storage root is set up and the save actions
    // write into it.
    ASSERT_TRUE(GetFileService().Init(nullptr));
    const std::string root = UseStorageTestRoot("weather_pages");
    const int32_t a = weather.configCount;
    AddConfig("DUSK", 1500.0f);
    AddDesc("Dusk", {a});
    weather.SetWeatherDesc("Dusk");
    const std::vector<Item> items = Open("Save");
    ASSERT_EQ(Labels(items), (std::vector<std::string>{"Save current weather config", "Save all weather config"}));
    // The value keys run the selected action.
    qvDebugMenu::IncreaseValue(handle);
    // The first press ran the item selected on opening, the current configuration; this moves to
    // the second item, so the next press saves them all.
    qvDebugMenu::NextVariable(handle);
    qvDebugMenu::IncreaseValue(handle);
    GetFileService().Term();
    for (const char* name : {"DUSK.txt", "AllWeatherConfig.txt", "AllWeatherConfigHDR.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(root + name)) << name;
    }
    // With a null buffer and size 0, WriteText returns the length of the text without storing it.
    // The file must be exactly that long, so a cut or padded file fails.
    EXPECT_EQ(std::filesystem::file_size(root + "DUSK.txt"),
              static_cast<uintmax_t>(weather.configs[a]->WriteText(nullptr, 0)));
}

}  // namespace
