#pragma once
// Private to the render service's files: where each value sits in the frame constants block, and the
// pass lists the service walks.

#include <cstdint>

// Frame constants block words.
constexpr int32_t kFrameWindX = 0;          // gust x * strength * scale
constexpr int32_t kFrameWindZ = 1;
constexpr int32_t kFrameWeatherTime = 2;
constexpr int32_t kFrameWindValue = 3;
constexpr int32_t kFrameWeather = 4;        // four floats of the weather description
constexpr int32_t kFrameFadeScale = 8;      // -1 / fade length
constexpr int32_t kFrameFadeOffset = 9;     // (fade start + length) / length
constexpr int32_t kFrameLineMipBias = 15;   // last word of the fourth vector

// The twelve fogged world passes.
constexpr int32_t kFoggedPasses[] = {36, 40, 43, 42, 59, 51, 52, 44, 45, 47, 53, 54};
// The fifteen world passes that take the world near and far.
constexpr int32_t kWorldNearFarPasses[] = {36, 40, 43, 41, 49, 50, 42, 59, 51, 52, 44, 45, 47, 53, 54};
// The seven cockpit passes that take the cockpit near and far.
constexpr int32_t kCockpitNearFarPasses[] = {60, 61, 62, 63, 65, 66, 67};
// The ten cockpit passes whose view is 0.1 to 3.0 from set-up.
constexpr int32_t kCockpitPasses[] = {56, 60, 62, 61, 63, 64, 65, 67, 66, 68};
// SUN, SUNMARKER and SUN_HALO: 1 to 100.
constexpr int32_t kSunPasses[] = {48, 57, 70};
constexpr int32_t kAvatarPassFirst = 5;
constexpr int32_t kAvatarPassCount = 18;
constexpr int32_t kAllPassesSwitched = 71;  // SetAllPassesEnabled leaves SUN_DAZZLE and the 2-D passes
constexpr int32_t kClearColourFirstPass = 33;
constexpr int32_t kClearColourLastPass = 71;
