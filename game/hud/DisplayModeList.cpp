/*
 * Keeps sorted circular lists in which a head node marks both ends, so linking needs no null
 * checks. Insert fills them, Select picks an entry and the stepping moves on from it; before a
 * Select, stepping does nothing. The two vectors own the nodes and the links merely point at them.
 */
#include "hud/DisplayModeList.h"

namespace {

// With the list's head as place this appends at the end, also in an empty list, whose head points
// at itself.
void LinkBefore(DisplayRate* place, DisplayRate* entry) {
    entry->prev = place->prev;
    entry->next = place;
    place->prev->next = entry;
    place->prev = entry;
}

void LinkBefore(DisplayResolution* place, DisplayResolution* entry) {
    entry->prev = place->prev;
    entry->next = place;
    place->prev->next = entry;
    place->prev = entry;
}

}  // namespace

void DisplayModeList::Insert(uint32_t width, uint32_t height, uint32_t rate) {
    if (width < kDisplayModeMinWidth || height < kDisplayModeMinHeight) {
        return;
    }
    rates.push_back(std::make_unique<DisplayRate>());
    DisplayRate* newRate = rates.back().get();
    newRate->rate = rate;
    DisplayResolution* entry = head.next;
    // Stops at the first entry that is not smaller: with 800 x 600 listed, 800 x 480 stops there
    // and is linked before it.
    while (entry != &head && (entry->width < width || (entry->width == width && entry->height < height))) {
        entry = entry->next;
    }
    if (entry != &head && entry->width == width && entry->height == height) {
        DisplayRate* place = entry->rates.next;
        // An equal rate stops the walk too, so a duplicate is kept and stands ahead of the earlier
        // one.
        while (place != &entry->rates && place->rate < rate) {
            place = place->next;
        }
        LinkBefore(place, newRate);
        return;
    }
    resolutions.push_back(std::make_unique<DisplayResolution>());
    DisplayResolution* added = resolutions.back().get();
    added->width = width;
    added->height = height;
    LinkBefore(&added->rates, newRate);
    // Until Select or StepRate changes it, the current rate is the one inserted first, which need
    // not be the lowest.
    added->current = newRate;
    LinkBefore(entry, added);
}

void DisplayModeList::Select(uint32_t width, uint32_t height, uint32_t rate) {
    current = nullptr;
    if (IsEmpty()) {
        return;
    }
    for (DisplayResolution* entry = head.next; entry != &head; entry = entry->next) {
        if (entry->width != width || entry->height != height) {
            continue;
        }
        for (DisplayRate* r = entry->rates.next; r != &entry->rates; r = r->next) {
            if (r->rate == rate) {
                entry->current = r;
                current = entry;
                return;
            }
        }
    }
    current = head.next;
    current->current = current->rates.next;
}

void DisplayModeList::Release() {
    // The links and the selection are reset along with the nodes, or they would point at freed
    // memory.
    head.prev = head.next = &head;
    current = nullptr;
    resolutions.clear();
    rates.clear();
}

void DisplayModeList::StepResolution(int32_t step) {
    if (!current) {
        return;
    }
    // The size of step is ignored: above 0 moves one entry forward, anything else one back.
    DisplayResolution* next = step > 0 ? current->next : current->prev;
    // The head holds no mode, so one more step passes it: forward from the last entry leads to the
    // first, and a single entry leads back to itself.
    if (next == &head) {
        next = step > 0 ? next->next : next->prev;
    }
    current = next;
}

void DisplayModeList::StepRate(int32_t step) {
    if (!current || !current->current) {
        return;
    }
    DisplayRate* next = step > 0 ? current->current->next : current->current->prev;
    if (next == &current->rates) {
        next = step > 0 ? next->next : next->prev;
    }
    current->current = next;
}
