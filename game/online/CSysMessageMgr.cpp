#include "online/CSysMessageMgr.h"

LogStatObserver CSysMessageMgr::observer = nullptr;

bool CSysMessageMgr::LogStat(const char* section, const char* event, uint16_t status, uint32_t count) {
    if (observer) {
        observer(section, event, status, count);
    }
    return false;  // the log server has no address: the statistic is dropped
}
