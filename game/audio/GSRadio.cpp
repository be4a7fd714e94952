#include "audio/GSRadio.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

bool GSRadio::AddStation(const char* descriptionPath, const char* musicFolder) {
    QV_GUARD_RET(g_gameLibrary, stationCount < kRadioStationCapacity, false,
                 "GSRadio::AddStation: \"%s\" refused, kRadioStationCapacity = %d used",
                 descriptionPath ? descriptionPath : "", kRadioStationCapacity);
    GSRadioStation& station = stations[stationCount];
    const int pathLength = snprintf(station.descriptionPath, sizeof station.descriptionPath, "%s",
                                    descriptionPath ? descriptionPath : "");
    const int folderLength =
        snprintf(station.musicFolder, sizeof station.musicFolder, "%s", musicFolder ? musicFolder : "");
    if (pathLength >= kRadioPathSize || folderLength >= kRadioPathSize) {
        QV_LOG_ERR(g_gameLibrary, "GSRadio::AddStation: \"%.64s\" longer than kRadioPathSize - 1 = %d",
                   descriptionPath ? descriptionPath : "", kRadioPathSize - 1);
        station = GSRadioStation{};
        return false;
    }
    ++stationCount;
    return true;
}

int32_t GSRadio::AddStationFile(const char* descriptionPath) {
    QV_GUARD_RET(g_gameLibrary, descriptionPath && *descriptionPath, 0, "GSRadio::AddStationFile: no path");
    int32_t place = 0;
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
    return place + 1;
}

void GSRadio::RemoveStation(int32_t handle) {
    QV_GUARD_VOID(g_gameLibrary, handle >= 1 && handle <= stationCount, "GSRadio::RemoveStation: no station %d", handle);
    stations[handle - 1] = GSRadioStation{};
    while (stationCount > 0 && stations[stationCount - 1].descriptionPath[0] == '\0') {
        --stationCount;
    }
}
