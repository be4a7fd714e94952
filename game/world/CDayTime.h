#pragma once
// The time of day: hours, minutes and seconds, always brought back into one day by the arithmetic.
// A normalised value has whole hours in [0, 24), whole minutes in [0, 60) and seconds in [0, 60).
// Totals are computed in double so that a day divided into periods keeps sub-millisecond starts.

constexpr double kDayTimeSecondsPerDay = 86400.0;

class CDayTime {
public:
    CDayTime() = default;
    CDayTime(float h, float m, float s) { Set(h, m, s); }

    // Any number of seconds, wrapped into one day (negative counts back from midnight). A value that
    // is not finite gives midnight.
    void FromSeconds(double seconds);
    double ToSeconds() const;
    static CDayTime OfSeconds(double seconds);

    // Each stores v when it lies in [0, 24) or [0, 60), else 0.
    void SetHours(float v);
    void SetMinutes(float v);
    void SetSeconds(float v);
    void Set(float h, float m, float s);

    void AddHours(float n);
    void AddMinutes(float n);
    void AddSeconds(float n);
    void Scale(float k);
    // A divisor of 0 leaves the value as it is (logged).
    void Divide(float k);
    void Add(const CDayTime& other);
    void Subtract(const CDayTime& other);

    CDayTime Scaled(float k) const;
    CDayTime Divided(float k) const;
    CDayTime Sum(const CDayTime& other) const;
    CDayTime Difference(const CDayTime& other) const;  // this minus other

    bool Equals(const CDayTime& other) const { return ToSeconds() == other.ToSeconds(); }
    bool IsAtLeast(const CDayTime& other) const { return ToSeconds() >= other.ToSeconds(); }
    bool IsAfter(const CDayTime& other) const { return ToSeconds() > other.ToSeconds(); }
    bool IsAtMost(const CDayTime& other) const { return ToSeconds() <= other.ToSeconds(); }
    bool IsBefore(const CDayTime& other) const { return ToSeconds() < other.ToSeconds(); }

    // "hh:mm:ss" of the floors, in one shared buffer that the next call overwrites.
    const char* Format() const;

    float hours = 0.0f;
    float minutes = 0.0f;
    float seconds = 0.0f;
};

inline const CDayTime kDayTimeMidnight{0.0f, 0.0f, 0.0f};
inline const CDayTime kDayTimeEndOfDay{23.0f, 59.0f, 59.999f};  // the last instant periods cover
