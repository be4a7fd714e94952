// Post-effect, HDR, reflection and avatar-light commands of the effect scripts: ocean shading, the
// pause-screen blur, tone mapping and glow, the named HDR configurations that weather periods link
// to, the reflection background and the avatars' lighting factors.

#include <cstdint>

#include "app/GSConfigCommands.h"
#include "app/GSConfig_cmdFieldLocal.h"
#include "avatar/AvatarLightFactors.h"
#include "effects/FxSettings.h"
#include "frame/GGameLibrary.h"
#include "frame/PauseFxSettings.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {

// The top byte of the packed colour, 0xFF000000. The unsigned literal keeps the shift into the
// highest bit well defined.
constexpr uint32_t kReflectionOpaqueAlpha = 0xFFu << 24;

// Switches one game mode's entry on. Nothing here switches an entry off, so several commands in a
// script add up.
void HdriGameMode(void*, qvScriptArgs& args) {
    const int32_t mode = args[2].intValue;
    // The check has to precede the store, since the mode comes straight from the script and is
    // used as an array index.
    QV_GUARD_RET(g_gameLibrary, mode >= 0 && mode < kHdriGameModeCount, ,
                 "FXHDRI_GAMEMODE %d ignored: game modes are 0 to kHdriGameModeCount - 1 = %d", mode,
                 kHdriGameModeCount - 1);
    g_hdriSettings.gameMode[mode] = 1;
}

// A new HDR configuration becomes current; once the weather service gives none, none is current.
void HdrConfName(void*, qvScriptArgs& args) {
    GSWeather& weather = GetWeatherService();
    // The result is stored even when it is null, so the value commands that follow are dropped
    // instead of changing the configuration named before.
    weather.currentHdr = weather.NewHdrConfig();
    if (weather.currentHdr) {
        CopyText(weather.currentHdr->name, args[2].text);
    }
}

// The field is a template argument, so each HDR value gets its own handler with the plain handler
// signature. The target is looked up when the command runs, because every HDRCONF_NAME changes it;
// an address bound at registration would not follow.
template <float HdrConfig::*Field>
void SetHdrValue(void*, qvScriptArgs& args) {
    // Values that come before the first HDRCONF_NAME, or after one that got no configuration, are
    // ignored without a message.
    if (HdrConfig* config = GetWeatherService().currentHdr) {
        config->*Field = args[2].floatValue;
    }
}

// Bytes from the lowest: red, green, blue from the low 8 bits of arguments 2 to 4, then opaque alpha.
void ReflectionBackground(void*, qvScriptArgs& args) {
    // Arguments 255, 128 and 0 give 0xFF0080FF. The mask keeps a value out of its neighbours'
    // bytes, but it wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
    g_reflectionBackgroundColor = (static_cast<uint32_t>(args[2].intValue) & 0xFFu) |
                                  ((static_cast<uint32_t>(args[3].intValue) & 0xFFu) << 8) |
                                  ((static_cast<uint32_t>(args[4].intValue) & 0xFFu) << 16) | kReflectionOpaqueAlpha;
}

}  // namespace

// Most entries bind a command to the address of a field in a global record, so running the script
// writes there directly. Entries with a null field have handlers that find their target themselves
// or ignore the command.
void RegisterPostEffectCommands(GSConfigCommandTable& table) {
    OceanFxSettings& ocean = g_oceanFxSettings;
    PauseFxSettings& pause = g_pauseFxSettings;
    HdriSettings& hdri = g_hdriSettings;
    AvatarLightFactors& avatar = g_avatarLightFactors;
    // The handler's type and count must fit the field, as the address travels as an untyped
    // pointer: doAdaptation is written as uint8_t, and FXO_REFLECTION_COLOR reads arguments 2 to 4
    // into three consecutive floats, hence its declared 3. The names bound to IgnoreCommand are
    // registered so that scripts holding them do not log an unknown command.
    AddFieldCommands(
        table,
        {
            {"FXO_REFLECTIONBLURINESS", StoreFloat<2>, &ocean.reflectionBlurriness, 1},
            {"FXO_SPECULARPOWER", StoreFloat<2>, &ocean.specularPower, 1},
            {"FXO_BLURINESS_ATTENUATION", StoreFloat<2>, &ocean.blurrinessAttenuation, 1},
            {"FXO_FRESNEL_ATTENUATION", StoreFloat<2>, &ocean.fresnelAttenuation, 1},
            {"FXO_NMAP_LR", StoreFloat<2>, &ocean.normalMapLowRes, 1},
            {"FXO_NMAP_HR", StoreFloat<2>, &ocean.normalMapHighRes, 1},
            {"FXO_NMAP_SCALER", StoreFloat<2>, &ocean.normalMapScaler, 1},
            {"FXO_FRESNEL", StoreFloats<2, 2>, ocean.fresnel, 2},
            {"FXO_REFLECTION_COLOR", StoreFloats<2, 3>, ocean.reflectionColor, 3},
            {"FXO_USE_REFLECTION_MAP", IgnoreCommand, nullptr, 0},
            {"FXB_LUMTHRESHOLD", IgnoreCommand, nullptr, 0},
            {"FXB_BLURNBPASS", IgnoreCommand, nullptr, 0},
            {"FXB_BLURSIZE", IgnoreCommand, nullptr, 0},
            {"FXB_MODCOEFF0", IgnoreCommand, nullptr, 0},
            {"FXB_MODCOEFF1", IgnoreCommand, nullptr, 0},
            {"FXP_FADEIN_DELAY", StoreFloat<2>, &pause.fadeInDelay, 1},
            {"FXP_FADEOUT_DELAY", StoreFloat<2>, &pause.fadeOutDelay, 1},
            {"FXP_LUMTHRESHOLD", StoreFloat<2>, &pause.lumThreshold, 1},
            {"FXP_BLURSIZE", StoreFloat<2>, &pause.blurSize, 1},
            {"FXP_MODCOEFF0", StoreFloat<2>, &pause.modCoeff0, 1},
            {"FXP_MODCOEFF1", StoreFloat<2>, &pause.modCoeff1, 1},
            {"FXHDRI_GAMEMODE", HdriGameMode, nullptr, 1},
            {"FXHDRI_DO_ADAPTATION", StoreFlag<uint8_t, 2>, &hdri.doAdaptation, 1},
            {"FXHDRI_MIN_AVG_LUM", StoreFloat<2>, &hdri.minAvgLum, 1},
            {"FXHDRI_MAX_AVG_LUM", StoreFloat<2>, &hdri.maxAvgLum, 1},
            {"FXHDRI_ADAPTATION_TIME", StoreFloat<2>, &hdri.adaptationTime, 1},
            {"FXHDRI_MIDDLE_GRAY", StoreFloat<2>, &hdri.middleGray, 1},
            {"FXHDRI_CONTRAST", StoreFloat<2>, &hdri.contrast, 1},
            {"FXHDRI_SATURATION", StoreFloat<2>, &hdri.saturation, 1},
            {"FXHDRI_GLOW_BLUR_KERNEL_SZ", StoreFloat<2>, &hdri.glowBlurKernelSize, 1},
            {"FXHDRI_GLOW_BLUR_NBPASS", StoreInt<2>, &hdri.glowBlurPassCount, 1},
            {"HDRCONF_NAME", HdrConfName, nullptr, 1},
            {"HDRCONF_BRIGHT_THRESHOLD_GLOW", SetHdrValue<&HdrConfig::brightThresholdGlow>, nullptr, 1},
            {"HDRCONF_GLOW_MOD", SetHdrValue<&HdrConfig::glowModulation>, nullptr, 1},
            {"HDRCONF_BRIGHT_THRESHOLD_STAR", SetHdrValue<&HdrConfig::brightThresholdStar>, nullptr, 1},
            {"HDRCONF_STAR_MOD", SetHdrValue<&HdrConfig::starModulation>, nullptr, 1},
            {"FXREFL_BG_COLOR", ReflectionBackground, nullptr, 3},
            {"AVATAROUTCARLIGHTFACTOR", StoreFloats<2, kAvatarLightFactorCount>, avatar.outOfCar.factor, 6},
            {"AVATARCONVERTIBLELIGHTFACTOR", StoreFloats<2, kAvatarLightFactorCount>, avatar.convertible.factor, 6},
            {"AVATARINCARLIGHTFACTOR", StoreFloats<2, kAvatarLightFactorCount>, avatar.inCar.factor, 6},
        });
}
