// The weather configurations saved as text, and the weather page of the debug text.

#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/CWindGust.h"
#include "world/GSWeather.h"

namespace {

constexpr const char* kAllConfigsFile = "AllWeatherConfig.txt";
constexpr const char* kAllHdrConfigsFile = "AllWeatherConfigHDR.txt";
constexpr const char* kConfigSeparator =
    "\r\n//-------------------------------------------------------------------------\r\n\r\n";
// An end mark is written even when no configuration matches, so such a file holds just this line.
constexpr const char* kConfigsEnd = "[END]\r\n";
constexpr size_t kTextAlignment = 16;
constexpr int32_t kDebugPageX = 10;
constexpr int32_t kDebugPageY = 250;
constexpr int32_t kDebugPageLine = 15;
constexpr float kSwayProbeK = 1.0f;

// The file in the storage root, replaced by the text.
bool SaveText(const char* fileName, const char* text, uint32_t length) {
    char path[kFilePathSize];
    // snprintf returns the length the whole path needs, not what it stored. A result of
    // kFilePathSize or more therefore means the path was cut, and writing to a cut path would put
    // the text in the wrong file.
    const int used = snprintf(path, sizeof path, "%s%s", qvFileGetStorageRoot(), fileName);
    QV_GUARD_RET(g_gameLibrary, used > 0 && used < kFilePathSize, false, "GSWeather: save path of %s too long",
                 fileName);
    const bool saved = GetFileService().SaveFile(path, text, length);
    if (!saved) {
        QV_LOG_ERR(g_gameLibrary, "GSWeather: %s could not be written", path);
    }
    return saved;
}

// A text buffer from the global heap, given back when the holder goes.
struct TextBuffer {
    // The allocation may fail, and the holder does not report it: each user must test data before
    // writing through it.
    explicit TextBuffer(size_t size) : data(static_cast<char*>(qvMemAllocAligned(size, kTextAlignment))) {}
    ~TextBuffer() { qvMemFree(data); }
    // A copy would hold the same block, and the two destructors would free it twice, so copying is
    // ruled out.
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    char* data;
};

// Appends a piece that is known to fit.
void Append(char* text, int32_t& used, const char* piece) {
    const size_t length = strlen(piece);
    // The terminator is copied too, so the text is a valid string after each piece, but used
    // leaves it out and the next piece starts on top of it. With used at 10, the 7 characters of
    // the end mark fill bytes 10 to 16, the terminator goes to 17 and used becomes 17.
    memcpy(text + used, piece, length + 1);
    used += static_cast<int32_t>(length);
}

}  // namespace

// Works in two passes over the configurations: the first adds up the lengths, the second writes
// into one buffer of exactly that size. Both passes must select by the same test and add the same
// separators, because Append does not check for room.
bool GSWeather::SaveAllConfigs(bool hdr) {
    const int32_t separator = static_cast<int32_t>(strlen(kConfigSeparator));
    int64_t total = static_cast<int64_t>(strlen(kConfigsEnd));
    for (int32_t i = 0; i < configCount; ++i) {
        if ((configs[i]->hdrVariant != 0) == hdr) {
            // Called without a buffer, WriteText serves here as a measure: its return value is the
            // length of the text, without the terminator.
            total += configs[i]->WriteText(nullptr, 0) + separator;
        }
    }
    // The extra byte is for the terminator that the last Append copies.
    TextBuffer text(static_cast<size_t>(total) + 1);
    QV_GUARD_RET(g_gameLibrary, text.data != nullptr, false, "GSWeather::SaveAllConfigs: no memory for %lld bytes",
                 static_cast<long long>(total));
    int32_t used = 0;
    for (int32_t i = 0; i < configCount; ++i) {
        if ((configs[i]->hdrVariant != 0) == hdr) {
            // The room offered is everything left, terminator included. For texts of 100 and 50
            // characters and a separator of s, total is 157 + 2s; the second text starts at 100 +
            // s and is offered 58 + s bytes: its own 50, the separator, the 7 of the end mark and
            // the terminator.
            used += configs[i]->WriteText(text.data + used, static_cast<int32_t>(total + 1 - used));
            Append(text.data, used, kConfigSeparator);
        }
    }
    Append(text.data, used, kConfigsEnd);
    // used does not count the terminator, so no zero byte reaches the file.
    return SaveText(hdr ? kAllHdrConfigsFile : kAllConfigsFile, text.data, static_cast<uint32_t>(used));
}

// Measures and then writes like SaveAllConfigs, but for one configuration and with neither
// separator nor end mark. The file takes the configuration's name, so saving it again replaces the
// earlier text.
bool GSWeather::SaveCurrentConfig() {
    const WeatherConfig* config = GetCurrentConfig();
    QV_GUARD_RET(g_gameLibrary, config != nullptr, false, "GSWeather::SaveCurrentConfig: period %d has none",
                 period);
    const int32_t length = config->WriteText(nullptr, 0);
    TextBuffer text(static_cast<size_t>(length) + 1);
    QV_GUARD_RET(g_gameLibrary, text.data != nullptr, false, "GSWeather::SaveCurrentConfig: no memory");
    const int32_t written = config->WriteText(text.data, length + 1);
    // sizeof ".txt" is 5, the four characters and a terminator. A name too long for the array
    // would be cut by snprintf instead of running past the end.
    char fileName[kWeatherConfigNameSize + sizeof ".txt"];
    snprintf(fileName, sizeof fileName, "%s.txt", config->name);
    return SaveText(fileName, text.data, static_cast<uint32_t>(written));
}

void GSWeather::DrawDebugPage() {
    // The page reads lightingBlend and windBlend, which are rebuilt on demand. While the clock is
    // frozen, Update marks them stale without notifying listeners, so this call is what makes them
    // current for the page.
    BringLightingUpToDate();
    qvDebug& out = qvDebugGetLibrary();
    int32_t y = kDebugPageY;
    // Captures y by reference, so each call moves the next line down by itself: the first line is
    // at 250, the second at 265, the third at 280. Lines can be added or removed without touching
    // positions.
    auto line = [&out, &y](const char* format, auto... values) {
        if constexpr (sizeof...(values) == 0) {
            qvDebugPrintLineAt(out, kDebugPageX, y, "%s", format);  // a plain line is not a format
        } else {
            qvDebugPrintLineAt(out, kDebugPageX, y, format, values...);
        }
        y += kDebugPageLine;
    };
    const WeatherConfig& b = lightingBlend;
    const WeatherConfig* current = GetCurrentConfig();
    const qvMathVec probe(0.0f, 0.0f, 0.0f, 0.0f);  // the camera's place until cameras exist
    const qvMathVec swayDir = WeatherSwayDirection(b, probe, kSwayProbeK);
    line("%02d:%02d:%02d", static_cast<int>(dayTime.hours), static_cast<int>(dayTime.minutes),
         static_cast<int>(dayTime.seconds));
    line("============ WEATHER SERVICE ============");
    // A description must be selected before the page is drawn, as its name is read directly.
    line("Current weather desc      : %s", selectedDesc->name);
    // Periods count from 0 inside and from 1 on the page: period 0 of 4 shows as 1/4, followed by
    // the progress through it from 0 to 1.
    line("Current day period          : %d/%d (%f)", period + 1, GetPeriodCount(), static_cast<double>(progress));
    line("Current weather config      : %s", b.name);
    // Both links are tested, since a period can lack a configuration and a configuration can lack
    // an HDR one.
    line("Current hdr config      : %s", current && current->hdrConfig ? current->hdrConfig->name : "");
    line("================= LIGHT =================");
    line("Ambient\t  : %f %f %f", b.sunAmbientColor.x, b.sunAmbientColor.y, b.sunAmbientColor.z);
    line("Diffuse\t  : %f %f %f", b.sunDiffuseColor.x, b.sunDiffuseColor.y, b.sunDiffuseColor.z);
    line("Specular : %f %f %f", b.sunSpecularColor.x, b.sunSpecularColor.y, b.sunSpecularColor.z);
    line("================= OCEAN =================");
    line("Amplitude : %f", b.oceanAmplitude);
    line("================== SUN ==================");
    line("Dazzle Threshold   : %f ", b.sunDazzleThreshold);
    line("Dazzle Decrease Speed : %f ", b.sunDazzleDecreaseSpeed);
    line("================== FOG ==================");
    line("[Start][End][Max] : [%f][%f][%f] ", b.fogStart, b.fogEnd, b.fogMax);
    line("Color : %f %f %f", b.fogColor.x, b.fogColor.y, b.fogColor.z);
    line("================= CLOUDS ================");
    line("[Cover][Sharpness] : [%f][%f] ", b.perlinCover, b.perlinSharpness);
    line("Color : %f %f %f", b.cloudsPerlinColor.x, b.cloudsPerlinColor.y, b.cloudsPerlinColor.z);
    line("[Alpha Start][Length] : [%f][%f]", b.perlinAlphaStart, b.perlinAlphaLength);
    line("================= WIND ================");
    // Three views of the wind follow: the blended wind without gusts, the sway worked out from it
    // at the probe point, and windBlend, which has the gust applied. Only the x and z parts of the
    // directions are shown.
    line("[Wind Dir][Wind speed] : [%f %f ][%f] ", b.windDirection.x, b.windDirection.z, b.windSpeed);
    line("[Wind Dir P][Wind speed P] : [%f %f ][%f] ", swayDir.x, swayDir.z, WeatherSwaySpeed(b, probe, kSwayProbeK));
    line("[Wind P Dir][Wind P speed] : [%f %f ][%f] ", windBlend.windDirection.x, windBlend.windDirection.z,
         windBlend.windSpeed);
    line("================= FILTER ================");
    line("[Contrast][Desaturation][Balance R;G;B] : [%f][%f][%f %f %f] ", b.contrast, b.desaturation, b.balance[0],
         b.balance[1], b.balance[2]);
    line("================= CAR DISPLAY ================");
    line("Global Factor : %f", b.carGlobalFactor);
    line("[Lum Min][Lum Max] : [%f][%f]", b.carLumMin, b.carLumMax);
    line("[Ambiant][Diffuse][Specular] Factor : [%f][%f][%f]", b.carAmbientFactor, b.carDiffuseFactor,
         b.carSpecularFactor);
    line("[Reflection][ReflectionLum][CloudsGround] Factor : [%f][%f]", b.carReflectionFactor, b.carReflectionLum);
}
