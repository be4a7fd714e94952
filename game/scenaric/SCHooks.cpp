/*
 * Holds one shared copy of the hook tables, empty until set.
 */
#include "scenaric/SCHooks.h"

namespace {
SCHooks g_scenaricHooks;
}  // namespace

void SCSetHooks(const SCHooks& hooks) { g_scenaricHooks = hooks; }

const SCHooks& SCGetHooks() { return g_scenaricHooks; }
