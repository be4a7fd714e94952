#pragma once
// The path camera ("PATH"): plays the view along a keyed path of positions and rotations (scene and
// cut-scene camera moves), or a two-key move from one matrix to another. A path can be played relative
// to a start matrix, backwards, paused, and started at its end.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "qvMath/CQuatSpline.h"
#include "qvMath/CSpline.h"
#include "qvSys/qvSysMutex.h"

struct SCPath;

constexpr int32_t kPathSplineKeys = 10;     // keys reserved at construction
constexpr float kPathFov = 0.6963465f;      // 39.9 degrees
constexpr float kPathAspect = 1.7777778f;   // 16:9

class CCameraPath : public CCameraBase {
public:
    CCameraPath();
    ~CCameraPath() override;
    void Activate() override {}
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override {}

    void PlayPath(const SCPath* path, bool reversed, float durationOverride, const qvMathMatrix* start, bool startAtEnd);
    void PlayBetween(const qvMathMatrix& from, const qvMathMatrix& to, float duration, const qvMathMatrix* start);
    void SetTime(float t);
    void SetStartMatrix(const qvMathMatrix& m);
    void ResetFov();
    // The camera editor's path page: "Pause" and "Completion".
    bool* PauseItem() { return &paused; }
    float* CompletionItem() { return &time; }

    float Time() const { return time; }
    float Duration() const { return duration; }
    bool Reversed() const { return reversed; }
    bool Playing() const { return playing; }
    bool Paused() const { return paused; }

private:
    bool Reserve(int32_t positions, int32_t rotations);
    void KeepStartMatrix(const qvMathMatrix* start);  // the frame the path is played in, identity when none
    qvSysMutex mutex;
    const SCPath* path = nullptr;
    CSpline positions;
    CQuatSpline rotations;
    float time = 0.0f;
    float duration = 0.0f;
    bool reversed = false;
    bool paused = false;
    bool playing = false;
    bool flipForward = false;
    qvMathMatrix startMatrix;
    qvMathMatrix startMatrixCopy;
    bool hasStart = false;
    bool built = false;
};
