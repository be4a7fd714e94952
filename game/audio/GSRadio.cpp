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
