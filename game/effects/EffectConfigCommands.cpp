// Effect switches, grass and weather-description commands: the game script's "Woosh", "PostFX",
// "Grass", "Weather" and "Ocean" sections, and the weather-description script that lists, for each
// description, the weather configuration and HDR variant of every day period.

#include <cstring>

#include "effects/EffectConfigCommands.h"

#include "audio/GSVehicleSound.h"
#include "effects/GrassSettings.h"
#include "effects/WorldEffectSwitches.h"
#include "frame/GConfigCommand.h"
#include "frame/GGameLibrary.h"
#include "frame/CinViewerDefaults.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {

constexpr int kGrassBandCommandCount = 6;  // five fading values and the element count

void AlphaRef(void*, qvScriptArgs& args) { g_grassSettings.alphaRef = static_cast<int32_t>(args[2].floatValue); }

void SetDefaultWeatherDesc(void*, qvScriptArgs& args) {
    GConfigCopyText(GetWeatherService().defaultDescName, args[2].text);
}

void SetWeatherDesc(void*, qvScriptArgs& args) {
    const int32_t slot = args[2].intValue;
    if (slot >= 0 && slot < kWeatherDescSlotCount) {
        GConfigCopyText(GetWeatherService().descNames[slot], args[3].text);
    }
}

// Makes the description of that name current: an existing one is emptied, else a new one joins the
// list. A description the list has no room for is not kept, and none is current.
void Name(void*, qvScriptArgs& args) {
    GSWeather& weather = GetWeatherService();
    char name[kWeatherDescNameSize];
    GConfigCopyText(name, args[2].text);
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
        GConfigCopyText(g_cinViewerDefaults.bank, args[1].text);
        GConfigCopyText(g_cinViewerDefaults.cinematic, args[2].text);
    }
}

// The five fading values and the element count of one grass band, named by the band.
void AddBandCommands(GConfigCommandTable& table, GrassBand& band, const char* const (&names)[kGrassBandCommandCount]) {
    GAddConfigCommands(table, {
        {names[0], StoreFloat<2>, 1, &band.alphaStart},
        {names[1], StoreFloat<2>, 1, &band.alphaLength},
        {names[2], StoreFloat<2>, 1, &band.scaleStart},
        {names[3], StoreFloat<2>, 1, &band.scaleLength},
        {names[4], StoreFloat<2>, 1, &band.scaleFactor},
        {names[5], StoreInt<2>, 1, &band.elementCount},
    });
}

}  // namespace

void RegisterEffectCommands(GConfigCommandTable& table) {
    GrassSettings& grass = g_grassSettings;
    WorldEffectSwitches& switches = g_worldEffectSwitches;
    GSWeather& weather = GetWeatherService();
    AddBandCommands(table, grass.bands[GRASS_BAND_ULTRANEAR],
                    {"ALPHASTARTULTRANEAR", "ALPHALENGTHULTRANEAR", "SCALESTARTULTRANEAR", "SCALELENGTHULTRANEAR",
                     "SCALEFACTORULTRANEAR", "NBELTULTRANEAR"});
    AddBandCommands(table, grass.bands[GRASS_BAND_NEAR],
                    {"ALPHASTARTNEAR", "ALPHALENGTHNEAR", "SCALESTARTNEAR", "SCALELENGTHNEAR", "SCALEFACTORNEAR",
                     "NBELTNEAR"});
    AddBandCommands(table, grass.bands[GRASS_BAND_FAR],
                    {"ALPHASTARTFAR", "ALPHALENGTHFAR", "SCALESTARTFAR", "SCALELENGTHFAR", "SCALEFACTORFAR",
                     "NBELTFAR"});
    GAddConfigCommands(
        table,
        {
            {"WOOSHENABLED", StoreFlag<bool, 2>, 1, &GetVehicleSoundService().wooshEnabled},
            {"POSTFXENABLED", StoreFlag<bool, 2>, 1, &switches.postFxEnabled},
            {"SUNENABLED", StoreFlag<bool, 2>, 1, &switches.sunEnabled},
            {"OCEANENABLED", StoreFlag<bool, 2>, 1, &switches.oceanEnabled},
            {"GRASSENABLED", StoreFlag<bool, 2>, 1, &switches.grassEnabled},
            {"ALPHAREF", AlphaRef, 1},
            {"HEIGHTGRASS", StoreFloat<2>, 1, &grass.grass.height},
            {"WIDTHRATIOGRASS", StoreFloat<2>, 1, &grass.grass.widthRatio},
            {"SIZEDELTAGRASS", StoreFloat<2>, 1, &grass.grass.sizeDelta},
            {"HEIGHTBUSHES", StoreFloat<2>, 1, &grass.bushes.height},
            {"WIDTHRATIOBUSHES", StoreFloat<2>, 1, &grass.bushes.widthRatio},
            {"SIZEDELTABUSHES", StoreFloat<2>, 1, &grass.bushes.sizeDelta},
            {"WEATHERENABLED", StoreFlag<bool, 2>, 1, &weather.enabled},
            {"SETDEFAULTWEATHERDESC", SetDefaultWeatherDesc, 1},
            {"SETWEATHERDESC", SetWeatherDesc, 2},
            {"TIMESCALE", StoreFloat<2>, 1, &weather.timeScale},
            {"NAME", Name, 1},
            {"STATICCFG", StaticCfg, 2},
            {"DYNAMICCFG", IgnoreCommand, 0},
            {"DEFAULTCINEMATIC", DefaultCinematic, 2},
        });
}
