#pragma once
// Shared by the file service's units; no other target includes it.

#include "data/GSFile.h"

GSFileHooks& GSFileHookTable();
