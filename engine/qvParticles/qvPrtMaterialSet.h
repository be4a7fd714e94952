#pragma once
// The materials an owner lets its particle systems use, by the hashcode of their names. A bound renderer
// holds the handle of its material here (1 and up); the owner keeps one set for all its systems and
// hands it to drawing through the render context.

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int32_t kPrtMaterialSetCapacity = 64;

class qvPrtMaterialSet {
public:
    // The new entry's handle, or 0 when the set is full or the material is null.
    int32_t Add(uint64_t key, uint8_t* material);
    // The handle of the first entry with this key; 0 when absent.
    int32_t Find(uint64_t key) const;
    // The material of a handle; null for 0 or a handle past the entries.
    uint8_t* Material(int32_t handle) const;
    int32_t Count() const { return count; }
    void Clear() { count = 0; }

private:
    struct Entry {
        uint64_t key = 0;
        uint8_t* material = nullptr;
    };
    std::array<Entry, kPrtMaterialSetCapacity> entries{};
    int32_t count = 0;
};
