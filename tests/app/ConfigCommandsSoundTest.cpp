/*
 * Feeds sound configuration lines to RunConfigLines and then reads the audio, vehicle sound,
 * ambiance and radio services to see where each value landed. Those services are shared by all
 * tests, so the fixture resets the parts used here before and after each one, while the
 * configuration and its log capture are new each time. Lines refer to each other by name: a mixer
 * names its parent, a preset its clients, and a game mode its preset, so the scripts describe a
 * thing before they use it. Overfull pools are recognised by what stays in the table and by the
 * capacity text in the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "audio/GSAmbiance.h"
#include "audio/GSAudio.h"
#include "audio/GSRadio.h"
#include "audio/GSVehicleSound.h"
#include "frame/GameModeNames.h"

namespace {

class ConfigSound : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The reverb choices are fields of two other services and the station count belongs to the
    // radio, so each needs its own reset beside ResetTables.
    void Reset() {
        audio.ResetTables();
        audio.output = GSAudioOutputSettings{};
        audio.spatializer = GSAudioSpatializerFactors{};
        GetVehicleSoundService().reverbModule = nullptr;
        GetAmbianceService().reverbModule = nullptr;
        // Dropping the count is enough to empty the list, because the tests read a station only
        // after checking the count.
        radio.stationCount = 0;
    }
    // Every call in a test uses the same config, so what one script leaves in it is still there
    // for the next.
    void Run(const std::vector<std::string>& lines) { RunConfigLines(config, lines); }

    GSConfig config;
    // Declared after config because its initialiser reads config.library, and members are
    // initialised in declaration order.
    ScopedLogCapture capture{*config.library};
    GSAudio& audio = GetAudioService();
    GSRadio& radio = GetRadioService();
};

// The two factors are stored twice, in the output settings and in the spatialiser, and both copies
// must agree after one command. The speaker count is checked in the output settings only.
TEST_F(ConfigSound, OutputValuesReachTheOutputSettingsAndTheSpatialiser) {
    Run({"SETOUTPUTNBSPEAKERS 6", "SETOUTPUTSPATIALFACTOR 0.03", "SETOUTPUTDOPPLERFACTOR 1.5"});
    EXPECT_EQ(audio.output.speakerCount, 6);
    EXPECT_FLOAT_EQ(audio.output.spatialFactor, 0.03f);
    EXPECT_FLOAT_EQ(audio.spatializer.spatialFactor, 0.03f);
    EXPECT_FLOAT_EQ(audio.output.dopplerFactor, 1.5f);
    EXPECT_FLOAT_EQ(audio.spatializer.dopplerFactor, 1.5f);
}

// The arguments are name, parent, volume, enabled and muted. A parent that is not found does not
// stop the mixer from being added: MixerOrphan counts among the four and sits at the top.
TEST_F(ConfigSound, MixersHangUnderTheirParentByName) {
    Run({"ADDMIXER MixerMaster Output 1.0 1 0", "ADDMIXER MixerVehicle MixerMaster 0.5 1 1",
         "ADDMIXER MixerOrphan Nowhere 0.7 0 0", "ADDMIXER MixerShort"});
    struct Case {
        const char* name;
        const char* parent;  // null: at the top
        float volume;
        bool enabled;
        bool muted;
    };
    const Case cases[] = {
        {"MixerMaster", nullptr, 1.0f, true, false},
        {"MixerVehicle", "MixerMaster", 0.5f, true, true},
        {"MixerOrphan", nullptr, 0.7f, false, false},
        {"MixerShort", nullptr, 0.0f, false, false},  // missing arguments read as 0
    };
    EXPECT_EQ(audio.mixerCount, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GSAudioMixer* mixer = audio.FindMixer(c.name);
        // Fatal, because the checks below read through the pointer.
        ASSERT_NE(mixer, nullptr);
        if (c.parent) {
            ASSERT_NE(mixer->parent, nullptr);
            EXPECT_STREQ(mixer->parent->name, c.parent);
        } else {
            EXPECT_EQ(mixer->parent, nullptr);
        }
        EXPECT_FLOAT_EQ(mixer->volume, c.volume);
        EXPECT_EQ(mixer->enabled, c.enabled);
        EXPECT_EQ(mixer->muted, c.muted);
    }
    // Output is written as the parent of top mixers but has no record of its own, which is why
    // MixerMaster's parent is null.
    EXPECT_EQ(audio.FindMixer("Output"), nullptr);
}

// Lookups find the first record of a name, so a second description of it takes no slot and changes
// nothing: running the audio script again leaves the tables as they were.
TEST_F(ConfigSound, ANameDescribedAgainKeepsItsFirstDescription) {
    // The client comes before the preset, so that the preset finds it and takes its bit.
    const std::vector<std::string> script = {"ADDMIXER MixerMaster Output 1.0 1 0", "ADDREVERB ReverbWorld Output",
                                             "ADDCLIENT ClientGPS MixerMaster 1.0 0 1.0 0 Output",
                                             "ADDMIXPRESET MixMenu ClientGPS"};
    Run(script);
    // The repeated names carry other values, so an overwrite would show: volume 0.2 instead of
    // 1.0, Elsewhere instead of Output, and an empty mask for the preset that now lists no client.
    Run({"ADDMIXER MixerMaster Output 0.2 0 1", "ADDREVERB ReverbWorld Elsewhere",
         "ADDCLIENT ClientGPS MixerMaster 0.3 0 1.0 0 Output", "ADDMIXPRESET MixMenu"});
    Run(script);
    EXPECT_EQ(audio.mixerCount, 1);
    EXPECT_FLOAT_EQ(audio.FindMixer("MixerMaster")->volume, 1.0f);
    EXPECT_STREQ(audio.FindReverbModule("ReverbWorld")->mixer, "Output");
    // No count of reverbs is read here; the unused second slot shows that the repeated name took
    // none.
    EXPECT_FALSE(audio.reverbs[1].used);
    EXPECT_EQ(audio.clientCount, 1);
    EXPECT_FLOAT_EQ(audio.FindClient("ClientGPS")->volume, 1.0f);
    EXPECT_EQ(audio.mixPresetCount, 1);
    // A client's bit is 1 shifted by its slot, so slot 0 gives 1.
    EXPECT_EQ(audio.FindMixPreset("MixMenu")->mask, 1u) << "ClientGPS, slot 0";
    // A repeated name is passed over silently, unlike a full pool, which is logged.
    EXPECT_TRUE(capture.channel.lines.empty());
}

TEST_F(ConfigSound, MixerPoolHoldsNineAndNamesAreCutTo30Characters) {
    std::vector<std::string> lines;
    // Makes ten mixers, Mixer0 to Mixer9, for nine slots, so the last one is refused.
    for (int i = 0; i < kAudioMixerCapacity + 1; ++i) {
        lines.push_back("ADDMIXER Mixer" + std::to_string(i) + " Output 1.0 1 0");
    }
    // This line also meets a full pool, so the cut of its name can be checked only after the reset
    // below.
    lines.push_back("ADDMIXER " + std::string(40, 'M') + " Output 1.0 1 0");
    Run(lines);
    EXPECT_EQ(audio.mixerCount, kAudioMixerCapacity);
    EXPECT_EQ(audio.FindMixer("Mixer9"), nullptr);
    EXPECT_TRUE(capture.channel.Contains("kAudioMixerCapacity = 9"));

    audio.ResetTables();
    Run({"ADDMIXER " + std::string(40, 'M') + " Output 1.0 1 0"});
    // The stored name is the cut one, so the lookup uses 30 characters and not the 40 that were
    // written.
    const GSAudioMixer* mixer = audio.FindMixer(std::string(30, 'M').c_str());
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(std::string(mixer->name), std::string(30, 'M'));
}

TEST_F(ConfigSound, ReverbModulesAreFoundByExactName) {
    // Two slots exist, so ReverbThird finds both taken. The modules are described before the last
    // two lines choose among them by name.
    Run({"ADDREVERB ReverbWorld Output", "ADDREVERB ReverbTunnel MixerMaster", "ADDREVERB ReverbThird Output",
         "SETVEHICLEREVERBMODULE ReverbTunnel", "SETAMBIANCEREVERBMODULE ReverbWorld"});
    ASSERT_NE(GetVehicleSoundService().reverbModule, nullptr);
    EXPECT_STREQ(GetVehicleSoundService().reverbModule->name, "ReverbTunnel");
    EXPECT_STREQ(GetVehicleSoundService().reverbModule->mixer, "MixerMaster");
    ASSERT_NE(GetAmbianceService().reverbModule, nullptr);
    EXPECT_STREQ(GetAmbianceService().reverbModule->name, "ReverbWorld");
    EXPECT_EQ(audio.FindReverbModule("ReverbThird"), nullptr);
    EXPECT_TRUE(capture.channel.Contains("kAudioReverbCapacity = 2"));

    // A name no reverb carries leaves the sound without a reverb module.
    Run({"SETVEHICLEREVERBMODULE reverbworld", "SETAMBIANCEREVERBMODULE Nothing"});
    // Both services held a module until now, so null shows that a failed lookup clears the earlier
    // choice. The first name differs from ReverbWorld in case alone.
    EXPECT_EQ(GetVehicleSoundService().reverbModule, nullptr);
    EXPECT_EQ(GetAmbianceService().reverbModule, nullptr);
}

TEST_F(ConfigSound, ClientDescriptionsTakeSevenArgumentsAndTheServiceDefaults) {
    // The seven arguments are name, mixer, volume, priority rank, priority factor, music flag and
    // output. Pitch, muted and paused have no argument and keep the values a new client starts
    // with.
    Run({"ADDCLIENT ClientRadio MixerMusic 0.75 3 1.5 1 Output", "ADDCLIENT ClientBare"});
    const GSAudioClientDesc* radioClient = audio.FindClient("ClientRadio");
    ASSERT_NE(radioClient, nullptr);
    EXPECT_STREQ(radioClient->name, "ClientRadio");
    EXPECT_STREQ(radioClient->mixer, "MixerMusic");
    EXPECT_FLOAT_EQ(radioClient->volume, 0.75f);
    EXPECT_EQ(radioClient->priorityRank, 3);
    EXPECT_FLOAT_EQ(radioClient->priorityFactor, 1.5f);
    EXPECT_TRUE(radioClient->music);
    EXPECT_STREQ(radioClient->output, "Output");
    EXPECT_FLOAT_EQ(radioClient->pitch, 1.0f);
    EXPECT_FALSE(radioClient->muted);
    EXPECT_TRUE(radioClient->paused) << "paused until a mix includes it";
    const GSAudioClientDesc* bare = audio.FindClient("ClientBare");
    ASSERT_NE(bare, nullptr);
    // This also proves that ClientBare was stored: had the lookup fallen back to the first slot,
    // the mixer would read MixerMusic.
    EXPECT_STREQ(bare->mixer, "");
    EXPECT_FLOAT_EQ(bare->volume, 0.0f);
    // An unknown name gives the first slot's description.
    EXPECT_EQ(audio.FindClient("Nobody"), radioClient);
}

TEST_F(ConfigSound, ClientPoolFullDoesNothing) {
    std::vector<std::string> lines;
    // The loop includes the capacity itself, so 21 clients are offered to 20 slots.
    for (int i = 0; i <= kAudioClientCapacity; ++i) {
        lines.push_back("ADDCLIENT Client" + std::to_string(i) + " MixerUI 1.0 0 1.0 0 Output");
    }
    Run(lines);
    EXPECT_EQ(audio.clientCount, kAudioClientCapacity);
    // No line describes Client32, so the lookup falls back to slot 0. It still holds Client0, so
    // the surplus client did not replace it.
    EXPECT_STREQ(audio.FindClient("Client32")->name, "Client0");
    EXPECT_TRUE(capture.channel.Contains("kAudioClientCapacity = 20"));
}

TEST_F(ConfigSound, MixPresetsAndGameModeMixes) {
    Run({"ADDCLIENT ClientMenuMusic MixerMusic 1.0 0 1.0 1 Output",
         "ADDCLIENT ClientMenuSFX MixerUI 1.0 0 1.0 0 Output", "ADDMIXPRESET MixMenu ClientMenuMusic ClientMenuSFX",
         "ADDMIXPRESET MixEmpty",
         "SETGAMEMODEMIX BOOTMENU MixMenu", "SETGAMEMODEMIX BOAT_TOUR MixEmpty", "SETGAMEMODEMIX NOWHERE MixMenu",
         "SETGAMEMODEMIX FREERIDE NoPreset", "SETGAMEMODEMIX bootmenu MixEmpty"});
    const GSAudioMixPreset* menu = audio.FindMixPreset("MixMenu");
    ASSERT_NE(menu, nullptr);
    // The clients lie in slots 0 and 1, so the mask is 1 | 2 = 3.
    EXPECT_EQ(menu->mask, 0x3u) << "the two clients' bits";
    const GSAudioMixPreset* empty = audio.FindMixPreset("MixEmpty");
    ASSERT_NE(empty, nullptr);
    // A preset without clients is still a preset: a mode given it returns a pointer with mask 0,
    // while a mode without a mix returns null.
    EXPECT_EQ(empty->mask, 0u);

    EXPECT_EQ(audio.GetGameModeMix(GAME_MODE_BOOTMENU), menu);  // the lower-case name changed nothing
    EXPECT_EQ(audio.GetGameModeMix(GAME_MODE_BOAT_TOUR), empty);
    // The mode is known but the preset is not, so nothing is assigned.
    EXPECT_EQ(audio.GetGameModeMix(GAME_MODE_FREERIDE), nullptr);
    // Catches a mix that landed in a wrong mode, for instance from the unknown name NOWHERE.
    for (int32_t mode = 0; mode < kGameModeCount; ++mode) {
        if (mode != GAME_MODE_BOOTMENU && mode != GAME_MODE_BOAT_TOUR) {
            EXPECT_EQ(audio.GetGameModeMix(mode), nullptr) << mode;
        }
    }
}

// SETGAMEMODEMIX knows the 31 game modes by these names, ids 0 to 30.
TEST_F(ConfigSound, EveryGameModeNameTakesItsMix) {
    // The position in this array is the mode id the command must produce, so the order matters.
    const char* const names[] = {
        "BOOTMENU", "FREERIDE", "MAP", "HOME", "SHOP", "MISSION", "EDITOR", "CARSHOWCASE",
        "INSTANTCHALLENGE", "TESTCAR", "GARAGE", "LIVING", "SANDBOX", "GOODIES", "AVATARSHOWCASE", "DRIVEIN",
        "DRESSING", "AFTMARKT", "VIDEOBUMPER", "AITRAINER", "CINVIEWER", "ESTATES", "CLUB", "LOBBY",
        "LOGIN", "ONLINEREPLAY", "INTRO", "OUTRO_DEMO", "BOAT_TOUR", "JAIL", "INTRO_DEMO"};
    static_assert(sizeof names / sizeof names[0] == kAudioGameModeCount);
    Run({"ADDMIXPRESET MixA", "ADDMIXPRESET MixB"});
    for (int32_t id = 0; id < kAudioGameModeCount; ++id) {
        // Odd ids take MixA and even ids MixB, so neighbouring modes expect different presets.
        Run({std::string("SETGAMEMODEMIX ") + names[id] + (id % 2 ? " MixA" : " MixB")});
        EXPECT_EQ(audio.GetGameModeMix(id), audio.FindMixPreset(id % 2 ? "MixA" : "MixB")) << names[id];
    }
    // BOOTMENU has id 0 and holds MixB. If an unknown name were read as id 0, it would now hold
    // MixA.
    Run({"SETGAMEMODEMIX TRAFFIC MixA"});
    EXPECT_EQ(audio.GetGameModeMix(GAME_MODE_BOOTMENU), audio.FindMixPreset("MixB")) << "an unknown name";
}

TEST_F(ConfigSound, StationsLieUnderTheDataRootAndTheirMusicInTheInstallFolder) {
    struct Case {
        const char* root;
        const char* station;
        const char* music;
    };
    // The music folder drops the last folder of the root and adds Radio/: D:/Game/Data/ becomes
    // D:/Game/ and then D:/Game/Radio/. With no folder above the root, the path stays relative.
    const Case cases[] = {
        {"D:/Game/Data/", "D:/Game/Data/Sound/Radio/Jazz.station", "D:/Game/Radio/"},
        {"/opt/mrv/data/", "/opt/mrv/data/Sound/Radio/Jazz.station", "/opt/mrv/Radio/"},
        {"Data/", "Data/Sound/Radio/Jazz.station", "Radio/"},  // the data folder lies in the current folder
        {"", "Sound/Radio/Jazz.station", "Radio/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        // Each row needs its own config, because the install folder is computed once and then
        // kept.
        GSConfig fresh;
        snprintf(fresh.settings.resourcePath, sizeof fresh.settings.resourcePath, "%s", c.root);
        radio.stationCount = 0;
        RunConfigLines(fresh, {"ADDSTATION Jazz"});
        ASSERT_EQ(radio.stationCount, 1);
        EXPECT_STREQ(radio.stations[0].descriptionPath, c.station);
        EXPECT_STREQ(radio.stations[0].musicFolder, c.music);
    }
}

// The station's description follows the current resourcePath, but the music folder stays with the
// root seen by the first ADDSTATION. The resource path must therefore be set before any station is
// added.
TEST_F(ConfigSound, InstallFolderIsKeptOnceComputed) {
    snprintf(config.settings.resourcePath, sizeof config.settings.resourcePath, "D:/Game/Data/");
    Run({"ADDSTATION One"});
    snprintf(config.settings.resourcePath, sizeof config.settings.resourcePath, "E:/Other/Data/");
    Run({"ADDSTATION Two"});
    ASSERT_EQ(radio.stationCount, 2);
    EXPECT_STREQ(radio.stations[1].descriptionPath, "E:/Other/Data/Sound/Radio/Two.station");
    EXPECT_STREQ(radio.stations[1].musicFolder, "D:/Game/Radio/");
}

TEST_F(ConfigSound, StationListFullIsRefused) {
    std::vector<std::string> lines;
    // Offers 17 stations to 16 places.
    for (int i = 0; i <= kRadioStationCapacity; ++i) {
        lines.push_back("ADDSTATION Station" + std::to_string(i));
    }
    Run(lines);
    EXPECT_EQ(radio.stationCount, kRadioStationCapacity);
    EXPECT_TRUE(capture.channel.Contains("kRadioStationCapacity = 16"));
}

TEST_F(ConfigSound, BuiltInAudioScriptIsUnderstoodWhole) {
    RunBuiltInScript(config, "Audio.ini",
                     {"Output", "Mixer", "Reverb", "Client", "MixPreset", "GameModeMix", "VehicleSound", "Ambiance"});
    EXPECT_EQ(UnknownCommands(capture.channel), std::vector<std::string>{});
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 0);
    // This fills the mixer pool exactly, so a tenth mixer in the script would also need a larger
    // kAudioMixerCapacity.
    EXPECT_EQ(audio.mixerCount, 9);
    EXPECT_GT(audio.clientCount, 0);
    ASSERT_NE(GetVehicleSoundService().reverbModule, nullptr);
    EXPECT_STREQ(GetVehicleSoundService().reverbModule->name, "ReverbWorld");
    EXPECT_NE(audio.GetGameModeMix(GAME_MODE_FREERIDE), nullptr);
    // The replay's pause mix the replay recorder selects, and a mix for every mode the game enters.
    EXPECT_NE(audio.GetClientMask("MixReplayPause"), 0u);
    EXPECT_LE(audio.clientCount, kAudioClientCapacity);
    // GetClientMask is asked for a preset and for a client; a bit common to both masks means that
    // the preset includes the client.
    EXPECT_NE(audio.GetClientMask("MixWorld") & audio.GetClientMask("ClientVehicle"), 0u) << "free ride hears cars";
}

}  // namespace
