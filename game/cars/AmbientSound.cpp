/*
 * Keeps one camera source and one listener source as function pointers; each getter returns false
 * until a source is set, then passes on that source's answer.
 */
#include "cars/AmbientSound.h"

namespace {
AmbientListenerSource g_listenerSource = nullptr;
AmbientCameraSource g_cameraSource = nullptr;
}  // namespace

void SetAmbientCameraSource(AmbientCameraSource source) { g_cameraSource = source; }

bool GetAmbientCamera(qvMathMatrix& camera) { return g_cameraSource && g_cameraSource(camera); }

void SetAmbientListenerSource(AmbientListenerSource source) { g_listenerSource = source; }

bool GetAmbientListener(qvMathVec& position) { return g_listenerSource && g_listenerSource(position); }
