/*
 * Decides whether two collision words may collide. Disabled flags come first, then a table of
 * layer pairs, and last the groups, which can only refuse a pair the table has allowed. The
 * constructor fills the table with defaults, and SetGameLayerTable overwrites most of it through
 * SetLayerPairs, which keeps it symmetric. The child tests only choose which word is handed to the
 * common check.
 */
#include "qvPhys/qvPhysCollisionFilter.h"

#include <cstring>

namespace {

// The rows of layers 0 to 8 as the physics service sets them (1 = may collide); layers 9 to 14
// keep the construction values.
constexpr int32_t kGameTableRows = 9;
constexpr uint8_t kGameTable[kGameTableRows][kPhysLayerCount - 1] = {
    {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
};

}  // namespace

qvPhysCollisionFilter::qvPhysCollisionFilter() {
    for (int32_t a = 0; a < kPhysLayerCount; ++a) {
        for (int32_t b = 0; b < kPhysLayerCount; ++b) {
            // By default a layer collides with itself and with layer 0 only.
            layerTable[a][b] = (a == b || a == 0 || b == 0) ? 1 : 0;
        }
    }
}

qvPhysCollisionFilter* qvPhysCollisionFilter::Create() { return new qvPhysCollisionFilter(); }

bool qvPhysCollisionFilter::IsCollisionEnabled(uint32_t a, uint32_t b) const {
    if ((a & kPhysDisabled) || (b & kPhysDisabled)) {
        return false;
    }
    const uint32_t layerA = qvPhysWordLayer(a);
    const uint32_t layerB = qvPhysWordLayer(b);
    if (layerA == kPhysLayerNever || layerB == kPhysLayerNever || layerTable[layerA][layerB] == 0) {
        return false;
    }
    // The wildcard group widens the other side only when that side has a group.
    const uint32_t groupA = qvPhysWordGroup(a);
    if (groupA == kPhysGroupWildcard && qvPhysWordGroup(b) != 0) {
        b |= kPhysGroupMask;
    }
    const uint32_t groupB = qvPhysWordGroup(b);
    if (groupB == kPhysGroupWildcard && groupA != 0) {
        a |= kPhysGroupMask;
    }
    // Parts of one instance with the same part and group ignore each other.
    return !(a == b && qvPhysWordGroup(a) != 0 && groupB != 0);
}

void qvPhysCollisionFilter::SetLayerPairs(int32_t layer, const uint8_t* flags, int32_t count) {
    if (layer < 0 || layer >= kPhysLayerCount || !flags) {
        return;
    }
    for (int32_t i = 0; i < count && i < kPhysLayerCount; ++i) {
        layerTable[layer][i] = flags[i];
        // Mirroring the flag makes the answer independent of the order of the two words. Where two
        // calls cover the same pair, the later one wins.
        layerTable[i][layer] = flags[i];
    }
}

void qvPhysCollisionFilter::SetGameLayerTable() {
    for (int32_t layer = 0; layer < kGameTableRows; ++layer) {
        // One flag fewer than there are layers is passed, so pairs with the last layer keep their
        // construction values.
        SetLayerPairs(layer, kGameTable[layer], kPhysLayerCount - 1);
    }
}

bool qvPhysCollisionFilter::IsChildEnabled(uint32_t otherWord, uint32_t childWord, uint32_t parentWord) const {
    // A child marked with kPhysUseParent is judged entirely by its parent's word, including its
    // disabled flag.
    const uint32_t word = (childWord & kPhysUseParent) ? parentWord : childWord;
    return IsCollisionEnabled(otherWord, word);
}

bool qvPhysCollisionFilter::IsRayChildEnabled(uint32_t rayWord, uint32_t childWord, uint32_t parentWord) const {
    return IsCollisionEnabled(rayWord, childWord);
}

int32_t qvPhysGetLayer(const RbWorldObject* object) {
    // -1 stands for no object.
    return object ? static_cast<int32_t>(qvPhysWordLayer(object->GetFilterWord())) : -1;
}

void qvPhysSetLayer(RbWorldObject* object, int32_t layer) {
    if (object) {
        object->SetFilterWord(qvPhysWordWithLayer(object->GetFilterWord(), layer));
    }
}
