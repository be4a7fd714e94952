#include "online/CSysMessageMgr.h"

bool CSysMessageMgr::LogStat(const char*, const char*, uint16_t, uint32_t) {
    return false;  // the log server has no address: the statistic is dropped
}
