// Post-effect, HDR, reflection and avatar-light commands of the effect scripts: ocean shading, the
// pause-screen blur, tone mapping and glow, the named HDR configurations that weather periods link
// to, the reflection background and the avatars' lighting factors.

#include <cstdint>

#include "effects/PostEffectConfigCommands.h"

#include "avatar/AvatarLightFactors.h"
#include "effects/FxSettings.h"
#include "frame/GConfigCommand.h"
#include "frame/GGameLibrary.h"
#include "frame/PauseFxSettings.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {

// The top byte of the packed colour, 0xFF000000.
constexpr uint32_t kReflectionOpaqueAlpha = 0xFFu << 24;

// The command's own values start at index 2, here as in the other handlers. A mode's flag is only
// ever set to 1 here, so several lines with different numbers switch on several modes, and
// repeating a number changes nothing.
void HdriGameMode(void*, qvScriptArgs& args) {
    const int32_t mode = args[2].intValue;
    // The number indexes an array, so it is checked first: -1 and kHdriGameModeCount are both
    // turned away with the message. The empty macro argument is there because the handler returns
    // no value.
    QV_GUARD_RET(g_gameLibrary, mode >= 0 && mode < kHdriGameModeCount, ,
                 "FXHDRI_GAMEMODE %d ignored: game modes are 0 to kHdriGameModeCount - 1 = %d", mode,
                 kHdriGameModeCount - 1);
    g_hdriSettings.gameMode[mode] = 1;
}

// A new HDR configuration becomes current; once the weather service gives none, none is current.
void HdrConfName(void*, qvScriptArgs& args) {
    GSWeather& weather = GetWeatherService();
    // The pointer is replaced even by null. The value commands that follow a failed name are then
    // dropped instead of landing in the configuration named before it.
    weather.currentHdr = weather.NewHdrConfig();
    if (weather.currentHdr) {
        GConfigCopyText(weather.currentHdr->name, args[2].text);
    }
}

// One handler is made for each field, with the field as a template argument. The other settings
// have a fixed address to put in the table, but here the object changes with each HDRCONF_NAME, so
// it is looked up when the command runs.
template <float HdrConfig::*Field>
void SetHdrValue(void*, qvScriptArgs& args) {
    // A script must give HDRCONF_NAME before its values. Without a current configuration the value
    // is ignored without a message.
    if (HdrConfig* config = GetWeatherService().currentHdr) {
        config->*Field = args[2].floatValue;
    }
}

// Bytes from the lowest: red, green, blue from the low 8 bits of arguments 2 to 4, then opaque alpha.
void ReflectionBackground(void*, qvScriptArgs& args) {
    // The values 10, 20 and 30 (0x0A, 0x14, 0x1E) give 0xFF1E140A. The mask keeps a value out of
    // its neighbour's byte: 256 becomes 0 and -1 becomes 255.
    g_reflectionBackgroundColor = (static_cast<uint32_t>(args[2].intValue) & 0xFFu) |
                                  ((static_cast<uint32_t>(args[3].intValue) & 0xFFu) << 8) |
                                  ((static_cast<uint32_t>(args[4].intValue) & 0xFFu) << 16) | kReflectionOpaqueAlpha;
}

}  // namespace

// Ties each script name to a handler, the number of values it takes and, for the plain store
// handlers, the address they write to. Those addresses point into global settings objects, so a
// script line changes the live settings directly.
void RegisterPostEffectCommands(GConfigCommandTable& table) {
    OceanFxSettings& ocean = g_oceanFxSettings;
    PauseFxSettings& pause = g_pauseFxSettings;
    HdriSettings& hdri = g_hdriSettings;
    AvatarLightFactors& avatar = g_avatarLightFactors;
    // The number after a handler has to agree with what the handler reads: ReflectionBackground
    // reads indices 2 to 4 and is listed with 3. Handlers that find their own destination have no
    // address in their entry, and the names given to IgnoreCommand have neither values nor a
    // destination.
    GAddConfigCommands(
        table,
        {
            {"FXO_REFLECTIONBLURINESS", StoreFloat<2>, 1, &ocean.reflectionBlurriness},
            {"FXO_SPECULARPOWER", StoreFloat<2>, 1, &ocean.specularPower},
            {"FXO_BLURINESS_ATTENUATION", StoreFloat<2>, 1, &ocean.blurrinessAttenuation},
            {"FXO_FRESNEL_ATTENUATION", StoreFloat<2>, 1, &ocean.fresnelAttenuation},
            {"FXO_NMAP_LR", StoreFloat<2>, 1, &ocean.normalMapLowRes},
            {"FXO_NMAP_HR", StoreFloat<2>, 1, &ocean.normalMapHighRes},
            {"FXO_NMAP_SCALER", StoreFloat<2>, 1, &ocean.normalMapScaler},
            {"FXO_FRESNEL", StoreFloats<2, 2>, 2, ocean.fresnel},
            {"FXO_REFLECTION_COLOR", StoreFloats<2, 3>, 3, ocean.reflectionColor},
            {"FXO_USE_REFLECTION_MAP", IgnoreCommand, 0},
            {"FXB_LUMTHRESHOLD", IgnoreCommand, 0},
            {"FXB_BLURNBPASS", IgnoreCommand, 0},
            {"FXB_BLURSIZE", IgnoreCommand, 0},
            {"FXB_MODCOEFF0", IgnoreCommand, 0},
            {"FXB_MODCOEFF1", IgnoreCommand, 0},
            {"FXP_FADEIN_DELAY", StoreFloat<2>, 1, &pause.fadeInDelay},
            {"FXP_FADEOUT_DELAY", StoreFloat<2>, 1, &pause.fadeOutDelay},
            {"FXP_LUMTHRESHOLD", StoreFloat<2>, 1, &pause.lumThreshold},
            {"FXP_BLURSIZE", StoreFloat<2>, 1, &pause.blurSize},
            {"FXP_MODCOEFF0", StoreFloat<2>, 1, &pause.modCoeff0},
            {"FXP_MODCOEFF1", StoreFloat<2>, 1, &pause.modCoeff1},
            {"FXHDRI_GAMEMODE", HdriGameMode, 1},
            {"FXHDRI_DO_ADAPTATION", StoreFlag<uint8_t, 2>, 1, &hdri.doAdaptation},
            {"FXHDRI_MIN_AVG_LUM", StoreFloat<2>, 1, &hdri.minAvgLum},
            {"FXHDRI_MAX_AVG_LUM", StoreFloat<2>, 1, &hdri.maxAvgLum},
            {"FXHDRI_ADAPTATION_TIME", StoreFloat<2>, 1, &hdri.adaptationTime},
            {"FXHDRI_MIDDLE_GRAY", StoreFloat<2>, 1, &hdri.middleGray},
            {"FXHDRI_CONTRAST", StoreFloat<2>, 1, &hdri.contrast},
            {"FXHDRI_SATURATION", StoreFloat<2>, 1, &hdri.saturation},
            {"FXHDRI_GLOW_BLUR_KERNEL_SZ", StoreFloat<2>, 1, &hdri.glowBlurKernelSize},
            {"FXHDRI_GLOW_BLUR_NBPASS", StoreInt<2>, 1, &hdri.glowBlurPassCount},
            {"HDRCONF_NAME", HdrConfName, 1},
            {"HDRCONF_BRIGHT_THRESHOLD_GLOW", SetHdrValue<&HdrConfig::brightThresholdGlow>, 1},
            {"HDRCONF_GLOW_MOD", SetHdrValue<&HdrConfig::glowModulation>, 1},
            {"HDRCONF_BRIGHT_THRESHOLD_STAR", SetHdrValue<&HdrConfig::brightThresholdStar>, 1},
            {"HDRCONF_STAR_MOD", SetHdrValue<&HdrConfig::starModulation>, 1},
            {"FXREFL_BG_COLOR", ReflectionBackground, 3},
            {"AVATAROUTCARLIGHTFACTOR", StoreFloats<2, kAvatarLightFactorCount>, 6, avatar.outOfCar.factor},
            {"AVATARCONVERTIBLELIGHTFACTOR", StoreFloats<2, kAvatarLightFactorCount>, 6, avatar.convertible.factor},
            {"AVATARINCARLIGHTFACTOR", StoreFloats<2, kAvatarLightFactorCount>, 6, avatar.inCar.factor},
        });
}
