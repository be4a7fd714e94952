#pragma once
// The door of the file library: the file system with its devices, streams and the loader thread,
// banks, maps, compressed files, the profile manager of saves, direct access to files, and the
// checksums and cipher of stored data. Other targets include this header; the headers marked internal
// are the library's own.

#include "qvFile/qvBank.h"
#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileMap.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvFile/qvFileStorageDevice.h"
#include "qvFile/qvFileSystem.h"
#include "qvFile/qvFileZC.h"
#include "qvFile/qvWildcard.h"
#include "qvFile/qvXtea.h"
