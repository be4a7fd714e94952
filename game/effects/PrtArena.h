#pragma once
// The particles service's arena: one block taken at start, carved in order for the slots' copies of the
// particle systems and never given back while the service lives.

#include <cstdint>

class PrtArena {
public:
    static constexpr uint32_t kSize = 1228800;
    static constexpr uint32_t kAlignment = 4096;
    static constexpr uint32_t kGrain = 16;  // each piece starts on it

    // The block (false, logged by the caller, when no memory is left); a second call keeps the first.
    bool Allocate();
    void Free();
    // A piece of `bytes` at the fill mark, or null (nothing taken) when fewer remain. A test may hand its
    // own block (not freed).
    uint8_t* Take(uint32_t bytes);
    void Use(uint8_t* memory, uint32_t size);

    uint32_t Fill() const { return fill; }
    uint32_t Size() const { return size; }
    bool Allocated() const { return base != nullptr; }

private:
    uint8_t* base = nullptr;
    uint32_t size = 0;
    uint32_t fill = 0;
    bool owned = false;
};
