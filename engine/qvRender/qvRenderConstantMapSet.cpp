/*
 * Assigns shader constant ids to registers and uploads the constants the renderer computes itself.
 * A qvRenderConstantMapSet takes its tables from the arena and fills them from the fixed lists
 * below. qvRenderBuildAutoConstants uses such a set to turn flag bits into rows of register and
 * getter, and qvRenderApplyAutoConstants later calls the getters and sends the results to the
 * device. The getters read the shared context from qvRenderGetAutoContext, so it must be filled
 * before applying. Key interval and colour also remember their last result for draws that supply
 * no new one.
 */
#include "qvRender/qvRenderConstantMapSet.h"

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderArena.h"
#include "qvSys/qvSysLog.h"

namespace {

using Assignment = qvRenderConstantAssignment;

// Each pair is a constant id and its first register. Ids 0 to 6 sit four registers apart, from 8
// to 32, which is the room one matrix upload takes. Both kinds of set start from this list.
const Assignment kCommonVertex[] = {{0, 8},    {1, 12},   {2, 16},   {3, 20},   {4, 24},   {5, 28},   {6, 32},
                                    {7, 40},   {8, 48},   {9, 36},   {10, 44},  {11, 52},  {206, 0},  {207, 1},
                                    {208, 2},  {209, 3},  {225, 4},  {226, 5},  {227, 6},  {228, 7}};
const Assignment kDefaultVertex[] = {
    {12, 84},   {13, 80},   {14, 76},   {15, 62},   {16, 68},   {17, 64},   {18, 50},   {19, 56},   {20, 112},
    {21, 92},   {22, 93},   {23, 97},   {24, 94},   {25, 95},   {26, 96},   {27, 98},   {29, 100},  {30, 101},
    {31, 105},  {32, 102},  {33, 103},  {34, 104},  {35, 106},  {62, 88},   {65, 91},   {67, 89},   {69, 90},
    {79, 107},  {80, 113},  {82, 109},  {122, 114}, {123, 115}, {124, 116}, {128, 123}, {187, 234}, {189, 125},
    {202, 117}, {203, 118}, {204, 119}, {205, 120}, {210, 121}, {211, 122}, {217, 124}, {219, 225}, {220, 226},
    {221, 230}, {222, 238}, {223, 239}, {224, 240}, {229, 241}, {230, 242}, {231, 243}, {232, 244}, {233, 245},
    {234, 246}, {235, 247}, {81, kConstBonePaletteRegister}};
const Assignment kDefaultPixel[] = {{2, 8},    {24, 0},   {25, 1},   {26, 2},   {27, 3},   {32, 5},   {33, 6},
                                    {34, 7},   {62, 4},   {78, 14},  {79, 12},  {122, 15}, {123, 16}, {124, 17},
                                    {128, 13}, {187, 23}, {188, 24}, {190, 25}, {191, 26}, {212, 18}, {213, 19},
                                    {214, 20}, {215, 21}, {216, 22}, {222, 27}, {234, 28}, {235, 29},
                                    {kConstGlassDirt, kConstGlassDirtRegister}};
// Ids for the vertex map of variant 2; the next list serves variant 1. Registers may repeat those
// of the variant 0 lists because each variant has its own table.
const Assignment kDefaultVertex2[] = {{100, 1}, {101, 0}};
const Assignment kDefaultVertex1[] = {{103, 0}, {104, 1}, {105, 2}};
const Assignment kSecondaryVertex[] = {{126, 56}, {139, 58}, {140, 59}, {141, 60}, {142, 61}, {150, 57}};
const Assignment kSecondaryPixel[] = {{127, 0}, {136, 14}, {137, 1}, {138, 2},  {143, 3}, {144, 4},
                                      {145, 5}, {146, 6},  {147, 7}, {148, 8}, {149, 15}};

// Deduces the array length, so lists can grow without a separate count.
template <size_t N>
void AssignAll(qvRenderConstantMap& map, const Assignment (&table)[N]) {
    for (const Assignment& a : table) {
        map.Assign(a.id, a.reg);
    }
}

constexpr uint32_t kMapVariants[3] = {0, 2, 1};  // the order of the maps of each kind
constexpr float kByteScale = 0.003921569f;       // 1 / 255
constexpr int32_t kMatrixRegisters = 4;

// A borrowed pointer: the selected set must outlive its selection.
qvRenderConstantMapSet* g_currentSet = nullptr;
qvRenderAutoContext g_context;
// The x, y, z and w here are key time, fraction of the interval, next key's time and a last-key
// mark, as qvRenderGetKeyInterval computes them.
qvMathVec g_lastKeyInterval{0.0f, 0.0f, 1.0f, 1.0f};
qvMathVec g_lastColour{1.0f, 1.0f, 1.0f, 1.0f};
bool g_keyIntervalFrozen = false;

// The automatic constants in build order: flag word, bit, id, getters.
struct AutoSpec {
    // Selects which flag word holds the bit: flagsB when true, flagsA otherwise. Each entry sets
    // one of the two getters and leaves the other null, and a non-null matrix getter marks the row
    // as a matrix.
    bool wordB;
    uint32_t bit;
    int32_t id;
    qvRenderVectorGetter vector;
    qvRenderMatrixGetter matrix;
};

// Returns a reference into the context, so the caller sees the matrices as they are at that
// moment. The indices used below fix the order: world-view-projection, world, world-view, then
// their inverses in the same order.
const qvMathMatrix& MatrixAt(int32_t i) { return g_context.matrices[i]; }
const qvMathMatrix& GetWorldViewProj() { return MatrixAt(0); }
const qvMathMatrix& GetWorld() { return MatrixAt(1); }
const qvMathMatrix& GetWorldView() { return MatrixAt(2); }
const qvMathMatrix& GetInvWorldViewProj() { return MatrixAt(3); }
const qvMathMatrix& GetInvWorld() { return MatrixAt(4); }
const qvMathMatrix& GetInvWorldView() { return MatrixAt(5); }
qvMathVec GetEye() { return g_context.eyeInObject; }
qvMathVec GetViewDir() { return g_context.viewDirInObject; }
qvMathVec GetObjectVector() { return g_context.objectVector; }

// With flagsA = 0x3 and flagsB = 0, bits 0 and 1 select the first two entries. Rows are appended
// in this order.
const AutoSpec kAutoSpecs[] = {
    {false, 0, kConstWorldViewProj, nullptr, GetWorldViewProj},
    {false, 1, kConstWorld, nullptr, GetWorld},
    {false, 4, kConstWorldView, nullptr, GetWorldView},
    {false, 6, kConstInvWorldViewProj, nullptr, GetInvWorldViewProj},
    {false, 7, kConstInvWorld, nullptr, GetInvWorld},
    {false, 10, kConstInvWorldView, nullptr, GetInvWorldView},
    {false, 30, kConstKeyInterval, qvRenderGetKeyInterval, nullptr},
    {true, 1, kConstEyeInObject, GetEye, nullptr},
    {true, 10, kConstViewDirInObject, GetViewDir, nullptr},
    {true, 12, kConstObjectVector, GetObjectVector, nullptr},
    {true, 13, kConstModulatedColour, qvRenderGetModulatedColor, nullptr},
};

// The stride counts elements of keyTimes, not bytes: with a stride of 4, key 2 is read from
// element 8.
float KeyTime(int32_t i) { return g_context.keyTimes[static_cast<size_t>(i) * g_context.keyStride]; }

}  // namespace

bool qvRenderConstantMap::Init(qvRenderArena& arena, uint32_t kind, uint32_t variantValue) {
    // The arena returns raw memory, so the loop below has to write every entry before the table is
    // read.
    table = static_cast<qvRenderConstantEntry*>(arena.Alloc(kRenderConstantTableBytes));
    if (!table) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderConstantMap::Init: the arena cannot hold a table (%u bytes)",
                   kRenderConstantTableBytes);
        // The failed map is marked with no variant and keeps a null table, which makes later
        // Assign calls do nothing.
        variant = kRenderConstantMapVariantNone;
        shaderKind = kind;
        return false;
    }
    variant = variantValue;
    shaderKind = kind;
    for (int32_t i = 0; i < kRenderConstantSemantics; ++i) {
        table[i] = qvRenderConstantEntry{};
    }
    return true;
}

void qvRenderConstantMap::Assign(int32_t id, int32_t reg) {
    if (table && id >= 0 && id < kRenderConstantSemantics) {
        // Resetting the entry first drops whatever an earlier assignment left there, so the last
        // assignment of an id wins.
        table[id] = qvRenderConstantEntry{};
        table[id].reg = reg;
    }
}

bool qvRenderConstantMapSet::Init(qvRenderArena& arena) {
    bool all = true;
    for (uint32_t kind : {kRenderShaderVertex, kRenderShaderPixel}) {
        for (uint32_t variant : kMapVariants) {
            // Init stands before "&& all" so that it still runs after an earlier failure.
            // Otherwise the remaining maps would never have their kind, variant and table set.
            all = Map(kind, variant).Init(arena, kind, variant) && all;
        }
    }
    return all;
}

qvRenderConstantMap& qvRenderConstantMapSet::Map(uint32_t kind, uint32_t variant) {
    const int32_t first = kind == kRenderShaderVertex ? kVertex0 : kPixel0;
    // Variants are stored in the order 0, 2, 1, so variant 2 of the pixel kind is maps[kPixel0 +
    // 1]. Any other variant value falls to the third slot, and any kind but vertex counts as
    // pixel.
    const int32_t offset = variant == 0 ? 0 : (variant == 2 ? 1 : 2);
    return maps[first + offset];
}

const qvRenderConstantMap& qvRenderConstantMapSet::Map(uint32_t kind, uint32_t variant) const {
    // The non-const overload only computes an index, so casting const away modifies nothing.
    return const_cast<qvRenderConstantMapSet*>(this)->Map(kind, variant);
}

void qvRenderConstantMapSet::SetCommonDefaults() { AssignAll(Map(kRenderShaderVertex, 0), kCommonVertex); }

bool qvRenderConstantMapSet::InitDefault(qvRenderArena& arena) {
    // Without all six tables no defaults are assigned.
    if (!Init(arena)) {
        return false;
    }
    SetCommonDefaults();
    AssignAll(Map(kRenderShaderVertex, 0), kDefaultVertex);
    AssignAll(Map(kRenderShaderPixel, 0), kDefaultPixel);
    AssignAll(Map(kRenderShaderVertex, 2), kDefaultVertex2);
    AssignAll(Map(kRenderShaderVertex, 1), kDefaultVertex1);
    return true;
}

bool qvRenderConstantMapSet::InitSecondary(qvRenderArena& arena) {
    if (!Init(arena)) {
        return false;
    }
    // Fills the variant 0 maps alone; the other variants keep the default entries written by Init.
    SetCommonDefaults();
    AssignAll(Map(kRenderShaderVertex, 0), kSecondaryVertex);
    AssignAll(Map(kRenderShaderPixel, 0), kSecondaryPixel);
    return true;
}

void qvRenderSelectConstantMaps(qvRenderConstantMapSet* set) {
    if (set != g_currentSet) {
        g_currentSet = set;
    }
}

qvRenderConstantMapSet* qvRenderCurrentConstantMaps() { return g_currentSet; }

qvRenderAutoContext& qvRenderGetAutoContext() { return g_context; }

void qvRenderAutoConstants::Clear() {
    vectorCount[0] = vectorCount[1] = 0;
    matrixCount[0] = matrixCount[1] = 0;
}

// Appends to rows, so call Clear first when a fresh list is wanted. Storing getters instead of
// values lets one built list be applied again after the context changes.
void qvRenderBuildAutoConstants(const qvRenderConstantMapSet& set, uint32_t flagsA, uint32_t flagsB, uint32_t kind,
                                qvRenderAutoConstants& rows) {
    const uint32_t k = kind == kRenderShaderVertex ? 0 : 1;
    const qvRenderConstantMap& map = set.Float(k);
    for (const AutoSpec& spec : kAutoSpecs) {
        // The shift binds tighter than the &, so this isolates the single bit spec.bit.
        if (!((spec.wordB ? flagsB : flagsA) >> spec.bit & 1)) {
            continue;
        }
        // A negative register means the map gives this constant no place; it is reported and left
        // out.
        const int32_t reg = map.Register(spec.id);
        if (reg < 0) {
            QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderBuildAutoConstants: constant %d has no register in the %s map",
                        spec.id, k == 0 ? "vertex" : "pixel");
            continue;
        }
        const bool matrix = spec.matrix != nullptr;
        int32_t& count = matrix ? rows.matrixCount[k] : rows.vectorCount[k];
        // Vectors and matrices have separate limits, so the loop goes on: a full vector list does
        // not stop later matrices from being added.
        if (count >= kRenderAutoRowsMax) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderBuildAutoConstants: more than kRenderAutoRowsMax (%d) rows",
                       kRenderAutoRowsMax);
            continue;
        }
        qvRenderAutoRow& row = matrix ? rows.matrices[k][count] : rows.vectors[k][count];
        row = qvRenderAutoRow{reg, spec.id, spec.vector, spec.matrix};
        ++count;
    }
}

void qvRenderApplyAutoConstants(GfxDevice& device, const qvRenderAutoConstants& rows) {
    for (uint32_t k = 0; k < 2; ++k) {
        // Index 0 is the vertex stage and 1 the pixel stage, matching how the build step filled
        // the rows. The count is in registers of four floats.
        const auto upload = [&device, k](int32_t reg, const float* values, int32_t count) {
            if (k == 0) {
                device.SetVertexShaderConstants(reg, values, count);
            } else {
                device.SetPixelShaderConstants(reg, values, count);
            }
        };
        for (int32_t i = 0; i < rows.vectorCount[k]; ++i) {
            const qvMathVec v = rows.vectors[k][i].vector();
            const float values[4] = {v.x, v.y, v.z, v.w};
            upload(rows.vectors[k][i].reg, values, 1);
        }
        for (int32_t i = 0; i < rows.matrixCount[k]; ++i) {
            const qvMathMatrix& m = rows.matrices[k][i].matrix();
            float values[16];
            // Row r of the matrix goes to register reg + r, so a matrix assigned to register 8
            // fills 8 to 11.
            for (int32_t r = 0; r < 4; ++r) {
                values[4 * r + 0] = m.row[r].x;
                values[4 * r + 1] = m.row[r].y;
                values[4 * r + 2] = m.row[r].z;
                values[4 * r + 3] = m.row[r].w;
            }
            upload(rows.matrices[k][i].reg, values, kMatrixRegisters);
        }
    }
}

qvMathVec qvRenderGetKeyInterval() {
    // The freeze lasts for one call: that call repeats the previous interval and clears the flag,
    // and the next one computes again.
    if (g_keyIntervalFrozen) {
        g_keyIntervalFrozen = false;
        return g_lastKeyInterval;
    }
    if (!g_context.hasInstance) {
        return g_lastKeyInterval;
    }
    const int32_t count = g_context.keyCount;
    // No keys, or a single key at time 0, give no interval to measure, so the neutral value is
    // stored and returned.
    if (count == 0 || !g_context.keyTimes || (count == 1 && KeyTime(0) == 0.0f)) {
        g_lastKeyInterval = qvMathVec{0.0f, 0.0f, 1.0f, 1.0f};
        return g_lastKeyInterval;
    }
    // A key index past the table reads its last key.
    const int32_t i = g_context.keyIndex < count ? g_context.keyIndex : count - 1;
    const float t = g_context.keyTime;
    const float next = KeyTime(i);
    // Key 0 has no predecessor, so its interval starts at time 0.
    const float previous = i > 0 ? KeyTime(i - 1) : 0.0f;
    const float span = next - previous;
    // For key times 0, 10 and 20, index 2 and time 15, the span is 10 and the result is (15, 0.5,
    // 20, 1). Two keys at the same time give a span of 0, where the fraction is set to 0 instead
    // of dividing.
    g_lastKeyInterval = qvMathVec{t, span != 0.0f ? (t - previous) / span : 0.0f, next, i == count - 1 ? 1.0f : 0.0f};
    return g_lastKeyInterval;
}

void qvRenderFreezeKeyInterval() { g_keyIntervalFrozen = true; }

qvMathVec qvRenderGetModulatedColor() {
    const float* colour = g_context.materialColour;
    // Without a material colour the last result is repeated, including any instance tint already
    // multiplied into it.
    if (!colour) {
        return g_lastColour;
    }
    float c[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (g_context.hasInstance && (g_context.instanceFlags & kRenderInstanceModulate)) {
        for (int32_t i = 0; i < 4; ++i) {
            // Instance colour components are scaled from 0..255 to 0..1, so 255 leaves the
            // material value practically unchanged and 0 removes it.
            c[i] *= static_cast<float>(g_context.instanceColour[i]) * kByteScale;
        }
    }
    g_lastColour = qvMathVec{c[0], c[1], c[2], c[3]};
    return g_lastColour;
}

// Forgets the remembered results and any pending freeze; the context and the selected maps stay as
// they are.
void qvRenderResetAutoGetters() {
    g_lastKeyInterval = qvMathVec{0.0f, 0.0f, 1.0f, 1.0f};
    g_lastColour = qvMathVec{1.0f, 1.0f, 1.0f, 1.0f};
    g_keyIntervalFrozen = false;
}
