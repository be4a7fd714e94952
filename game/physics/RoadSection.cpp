/*
 * Reads, checks, edits and writes road-section records. A RoadSection is a view onto the caller's
 * buffer, not a copy, so the buffer must outlive it. Check finds the byte order from the start
 * mark and validates the count, offsets and floats before Inspect or Load hands out a view, and
 * the accessors rely on that. Build derives samples and bounds for a Desc, and Write lays it out
 * in the same format. FrameAt and DistanceSquaredXZ answer position queries from the curve, its
 * samples and the cross-section tables.
 */
#include "physics/RoadSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvPhysVehicle/qvPhysGroundTriangle.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "qvPhys/qvPhysLibrary.h"

namespace {

constexpr uint8_t kStart[4] = {'S', 'R', '2', '0'};
constexpr uint8_t kEnd[4] = {'E', 'R', '2', '0'};
constexpr float kSampleParameters[3] = {0.2f, 0.4f, 0.6f};
constexpr float kLastParameter = 0.9999999f;
constexpr float kProjectionTolerance = 0.01f;
constexpr int32_t kProjectionIterations = 20;

uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

// The marks double as the byte-order test: a record stored the other way round starts with "02RS",
// which matches only with reversed set.
bool Matches(const uint8_t* p, const uint8_t (&word)[4], bool reversed) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] != word[reversed ? 3 - i : i]) {
            return false;
        }
    }
    return true;
}

qvMathVec Bezier(const qvMathVec* c, float t) { return qvPathBezierPoint(c, t); }
qvMathVec BezierDirection(const qvMathVec* c, float t) { return qvPathBezierDirection(c, t); }

float FlatDistanceSq(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Moves `end` further from `from` by the distance, along the joining direction.
qvMathVec Extend(const qvMathVec& end, const qvMathVec& from, float distance) {
    const float dx = end.x - from.x, dy = end.y - from.y, dz = end.z - from.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The negated test also catches a NaN length; coincident points have length 0 and give no
    // direction. Otherwise, with end at x = 10, from at x = 4 and a distance of 2, k is 2 / 6 and
    // the end moves to x = 12.
    if (!(length > 0.0f) || !std::isfinite(length)) {  // points too far apart for a float length stay
        return end;
    }
    const float k = distance / length;
    return qvMathVec{end.x + dx * k, end.y + dy * k, end.z + dz * k, end.w};
}

struct Writer {
    std::vector<uint8_t>& out;
    size_t start;
    bool swap;
    void U32(uint32_t at, uint32_t v) { qvSysWriteLE32(out.data() + start + at, swap ? Swap32(v) : v); }
    void F32(uint32_t at, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(at, v);
    }
    void Vec(uint32_t at, const qvMathVec& v) {
        F32(at, v.x);
        F32(at + 4, v.y);
        F32(at + 8, v.z);
        F32(at + 12, v.w);
    }
};

}  // namespace

uint32_t RoadSection::U32(uint32_t at) const {
    const uint32_t v = qvSysReadLE32(base + at);
    return swapped ? Swap32(v) : v;
}

float RoadSection::F32(uint32_t at) const {
    const uint32_t v = U32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Swaps back on the way out, so an edited record stays in the byte order its start mark declares.
void RoadSection::SetF32(uint32_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    qvSysWriteLE32(base + at, swapped ? Swap32(v) : v);
}

qvMathVec RoadSection::Vec(uint32_t at) const { return qvMathVec{F32(at), F32(at + 4), F32(at + 8), F32(at + 12)}; }

void RoadSection::SetVec(uint32_t at, const qvMathVec& v) {
    SetF32(at, v.x);
    SetF32(at + 4, v.y);
    SetF32(at + 8, v.z);
    SetF32(at + 12, v.w);
}

uint16_t RoadSection::Id() const {
    const uint16_t v = qvSysReadLE16(base + kRoadSectionIdAt);
    return swapped ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
}

uint8_t RoadSection::DataByte(int32_t index) const {
    return index >= 0 && index < 6 ? base[kRoadSectionDataAt + static_cast<uint32_t>(index)] : 0;
}

// Fills s while still checking, so callers pass a local view and copy it out only on success. The
// order of the tests matters: the size must cover an empty record before any field is read, and
// the byte order must be known before n is.
bool RoadSection::Check(const uint8_t* buffer, size_t size, RoadSection& s) {
    if (!buffer || size < RoadSectionRecordSize(0)) {
        QV_LOG_ERR(g_qvPhys, "RoadSection::Load: %zu bytes, too short for a record", size);
        return false;
    }
    // The view only writes through its base when the caller loads the record.
    s.base = const_cast<uint8_t*>(buffer);
    if (Matches(buffer, kStart, false)) {
        s.swapped = false;
    } else if (Matches(buffer, kStart, true)) {
        s.swapped = true;
    } else {
        QV_LOG_ERR(g_qvPhys, "RoadSection::Load: no \"SR20\" at the record start");
        return false;
    }
    s.n = s.U32(kRoadSectionCountOffset);
    if (s.n > kRoadSectionMaxPositions || RoadSectionRecordSize(s.n) > size) {
        QV_LOG_ERR(g_qvPhys, "RoadSection::Load: n = %u does not fit the %zu bytes", s.n, size);
        return false;
    }
    const uint32_t end = kRoadSectionHeaderSize + 8 * s.n;
    s.profileAt = s.U32(kRoadSectionProfileField);
    s.lateralAt = s.U32(kRoadSectionLateralField);
    s.samplesAt = s.U32(kRoadSectionSamplesField);
    // The test at <= end comes before end - at, which would otherwise wrap around as unsigned.
    // With end at 400 and at 396, a block of 48 bytes fails, since only 4 are left.
    const auto inside = [end](uint32_t at, uint32_t bytes) { return at >= kRoadSectionSamplesAt && at % 4 == 0 && at <= end && bytes <= end - at; };
    if (!inside(s.profileAt, 4 * s.n) || !inside(s.lateralAt, 4 * s.n) || !inside(s.samplesAt, 48)) {
        QV_LOG_ERR(g_qvPhys, "RoadSection::Load: a table offset (%u, %u, %u) lies outside the record", s.profileAt,
                   s.lateralAt, s.samplesAt);
        return false;
    }
    if (!Matches(buffer + end, kEnd, s.swapped)) {
        QV_LOG_ERR(g_qvPhys, "RoadSection::Load: no \"ER20\" at %u", end);
        return false;
    }
    return s.FloatsOk();
}

bool RoadSection::FloatsOk() const {
    constexpr const char* kReader = "RoadSection::Load";
    const auto vec = [this](const char* field, uint32_t at) {
        const float v[4] = {F32(at), F32(at + 4), F32(at + 8), F32(at + 12)};
        return qvSysStoredFloatsOk(g_qvPhys, kReader, field, v, 4);
    };
    static constexpr const char* kCurve[4] = {"curve0", "curve1", "curve2", "curve3"};
    static constexpr const char* kSamples[3] = {"sample0", "sample1", "sample2"};
    for (uint32_t i = 0; i < 4; ++i) {
        if (!vec(kCurve[i], kRoadSectionCurveOffset + 16 * i)) {
            return false;
        }
    }
    for (uint32_t i = 0; i < 3; ++i) {
        if (!vec(kSamples[i], samplesAt + 16 * i)) {
            return false;
        }
    }
    if (!qvSysStoredFloatOk(g_qvPhys, kReader, "width", Width()) || !vec("boundsMin", kRoadSectionMinOffset) ||
        !vec("boundsMax", kRoadSectionMaxOffset)) {
        return false;
    }
    std::vector<float> profile(n), lateral(n);
    for (uint32_t i = 0; i < n; ++i) {
        profile[i] = Profile(i);
        lateral[i] = Lateral(i);
    }
    return qvSysStoredFloatsOk(g_qvPhys, kReader, "profile", profile.data(), n) &&
           qvSysStoredFloatsOk(g_qvPhys, kReader, "lateral", lateral.data(), n);
}

// Rounds the record size up to a multiple of alignment, with 0 taken as 1: a size of 301 and an
// alignment of 16 give 304. Write pads the same way, so with equal alignment this leads to the
// next record written.
size_t RoadSection::NextOffset(uint32_t alignment) const {
    const uint32_t align = alignment ? alignment : 1;
    const size_t total = RoadSectionRecordSize(n);
    return (total + align - 1) / align * align;
}

// Leaves the bytes alone, so curve ends and bounds are as stored. The view still has setters that
// write into buffer, so do not use them on read-only memory. Both out and next are set only on
// success.
bool RoadSection::Inspect(const uint8_t* buffer, size_t size, uint32_t alignment, RoadSection& out, size_t* next) {
    RoadSection s;
    if (!Check(buffer, size, s)) {
        return false;
    }
    if (next) {
        *next = s.NextOffset(alignment);
    }
    out = s;
    return true;
}

bool RoadSection::Load(uint8_t* buffer, size_t size, uint32_t alignment, RoadSection& out, size_t* next) {
    RoadSection s;
    if (!Check(buffer, size, s)) {
        return false;
    }
    // This byte in the record marks the end extension and the bounds margin as done, so loading
    // the same buffer again does not apply them twice.
    if (!buffer[kRoadSectionLoadedByte]) {
        s.SetVec(kRoadSectionCurveOffset, Extend(s.ControlPoint(0), s.ControlPoint(1), kRoadSectionEndExtension));
        s.SetVec(kRoadSectionCurveOffset + 48, Extend(s.ControlPoint(3), s.ControlPoint(2), kRoadSectionEndExtension));
        const qvMathVec margin{kRoadSectionBoundsMargin, kRoadSectionBoundsMargin, kRoadSectionBoundsMargin, 0.0f};
        const qvMathVec lo = s.BoundsMin(), hi = s.BoundsMax();
        s.SetVec(kRoadSectionMinOffset, qvMathVec{lo.x - margin.x, lo.y - margin.y, lo.z - margin.z, lo.w});
        s.SetVec(kRoadSectionMaxOffset, qvMathVec{hi.x + margin.x, hi.y + margin.y, hi.z + margin.z, hi.w});
        buffer[kRoadSectionLoadedByte] = 1;
    }
    if (next) {
        *next = s.NextOffset(alignment);
    }
    out = s;
    return true;
}

// Needs curve, width and profile filled in first. The box comes from points along the curve, with
// as many steps as profile entries: 4 entries test t at 0, 0.25, 0.5, 0.75 and kLastParameter, and
// an empty profile just the first and last of these.
void RoadSection::Build(Desc& d) {
    for (int i = 0; i < 3; ++i) {
        d.samples[i] = Bezier(d.curve, kSampleParameters[i]);
    }
    const size_t steps = std::max<size_t>(d.profile.size(), 1);
    qvMathVec lo = Bezier(d.curve, 0.0f), hi = lo;
    for (size_t i = 1; i <= steps; ++i) {
        const float t = std::min(static_cast<float>(i) / static_cast<float>(steps), kLastParameter);
        const qvMathVec p = Bezier(d.curve, t);
        lo = qvMathVec{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 1.0f};
        hi = qvMathVec{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 1.0f};
    }
    const float half = d.width * 0.5f;  // the road reaches half its width either side
    d.boundsMin = qvMathVec{lo.x - half, lo.y, lo.z - half, 1.0f};
    d.boundsMax = qvMathVec{hi.x + half, hi.y, hi.z + half, 1.0f};
}

// Appends to out and keeps what is there. Entries beyond the shorter table are dropped, so 5
// profile and 4 lateral values give n = 4. Check refuses n above kRoadSectionMaxPositions, so keep
// the tables within it.
void RoadSection::Write(const Desc& d, bool swap, uint32_t alignment, std::vector<uint8_t>& out) {
    const uint32_t n = static_cast<uint32_t>(std::min(d.profile.size(), d.lateral.size()));
    const uint32_t size = RoadSectionRecordSize(n);
    const uint32_t align = alignment ? alignment : 1;
    const size_t start = out.size();
    // Sized before the writing starts, since Writer does not grow the vector; the padding stays 0.
    out.resize(start + (size + align - 1) / align * align, 0);
    Writer w{out, start, swap};
    std::memcpy(out.data() + start, kStart, 4);
    if (swap) {
        std::reverse(out.data() + start, out.data() + start + 4);
    }
    for (int i = 0; i < 4; ++i) {
        w.Vec(kRoadSectionCurveOffset + 16 * static_cast<uint32_t>(i), d.curve[i]);
    }
    w.F32(kRoadSectionWidthOffset, d.width);
    w.U32(kRoadSectionCountOffset, n);
    w.Vec(kRoadSectionMinOffset, d.boundsMin);
    w.Vec(kRoadSectionMaxOffset, d.boundsMax);
    const uint16_t id = swap ? static_cast<uint16_t>(d.id >> 8 | d.id << 8) : d.id;
    qvSysWriteLE16(out.data() + start + kRoadSectionIdAt, id);
    std::memcpy(out.data() + start + kRoadSectionDataAt, d.data, 6);
    w.U32(kRoadSectionProfileField, kRoadSectionHeaderSize);
    w.U32(kRoadSectionLateralField, kRoadSectionHeaderSize + 4 * n);
    w.U32(kRoadSectionSamplesField, kRoadSectionSamplesAt);
    for (int i = 0; i < 3; ++i) {
        w.Vec(kRoadSectionSamplesAt + 16 * static_cast<uint32_t>(i), d.samples[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        w.F32(kRoadSectionHeaderSize + 4 * i, d.profile[i]);
        w.F32(kRoadSectionHeaderSize + 4 * n + 4 * i, d.lateral[i]);
    }
    uint8_t* end = out.data() + start + kRoadSectionHeaderSize + 8 * n;
    std::memcpy(end, kEnd, 4);
    if (swap) {
        std::reverse(end, end + 4);
    }
}

// Moves the control points and samples, which are positions; the profile and lateral tables are
// relative to the curve and stay. The bounds need ShiftBounds as well.
void RoadSection::Shift(const qvMathVec& d) {
    for (int i = 0; i < 4; ++i) {
        const qvMathVec p = ControlPoint(i);
        SetVec(kRoadSectionCurveOffset + 16 * static_cast<uint32_t>(i), qvMathVec{p.x + d.x, p.y + d.y, p.z + d.z, p.w});
    }
    for (int i = 0; i < 3; ++i) {
        const qvMathVec p = Sample(i);
        SetVec(samplesAt + 16 * static_cast<uint32_t>(i), qvMathVec{p.x + d.x, p.y + d.y, p.z + d.z, p.w});
    }
}

void RoadSection::ShiftBounds(const qvMathVec& d) {
    const qvMathVec lo = BoundsMin(), hi = BoundsMax();
    SetVec(kRoadSectionMinOffset, qvMathVec{lo.x + d.x, lo.y + d.y, lo.z + d.z, lo.w});
    SetVec(kRoadSectionMaxOffset, qvMathVec{hi.x + d.x, hi.y + d.y, hi.z + d.z, hi.w});
}

// Finds the table interval holding a point across the road, with u running from 0 to 1 over the
// width. The lateral values must ascend. With n >= 2 the result is at most n - 2, so the caller
// can read entry i + 1. For width 8 and u = 0.75 the offset is 2, and in the table -4, -1, 1, 3, 4
// the search stops at index 2.
int32_t RoadSection::LateralSearch(float u) const {
    if (n < 2) {
        return 0;
    }
    const float offset = (2.0f * u - 1.0f) * Width() * 0.5f;
    uint32_t i = 0;
    // Four entries at a time while the table is long enough, then one by one.
    if (n >= 6) {
        while (i + 4 < n - 1 && Lateral(i + 4) <= offset) {
            i += 4;
        }
    }
    while (i + 1 < n - 1 && Lateral(i + 1) <= offset) {
        ++i;
    }
    return static_cast<int32_t>(i);
}

// The side direction is the curve direction turned a quarter in the XZ plane, so moving by offset
// stays level; where the curve has no horizontal direction, the x axis stands in.
qvMathVec RoadSection::FrameAt(float t, float offset) const {
    qvMathVec c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = ControlPoint(i);
    }
    const qvMathVec p = Bezier(c, t);
    const qvMathVec d = BezierDirection(c, t);
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    const qvMathVec side = flat > 0.0f ? qvMathVec{d.z / flat, 0.0f, -d.x / flat, 0.0f} : qvMathVec{1, 0, 0, 0};
    float height = 0.0f;
    if (n == 1) {
        height = Profile(0);
    } else if (n >= 2) {
        const float half = Width() * 0.5f;
        const float u = half > 0.0f ? (offset / half + 1.0f) * 0.5f : 0.5f;
        const uint32_t i = static_cast<uint32_t>(LateralSearch(u));
        const float a = Lateral(i), b = Lateral(i + 1);
        // Clamping gives offsets beyond the table the height of its end entry, and equal
        // neighbours give 0 instead of a division by zero. At offset 2, between laterals 1 and 3,
        // k is 0.5.
        const float k = b > a ? std::clamp((offset - a) / (b - a), 0.0f, 1.0f) : 0.0f;
        height = Profile(i) + (Profile(i + 1) - Profile(i)) * k;
    }
    return qvMathVec{p.x + side.x * offset, p.y + height, p.z + side.z * offset, 1.0f};
}

// The result is squared, ignores height and is measured to the nearest of five stored points: the
// two curve ends and the three samples. The projection on the curve serves only surface, which
// keeps its old value when none is found.
float RoadSection::DistanceSquaredXZ(const qvMathVec& point, qvMathVec* surface) const {
    float best = FlatDistanceSq(point, ControlPoint(0));
    best = std::min(best, FlatDistanceSq(point, ControlPoint(3)));
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, FlatDistanceSq(point, Sample(i)));
    }
    qvPathBezier curve;
    for (int i = 0; i < 4; ++i) {
        curve.points[i] = ControlPoint(i);
    }
    const qvPathProjection p = qvPathProjectOnBezier(curve, point, kProjectionIterations, kProjectionTolerance, 0.5f);
    if (p.found && surface) {
        *surface = FrameAt(p.t, 0.0f);
    }
    return best;
}
