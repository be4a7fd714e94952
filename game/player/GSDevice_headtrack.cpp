// The head tracker. Its client library is a separate install that this platform does not have: the
// client is never found, so head tracking stays inactive and the angles stay 0.

#include "frame/GGameLibrary.h"
#include "player/GSDeviceLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr const char* kHeadTrackerClient = "NPClient.dll";
constexpr const char* kHeadTrackerFolderMissing = "Error";  // the folder text when no install is recorded

// Where the tracker's install says its client lies; no install is recorded on this platform.
const char* TrackerFolder() { return kHeadTrackerFolderMissing; }

// Loads and verifies the client from the folder: 0 when it is ready, kHeadTrackerMissing otherwise.
int32_t LoadClient(const char* folder) {
    qvDebugLog(g_gameLibrary, "GSDevice: no head tracker client %s in \"%s\"\n", kHeadTrackerClient, folder);
    return kHeadTrackerMissing;
}

}  // namespace

bool GSDeviceHeadTrackerStart() { return LoadClient(TrackerFolder()) == 0; }

bool GSDeviceHeadTrackerRead(float* yaw, float* pitch) { return false; }

void GSDeviceHeadTrackerStop() {}
