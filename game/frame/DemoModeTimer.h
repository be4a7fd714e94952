#pragma once
// How long the demo build lets a player drive before it ends, in seconds; negative: no limit.

inline float g_demoModeTimer = -1.0f;
