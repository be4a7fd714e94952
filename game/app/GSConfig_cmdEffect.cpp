// Effect switches, grass and weather-description commands: the game script's "Woosh", "PostFX",
// "Grass", "Weather" and "Ocean" sections, and the weather-description script that lists, for each
// description, the weather configuration and HDR variant of every day period.

#include <cstring>

#include "app/GSConfigCommands.h"
#include "app/GSConfig_cmdFieldLocal.h"
#include "audio/GSVehicleSound.h"
#include "effects/GrassSettings.h"
#include "effects/WorldEffectSwitches.h"
#include "frame/GGameLibrary.h"
#include "modes/GMCinViewer.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {

void AlphaRef(void*, qvScriptArgs& args) { g_grassSettings.alphaRef = static_cast<int32_t>(args[2].floatValue); }

void SetDefaultWeatherDesc(void*, qvScriptArgs& args) { CopyText(GetWeatherService().defaultDescName, args[2].text); }

void SetWeatherDesc(void*, qvScriptArgs& args) {
    const int32_t slot = args[2].intValue;
    if (slot >= 0 && slot < kWeatherDescSlotCount) {
        CopyText(GetWeatherService().descNames[slot], args[3].text);
    }
}

// Makes the description of that name current: an existing one is emptied, else a new one joins the
// list. A description the list has no room for is not kept, and none is current.
void Name(void*, qvScriptArgs& args) {
    GSWeather& weather = GetWeatherService();
    char name[kWeatherDescNameSize];
    CopyText(name, args[2].text);
    weather.currentDesc = weather.FindDesc(name);
    if (weather.currentDesc) {
        GSWeather::ClearDesc(*weather.currentDesc);
        return;
    }
    WeatherDesc* desc = weather.InitDesc(name);
    if (desc && !weather.AddDesc(desc)) {
        qvMemFree(desc);
        desc = nullptr;
    }
    weather.currentDesc = desc;
}

// A day period of the current description: argument 2 names its weather configuration, argument 3
// the HDR configuration of its HDR variant. The period counts only when both configurations exist.
void StaticCfg(void*, qvScriptArgs& args) {
    GSWeather& weather = GetWeatherService();
    WeatherDesc* desc = weather.currentDesc;
    if (!desc) {
        return;
    }
    const bool config = weather.AddPeriodConfig(*desc, args[2].text);
    const bool hdr = weather.AddPeriodHdr(*desc, args[2].text, args[3].text);
    if (!config || !hdr) {
        return;
    }
    QV_GUARD_RET(g_gameLibrary, desc->periodCount < kWeatherPeriodMax, ,
                 "STATICCFG %s ignored: description %s holds kWeatherPeriodMax = %d periods", args[2].text,
                 desc->name, kWeatherPeriodMax);
    ++desc->periodCount;
}

void DefaultCinematic(void*, qvScriptArgs& args) {
    if (args.Count() == 2) {
        CopyText(g_cinViewerDefaults.bank, args[1].text);
        CopyText(g_cinViewerDefaults.cinematic, args[2].text);
    }
}

// The five fading values of one grass band, in the order the band keeps them.
void AddBandCommands(GSConfigCommandTable& table, GrassBand& band, const char* suffix) {
    struct BandValue {
        const char* prefix;
        float GrassBand::*field;
    };
    static constexpr BandValue kValues[] = {
        {"ALPHASTART", &GrassBand::alphaStart},   {"ALPHALENGTH", &GrassBand::alphaLength},
        {"SCALESTART", &GrassBand::scaleStart},   {"SCALELENGTH", &GrassBand::scaleLength},
        {"SCALEFACTOR", &GrassBand::scaleFactor},
    };
    char name[kScriptCommandNameSize];
    for (const BandValue& value : kValues) {
        snprintf(name, sizeof name, "%s%s", value.prefix, suffix);
        table.AddCommand(name, StoreFloat<2>, 1, &(band.*value.field));
    }
    snprintf(name, sizeof name, "NBELT%s", suffix);
    table.AddCommand(name, StoreInt<2>, 1, &band.elementCount);
}

}  // namespace

void RegisterEffectCommands(GSConfigCommandTable& table) {
    GrassSettings& grass = g_grassSettings;
    WorldEffectSwitches& switches = g_worldEffectSwitches;
    GSWeather& weather = GetWeatherService();
    AddBandCommands(table, grass.bands[GRASS_BAND_ULTRANEAR], "ULTRANEAR");
    AddBandCommands(table, grass.bands[GRASS_BAND_NEAR], "NEAR");
    AddBandCommands(table, grass.bands[GRASS_BAND_FAR], "FAR");
    AddFieldCommands(
        table,
        {
            {"WOOSHENABLED", StoreFlag<bool, 2>, &GetVehicleSoundService().wooshEnabled, 1},
            {"POSTFXENABLED", StoreFlag<bool, 2>, &switches.postFxEnabled, 1},
            {"SUNENABLED", StoreFlag<bool, 2>, &switches.sunEnabled, 1},
            {"OCEANENABLED", StoreFlag<bool, 2>, &switches.oceanEnabled, 1},
            {"GRASSENABLED", StoreFlag<bool, 2>, &switches.grassEnabled, 1},
            {"ALPHAREF", AlphaRef, nullptr, 1},
            {"HEIGHTGRASS", StoreFloat<2>, &grass.grass.height, 1},
            {"WIDTHRATIOGRASS", StoreFloat<2>, &grass.grass.widthRatio, 1},
            {"SIZEDELTAGRASS", StoreFloat<2>, &grass.grass.sizeDelta, 1},
            {"HEIGHTBUSHES", StoreFloat<2>, &grass.bushes.height, 1},
            {"WIDTHRATIOBUSHES", StoreFloat<2>, &grass.bushes.widthRatio, 1},
            {"SIZEDELTABUSHES", StoreFloat<2>, &grass.bushes.sizeDelta, 1},
            {"WEATHERENABLED", StoreFlag<bool, 2>, &weather.enabled, 1},
            {"SETDEFAULTWEATHERDESC", SetDefaultWeatherDesc, nullptr, 1},
            {"SETWEATHERDESC", SetWeatherDesc, nullptr, 2},
            {"TIMESCALE", StoreFloat<2>, &weather.timeScale, 1},
            {"NAME", Name, nullptr, 1},
            {"STATICCFG", StaticCfg, nullptr, 2},
            {"DYNAMICCFG", IgnoreCommand, nullptr, 0},
            {"DEFAULTCINEMATIC", DefaultCinematic, nullptr, 2},
        });
}
