#pragma once
// The tuning pages of the world renderers in the debug menu: road-network colours and statistics, the
// ocean, the river and the lake, and the shadows. Every page builds empty and displays nothing while its
// renderer does not exist.

#include "qvDebug/qvDebugMenu.h"

constexpr char kRenderTuningMenu[] = "Render tuning";

void RenderTuningRegisterPages();
void RenderTuningRoadStats(qvDebugHandle handle);
void RenderTuningBuildRoadColours(qvDebugHandle handle);
void RenderTuningBuildOcean(qvDebugHandle handle);
void RenderTuningBuildRiver(qvDebugHandle handle);
void RenderTuningBuildLake(qvDebugHandle handle);
void RenderTuningShadowStats(qvDebugHandle handle);
void RenderTuningBuildShadow(qvDebugHandle handle);
