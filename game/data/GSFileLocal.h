#pragma once
// Shared by the file service's units; no other target includes it.

#include "data/GSFile.h"

GSFileHooks& GSFileHookTable();
// The standard check of a content pack: its "contentdesc.xml" exists and is smaller than 32768 bytes.
bool GSFileDefaultPackCheck(const qvFileStorageItemRecord& pack);
// Binds a file object to a content pack's folder for the selected profile.
bool GSFileBindPack(qvFileDirectAccess& file, const qvFileStorageItemRecord& pack);
