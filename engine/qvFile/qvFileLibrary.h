#pragma once
// The file library: its descriptor and log channel, and its Init, Term and Update.

#include "qvSys/qvSysLibrary.h"

// The descriptor "qvFile"; every message of the library goes through its channel.
qvLibrary& qvFileGetLibrary();

// Registers the PC device, initialises every device and reads the profile list.
// 0 success, 1 the PC device could not be registered, 2 a device failed to initialise.
int qvFileLibraryInit();
void qvFileLibraryTerm();
// One step of the first file with queued work on each device.
void qvFileLibraryUpdate();

enum qvFileLibraryInitResult : int { QV_FILE_INIT_OK = 0, QV_FILE_INIT_NO_DEVICE = 1, QV_FILE_INIT_DEVICE_FAILED = 2 };
