#pragma once
// The traffic navigator's route ring, built from spans: each span is a short curve (a road stretch with
// a lateral offset profile, a lateral lane shift, or a crossing of a junction) sampled into route
// records when it is added and kept beside them, so that the path travels compactly over a stream and
// is trimmed as the car drives on. Every record belongs to the span whose id interval holds its id.

#include <cstdint>

#include "ai/CAiRouteRing.h"

class qvStore;

constexpr int32_t kAiSpanRoad = 1;
constexpr int32_t kAiSpanJunction = 2;
constexpr int32_t kAiSpanRoadless = 3;
constexpr int32_t kAiSpanCapacity = 32;
constexpr int32_t kAiSpanRecordsPerSegment = 7;
constexpr int32_t kAiShiftSpanRecords = 10;
constexpr int32_t kAiJunctionSpanRecords = 8;
constexpr float kAiSpanDefaultSpeedLimit = 10.0f;  // m/s for a span whose limit is negative
constexpr float kAiJunctionRecordRise = 0.2f;       // metres above the junction's height

struct CAiTrafficSpan {
    int32_t firstId = 0;
    int32_t lastId = 0;
    int32_t firstIndex = 0;  // sample index of the first record still in the ring
    int32_t lastIndex = 0;   // samples 0 .. lastIndex
    int32_t kind = 0;
    CRoad* road = nullptr;
    CJunction* junction = nullptr;
    // (segment-uniform U, lateral) for road spans, world (x, z) for junction spans.
    float controls[4][2] = {};
    float recordSpeedLimit = -1.0f;
    float endSpeedLimit = -1.0f;
};

class CAiTrafficPath : public CAiRouteRing {
public:
    CAiTrafficPath() = default;
    ~CAiTrafficPath() override;

    void Release() override;
    void Reset(bool full) override;
    float PopFront(int32_t n) override;
    void Start() override;  // 32 records, 32 spans

    bool CanAddJunction() const;
    // The road from `from` toward `to` (one road), the lateral value moving linearly along it; as much of
    // it as the free records can cover at 7 a road segment. The span's end goes to *end (from when
    // nothing was added).
    bool AddLaneSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo, CRoadPos* end,
                     float speedLimit);
    // From the end of one leg across the junction to the start of the next: 8 records on a Bezier
    // leaving and entering along the roads.
    bool AddJunctionSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo,
                         float speedLimit);
    // A lateral S-shaped move over 10 records, flat for the transition length at both ends.
    bool AddShiftSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo, float speedLimit,
                      float transitionLength);
    // Samples the span's records first index .. last index into the ring; false when refused.
    bool FillSpan(const CAiTrafficSpan& span, bool continuing);

    void WriteSpans(qvStore& store) const;
    // Replaces the path by the spans of the stream. False (logged, the path left empty for the caller to
    // rebuild from its plan) for a short stream or a span that names no road or junction of the network
    // or whose indices and ids do not describe its records; the spans are still read to their end, so
    // that what follows them in the stream reads in place.
    bool ReadSpans(qvStore& store);

    int32_t GetSpanCount() const { return spanCount; }
    const CAiTrafficSpan& Span(int32_t i) const { return spans[(spanHead + 1 + i) % spanCapacity]; }

    int32_t spanCapacity = 0;
    int32_t spanCount = 0;
    int32_t spanHead = -1;  // the slot before the oldest span
    int32_t spanTail = 0;   // the next slot to write
    CAiTrafficSpan* spans = nullptr;

private:
    bool SpanRingFull() const { return spanCount >= spanCapacity; }
    void PushSpan(const CAiTrafficSpan& span);
    void DropFrontSpan();
    void ClearSpans();
    int32_t NextId() const;
    int32_t FreeRecords() const { return ring.capacity - ring.count; }
};
