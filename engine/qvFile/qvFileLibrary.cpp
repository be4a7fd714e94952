/*
 * Brings the registered file devices up and down as a group and steps their queued work. The
 * descriptor passes its Init and Term on to the library functions below, which walk one shared
 * device list; the PC device joins that list before the walk, so it is initialised with the
 * others.
 */
#include "qvFile/qvFileLibrary.h"

#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileDevicePC.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

class qvFileLibraryDescriptor : public qvLibrary {
public:
    qvFileLibraryDescriptor() : qvLibrary("qvFile", 0, 2, 3, "Jan 18 2007", "13:57:15") {}
    bool Init() override {
        initialised = qvFileLibraryInit() == QV_FILE_INIT_OK;
        return initialised;
    }
    void Term() override {
        qvFileLibraryTerm();
        initialised = false;
    }
};

void TermDevices() {
    for (qvFileDevice* d = qvFileFirstDevice(); d; d = d->listNext) {
        d->Term();
    }
}

}  // namespace

qvLibrary& qvFileGetLibrary() {
    static qvFileLibraryDescriptor descriptor;
    return descriptor;
}

// On this platform there are no drive letters to survey: drive C: names the root.
int qvFileLibraryInit() {
    qvFilePCDevice& pc = qvFileGetPCDevice();
    qvFileResetCurrentFolders();
    if (!qvFileRegisterDevice(pc)) {
        return QV_FILE_INIT_NO_DEVICE;
    }
    for (qvFileDevice* d = qvFileFirstDevice(); d; d = d->listNext) {
        if (!d->Init()) {
            // This reaches the device that failed and those after it too, so a device's Term must
            // cope with an Init that failed or never ran.
            TermDevices();
            qvFileUnregisterDevice(pc);
            return QV_FILE_INIT_DEVICE_FAILED;
        }
    }
    qvFileGetProfileManager()->LoadList();  // a missing or unreadable list is not a failure
    return QV_FILE_INIT_OK;
}

void qvFileLibraryTerm() {
    // Term comes first because the walk no longer finds the PC device once it is unregistered.
    TermDevices();
    qvFileUnregisterDevice(qvFileGetPCDevice());
}

void qvFileLibraryUpdate() {
    for (qvFileDevice* d = qvFileFirstDevice(); d; d = d->listNext) {
        if (qvFileDeviceFile* f = d->FirstFileWithWork()) {
            f->Step();
        }
    }
    qvFileGetProfileManager()->Update();
}
