// Sound and radio commands: the audio script describes the output, the mixers, reverbs, sound clients
// and mix presets; the radio script names the stations. Each command hands its values to the audio or
// radio service, which keeps them. These commands read from argument 1.

#include <cstdio>
#include <cstring>

#include "audio/SoundConfigCommands.h"

#include "audio/GSAmbiance.h"
#include "audio/GSAudio.h"
#include "audio/GSRadio.h"
#include "audio/GSVehicleSound.h"
#include "frame/GConfigCommand.h"

namespace {

constexpr int kStationPathSize = 512;  // the data root (127 characters) and a station's file name

void SetOutputSpeakerCount(void*, qvScriptArgs& args) { GetAudioService().SetOutputSpeakerCount(args[1].intValue); }
void SetOutputSpatialFactor(void*, qvScriptArgs& args) { GetAudioService().SetOutputSpatialFactor(args[1].floatValue); }
void SetOutputDopplerFactor(void*, qvScriptArgs& args) { GetAudioService().SetOutputDopplerFactor(args[1].floatValue); }

// name, parent mixer, volume, enabled, muted
void AddMixer(void*, qvScriptArgs& args) {
    GSAudioMixerDesc desc;
    GConfigCopyText(desc.name, args[1].text);
    GConfigCopyText(desc.parent, args[2].text);
    desc.volume = args[3].floatValue;
    desc.enabled = args[4].intValue != 0;
    desc.muted = args[5].intValue != 0;
    GetAudioService().AddMixer(desc);
}

void AddReverb(void*, qvScriptArgs& args) { GetAudioService().AddReverb(args[1].text, args[2].text); }

// name, mixer, volume, priority rank, priority factor, music, output
void AddClient(void*, qvScriptArgs& args) {
    GSAudioClientDesc desc;
    GConfigCopyText(desc.name, args[1].text);
    GConfigCopyText(desc.mixer, args[2].text);
    desc.volume = args[3].floatValue;
    desc.priorityRank = args[4].intValue;
    desc.priorityFactor = args[5].floatValue;
    desc.music = args[6].intValue != 0;
    GConfigCopyText(desc.output, args[7].text);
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
    GConfigHost& config = *GConfigCommandTable::Of(object).host;
    char path[kStationPathSize];
    char music[kStationPathSize];
    snprintf(path, sizeof path, "%sSound/Radio/%s.station", config.GetDataRoot(), args[1].text);
    snprintf(music, sizeof music, "%sRadio/", config.GetInstallFolder());
    GetRadioService().AddStation(path, music);
}

}  // namespace

void RegisterSoundCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"SETOUTPUTNBSPEAKERS", SetOutputSpeakerCount, 1},
        {"SETOUTPUTSPATIALFACTOR", SetOutputSpatialFactor, 1},
        {"SETOUTPUTDOPPLERFACTOR", SetOutputDopplerFactor, 1},
        {"ADDMIXER", AddMixer, 5},
        {"ADDREVERB", AddReverb, 2},
        {"ADDCLIENT", AddClient, 7},
        {"ADDMIXPRESET", AddMixPreset, kScriptMaxArgs},
        {"SETGAMEMODEMIX", SetGameModeMix, 2},
        {"SETVEHICLEREVERBMODULE", SetVehicleReverbModule, 1},
        {"SETAMBIANCEREVERBMODULE", SetAmbianceReverbModule, 1},
        {"ADDSTATION", AddStation, 1},
    });
}
