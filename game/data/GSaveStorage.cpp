#include "data/GSaveStorage.h"

#include "data/GSFile.h"

bool GSaveStorage::IsReady() { return GetFileService().IsProfileStorageReady(); }
