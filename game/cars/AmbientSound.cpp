#include "cars/AmbientSound.h"

namespace {
AmbientListenerSource g_listenerSource = nullptr;
}

void SetAmbientListenerSource(AmbientListenerSource source) { g_listenerSource = source; }

bool GetAmbientListener(qvMathVec& position) { return g_listenerSource && g_listenerSource(position); }
