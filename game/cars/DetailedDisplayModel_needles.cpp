// The cockpit's instruments: the needles of the speedometer, rev counter and turbo gauge turn between
// their rotation at zero and at full scale with the car's speed and engine speed; the GPS screen shows
// the HUD's map or the interior's own satellite map.

#include <cstring>

#include "cars/CarHooks.h"
#include "cars/CarState.h"
#include "cars/VehicleMaterialTypes.h"
#include "cars/VehicleDisplayModel.h"
#include "data/GServiceDatabase.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"

namespace {

constexpr float kKmhPerMs = 3.6f;
constexpr float kSpeedometerStep = 0.0103584f;  // 1 / 96.54 km/h
// The reciprocal of the step above, so the lowest possible knee sits at a fraction of 1.
constexpr float kKneeMinimum = 96.54f;
// 60 / (2 * pi), turning radians per second into revolutions per minute.
constexpr float kRpmPerRadian = 9.549296f;
constexpr float kRevCounterStep = 0.00025f;  // 1 / 4000 rpm
// The vehicle row's needle parameters: three 32-bit values, then a float.
constexpr int32_t kNeedleParameterOffsets[kNeedleParameterCount] = {408, 472, 476, 140};
constexpr int32_t kKneeParameter = 1;
constexpr int32_t kScaleParameter = 2;
constexpr int32_t kInteriorBank = 1;
static_assert(kMaterialGpsScreen == kRenderFamilyGpsScreen, "the GPS screen draws with its family's shaders");

constexpr float kGpsScreenThird = 3.0f;  // the screen block's third value

// Shared by every model: [n][0] is the key of the node that turns, [n][1] the key of the node that
// marks its full-scale pose.
uint64_t g_needleKeys[kNeedleCount][2];
bool g_needleKeysMade = false;

// The copy through an integer reinterprets the bits without breaking the aliasing rules.
float ReadFloat(const uint8_t* p) {
    const uint32_t bits = qvSysReadLE32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

void DetailedDisplayModel::HashNeedleNames() {
    if (g_needleKeysMade) {
        return;
    }
    static const char* const kNames[kNeedleCount][2] = {
        {"ND_SPD_1", "ND_SPD_2"}, {"ND_RPM_1", "ND_RPM_2"}, {"ND_TRB_1", "ND_TRB_2"}};
    for (int32_t n = 0; n < kNeedleCount; ++n) {
        g_needleKeys[n][0] = qvRenderHashName(kNames[n][0]);
        g_needleKeys[n][1] = qvRenderHashName(kNames[n][1]);
    }
    g_needleKeysMade = true;
}

void DetailedDisplayModel::ClearNeedles() {
    for (NeedleRecord& n : needles) {
        n = NeedleRecord{};
    }
}

// Each needle needs both of its nodes; a missing one leaves that needle unanimated without
// affecting the others. Returns true when at least one needle is complete. The parameters are read
// either way.
bool DetailedDisplayModel::BindNeedles(int32_t slot) {
    HashNeedleNames();
    ClearNeedles();
    qvRenderInstanceNode* root = slot >= 0 && slot < kModelNodeSlotCount ? nodes[slot].node : nullptr;
    bool found = false;
    for (int32_t n = 0; n < kNeedleCount; ++n) {
        NeedleRecord& needle = needles[n];
        needle.node = FindNode(1, root, g_needleKeys[n][0]);
        needle.fullScale = FindNode(1, root, g_needleKeys[n][1]);
        if (needle.node && needle.fullScale) {
            // The zero pose is whatever the node's local matrix holds at this moment, so binding
            // belongs before AnimateNeedles starts overwriting that matrix.
            needle.offset = needle.node->local.row[3];
            needle.zero = qvMathMatrixToQuat(needle.node->local);
            needle.full = qvMathMatrixToQuat(needle.fullScale->local);
            found = true;
        }
    }
    // A car without a vehicle row has no parameters: its needles rest at zero above the knee.
    const uint8_t* row = owner ? GetDatabaseService().FindVehicle(owner->carId) : nullptr;
    for (int32_t i = 0; i < kNeedleParameterCount; ++i) {
        needleParameters[i] = row ? ReadFloat(row + kNeedleParameterOffsets[i]) : 0.0f;
    }
    return found;
}

// Linear up to the knee, then with its slope multiplied by scale. With knee 120 and scale 0.5, 200
// km/h gives (2.072 - 1.243) * 0.5 + 1.243, about 1.657. A negative knee keeps the whole range
// linear. A scale of 0 holds the fraction at the knee's value, which is 1 when the knee is 0.
float DetailedDisplayModel::SpeedometerFraction(float kmh, float knee, float scale) {
    float t = kmh * kSpeedometerStep;
    if (knee >= 0.0f) {
        const float k = knee > kKneeMinimum ? knee : kKneeMinimum;
        if (kmh > k) {
            t = (kmh * kSpeedometerStep - k * kSpeedometerStep) * scale + k * kSpeedometerStep;
        }
    }
    // Only the lower end is limited: a fraction above 1 goes on to the slerp as it is.
    return t < 0.0f ? 0.0f : t;
}

// About 418.9 rad/s is 4000 rpm and gives 1; 8000 rpm gives 2, as there is no upper limit.
float DetailedDisplayModel::RevCounterFraction(float radiansPerSecond) {
    const float t = radiansPerSecond * kRpmPerRadian * kRevCounterStep;
    return t < 0.0f ? 0.0f : t;
}

void DetailedDisplayModel::AnimateNeedles() {
    if (!owner) {
        return;
    }
    const float revs = RevCounterFraction(owner->phys.engineSpeed);
    // In needle order: speed, revs, turbo. The turbo gauge follows the engine speed too.
    const float fractions[kNeedleCount] = {
        SpeedometerFraction(owner->motion.speed * kKmhPerMs, needleParameters[kKneeParameter],
                            needleParameters[kScaleParameter]),
        revs, revs};
    for (int32_t n = 0; n < kNeedleCount; ++n) {
        NeedleRecord& needle = needles[n];
        if (!needle.node || !needle.fullScale) {
            continue;
        }
        qvMathQuat q;
        // Each call starts from the two stored poses, not from the last result, so rounding errors
        // do not build up.
        qvMathQuatSlerp(q, needle.zero, needle.full, fractions[n]);
        qvMathMatrix m;
        qvMathQuatToMatrix(q, m);
        // The quaternions carry rotation only, so the position saved by BindNeedles has to be put
        // back or the needle would leave its pivot.
        m.row[3] = qvMathVec{m.row[3].x + needle.offset.x, m.row[3].y + needle.offset.y, m.row[3].z + needle.offset.z, 1.0f};
        needle.node->local = m;
    }
}

void DetailedDisplayModel::BindGpsScreen(qvRenderTexture* texture) {
    ModelBankSlot& interior = banks[kInteriorBank];
    const uint64_t mapKey = qvRenderHashName("satellitemap");
    float values[2] = {1.0f, 1.0f};
    if (texture) {
        const CarHooks& hooks = GetCarHooks();
        // The hook may have written one value before it failed, so both are set again.
        if (hooks.hudMapScales && !hooks.hudMapScales(values[0], values[1])) {
            values[0] = values[1] = 1.0f;
        }
    } else if (interior.handle) {
        DisplayVehicleResource& bank = *interior.handle;
        // The loop condition stops at the first match, because finding one sets texture.
        for (int32_t i = 0; i < bank.textureCount && !texture; ++i) {
            if (bank.textures[i].bitmap && qvRenderBitmap::Key(bank.textures[i].bitmap) == mapKey) {
                texture = &bank.textures[i];
            }
        }
    }
    if (!texture || !interior.resourceLoaded) {
        return;  // the screen keeps the picture it has
    }
    const qvRenderModel screen = qvRenderModel::Find(interior.resource, qvRenderHashName("GPS"));
    const qvRenderObject block = screen.Valid() ? screen.GetObject(0) : qvRenderObject{};
    if (!block.Valid() || block.Family() != kMaterialGpsScreen) {
        return;
    }
    // Either picture is linked under the satellite map's key, whatever its own name is.
    screen.LinkTextureAs(*texture, mapKey);
    uint8_t* data = block.ParameterCount() > 0 ? block.ParameterData(0) : nullptr;
    // Three floats are written, so the first parameter must declare at least 12 bytes.
    if (data && qvSysReadLE32(block.body + kBlockEntries + kParameterSize) >= sizeof(float) * 3) {
        const float written[3] = {values[0], values[1], kGpsScreenThird};
        for (int32_t i = 0; i < 3; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &written[i], sizeof bits);
            qvSysWriteLE32(data + 4 * i, bits);
        }
    }
}
