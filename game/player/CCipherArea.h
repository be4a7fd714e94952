#pragma once
// Enciphered value cells: every value of the player's progress lives in memory only as XTEA blocks
// under the value key. A cell is 8 bytes holding two 32-bit words (first word at the lower address)
// or one 64-bit value; a read deciphers into a temporary, a write deciphers, changes only the
// field's bytes and enciphers back. A cell never holds a plain value.
//
// Records reach their cells two ways: a fixed cell (`CCipherCell`) at an 8-aligned place of its own,
// or a `CCipherArea` header that names an enciphered area by its distance from the header (the
// header holds no address, so a copied record stays valid) and its size. Fields of an area are
// declared at their plain positions; the cell of a field is the 8 bytes at the field's offset
// rounded down to 8.

#include <cstdint>

constexpr uint32_t kCipherCellSize = 8;

class CCipherCell {
public:
    CCipherCell() { Clear(); }

    void Clear();  // an enciphered zero
    void Decipher(uint8_t (&plain)[kCipherCellSize]) const;
    void Encipher(const uint8_t (&plain)[kCipherCellSize]);

    // Word 0 lies at byte 0, word 1 at byte 4.
    uint32_t GetWord(int32_t word) const;
    int32_t GetInt(int32_t word = 0) const { return static_cast<int32_t>(GetWord(word)); }
    float GetFloat(int32_t word = 0) const;
    uint64_t Get64() const;
    double GetDouble() const;

    void SetWord(int32_t word, uint32_t value);
    void SetInt(int32_t word, int32_t value) { SetWord(word, static_cast<uint32_t>(value)); }
    void SetFloat(int32_t word, float value);
    void Set64(uint64_t value);
    void SetDouble(double value);
    void AddInt(int32_t word, int32_t amount);  // two's-complement wrap-around
    void AddFloat(int32_t word, float amount);

    // The stored (enciphered) words, as a save section carries them.
    uint32_t StoredWord(int32_t word) const;
    void SetStoredWord(int32_t word, uint32_t value);

    alignas(8) uint8_t bytes[kCipherCellSize];
};
static_assert(sizeof(CCipherCell) == kCipherCellSize, "a cell is one cipher block");

// The header of an enciphered area inside its owning record.
class CCipherArea {
public:
    // The area starts `area` and is `size` bytes long (a multiple of 8).
    void Bind(const void* area, uint32_t size);

    int32_t GetInt(const void* field) const;
    uint32_t GetUInt(const void* field) const { return static_cast<uint32_t>(GetInt(field)); }
    float GetFloat(const void* field) const;
    double GetDouble(const void* field) const;
    void SetInt(void* field, int32_t value);
    void SetFloat(void* field, float value);
    void SetInt64(void* field, uint64_t value);
    void AddInt(void* field, int32_t amount);
    void AddFloat(void* field, float amount);
    void AddDouble(void* field, double amount);
    void DecipherAll();
    void EncipherAll();

    uint8_t* Base() { return reinterpret_cast<uint8_t*>(this) + baseOffset; }
    const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(this) + baseOffset; }

    int32_t baseOffset = 0;  // from this header to the area's first byte
    uint32_t size = 0;

private:
    // The field's cell and the field's first byte within it.
    uint8_t* CellOf(const void* field, uint32_t* position) const;
};
static_assert(sizeof(CCipherArea) == 8, "the header is two 32-bit words");
