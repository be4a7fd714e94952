/*
 * Splits times into minutes, seconds and hundredths using integer arithmetic, truncating instead
 * of rounding.
 */
#include "challenge/ChronoFormat.h"

#include <cstdio>
#include <cstdlib>

char* FormatChrono(char* buffer, uint32_t hundredths) {
    if (!buffer) {
        return nullptr;
    }
    // For 12345, the rest is 45, the seconds are 300 / 100 = 3 and the minutes 12000 / 6000 = 2,
    // giving 2'03"45.
    const uint32_t rest = hundredths % 100;
    const uint32_t seconds = ((hundredths - rest) % 6000) / 100;
    const uint32_t minutes = (hundredths - seconds * 100 - rest) / 6000;
    snprintf(buffer, kChronoTextSize, "%u'%02u\"%02u", minutes, seconds, rest);
    return buffer;
}

char* FormatChronoSeconds(char* buffer, float seconds) {
    if (!buffer) {
        return nullptr;
    }
    if (seconds == 0.0f) {
        snprintf(buffer, kChronoTextSize, "0'00\"00");
        return buffer;
    }
    // A float beyond the 32-bit range (or not a number) has no time to show.
    const float milliseconds = seconds * 1000.0f;
    // Not-a-number fails both comparisons, so the negation catches it too; converting such values
    // to an integer would be undefined.
    if (!(milliseconds > -2147483648.0f && milliseconds < 2147483648.0f)) {
        snprintf(buffer, kChronoTextSize, "%s", kChronoNone);
        return buffer;
    }
    const int32_t m = static_cast<int32_t>(milliseconds);
    const int32_t rest = m % 1000;
    // 83.5 s is 83500 ms: 1 minute, 23 seconds and 500 / 10 = 50 hundredths.
    snprintf(buffer, kChronoTextSize, "%3d'%02d\"%02d", (m - rest) / 60000, ((m - rest) % 60000) / 1000, rest / 10);
    return buffer;
}

char* FormatChronoGap(char* buffer, int32_t hundredths) {
    if (!buffer) {
        return nullptr;
    }
    const char sign = hundredths < 0 ? '-' : '+';
    // Negating as unsigned also works for the lowest 32-bit value, whose positive counterpart does
    // not fit a signed integer. A gap of -6150 gives 6150, shown as - 1'01"50; a gap of 0 gets a
    // plus.
    const uint32_t gap = hundredths < 0 ? 0u - static_cast<uint32_t>(hundredths) : static_cast<uint32_t>(hundredths);
    const uint32_t rest = gap % 100;
    const uint32_t seconds = ((gap - rest) % 6000) / 100;
    const uint32_t minutes = (gap - seconds * 100 - rest) / 6000;
    if (minutes == 0) {
        snprintf(buffer, kChronoTextSize, "%c %u\"%02u", sign, seconds, rest);
    } else {
        snprintf(buffer, kChronoTextSize, "%c %u'%02u\"%02u", sign, minutes, seconds, rest);
    }
    return buffer;
}
