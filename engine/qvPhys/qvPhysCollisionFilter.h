#pragma once
// The 32-bit filter word of every body, phantom and list child, and the game's collision filter:
// a symmetric 16 x 16 table of layers, a group field that lets the parts of one object ignore each
// other, and two values that never collide (bit 31 set, layer 15).
//
// Word: bits 0-3 layer, 7-16 mechanism instance, 17-21 group (0 none, 31 wildcard), 22-29 part,
// 30 use parent (a list child filters with its parent's word), 31 disabled.

#include <cstdint>

#include "rigidbody/RigidBody.h"

constexpr int32_t kPhysLayerCount = 16;
constexpr uint32_t kPhysLayerMask = 0xF;
constexpr uint32_t kPhysLayerNever = 15;
constexpr int32_t kPhysInstanceShift = 7;
constexpr uint32_t kPhysInstanceMask = 0x3FFu << kPhysInstanceShift;
constexpr uint32_t kPhysInstanceModulo = 1024;
constexpr int32_t kPhysGroupShift = 17;
constexpr uint32_t kPhysGroupMask = 0x1Fu << kPhysGroupShift;
constexpr uint32_t kPhysGroupWildcard = 31;
constexpr int32_t kPhysPartShift = 22;
constexpr uint32_t kPhysPartMask = 0xFFu << kPhysPartShift;
constexpr uint32_t kPhysUseParent = 0x40000000u;
constexpr uint32_t kPhysDisabled = 0x80000000u;

inline uint32_t qvPhysWordLayer(uint32_t word) { return word & kPhysLayerMask; }
inline uint32_t qvPhysWordGroup(uint32_t word) { return (word & kPhysGroupMask) >> kPhysGroupShift; }
inline uint32_t qvPhysWordWithLayer(uint32_t word, int32_t layer) {
    return (word & ~kPhysLayerMask) | (static_cast<uint32_t>(layer) & kPhysLayerMask);
}

class qvPhysCollisionFilter : public RbCollisionFilter {
public:
    // A filter with the construction table (a layer meets itself and layer 0) and one reference.
    static qvPhysCollisionFilter* Create();

    bool IsCollisionEnabled(uint32_t wordA, uint32_t wordB) const;
    // Entries [layer][i] and [i][layer] = flags[i] for i below count and below 16.
    void SetLayerPairs(int32_t layer, const uint8_t* flags, int32_t count);
    // The table the physics service gives the world.
    void SetGameLayerTable();

    bool IsPairEnabled(uint32_t wordA, uint32_t wordB) const override { return IsCollisionEnabled(wordA, wordB); }
    bool IsChildEnabled(uint32_t otherWord, uint32_t childWord, uint32_t parentWord) const override;
    bool IsRayChildEnabled(uint32_t rayWord, uint32_t childWord, uint32_t parentWord) const override;
    bool IsRayEnabled(uint32_t rayWord, uint32_t word) const override { return IsCollisionEnabled(rayWord, word); }

    uint8_t layerTable[kPhysLayerCount][kPhysLayerCount];

private:
    qvPhysCollisionFilter();
};

// Layer access on world objects: word & 15; -1 for no object. SetLayer keeps the other bits.
int32_t qvPhysGetLayer(const RbWorldObject* object);
void qvPhysSetLayer(RbWorldObject* object, int32_t layer);
