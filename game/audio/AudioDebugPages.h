#pragma once
// The audio engine's pages in the debug menu "qvAudio": "Output" (the speakers and the rate),
// "Processing" (the mixing thread's timings and the audio heap) and "Pipelines" (a "Refresh" button, an
// "Index" selector over the registered pipelines, and the selected pipeline's values and lines),
// printed every frame while open.

#include "qvDebug/qvDebugMenu.h"

constexpr char kAudioDebugMenu[] = "qvAudio";

void AudioRegisterDebugPages();
void ShowAudioOutputPage(qvDebugHandle handle);
void ShowAudioProcessingPage(qvDebugHandle handle);
void BuildAudioPipelinesPage(qvDebugHandle handle);
// The 3-D debug view of every registered pipeline (what its switches ask), once a frame.
void AudioDrawPipelines();
void ShowAudioPipelinesPage(qvDebugHandle handle);
