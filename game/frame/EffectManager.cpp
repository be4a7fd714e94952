/*
 * Holds the installed manager as a borrowed pointer, null until set.
 */
#include "frame/EffectManager.h"

namespace {
EffectManager* g_effectManager = nullptr;
}

EffectManager* GetEffectManager() { return g_effectManager; }
void SetEffectManager(EffectManager* manager) { g_effectManager = manager; }
