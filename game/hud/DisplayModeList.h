#pragma once
// The display modes the display page offers: a circular list of resolutions (at least 640 x 480), sorted
// by width then height, each with its circular list of refresh rates, sorted. The page steps through
// them with wrap-around; the list heads are never selected. An empty list (no mode at or above
// 640 x 480) selects nothing and its stepping does nothing.

#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t kDisplayModeMinWidth = 640;
constexpr uint32_t kDisplayModeMinHeight = 480;

struct DisplayRate {
    uint32_t rate = 0;
    DisplayRate* prev = this;
    DisplayRate* next = this;
};

struct DisplayResolution {
    uint32_t width = 0;
    uint32_t height = 0;
    DisplayRate rates;                // the head of its rates
    DisplayRate* current = nullptr;  // its current rate
    DisplayResolution* prev = this;
    DisplayResolution* next = this;
};

class DisplayModeList {
public:
    DisplayModeList() = default;
    DisplayModeList(const DisplayModeList&) = delete;
    DisplayModeList& operator=(const DisplayModeList&) = delete;

    // A mode of the adapter; one below 640 x 480 is left out.
    void Insert(uint32_t width, uint32_t height, uint32_t rate);
    // The first resolution and rate equal to these; else the first resolution and its first rate.
    void Select(uint32_t width, uint32_t height, uint32_t rate);
    void Release();
    bool IsEmpty() const { return head.next == &head; }

    void StepResolution(int32_t step);
    void StepRate(int32_t step);
    // The selection: null for an empty list.
    const DisplayResolution* Current() const { return current; }
    uint32_t CurrentRate() const { return current && current->current ? current->current->rate : 0; }

    DisplayResolution head;

private:
    DisplayResolution* current = nullptr;
    std::vector<std::unique_ptr<DisplayResolution>> resolutions;
    std::vector<std::unique_ptr<DisplayRate>> rates;
};
