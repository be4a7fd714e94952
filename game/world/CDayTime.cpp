/*
 * Keeps the clock as three separate units but does its arithmetic on one total of seconds. The
 * adding, scaling and dividing methods build that total with ToSeconds, change it, and let
 * FromSeconds wrap it into a day and split it again. The setters bypass this path and judge each
 * unit alone, with no carry. Scaled, Divided, Sum and Difference work on a copy and leave the
 * object as it was.
 */
#include "world/CDayTime.h"

#include <cmath>
#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr double kHoursPerSecond = 0.00027777778;
constexpr double kMinutesPerSecond = 0.016666668;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr float kHoursPerDay = 24.0f;
constexpr float kMinutesPerHour = 60.0f;
constexpr int kFormatSize = 16;  // "hh:mm:ss" with room for out-of-range values

char g_formatBuffer[kFormatSize];

// Both comparisons fail for NaN, so it gives 0 too. The end itself is out of range: 24 hours
// become 0.
float InRangeOrZero(float v, float end) { return v >= 0.0f && v < end ? v : 0.0f; }

}  // namespace

// The reciprocal factors sit a hair above 1/3600 and 1/60, so a value just below a whole hour or
// minute can floor one too high; the remainder then goes negative and the unit is taken back.
void CDayTime::FromSeconds(double x) {
    if (!std::isfinite(x)) {
        QV_LOG_ERR(g_gameLibrary, "CDayTime::FromSeconds: %f is not a time, midnight taken", x);
        x = 0.0;
    }
    // fmod keeps the sign of x, so a negative total needs one day added: -3600 becomes 82800,
    // which is 23:00:00.
    x = std::fmod(x, kDayTimeSecondsPerDay);
    if (x < 0.0) {
        x += kDayTimeSecondsPerDay;
    }
    // For 3599.99999 the product is just above 1, so h starts at 1 and x drops to -0.00001; the
    // step back gives hour 0 and 3599.99999 again.
    double h = std::floor(x * kHoursPerSecond);
    x -= h * kSecondsPerHour;
    if (x < 0.0) {
        h -= 1.0;
        x += kSecondsPerHour;
    }
    double m = std::floor(x * kMinutesPerSecond);
    double s = x - m * kSecondsPerMinute;
    if (s < 0.0) {
        m -= 1.0;
        s += kSecondsPerMinute;
    }
    hours = static_cast<float>(h);
    minutes = static_cast<float>(m);
    seconds = static_cast<float>(s);
}

double CDayTime::ToSeconds() const {
    return static_cast<double>(hours) * kSecondsPerHour + static_cast<double>(minutes) * kSecondsPerMinute +
           static_cast<double>(seconds);
}

CDayTime CDayTime::OfSeconds(double seconds) {
    CDayTime t;
    t.FromSeconds(seconds);
    return t;
}

void CDayTime::SetHours(float v) { hours = InRangeOrZero(v, kHoursPerDay); }
void CDayTime::SetMinutes(float v) { minutes = InRangeOrZero(v, kMinutesPerHour); }
void CDayTime::SetSeconds(float v) { seconds = InRangeOrZero(v, kMinutesPerHour); }

void CDayTime::Set(float h, float m, float s) {
    SetHours(h);
    SetMinutes(m);
    SetSeconds(s);
}

void CDayTime::AddHours(float n) { FromSeconds(ToSeconds() + n * kSecondsPerHour); }
void CDayTime::AddMinutes(float n) { FromSeconds(ToSeconds() + n * kSecondsPerMinute); }
void CDayTime::AddSeconds(float n) { FromSeconds(ToSeconds() + n); }
void CDayTime::Scale(float k) { FromSeconds(ToSeconds() * k); }

void CDayTime::Divide(float k) {
    QV_GUARD_VOID(g_gameLibrary, k != 0.0f, "CDayTime::Divide: division by 0 refused");
    FromSeconds(ToSeconds() / k);
}

void CDayTime::Add(const CDayTime& other) { FromSeconds(ToSeconds() + other.ToSeconds()); }
void CDayTime::Subtract(const CDayTime& other) { FromSeconds(ToSeconds() - other.ToSeconds()); }

CDayTime CDayTime::Scaled(float k) const {
    CDayTime t = *this;
    t.Scale(k);
    return t;
}

CDayTime CDayTime::Divided(float k) const {
    CDayTime t = *this;
    t.Divide(k);
    return t;
}

CDayTime CDayTime::Sum(const CDayTime& other) const {
    CDayTime t = *this;
    t.Add(other);
    return t;
}

// The difference wraps like any other total, so it reads as the time passed since other: 01:00
// minus 23:00 is -79200 s, which becomes 02:00.
CDayTime CDayTime::Difference(const CDayTime& other) const {
    CDayTime t = *this;
    t.Subtract(other);
    return t;
}

const char* CDayTime::Format() const {
    snprintf(g_formatBuffer, sizeof g_formatBuffer, "%02d:%02d:%02d", static_cast<int>(std::floor(hours)),
             static_cast<int>(std::floor(minutes)), static_cast<int>(std::floor(seconds)));
    return g_formatBuffer;
}
