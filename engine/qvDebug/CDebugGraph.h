#pragma once
// Live plots of values over time, drawn over the picture: named, coloured curves of (x, y) samples,
// each kept in a fixed ring (the latest stretch of a signal, nothing allocated while it runs), drawn
// with a frame into a geometry batch whose coordinates are screen fractions (0 to 1), with the curve
// names and value ranges through the debug text output.

#include <cstdint>

class qvDebug;
class qvMemHeap;
class qvRenderBatch;

constexpr int32_t kDebugGraphNameSize = 32;       // 31 characters and the zero
constexpr float kDebugGraphMinSpan = 0.1f;        // a range is never narrower: the curve must not divide by 0
constexpr float kDebugGraphRangeRefresh = 1.0f;   // x between automatic range updates while drawing
constexpr int32_t kDebugGraphCharWidth = 14;      // the advance of the renderer's debug text
constexpr int32_t kDebugGraphRangeIndent = 5;     // characters the names leave for the range labels
constexpr int32_t kDebugGraphDefaultWidth = 640;  // screen size when the renderer has none
constexpr int32_t kDebugGraphDefaultHeight = 480;
constexpr uint32_t kDebugGraphFrameColour = 0xFFFFFFFF;

struct CDebugGraphPoint {
    float x;
    float y;
};

class CDebugGraphCurve {
public:
    // Drops the sample when the curve has no storage or x goes backwards; at capacity - 1 samples the
    // oldest goes.
    void AddPoint(float x, float y);
    // The range of the samples held (unchanged when there are none), at least kDebugGraphMinSpan wide.
    void ComputeRange();
    void Clear();
    // The sample `n` places after the oldest.
    const CDebugGraphPoint& At(int32_t n) const { return samples[(readPosition + n) % capacity]; }
    uint32_t ColourARGB() const;
    uint32_t ColourABGR() const;  // the debug text's colour layout

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t readPosition = 0;
    int32_t writePosition = 0;
    CDebugGraphPoint* samples = nullptr;
    float rangeMin = 0.0f;
    float rangeMax = kDebugGraphMinSpan;
    float window = 0.0f;
    uint8_t colour[4] = {255, 0, 255, 255};  // red, green, blue, alpha
    float lastX = 0.0f;
    bool autoRange = false;
    bool visible = true;
    float lastRangeUpdate = -1.0f;
    char name[kDebugGraphNameSize] = "NONAME";
};

struct CDebugGraphSettings {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
    bool showNames = true;
    bool showRange = true;
    bool sharedRange = false;
    bool scroll = true;
};

class CDebugGraph {
public:
    CDebugGraph() = default;
    ~CDebugGraph() { Release(); }
    CDebugGraph(const CDebugGraph&) = delete;
    CDebugGraph& operator=(const CDebugGraph&) = delete;

    // n curves of `capacity` sample slots each, with the range [rangeMin, rangeMax] and the scrolling
    // window, from the allocator (null: the global heap). False, with nothing kept, when an allocation
    // fails or n or the capacity is not positive.
    bool Create(int32_t curves, qvRenderBatch* batch, float rangeMin, float rangeMax, int32_t capacity, float window,
                qvMemHeap* allocator = nullptr);
    void Release();

    CDebugGraphCurve* GetCurve(int32_t i);  // curve 0 when i is out of range; null without curves
    void SetName(int32_t i, const char* text);
    void AddPoint(int32_t i, float x, float y);
    void Reset();
    void SetRange(int32_t i, float minimum, float maximum);
    void SetAutoRange(bool on);
    void SetSharedRange(bool on);
    void SetRect(float left, float top, float right, float bottom);
    void SetShowNames(bool on) { settings.showNames = on; }
    void SetShowRange(bool on) { settings.showRange = on; }
    void SetScroll(bool on) { settings.scroll = on; }
    void Draw(float now);

    int32_t curveCount = 0;
    CDebugGraphCurve* curves = nullptr;
    qvRenderBatch* batch = nullptr;
    bool frozen = false;  // samples are ignored while set
    CDebugGraphSettings settings;
    qvDebug* text = nullptr;     // where names and ranges are printed; null: the game's debug library
    int32_t screenWidth = 0;     // pixels of the text; 0: the renderer's display size
    int32_t screenHeight = 0;

private:
    void UnifyRanges();
    void DrawNames(qvDebug& library, int32_t left, int32_t right, int32_t top);
    void DrawRanges(qvDebug& library, int32_t left, int32_t top, int32_t bottom);
    void DrawFrame();
    void DrawCurve(CDebugGraphCurve& curve, float now);
};
