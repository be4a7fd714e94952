/*
 * Keeps a fixed table of radio stations and the player's choice among them. A place with an empty
 * description path is free, and stationCount reaches past the last place in use, so it can include
 * free places in the middle. Station names come from the file titles, and their hash is the key by
 * which a saved choice is found again.
 */
#include "audio/GSRadio.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderHash.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr const char* kStationFileSuffix = ".station";

// The title of a description file: after its last folder, without its ".station" suffix.
void StationNameOfPath(const char* path, char (&name)[kRadioStationNameSize]) {
    // "Radio/Rock.station" gives "Rock"; the suffix matches in either case. A file called just
    // ".station" keeps that as its name, and a title over 64 characters is cut.
    const char* title = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\') {
            title = c + 1;
        }
    }
    size_t length = strlen(title);
    const size_t suffix = strlen(kStationFileSuffix);
    if (length > suffix && strcasecmp(title + length - suffix, kStationFileSuffix) == 0) {
        length -= suffix;
    }
    if (length >= sizeof name) {
        length = sizeof name - 1;
    }
    memcpy(name, title, length);
    name[length] = '\0';
}

}  // namespace

bool GSRadio::AddStation(const char* descriptionPath, const char* musicFolder) {
    QV_GUARD_RET(g_gameLibrary, stationCount < kRadioStationCapacity, false,
                 "GSRadio::AddStation: \"%s\" refused, kRadioStationCapacity = %d used",
                 descriptionPath ? descriptionPath : "", kRadioStationCapacity);
    GSRadioStation& station = stations[stationCount];
    const int pathLength = snprintf(station.descriptionPath, sizeof station.descriptionPath, "%s",
                                    descriptionPath ? descriptionPath : "");
    const int folderLength =
        snprintf(station.musicFolder, sizeof station.musicFolder, "%s", musicFolder ? musicFolder : "");
    // snprintf returns the full length even when it cuts the text, so 259 characters fit and 260
    // are refused. The place is emptied again and stationCount stays as it was.
    if (pathLength >= kRadioPathSize || folderLength >= kRadioPathSize) {
        QV_LOG_ERR(g_gameLibrary, "GSRadio::AddStation: \"%.64s\" longer than kRadioPathSize - 1 = %d",
                   descriptionPath ? descriptionPath : "", kRadioPathSize - 1);
        station = GSRadioStation{};
        return false;
    }
    StationNameOfPath(station.descriptionPath, station.name);
    ++stationCount;
    return true;
}

int32_t GSRadio::AddStationFile(const char* descriptionPath) {
    QV_GUARD_RET(g_gameLibrary, descriptionPath && *descriptionPath, 0, "GSRadio::AddStationFile: no path");
    int32_t place = 0;
    // Looks for an emptied place first; with none, AddStation appends one, and its new index plus
    // 1 is the handle.
    while (place < stationCount && stations[place].descriptionPath[0] != '\0') {
        ++place;
    }
    if (place == stationCount) {
        return AddStation(descriptionPath, nullptr) ? place + 1 : 0;
    }
    GSRadioStation& station = stations[place];
    if (snprintf(station.descriptionPath, sizeof station.descriptionPath, "%s", descriptionPath) >= kRadioPathSize) {
        QV_LOG_ERR(g_gameLibrary, "GSRadio::AddStationFile: \"%.64s\" longer than kRadioPathSize - 1 = %d",
                   descriptionPath, kRadioPathSize - 1);
        station = GSRadioStation{};
        return 0;
    }
    station.musicFolder[0] = '\0';
    StationNameOfPath(station.descriptionPath, station.name);
    return place + 1;
}

void GSRadio::RemoveStation(int32_t handle) {
    QV_GUARD_VOID(g_gameLibrary, handle >= 1 && handle <= stationCount, "GSRadio::RemoveStation: no station %d", handle);
    stations[handle - 1] = GSRadioStation{};
    // Only free places at the end are cut off, so the other handles stay valid. Of three stations,
    // removing handle 2 leaves the count at 3; removing handle 3 after that brings it to 1.
    while (stationCount > 0 && stations[stationCount - 1].descriptionPath[0] == '\0') {
        --stationCount;
    }
}

const char* GSRadio::GetStationName() const {
    return currentStation >= 0 && currentStation < stationCount ? stations[currentStation].name : "";
}

uint64_t GSRadio::GetStationKey() const {
    const char* name = GetStationName();
    return name[0] ? qvRenderHashName(name) : 0;
}

bool GSRadio::SelectStation(uint64_t key) {
    for (int32_t i = 0; i < stationCount; ++i) {
        // Free places are skipped, and the first of several equal names wins. Without a match the
        // current station stays as it is.
        if (stations[i].name[0] && qvRenderHashName(stations[i].name) == key) {
            currentStation = i;
            return true;
        }
    }
    return false;
}

void GSRadio::ApplyOptions(uint64_t stationKey, float savedVolume) {
    // A volume outside 0..1 (or not a number) read from a save is brought back into it.
    volume = savedVolume > 1.0f ? 1.0f : savedVolume > 0.0f ? savedVolume : 0.0f;
    radioOn = volume > 0.0f;
    // SelectStation stands first so that the saved station is restored even when the volume is 0
    // and the radio stays off.
    radioOn = SelectStation(stationKey) && radioOn;
    if (!radioOn) {
        volume = 0.0f;
    }
}
