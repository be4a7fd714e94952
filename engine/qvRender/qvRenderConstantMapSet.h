#pragma once
// Shader constants by id (0..235), never by register: a constant map gives, for one shader kind and
// register kind, the register of every id (-1 when the family lacks it); a constant map set holds the
// six maps of one family of shaders. Set 1 (the default family) and set 2 (the secondary one) are built
// when the shader registry is set up; a shader record points at the set it was made for, and binding it
// makes that set current. The automatic constants a shader's flag words ask for are placed through the
// current set's float maps.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvMath/qvMathTypes.h"

class qvRenderArena;

constexpr int32_t kRenderConstantSemantics = 236;
constexpr uint32_t kRenderConstantTableBytes = kRenderConstantSemantics * 16;  // 3,776
constexpr int32_t kRenderConstantMapsPerSet = 6;
constexpr uint32_t kRenderConstantMapVariantNone = 3;  // a map without a table

struct qvRenderConstantEntry {
    int32_t reg = -1;
    uint32_t words[3] = {};
};
static_assert(sizeof(qvRenderConstantEntry) == 16);

enum qvRenderShaderKind : uint32_t {
    kRenderShaderVertex = 0,
    kRenderShaderPixel = 1,
};

struct qvRenderConstantMap {
    uint32_t variant = 0;     // 0 float registers; 1 and 2 the secondary register maps
    uint32_t shaderKind = 0;  // 0 vertex shader, otherwise pixel shader
    qvRenderConstantEntry* table = nullptr;

    // A table from the arena with every register -1; false (logged) when the arena is short.
    bool Init(qvRenderArena& arena, uint32_t kind, uint32_t variantValue);
    int32_t Register(int32_t id) const {
        return table && id >= 0 && id < kRenderConstantSemantics ? table[id].reg : -1;
    }
    void Assign(int32_t id, int32_t reg);
};
static_assert(sizeof(qvRenderConstantMap) == 16);

// One built-in assignment: constant id and register.
struct qvRenderConstantAssignment {
    int16_t id;
    int16_t reg;
};

class qvRenderConstantMapSet {
public:
    // Slots of the six maps, in record order.
    enum Slot : int32_t {
        kPixel0,
        kPixel2,
        kPixel1,
        kVertex0,
        kVertex2,
        kVertex1,
    };

    // The three vertex maps (variants 0, 2, 1), then the three pixel maps.
    bool Init(qvRenderArena& arena);
    void SetCommonDefaults();
    bool InitDefault(qvRenderArena& arena);
    bool InitSecondary(qvRenderArena& arena);
    qvRenderConstantMap& Map(uint32_t kind, uint32_t variant);
    const qvRenderConstantMap& Map(uint32_t kind, uint32_t variant) const;
    const qvRenderConstantMap& Float(uint32_t kind) const { return Map(kind, 0); }

    qvRenderConstantMap maps[kRenderConstantMapsPerSet];
};
static_assert(sizeof(qvRenderConstantMapSet) == 96);

// The table bytes of one set: six tables of 3,776 bytes.
constexpr uint32_t qvRenderConstantMapSetSize() { return kRenderConstantMapsPerSet * kRenderConstantTableBytes; }

// The set the drawing code places constants with; switching only when it differs (the change hook has
// nothing to do).
void qvRenderSelectConstantMaps(qvRenderConstantMapSet* set);
qvRenderConstantMapSet* qvRenderCurrentConstantMaps();

// ---- automatic constants ----

// Constant ids of the automatic constants and the flag bits that ask for them (word A, word B).
enum qvRenderAutoConstantId : int32_t {
    kConstWorldViewProj = 0,
    kConstWorld = 2,
    kConstWorldView = 3,
    kConstInvWorldViewProj = 6,
    kConstInvWorld = 7,
    kConstInvWorldView = 10,
    kConstKeyInterval = 203,
    kConstEyeInObject = 204,
    kConstViewDirInObject = 218,
    kConstObjectVector = 222,
    kConstModulatedColour = 229,
};
// The windscreens' dirt (dirt, second dirt value, alpha coefficient, 0): a global constant the car
// display sets each frame, read by the dirty-glass shaders at pixel register 30.
constexpr int32_t kConstGlassDirt = 201;
constexpr int32_t kConstGlassDirtRegister = 30;
// A material's lamp intensities (one per light component), read by the lamp shaders at pixel register
// 14. They are the material's own: every material bound without them reads them as zero.
constexpr int32_t kConstLampIntensities = 78;
constexpr int32_t kConstLampIntensitiesRegister = 14;
// The bone palette of a skinned draw (id 81): three vertex registers a bone from register 129 on, so
// that 42 bones fit the 256 registers.
constexpr int32_t kConstBonePaletteRegister = 129;
constexpr int32_t kRenderAutoRowsMax = 16;

// What the getters read for the draw in progress: the material's colour, the instance's flags, packed
// colour and key table, the transforms, the per-object vector.
struct qvRenderAutoContext {
    const float* materialColour = nullptr;  // four floats; null without a current material
    bool hasInstance = false;
    uint32_t instanceFlags = 0;
    uint8_t instanceColour[4] = {};         // red, green, blue, alpha
    uint16_t keyCount = 0;
    uint16_t keyIndex = 0;
    float keyTime = 0.0f;
    const float* keyTimes = nullptr;         // one time per key (the first float of each key record)
    uint32_t keyStride = 1;                  // floats from one key's time to the next
    qvMathMatrix matrices[6];                // transposed world-view-proj, world, world-view and inverses
    qvMathVec eyeInObject;
    qvMathVec viewDirInObject;
    qvMathVec objectVector;
};
qvRenderAutoContext& qvRenderGetAutoContext();

using qvRenderVectorGetter = qvMathVec (*)();
using qvRenderMatrixGetter = const qvMathMatrix& (*)();

struct qvRenderAutoRow {
    int32_t reg = -1;
    int32_t id = 0;
    qvRenderVectorGetter vector = nullptr;
    qvRenderMatrixGetter matrix = nullptr;
};

// The per-draw rows: vectors and matrices for each shader kind.
struct qvRenderAutoConstants {
    qvRenderAutoRow vectors[2][kRenderAutoRowsMax];
    qvRenderAutoRow matrices[2][kRenderAutoRowsMax];
    int32_t vectorCount[2] = {0, 0};
    int32_t matrixCount[2] = {0, 0};
    void Clear();
};

// Appends the rows the flag words ask for (matrices of word A, then the vectors), each with the
// register of its id in the set's float map of the kind. A row whose id has no register (-1) is
// skipped and logged.
void qvRenderBuildAutoConstants(const qvRenderConstantMapSet& set, uint32_t flagsA, uint32_t flagsB,
                                uint32_t kind, qvRenderAutoConstants& rows);
// Calls every getter and uploads: vertex vectors, vertex matrices (four registers), pixel vectors, pixel
// matrices. No value cache: every row every draw.
void qvRenderApplyAutoConstants(GfxDevice& device, const qvRenderAutoConstants& rows);

// Getter of id 203: (t, fraction between the previous and this key, this key's time, 1 at the last key).
// Without an instance the previous result; once frozen, the next call answers the previous result and
// clears the freeze.
qvMathVec qvRenderGetKeyInterval();
void qvRenderFreezeKeyInterval();
// Getter of id 229: the material's colour, times the instance's colour bytes / 255 when instance flag
// bit 6 is set; the previous result without a material.
qvMathVec qvRenderGetModulatedColor();
constexpr uint32_t kRenderInstanceModulate = 0x40;
// Forgets the previous results of the two getters.
void qvRenderResetAutoGetters();
