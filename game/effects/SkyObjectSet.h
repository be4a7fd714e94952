#pragma once
// The sky objects of the background: models of the sky's banks (3-D clouds of a day period, the fixed
// decor "RANDOM") that turn slowly about their vertical axis. An object's hierarchy may hold a near part
// (its name + "_N") and a far part (+ "_F"); the root, the two part roots and the first 16 children of
// each part turn, each at the speed the digits ending its name give, about its own vertical axis where it
// stands (a part that does not turn stays still whatever its parent does). Those parts keep their world
// positions and are placed relative to the floating world origin; the other nodes follow their parents. A set holds up to 8 objects and remembers the
// weather configuration it was built from.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderInstanceNode;
class qvRenderInstanceSet;
class qvRenderScene;
struct WeatherConfig;

constexpr int32_t kSkyObjectsMax = 8;
constexpr int32_t kSkyObjectChildrenMax = 16;        // turned per part; further children keep their matrices
constexpr int32_t kSkyObjectParts = 3 + 2 * kSkyObjectChildrenMax;  // root, near, far, their children
constexpr int32_t kSkyObjectNameMax = 61;
constexpr float kSkyRotationScale = 0.005f;           // radians per second per unit of a part's speed
constexpr float kSkyTwoPi = 6.2831855f;
constexpr uint16_t kSkyObjectShaderClass = 18;
constexpr uint32_t kSkyObjectInstanceFlag = 0x40;      // the instance's colour modulates its material's
// Sky objects' own materials draw with the sky objects' shaders: picture x material colour x instance colour.
constexpr uint64_t kSkyObjectFamily = 0x5C1D0DE3B17E5A18ull;

// The speed of a part: the decimal number ending its 8-character name (trailing zero bytes skipped);
// 0 when the name does not end in a digit.
int32_t SkyPartSpeed(uint64_t name);

// Parts in order: 0 root, 1 near root, 2 far root, 3.. the near part's children, 3 + 16.. the far's.
enum : int32_t { kSkyPartRoot = 0, kSkyPartNear = 1, kSkyPartFar = 2, kSkyPartNearChildren = 3,
                 kSkyPartFarChildren = 3 + kSkyObjectChildrenMax };

struct CSkyObject {
    char name[kSkyObjectNameMax + 1] = {};
    qvRenderInstanceNode* hierarchy = nullptr;
    qvRenderInstanceNode* nearPart = nullptr;
    qvRenderInstanceNode* farPart = nullptr;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    qvRenderInstanceNode* parts[kSkyObjectParts] = {};  // null where the object has no such part
    qvMathVec basePositions[kSkyObjectParts] = {};     // in the world, as loaded
    qvMathVec currentPositions[kSkyObjectParts] = {};  // relative to the world origin
    float angles[kSkyObjectParts] = {};
    float speeds[kSkyObjectParts] = {};
    bool drawNear = true;
    bool drawFar = true;

    // Every existing part's angle advanced by speed x step (wrapped once below 2 pi), its matrix the turn
    // about Y at its current position (in the world, not relative to its parent); then the world matrices
    // of the nodes that follow their parents.
    void Rotate(float step);
    // The colour packed as R, G, B, A bytes into every instance of the hierarchy.
    void PackColour();
};

class CSkyObjectSet {
public:
    CSkyObjectSet() { Empty(); }
    // Every object's pointers null, colour white, angles and speeds 0, draw flags set; no configuration.
    void Empty();
    // Creates the hierarchy of the model named `name` from the instance set and adds it with the colour;
    // false (the set unchanged) when the set is full or the model is not there.
    bool Add(qvRenderInstanceSet& instances, const char* name, const float rgba[4]);
    // Frees every hierarchy into the instance set and empties the set.
    void Clear(qvRenderInstanceSet& instances);
    void Rotate(float step);
    // Every turning part of every object placed at its world position minus the origin.
    void Rebase(const qvMathVec& origin);
    void SetColour(const float rgb[3]);
    void SetAlpha(float alpha);
    // Near parts into `nearList`, far parts into `farList`, each when the part exists, the list is given
    // and the object draws that part.
    void Post(qvRenderScene* farList, qvRenderScene* nearList) const;

    CSkyObject objects[kSkyObjectsMax];
    uint32_t count = 0;
    const WeatherConfig* config = nullptr;  // built from; null for the fixed set and an empty one
};
