#pragma once
// Road-section records "SR20" .. "ER20": a stretch of road given by its centre line (a cubic
// Bezier), its width and a cross-section of n lateral positions (a profile value and a lateral
// offset each). Records come in the streamed world data, little-endian (or byte-swapped when the
// writer was asked to swap), one after another at the caller's alignment.
//
// The record keeps its stored offsets: its tables are read through a view, and byte 238 marks a
// record already loaded (end points extended, bounds widened) so that a second load changes nothing.
//
// Layout (offsets from the record start): 0 "SR20"; 16, 32, 48, 64 the centre line's control
// points (four floats each); 160 width; 172 n; 176 bounds minimum; 192 bounds maximum; 208 id
// (16-bit); 210 six bytes of section data; 224, 228, 232 offsets of the profile table, the
// lateral-offset table and the three sample points; 239 sent to the visual debugger; 240 the
// sample points; 288 the profile table; 288 + 4n the lateral offsets; 288 + 8n "ER20".

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"

constexpr uint32_t kRoadSectionHeaderSize = 288;
constexpr uint32_t kRoadSectionCurveOffset = 16;  // four control points, 16 bytes apart
constexpr uint32_t kRoadSectionWidthOffset = 160;
constexpr uint32_t kRoadSectionCountOffset = 172;
constexpr uint32_t kRoadSectionMinOffset = 176;
constexpr uint32_t kRoadSectionMaxOffset = 192;
constexpr uint32_t kRoadSectionIdAt = 208;
constexpr uint32_t kRoadSectionDataAt = 210;
constexpr uint32_t kRoadSectionProfileField = 224;
constexpr uint32_t kRoadSectionLateralField = 228;
constexpr uint32_t kRoadSectionSamplesField = 232;
constexpr uint32_t kRoadSectionLoadedByte = 238;
constexpr uint32_t kRoadSectionSentByte = 239;
constexpr uint32_t kRoadSectionSamplesAt = 240;
constexpr uint32_t kRoadSectorAlignment = 16;   // the records of a sector's road data follow at this
constexpr float kRoadSectionEndExtension = 0.5f;  // the end points reach a little past the joins
constexpr float kRoadSectionBoundsMargin = 5.0f;
// Above this many lateral positions a record is refused: no road is that finely cut.
constexpr uint32_t kRoadSectionMaxPositions = 4096;

inline uint32_t RoadSectionRecordSize(uint32_t n) { return kRoadSectionHeaderSize + 8 * n + 4; }

// A loaded record in its buffer. Values are read and written in the record's own byte order.
class RoadSection {
public:
    // Checks the record at the start of [buffer, buffer + size): "SR20", n, the table offsets and
    // "ER20" against the buffer, and that every float of it is a finite number; a bad record is
    // refused and logged. The first load extends the
    // end points and widens the bounds; *next is the offset of the following record.
    static bool Load(uint8_t* buffer, size_t size, uint32_t alignment, RoadSection& out, size_t* next);
    // The same checks, the record left as stored (a reader that must not change its data, such as a
    // dump); the view's values are those stored.
    static bool Inspect(const uint8_t* buffer, size_t size, uint32_t alignment, RoadSection& out, size_t* next);

    // What a record is written from.
    struct Desc {
        qvMathVec curve[4];
        float width = 0.0f;
        uint16_t id = 0;
        uint8_t data[6] = {};
        std::vector<float> profile;  // n values
        std::vector<float> lateral;  // n ascending offsets, -width/2 .. width/2
        qvMathVec samples[3];
        qvMathVec boundsMin;
        qvMathVec boundsMax;
    };
    // The three sample points at 0.2, 0.4 and 0.6 and the bounds of n samples along the curve.
    static void Build(Desc& desc);
    // Appends one record (byte-swapped when swap is set), padded to the alignment.
    static void Write(const Desc& desc, bool swap, uint32_t alignment, std::vector<uint8_t>& out);

    uint32_t Count() const { return n; }
    uint16_t Id() const;
    uint8_t DataByte(int32_t index) const;  // the six bytes from 210
    float Width() const { return F32(kRoadSectionWidthOffset); }
    float Profile(uint32_t i) const { return F32(profileAt + 4 * i); }
    float Lateral(uint32_t i) const { return F32(lateralAt + 4 * i); }
    qvMathVec ControlPoint(int32_t i) const { return Vec(kRoadSectionCurveOffset + 16 * static_cast<uint32_t>(i)); }
    qvMathVec Sample(int32_t i) const { return Vec(samplesAt + 16 * static_cast<uint32_t>(i)); }
    qvMathVec BoundsMin() const { return Vec(kRoadSectionMinOffset); }
    qvMathVec BoundsMax() const { return Vec(kRoadSectionMaxOffset); }
    bool IsSwapped() const { return swapped; }
    bool IsLoaded() const { return base[kRoadSectionLoadedByte] != 0; }
    const uint8_t* Record() const { return base; }

    // Moves the centre line and its sample points by the origin change.
    void Shift(const qvMathVec& delta);
    void ShiftBounds(const qvMathVec& delta);
    // i with lateral[i] <= (2u - 1) * width / 2 < lateral[i + 1], held within 0 .. n - 2.
    int32_t LateralSearch(float u) const;
    // The surface point at the curve parameter and a lateral offset: the centre line moved sideways
    // by the offset and up by the profile between the two lateral positions around it.
    qvMathVec FrameAt(float t, float offset) const;
    qvMathVec SurfaceAt(float t, int32_t i) const { return FrameAt(t, Lateral(static_cast<uint32_t>(i))); }
    // The smallest horizontal squared distance from the point to the curve's ends and samples; with
    // a projection onto the centre line, the surface point there.
    float DistanceSquaredXZ(const qvMathVec& point, qvMathVec* surface) const;

private:
    static bool Check(const uint8_t* buffer, size_t size, RoadSection& s);
    // Every float the queries compute with is a number: the control points, width, bounds, sample
    // points and both tables.
    bool FloatsOk() const;
    size_t NextOffset(uint32_t alignment) const;
    float F32(uint32_t at) const;
    void SetF32(uint32_t at, float value);
    uint32_t U32(uint32_t at) const;
    qvMathVec Vec(uint32_t at) const;
    void SetVec(uint32_t at, const qvMathVec& v);
    uint8_t* base = nullptr;
    uint32_t n = 0;
    uint32_t profileAt = 0;
    uint32_t lateralAt = 0;
    uint32_t samplesAt = 0;
    bool swapped = false;
};
