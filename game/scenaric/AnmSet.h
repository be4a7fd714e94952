#pragma once
// 'ANMS', "AnmSet": a table of animations by action identifier, which avatars and scenes ask for the
// animations of an action. A template only: its instances carry no entries. Its element after the
// entity's: a count, then each entry's identifier and, below bank version 16, an animation count and
// as many 8-byte keys; from version 16 one 8-byte key (an entry of one animation, none when the key's
// first word is 0) and 8 bytes not read. The keys stay in the bank image.

#include <cstdint>

#include "scenaric/Entity.h"

constexpr uint32_t kSCVersionAnmSetSingleKey = 16;

struct AnmSetEntry {
    uint32_t id = 0;
    uint32_t animationCount = 0;
    const uint8_t* animations = nullptr;  // animationCount 8-byte keys in the bank image
};

class AnmSet : public Entity {
public:
    AnmSet() = default;
    ~AnmSet() override;  // frees the entries

    const char* GetTypeName() override { return "AnmSet"; }
    // The entries, from the global heap; false (nothing kept) for a truncated element.
    bool Load(SCBankReader& reader) override;
    bool Draw(qvRenderScene*) override { return true; }
    void LoadPhysics() override {}
    void Update(void*, float, float) override {}

    // The first entry (in table order) of the identifier; null when none.
    static const AnmSetEntry* Find(const AnmSet* set, uint32_t id);
    static const AnmSetEntry* Find(const AnmSetEntry* entries, int32_t count, uint32_t id);

    AnmSetEntry* entries = nullptr;
    int32_t count = 0;
};
