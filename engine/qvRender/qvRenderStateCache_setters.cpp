// The typed state setters and their value tables.

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvSys/qvSysLog.h"

// Read together with kRenderDepthEnableTable under the same index. Modes 0 and 1 give the same
// pair of values. Modes 2 and 3 both let every pixel pass, but only mode 3 switches the depth test
// off.
const uint32_t kRenderDepthFuncTable[kRenderDepthModes] = {kGfxCmpLessEqual, kGfxCmpLessEqual, kGfxCmpAlways,
                                                           kGfxCmpAlways};
const uint32_t kRenderDepthEnableTable[kRenderDepthModes] = {1, 1, 1, 0};
// Indices 0 and 1 both leave depth writes on; only index 2 turns them off.
const uint32_t kRenderDepthWriteTable[kRenderDepthWrites] = {1, 1, 0};
// Index 1 is ZERO like index 0; 2..13 are ONE..BOTHINVSRCALPHA.
const uint32_t kRenderBlendFactorTable[kRenderBlendFactors] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// One entry shorter than the number of operations: the last operation, kRenderBlendOff, has no
// device value and must be handled before this table is read. Indices 0 and 1 both add.
const uint32_t kRenderBlendOpTable[kRenderBlendOperations - 1] = {1, 1, 2, 3, 4, 5};
// WRAP, WRAP, CLAMP, MIRROR, BORDER.
const uint32_t kRenderTextureAddressTable[kRenderTextureAddresses] = {1, 1, 3, 2, 4};
// Indices 0 and 3 give the same device value, so switching between them makes no device call.
const uint32_t kRenderFillModeTable[kRenderFillModes] = {3, 1, 2, 3};

namespace {

// A device value, written as it stands, while kBlendAdd below is an index that still goes through
// its table. It equals compare index 4 after the shift by one.
constexpr uint32_t kAlphaGreater = 5;
constexpr uint32_t kColourChannels = 0xF;
constexpr uint32_t kBlendAdd = 1;  // blend operation index

// The setters below write through this one call, so a value equal to the shadow never reaches the
// device.
void Set(uint32_t state, uint32_t value) { qvRenderStateCache::SetRenderStateCached(state, value); }

// The answer is always false, so a setter can return it directly. The map functions ignore it and
// answer kRenderNoDeviceValue.
bool Refuse(const char* setter, const char* table, uint32_t index, int32_t count) {
    QV_LOG_ERR(qvRenderGetLibrary(), "%s: %s index %u is past the table (%d entries)", setter, table, index, count);
    return false;
}

// Covers compare functions and stencil operations alike, as both have eight indices, 0 to 7. A
// negative number converted to unsigned becomes huge and is refused too.
bool CompareIndex(uint32_t index) { return index < static_cast<uint32_t>(kRenderCompareFunctions); }

}  // namespace

void qvRenderSetTexture(int32_t stage, uint8_t* bitmap) { qvRenderStateCache::SetTextureCached(stage, bitmap); }

bool qvRenderSetDepthMode(uint32_t index) {
    // The check comes before both writes, so a refused mode leaves function and enable as the
    // matching pair they were.
    if (index >= static_cast<uint32_t>(kRenderDepthModes)) {
        return Refuse("qvRenderSetDepthMode", "depth mode", index, kRenderDepthModes);
    }
    Set(kGfxStateZFunc, kRenderDepthFuncTable[index]);
    Set(kGfxStateZEnable, kRenderDepthEnableTable[index]);
    return true;
}

bool qvRenderSetDepthWrite(uint32_t index) {
    if (index >= static_cast<uint32_t>(kRenderDepthWrites)) {
        return Refuse("qvRenderSetDepthWrite", "depth write", index, kRenderDepthWrites);
    }
    Set(kGfxStateZWriteEnable, kRenderDepthWriteTable[index]);
    return true;
}

bool qvRenderSetAlphaTest(uint32_t mode, uint32_t reference) {
    // The numbering is the reverse of a switch: 0 turns the test on and 1 turns it off.
    if (mode == 0) {
        Set(kGfxStateAlphaTestEnable, 1);
        Set(kGfxStateAlphaFunc, kAlphaGreater);
        Set(kGfxStateAlphaRef, reference);
    } else if (mode == 1) {
        Set(kGfxStateAlphaTestEnable, 0);
    }
    return true;
}

// Turns a mask of channels to block into the device's mask of channels to write: 0x8 gives 0x7, so
// alpha is kept out, and 0 gives 0xF. Bits above the low four are dropped.
void qvRenderSetColorWriteDisable(uint32_t mask) { Set(kGfxStateColorWriteEnable, ~mask & kColourChannels); }

bool qvRenderSetBlend(uint32_t source, uint32_t destination, uint32_t operation) {
    // Tested before the factors, which are neither checked nor written here: source 99 with
    // operation 6 still answers true.
    if (operation == kRenderBlendOff) {
        Set(kGfxStateAlphaBlendEnable, 0);
        return true;
    }
    // With 6 already handled, what passes this check is 0 to 5, exactly the range of
    // kRenderBlendOpTable.
    if (operation >= static_cast<uint32_t>(kRenderBlendOperations)) {
        return Refuse("qvRenderSetBlend", "blend operation", operation, kRenderBlendOperations);
    }
    if (source >= static_cast<uint32_t>(kRenderBlendFactors) || destination >= static_cast<uint32_t>(kRenderBlendFactors)) {
        // When both factors are out of range, the log names the source.
        return Refuse("qvRenderSetBlend", "blend factor", source >= static_cast<uint32_t>(kRenderBlendFactors) ? source : destination,
                      kRenderBlendFactors);
    }
    Set(kGfxStateSrcBlend, kRenderBlendFactorTable[source]);
    Set(kGfxStateDestBlend, kRenderBlendFactorTable[destination]);
    Set(kGfxStateBlendOp, kRenderBlendOpTable[operation]);
    // Without this, alpha factors set for an earlier material would stay in force. It is also why
    // qvRenderSetAlphaBlend has to come after this call and not before it.
    Set(kGfxStateSeparateAlphaBlend, 0);
    Set(kGfxStateAlphaBlendEnable, 1);
    return true;
}

bool qvRenderSetAlphaBlend(uint32_t source, uint32_t destination) {
    if (source >= static_cast<uint32_t>(kRenderBlendFactors) || destination >= static_cast<uint32_t>(kRenderBlendFactors)) {
        return Refuse("qvRenderSetAlphaBlend", "blend factor",
                      source >= static_cast<uint32_t>(kRenderBlendFactors) ? source : destination, kRenderBlendFactors);
    }
    Set(kGfxStateSrcBlendAlpha, kRenderBlendFactorTable[source]);
    Set(kGfxStateDestBlendAlpha, kRenderBlendFactorTable[destination]);
    Set(kGfxStateBlendOpAlpha, kRenderBlendOpTable[kBlendAdd]);
    // The general blend switch is not touched here, so these factors take effect only while
    // blending has been enabled by qvRenderSetBlend.
    Set(kGfxStateSeparateAlphaBlend, 1);
    return true;
}

bool qvRenderSetStencil(int32_t mode, uint32_t fail, uint32_t depthFail, uint32_t pass, uint32_t function,
                        uint32_t reference, uint32_t readMask, uint32_t writeMask, uint32_t ccwFail,
                        uint32_t ccwDepthFail, uint32_t ccwPass, uint32_t ccwFunction) {
    if (mode < 0) {
        return true;
    }
    if (mode == 0) {
        Set(kGfxStateStencilEnable, 0);
        Set(kGfxStateTwoSidedStencil, 0);
        return true;
    }
    const bool twoSided = mode == 2;
    const uint32_t indices[] = {fail, depthFail, pass, function, ccwFail, ccwDepthFail, ccwPass, ccwFunction};
    // All indices in use are checked before the first write, so a refusal never leaves half a
    // stencil setup. The four ccw indices count only in mode 2; in other modes they may hold
    // anything.
    for (int32_t i = 0; i < (twoSided ? 8 : 4); ++i) {
        if (!CompareIndex(indices[i])) {
            return Refuse("qvRenderSetStencil", "stencil operation or function", indices[i], kRenderCompareFunctions);
        }
    }
    Set(kGfxStateStencilEnable, 1);
    // Device values for operations and functions start at 1, so index 0 becomes 1 and index 7
    // becomes 8. The reference and the masks are passed through unshifted.
    Set(kGfxStateStencilFail, fail + 1);
    Set(kGfxStateStencilZFail, depthFail + 1);
    Set(kGfxStateStencilPass, pass + 1);
    Set(kGfxStateStencilFunc, function + 1);
    Set(kGfxStateStencilRef, reference);
    Set(kGfxStateStencilMask, readMask);
    Set(kGfxStateStencilWriteMask, writeMask);
    if (twoSided) {
        Set(kGfxStateTwoSidedStencil, 1);
        Set(kGfxStateCcwStencilFail, ccwFail + 1);
        Set(kGfxStateCcwStencilZFail, ccwDepthFail + 1);
        Set(kGfxStateCcwStencilPass, ccwPass + 1);
        Set(kGfxStateCcwStencilFunc, ccwFunction + 1);
    }
    return true;
}

bool qvRenderSetFillMode(uint32_t index) {
    if (index >= static_cast<uint32_t>(kRenderFillModes)) {
        return Refuse("qvRenderSetFillMode", "fill mode", index, kRenderFillModes);
    }
    Set(kGfxStateFillMode, kRenderFillModeTable[index]);
    return true;
}

uint32_t qvRenderMapCompare(uint32_t index) {
    if (!CompareIndex(index)) {
        Refuse("qvRenderMapCompare", "compare function", index, kRenderCompareFunctions);
        return kRenderNoDeviceValue;
    }
    // Valid answers are 1 to 8, so the 0 of a refused index cannot be mistaken for one.
    return index + 1;
}

uint32_t qvRenderMapBlendFactor(uint32_t index) {
    if (index >= static_cast<uint32_t>(kRenderBlendFactors)) {
        Refuse("qvRenderMapBlendFactor", "blend factor", index, kRenderBlendFactors);
        return kRenderNoDeviceValue;
    }
    return kRenderBlendFactorTable[index];
}

uint32_t qvRenderMapTextureAddress(uint32_t index) {
    if (index >= static_cast<uint32_t>(kRenderTextureAddresses)) {
        Refuse("qvRenderMapTextureAddress", "texture address", index, kRenderTextureAddresses);
        return kRenderNoDeviceValue;
    }
    // The smallest table value is 1, which keeps kRenderNoDeviceValue distinct here too.
    return kRenderTextureAddressTable[index];
}
