#pragma once
// The GPS objectives: six records that the mechanics, the map and the modes write and the GPS routes to.
// Records 0 to 2 are the free-play objectives, 3 the mission's objective and 4 its following one. Each
// holds a world position and a label, which is also the frame label of the objective's marker
// ("start", "finish"); an empty label marks the record free.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr int32_t kGpsObjectiveCount = 6;
constexpr int32_t kGpsObjectiveLabelSize = 32;  // marker frame labels are short words
constexpr int32_t kGpsObjectiveMission = 3;
constexpr int32_t kGpsObjectiveMissionNext = 4;

struct GpsObjective {
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    char label[kGpsObjectiveLabelSize] = {};

    bool IsFree() const { return label[0] == '\0'; }
};

class GpsObjectiveTable {
public:
    // The record of an index, null outside 0 to 5 (logged).
    GpsObjective* Get(int32_t index);
    // Sets a record; the label is cut to the field and terminated. A null or empty label frees it.
    // False for an index outside the table.
    bool Set(int32_t index, const qvMathVec& position, const char* label);
    bool Clear(int32_t index) { return Set(index, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, nullptr); }
    void ClearAll();

    GpsObjective records[kGpsObjectiveCount];
};

GpsObjectiveTable& GetGpsObjectives();
