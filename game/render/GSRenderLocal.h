#pragma once
// Private to the render service's files: where each value sits in the frame constants block, and the
// pass lists the service walks.

#include <cstdint>
#include <initializer_list>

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

// The render lists (by identifier) of NEAR's objects each of the three passes sharing them draws. The
// opaque and alpha-tested lists of everything but vegetation are drawn once, by NEAR_OPAQUE; the
// vegetation pre-pass draws the vegetation lists alone; NEAR draws every list NEAR_OPAQUE left, the
// vegetation again with its own blending, then water, clouds, shadows and the blended objects.
constexpr uint64_t RenderListBits(std::initializer_list<int32_t> lists) {
    uint64_t bits = 0;
    for (int32_t list : lists) {
        bits |= 1ull << list;
    }
    return bits;
}
// CAR, CAR_ALPHATEST, AVATAR, AVATAR_ALPHATEST, BUILDING, BUILDING_ALPHATEST, OPAQUE, ALPHATEST, ROAD,
// HEIGHTMAP, HEIGHTMAP_ALPHATEST.
constexpr uint64_t kNearOpaqueLists = RenderListBits({0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12});
// VEGETATION, VEGETATION_ALPHATEST, VEGETATION_ALPHA, VEGETATION_FULLALPHA.
constexpr uint64_t kVegetationLists = RenderListBits({6, 7, 35, 36});
constexpr uint64_t kNearLists = ~kNearOpaqueLists;
constexpr int32_t kAvatarPassCount = 18;
constexpr int32_t kAllPassesSwitched = 71;  // SetAllPassesEnabled leaves SUN_DAZZLE and the 2-D passes
constexpr int32_t kClearColourFirstPass = 33;
constexpr int32_t kClearColourLastPass = 71;
