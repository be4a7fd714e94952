#pragma once
// Lights and bone palettes for the shaders. Up to four lights are active for a draw; every active light
// whose bit the bound shaders ask for gets its colours (times the material's reflectances and the
// instance's tint) and its position, direction, range and cone in object space uploaded to the
// constant ids of its binding slot. Bone palettes go to the registers of id 81 on.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderConstantMapSet.h"

enum qvRenderLightType : uint8_t {
    kRenderLightAmbient = 1,
    kRenderLightDirectional = 2,
    kRenderLightPoint = 3,
    kRenderLightSpot = 4,
};

struct qvRenderLight {
    uint8_t type = kRenderLightDirectional;
    qvMathVec colourA;
    qvMathVec colourB;
    qvMathVec colourC;
    qvMathVec position;    // point and spot, with its fourth component
    qvMathVec direction;   // directional and spot
    uint32_t rangeMode = 0;  // 1: range attenuation
    float rangeStart = 0.0f;
    float rangeEnd = 0.0f;
    uint32_t coneMode = 0;   // 1: the spot's cone
    float coneInner = 0.0f;  // radians
    float coneOuter = 0.0f;
};

constexpr int32_t kRenderActiveLights = 4;
constexpr int32_t kRenderLightGroupCapacity = 16;  // lights one group holds
constexpr int32_t kRenderLightSlotStride = 8;      // constant ids between two binding slots
constexpr int32_t kRenderLightAmbientId = 234;
constexpr int32_t kRenderLightPositionId = 21;
constexpr int32_t kRenderLightDirectionId = 22;
constexpr int32_t kRenderLightRangeId = 23;
constexpr int32_t kRenderLightColourId = 24;       // three registers
constexpr int32_t kRenderBonePaletteId = 81;
constexpr int32_t kRenderBoneRegisters = 3;
constexpr float kRenderLightSmall = 1e-6f;
constexpr float kRenderLightHuge = 1000000.0f;
// The range vector of a light without range or cone: no attenuation, the whole sphere lit.
constexpr qvMathVec kRenderDefaultRangeVector{0.0f, 0.0f, -1.0f, 1.0f};

// The request bit of a light type in binding slot 0 (+4 per slot), -1 for an unknown type.
int32_t qvRenderLightRequestBit(uint8_t type);

// A group of lights (the renderer's holds the default light).
struct qvRenderLightGroup {
    const qvRenderLight* lights[kRenderLightGroupCapacity] = {};
    int32_t count = 0;
    bool Add(const qvRenderLight* light);  // false (logged) when full or already held
    bool Remove(const qvRenderLight* light);
};
qvRenderLightGroup& qvRenderGetLightGroup();

// The active light table: up to four of the group's lights, nulls after them.
void qvRenderFillActiveLights(const qvRenderLightGroup& group);
const qvRenderLight* const* qvRenderActiveLights();

// The world matrix's inverse of the draw in progress (object space of the lights).
void qvRenderSetLightInverseWorld(const qvMathMatrix& inverseWorld);

// Uploads the requested active lights of the bound material (nothing without one).
void qvRenderBindLights();
// Whether the bound material's shaders ask for any light (the draw skips the object space otherwise).
bool qvRenderLightsRequested();
// The instance's tint (id 222's vector) applied to the colours its flag bits 3, 4, 5 name; the tint, or
// (1, 1, 1, 1) without an instance or tint bits.
qvMathVec qvRenderApplyInstanceTint(const qvRenderAutoContext* instance, qvMathVec& colour1, qvMathVec& colour2,
                                    qvMathVec& colour3);
constexpr uint32_t kRenderInstanceTintMask = 0x78;

// (cos(inner / 2), 1 / cos((outer - inner) / 2)), the second 1,000,000 near a zero cosine.
qvMathVec qvRenderSpotCone(float inner, float outer);
// (start', 1 / (end' - start')) with the lengths taken in object space.
qvMathVec qvRenderRangeInObjectSpace(float start, float end);

// The bone palette of the draw (null: not skinned) and the matrices it holds, then the uploads: one bone
// to a palette slot, or a list of bones in one call (the identity for each without a palette).
void qvRenderSetBonePalette(const qvMathMatrix* bones, int32_t count);
bool qvRenderUploadBone(int32_t bone, int32_t slot);
bool qvRenderUploadBonePalette(const uint8_t* bones, int32_t count);

// The default light: directional, white, in the renderer's group; removed when the group holds lights.
void qvRenderDefaultLightInit();
void qvRenderDefaultLightRemove();
const qvRenderLight& qvRenderDefaultLight();

void qvRenderResetLights();
