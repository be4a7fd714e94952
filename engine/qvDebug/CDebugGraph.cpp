/*
 * Records samples for a set of curves and plots them as line strips, with text labels, inside a
 * rectangle given in screen fractions. Create allocates the curves and their sample rings,
 * AddPoint fills the rings, and Draw prints names and ranges and then strokes the frame and the
 * visible curves. Each curve's rangeMin and rangeMax tie the parts together: fixed, automatic and
 * shared modes write them, the labels print them and the plot scales by them. Text is placed in
 * pixels while the lines use fractions, so Draw converts the rectangle for the labels only.
 */
#include "qvDebug/CDebugGraph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "qvDebug/qvDebug.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"

namespace {

constexpr int32_t kColourKind = 2;  // the batch's colour stream
constexpr int32_t kFramePoints = 4;

void KeepSpan(float& minimum, float& maximum) {
    // The negated test also catches an inverted range and a NaN, and only the maximum moves: [5,
    // 5] becomes [5, 5.1].
    if (!(maximum >= minimum + kDebugGraphMinSpan)) {
        maximum = minimum + kDebugGraphMinSpan;
    }
}

// The clamp keeps points inside the rectangle: from 10 to 20, the value 15 gives 0.5 and 25 gives
// 1. An empty or reversed interval gives 0 instead of a division by zero.
float Fraction(float value, float from, float to) {
    const float span = to - from;
    const float f = span > 0.0f ? (value - from) / span : 0.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

// One line strip of `count` points in one colour; nothing without a batch, below two points or when
// the batch is full.
template <typename PointAt>
void DrawLine(qvRenderBatch* batch, uint32_t colour, int32_t count, PointAt pointAt) {
    if (!batch || count < 2) {
        return;
    }
    batch->SetAttribute(kColourKind, 0, &colour);
    if (!batch->Begin(kGfxLineStrip, count)) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CDebugGraphPoint p = pointAt(i);
        batch->AddVertex(p.x, p.y, 0.0f);
    }
    batch->End();
}

// Release hands every block to qvMemFree, whichever of the two sources it came from.
void* Allocate(qvMemHeap* allocator, size_t bytes) {
    return allocator ? allocator->Alloc(bytes, 0) : qvMemAlloc(bytes);
}

}  // namespace

// Curves.
void CDebugGraphCurve::AddPoint(float x, float y) {
    // An equal x is accepted. The order is checked only while samples are held, so after Clear the
    // signal may restart at an earlier x.
    if (!samples || capacity <= 0 || (count > 0 && x < lastX)) {
        return;
    }
    samples[writePosition] = {x, y};
    lastX = x;
    // The first sample replaces the old range outright and later ones can only widen it; narrowing
    // is left to ComputeRange.
    if (autoRange) {
        if (count == 0 || y < rangeMin) {
            rangeMin = y;
        }
        if (count == 0 || y > rangeMax) {
            rangeMax = y;
        }
        KeepSpan(rangeMin, rangeMax);
    }
    writePosition = (writePosition + 1) % capacity;
    // Equal positions after a write mean the ring is full, so one slot stays unused. With capacity
    // 4 and three samples held, the fourth goes to slot 3, the write position wraps to 0 and meets
    // the read position, which moves to 1, and count stays 3.
    if (writePosition == readPosition) {
        readPosition = (readPosition + 1) % capacity;
    } else {
        ++count;
    }
}

void CDebugGraphCurve::ComputeRange() {
    if (count == 0) {
        return;
    }
    // Starts from the oldest held sample instead of the old range, so a peak that has left the
    // ring no longer stretches the plot.
    rangeMin = rangeMax = At(0).y;
    for (int32_t n = 1; n < count; ++n) {
        rangeMin = std::min(rangeMin, At(n).y);
        rangeMax = std::max(rangeMax, At(n).y);
    }
    KeepSpan(rangeMin, rangeMax);
}

void CDebugGraphCurve::Clear() {
    count = 0;
    // Moving the write position onto the read position is what marks the ring empty; the samples
    // and the range stay as they are.
    writePosition = readPosition;
}

uint32_t CDebugGraphCurve::ColourARGB() const {
    // The casts come before the shifts because a uint8_t would promote to signed int, where a
    // shift by 24 reaches the sign bit. Red 0x11, green 0x22, blue 0x33 and alpha 0x44 give
    // 0x44112233.
    return static_cast<uint32_t>(colour[3]) << 24 | static_cast<uint32_t>(colour[0]) << 16 |
           static_cast<uint32_t>(colour[1]) << 8 | colour[2];
}

uint32_t CDebugGraphCurve::ColourABGR() const {
    // The same four bytes as in ColourARGB's example give 0x44332211 here.
    return static_cast<uint32_t>(colour[3]) << 24 | static_cast<uint32_t>(colour[2]) << 16 |
           static_cast<uint32_t>(colour[1]) << 8 | colour[0];
}

// Graph.
bool CDebugGraph::Create(int32_t n, qvRenderBatch* target, float rangeMin, float rangeMax, int32_t capacity,
                         float window, qvMemHeap* allocator) {
    // Old curves go first, even when the arguments are then refused, so a failed call leaves no
    // curves.
    Release();
    if (n <= 0 || capacity <= 0) {
        return false;
    }
    void* block = Allocate(allocator, sizeof(CDebugGraphCurve) * static_cast<size_t>(n));
    if (!block) {
        return false;
    }
    curves = new (block) CDebugGraphCurve[n];
    // The count is set before any sample array exists. The curves start with null samples, so a
    // failure halfway lets Release walk all n of them.
    curveCount = n;
    for (int32_t i = 0; i < n; ++i) {
        CDebugGraphCurve& curve = curves[i];
        curve.samples = static_cast<CDebugGraphPoint*>(Allocate(allocator, sizeof(CDebugGraphPoint) * capacity));
        if (!curve.samples) {
            Release();
            return false;
        }
        curve.capacity = capacity;
        curve.window = window;
        curve.rangeMin = rangeMin;
        curve.rangeMax = rangeMax;
        KeepSpan(curve.rangeMin, curve.rangeMax);
    }
    batch = target;
    return true;
}

void CDebugGraph::Release() {
    // The sample arrays go before the curve array, which holds the only pointers to them.
    for (int32_t i = 0; i < curveCount; ++i) {
        qvMemFree(curves[i].samples);
    }
    qvMemFree(curves);
    curves = nullptr;
    curveCount = 0;
}

CDebugGraphCurve* CDebugGraph::GetCurve(int32_t i) {
    if (!curves) {
        return nullptr;
    }
    // Curve 0 exists here, because Create keeps an array only for a positive count.
    return &curves[i >= 0 && i < curveCount ? i : 0];
}

void CDebugGraph::SetName(int32_t i, const char* name) {
    CDebugGraphCurve* curve = GetCurve(i);
    if (curve && name) {
        // Cuts the name to 31 characters and ends it with a zero; going through "%s" keeps percent
        // signs in a name literal.
        snprintf(curve->name, sizeof curve->name, "%s", name);
    }
}

void CDebugGraph::AddPoint(int32_t i, float x, float y) {
    // SetName and SetRange fall back to curve 0 through GetCurve, but a sample with a bad index is
    // dropped, so it cannot mix into curve 0's signal.
    if (!frozen && i >= 0 && i < curveCount) {
        curves[i].AddPoint(x, y);
    }
}

void CDebugGraph::Reset() {
    for (int32_t i = 0; i < curveCount; ++i) {
        curves[i].Clear();
    }
}

void CDebugGraph::SetRange(int32_t i, float minimum, float maximum) {
    CDebugGraphCurve* curve = GetCurve(i);
    if (!curve) {
        return;
    }
    // With automatic ranging left on, the next sample or redraw could overwrite the range given
    // here.
    curve->autoRange = false;
    curve->rangeMin = minimum;
    curve->rangeMax = maximum;
    KeepSpan(curve->rangeMin, curve->rangeMax);
}

void CDebugGraph::SetAutoRange(bool on) {
    for (int32_t i = 0; i < curveCount; ++i) {
        curves[i].autoRange = on;
        // Switching on recomputes at once; switching off freezes the range where it stands.
        if (on) {
            curves[i].ComputeRange();
        }
    }
}

void CDebugGraph::SetSharedRange(bool on) {
    settings.sharedRange = on;
    if (on) {
        UnifyRanges();
    }
}

void CDebugGraph::SetRect(float left, float top, float right, float bottom) {
    settings.left = left;
    settings.top = top;
    settings.right = right;
    settings.bottom = bottom;
}

// Visible ranges [0, 2] and [-1, 1] become [-1, 2], written to hidden curves too so that they
// match when shown. With no curve visible the result is [0, 1]. Automatic ranging is switched off,
// or DrawCurve would give each curve its own range again.
void CDebugGraph::UnifyRanges() {
    bool any = false;
    float minimum = 0.0f;
    float maximum = 1.0f;
    for (int32_t i = 0; i < curveCount; ++i) {
        const CDebugGraphCurve& curve = curves[i];
        if (curve.visible) {
            minimum = any ? std::min(minimum, curve.rangeMin) : curve.rangeMin;
            maximum = any ? std::max(maximum, curve.rangeMax) : curve.rangeMax;
            any = true;
        }
    }
    KeepSpan(minimum, maximum);
    for (int32_t i = 0; i < curveCount; ++i) {
        curves[i].autoRange = false;
        curves[i].rangeMin = minimum;
        curves[i].rangeMax = maximum;
    }
}

void CDebugGraph::Draw(float now) {
    // Comes before the labels so that they print the shared range.
    if (settings.sharedRange) {
        UnifyRanges();
    }
    qvDebug& library = text ? *text : qvDebugGetLibrary();
    const qvRenderDeviceSettings& display = qvRenderGetDeviceSettings();
    // The graph's own size wins, then the display's, then the default. At a width of 640, a left
    // edge of 0.25 puts the text at pixel 160.
    const int32_t width = screenWidth > 0 ? screenWidth : display.width > 0 ? display.width : kDebugGraphDefaultWidth;
    const int32_t height =
        screenHeight > 0 ? screenHeight : display.height > 0 ? display.height : kDebugGraphDefaultHeight;
    const int32_t left = static_cast<int32_t>(settings.left * width);
    const int32_t right = static_cast<int32_t>(settings.right * width);
    const int32_t top = static_cast<int32_t>(settings.top * height);
    const int32_t bottom = static_cast<int32_t>(settings.bottom * height);
    // The labels change the library's colour index, so the caller's is saved here and put back
    // once they are printed.
    const int32_t colourIndex = library.colourIndex;
    if (settings.showNames) {
        DrawNames(library, left, right, top);
    }
    if (settings.showRange) {
        DrawRanges(library, left, top, bottom);
    }
    qvDebugSetColourIndex(library, colourIndex);
    DrawFrame();
    for (int32_t i = 0; i < curveCount; ++i) {
        if (curves[i].visible) {
            DrawCurve(curves[i], now);
        }
    }
}

void CDebugGraph::DrawNames(qvDebug& library, int32_t left, int32_t right, int32_t top) {
    int32_t x = left;
    // The indent is 5 characters of 14 pixels, 70 in all, and is dropped when it would reach the
    // right edge.
    if (settings.showRange && left + kDebugGraphRangeIndent * kDebugGraphCharWidth < right) {
        x += kDebugGraphRangeIndent * kDebugGraphCharWidth;
    }
    for (int32_t i = 0; i < curveCount; ++i) {
        const CDebugGraphCurve& curve = curves[i];
        if (curve.visible) {
            qvDebugSetColourIndex(library, qvDebugNearestColour(curve.ColourABGR()));
            qvDebugPrintAt(library, x, top, "%s", curve.name);
            // One extra character separates the names: "FPS" takes 4 * 14 = 56 pixels.
            x += (static_cast<int32_t>(strlen(curve.name)) + 1) * kDebugGraphCharWidth;
        }
    }
}

// The maxima go down from the top and the minima up from the bottom, a line a curve, below the names.
void CDebugGraph::DrawRanges(qvDebug& library, int32_t left, int32_t top, int32_t bottom) {
    // Counts visible curves only, so hidden ones leave no gap. With a line height of 10, top 0 and
    // bottom 480, the maxima print at 10, 20 and the minima at 470, 460.
    int32_t line = 1;
    for (int32_t i = 0; i < curveCount; ++i) {
        const CDebugGraphCurve& curve = curves[i];
        if (curve.visible) {
            qvDebugSetColourIndex(library, qvDebugNearestColour(curve.ColourABGR()));
            qvDebugPrintAt(library, left, top + line * library.lineHeight, "%.2f", curve.rangeMax);
            qvDebugPrintAt(library, left, bottom - line * library.lineHeight, "%.2f", curve.rangeMin);
            ++line;
        }
    }
}

void CDebugGraph::DrawFrame() {
    const CDebugGraphSettings& s = settings;
    const CDebugGraphPoint frame[kFramePoints] = {{s.left, s.top}, {s.right, s.top}, {s.right, s.bottom},
                                                  {s.left, s.bottom}};
    DrawLine(batch, kDebugGraphFrameColour, kFramePoints, [&frame](int32_t i) { return frame[i]; });
}

void CDebugGraph::DrawCurve(CDebugGraphCurve& curve, float now) {
    // Recomputes on the first draw (the stored time starts at -1), when now has jumped back, and
    // otherwise once per refresh interval: after an update at 10.0, a draw at 10.5 keeps the range
    // and one at 11.0 renews it.
    if (curve.autoRange && (curve.lastRangeUpdate < 0.0f || curve.lastRangeUpdate > now ||
                            now - curve.lastRangeUpdate >= kDebugGraphRangeRefresh)) {
        curve.ComputeRange();
        curve.lastRangeUpdate = now;
    }
    // Scrolling shows the last window of x up to the newest sample: lastX 30 with window 5 covers
    // 25 to 30. Otherwise the whole ring is stretched from its oldest sample to now, and an empty
    // one gets a span of 1.
    float start = curve.lastX - curve.window;
    float end = curve.lastX;
    if (!settings.scroll) {
        start = curve.count > 0 ? curve.At(0).x : now - 1.0f;
        end = now;
    }
    const CDebugGraphSettings& s = settings;
    // The y axis is flipped: rangeMin lands on the bottom edge and rangeMax on the top. In the
    // default rectangle with range [0, 10], y = 2.5 gives 1 - 0.25 = 0.75.
    auto place = [&](float x, float y) {
        return CDebugGraphPoint{s.left + Fraction(x, start, end) * (s.right - s.left),
                                s.bottom + Fraction(y, curve.rangeMin, curve.rangeMax) * (s.top - s.bottom)};
    };
    // The zero line is drawn only when zero lies in the range, since Fraction would otherwise pin
    // it to an edge. It takes half the curve's alpha, 127 for 255.
    if (curve.rangeMin <= 0.0f && 0.0f <= curve.rangeMax) {
        const uint32_t halfAlpha = (curve.ColourARGB() & 0x00FFFFFF) | static_cast<uint32_t>(curve.colour[3] / 2) << 24;
        DrawLine(batch, halfAlpha, 2, [&](int32_t i) { return place(i == 0 ? start : end, 0.0f); });
    }
    // AddPoint keeps x from going backwards, so the samples inside [start, end] are one unbroken
    // run, from first up to but not including last.
    int32_t first = 0;
    while (first < curve.count && curve.At(first).x < start) {
        ++first;
    }
    int32_t last = first;
    while (last < curve.count && curve.At(last).x <= end) {
        ++last;
    }
    DrawLine(batch, curve.ColourARGB(), last - first, [&](int32_t i) {
        const CDebugGraphPoint& sample = curve.At(first + i);
        return place(sample.x, sample.y);
    });
}
