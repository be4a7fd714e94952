#pragma once
// "NoName": the car radio's stations.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"

constexpr int32_t kRadioStationCapacity = 16;  // stations of the radio script; the dial shows a handful
constexpr int32_t kRadioPathSize = 260;        // a station's description file and its music folder
constexpr int32_t kRadioStationNameSize = 65;  // a station's name: 64 characters and a zero

// A station as the radio script names it; the radio reads its description file when it plays. Its
// name is the description file's title (the name "ADDSTATION" was given).
struct GSRadioStation {
    char descriptionPath[kRadioPathSize] = {};
    char musicFolder[kRadioPathSize] = {};
    char name[kRadioStationNameSize] = {};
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

    // The current station's name, empty when there is none.
    const char* GetStationName() const;
    // The hashcode of the current station's name; 0 when there is no current station.
    uint64_t GetStationKey() const;
    // The station whose name has that hashcode becomes the current one; false when none has.
    bool SelectStation(uint64_t key);
    // What the player's common save restores: the volume, and the saved station, on when the volume
    // is above 0 and the station is found; off, at volume 0, otherwise.
    void ApplyOptions(uint64_t stationKey, float savedVolume);

    int32_t stationCount = 0;
    GSRadioStation stations[kRadioStationCapacity];

    // Nothing tunes or plays a station yet: the current station, the volume and the on switch are
    // kept, saved and restored.
    int32_t currentStation = 0;
    float volume = 0.0f;  // 0 to 1
    bool radioOn = false;
};

inline GSRadio& GetRadioService() {
    static GSRadio service;
    return service;
}
