#pragma once
// The audio engine's pages in the debug menu "qvAudio": "Output" (the speakers and the rate) and
// "Processing" (the mixing thread's timings and the audio heap), printed every frame while open.

#include "qvDebug/qvDebugMenu.h"

constexpr char kAudioDebugMenu[] = "qvAudio";

void AudioRegisterDebugPages();
void ShowAudioOutputPage(qvDebugHandle handle);
void ShowAudioProcessingPage(qvDebugHandle handle);
