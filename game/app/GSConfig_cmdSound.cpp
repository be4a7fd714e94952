// Sound and radio commands: the audio script describes the output, the mixers, reverbs, sound clients
// and mix presets; the radio script names the stations. Each command hands its values to the audio or
// radio service, which keeps them. These commands read from argument 1.

#include <cstdio>
#include <cstring>

#include "app/GSConfig.h"
#include "app/GSConfigCommands.h"
#include "audio/GSAmbiance.h"
#include "audio/GSAudio.h"
#include "audio/GSRadio.h"
#include "audio/GSVehicleSound.h"

namespace {

constexpr int kStationPathSize = 512;  // the data root (127 characters) and a station's file name

void SetOutputSpeakerCount(void*, qvScriptArgs& args) { GetAudioService().SetOutputSpeakerCount(args[1].intValue); }
void SetOutputSpatialFactor(void*, qvScriptArgs& args) { GetAudioService().SetOutputSpatialFactor(args[1].floatValue); }
void SetOutputDopplerFactor(void*, qvScriptArgs& args) { GetAudioService().SetOutputDopplerFactor(args[1].floatValue); }

// name, parent mixer, volume, enabled, muted
void AddMixer(void*, qvScriptArgs& args) {
    GSAudioMixerDesc desc;
    ConfigCopyText(desc.name, args[1].text);
    ConfigCopyText(desc.parent, args[2].text);
    desc.volume = args[3].floatValue;
    desc.enabled = args[4].intValue != 0;
    desc.muted = args[5].intValue != 0;
    GetAudioService().AddMixer(desc);
}

void AddReverb(void*, qvScriptArgs& args) { GetAudioService().AddReverb(args[1].text, args[2].text); }

// name, mixer, volume, priority rank, priority factor, music, output
void AddClient(void*, qvScriptArgs& args) {
    GSAudioClientDesc desc;
    ConfigCopyText(desc.name, args[1].text);
    ConfigCopyText(desc.mixer, args[2].text);
    desc.volume = args[3].floatValue;
    desc.priorityRank = args[4].intValue;
    desc.priorityFactor = args[5].floatValue;
    desc.music = args[6].intValue != 0;
    ConfigCopyText(desc.output, args[7].text);
    GetAudioService().AddClient(desc);
}

// A name, then the clients or earlier presets it mixes.
void AddMixPreset(void*, qvScriptArgs& args) {
    const char* names[kScriptMaxArgs] = {};
    const int count = args.Count() < 2 ? 0 : args.Count() - 1;
    for (int i = 0; i < count; ++i) {
        names[i] = args[i + 2].text;
    }
    GetAudioService().AddMixPreset(args[1].text, count, names);
}

void SetGameModeMix(void*, qvScriptArgs& args) { GetAudioService().SetGameModeMix(args[1].text, args[2].text); }

void SetVehicleReverbModule(void*, qvScriptArgs& args) {
    GetVehicleSoundService().reverbModule = GetAudioService().FindReverbModule(args[1].text);
}

void SetAmbianceReverbModule(void*, qvScriptArgs& args) {
    GetAmbianceService().reverbModule = GetAudioService().FindReverbModule(args[1].text);
}

// The station's description is "<data root>Sound/Radio/<name>.station"; its music lies in the install
// folder's "Radio/".
void AddStation(void* object, qvScriptArgs& args) {
    GSConfig& config = *GSConfigCommandTable::Of(object).config;
    char path[kStationPathSize];
    char music[kStationPathSize];
    snprintf(path, sizeof path, "%sSound/Radio/%s.station", config.GetDataRoot(), args[1].text);
    snprintf(music, sizeof music, "%sRadio/", config.GetInstallFolder());
    GetRadioService().AddStation(path, music);
}

}  // namespace

// "D:/Game/Data/" gives "D:/Game/". A root with no "/" before its last character lies in the current
// folder, which the empty text names.
const char* GSConfig::GetInstallFolder() {
    if (settings.installFolder[0] != '\0') {
        return settings.installFolder;
    }
    const char* root = GetDataRoot();
    size_t keep = 0;
    for (size_t i = strlen(root); i > 1; --i) {
        if (root[i - 2] == '/') {
            keep = i - 1;
            break;
        }
    }
    snprintf(settings.installFolder, sizeof settings.installFolder, "%.*s", static_cast<int>(keep), root);
    return settings.installFolder;
}

void RegisterSoundCommands(GSConfigCommandTable& table) {
    table.AddCommand("SETOUTPUTNBSPEAKERS", SetOutputSpeakerCount, 1);
    table.AddCommand("SETOUTPUTSPATIALFACTOR", SetOutputSpatialFactor, 1);
    table.AddCommand("SETOUTPUTDOPPLERFACTOR", SetOutputDopplerFactor, 1);
    table.AddCommand("ADDMIXER", AddMixer, 5);
    table.AddCommand("ADDREVERB", AddReverb, 2);
    table.AddCommand("ADDCLIENT", AddClient, 7);
    table.AddCommand("ADDMIXPRESET", AddMixPreset, kScriptMaxArgs);
    table.AddCommand("SETGAMEMODEMIX", SetGameModeMix, 2);
    table.AddCommand("SETVEHICLEREVERBMODULE", SetVehicleReverbModule, 1);
    table.AddCommand("SETAMBIANCEREVERBMODULE", SetAmbianceReverbModule, 1);
    table.AddCommand("ADDSTATION", AddStation, 1);
}
