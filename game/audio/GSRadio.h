#pragma once
// "NoName": the car radio's stations.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"

constexpr int32_t kRadioStationCapacity = 16;  // stations of the radio script; the dial shows a handful
constexpr int32_t kRadioPathSize = 260;        // a station's description file and its music folder

// A station as the radio script names it; the radio reads its description file when it plays.
struct GSRadioStation {
    char descriptionPath[kRadioPathSize] = {};
    char musicFolder[kRadioPathSize] = {};
};

class GSRadio : public GService {
public:
    const char* GetName() override { return "NoName"; }

    // Appends a station; false, logged, when the path does not fit or kRadioStationCapacity are there.
    bool AddStation(const char* descriptionPath, const char* musicFolder);
    // A station known by its description file alone (a content pack's): it takes the first emptied
    // place or a new one. The handle is the place plus 1; 0 when the station was refused.
    int32_t AddStationFile(const char* descriptionPath);
    // Empties the place of a handle AddStationFile gave; other handles keep their places.
    void RemoveStation(int32_t handle);

    int32_t stationCount = 0;
    GSRadioStation stations[kRadioStationCapacity];

    // What the player's common save keeps of the radio: the station it plays (its index in the
    // script's list and the hashcode of its name, 0 for none) and one value restored unchanged.
    // Nothing tunes or plays a station yet: these are only kept, saved and restored.
    int32_t currentStation = 0;
    uint64_t currentStationKey = 0;
    float savedValue = 0.0f;
};

inline GSRadio& GetRadioService() {
    static GSRadio service;
    return service;
}
