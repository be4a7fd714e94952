#pragma once
// Hashcodes: the 64-bit keys that name resources, bank entries, spots, database strings and shaders.
// Two forms exist: a CRC-64 of the bytes and a case-blind sum of the bytes into the key's eight
// bytes. Keys are stored little-endian and ordered as unsigned 64-bit numbers; tables of 16-byte
// index entries sorted by key are searched in place. All of it is safe from any thread.

#include <cstdint>

using hashcode = uint64_t;

constexpr uint64_t kRenderHashPolynomial = 0x0060034000F0D50Bull;  // x^64 + these bits, MSB first
constexpr uint64_t kRenderHashSeed = 0xFAC432B10CD5E44Aull;

// A sorted index entry: key (8 bytes, little-endian), value (32-bit offset), reserved (32-bit).
constexpr int32_t kRenderSortedEntrySize = 16;
constexpr int32_t kRenderSortedEntryValueOffset = 8;

// The CRC form of `length` bytes, no case change; a length of 0 or less gives the seed's result.
hashcode qvRenderHashData(const void* bytes, int32_t length);
// The summed form: bytes 'a'..'z' upper-cased, byte i added modulo 256 into key byte i mod 8.
hashcode qvRenderHashSum(const void* bytes, int32_t length);
// The key of a zero-terminated name: the summed form when the render configuration's name-hash
// switch is set, else the CRC form (the switch is read on every call).
hashcode qvRenderHashName(const char* text);

hashcode qvRenderSortedEntryKey(const uint8_t* entry);
uint32_t qvRenderSortedEntryValue(const uint8_t* entry);

// Searches sorted 16-byte entries for key from index `start` within the inclusive bounds low..high,
// stepping by halves; with equal keys it answers the first one this stepping meets. Null when
// absent or when the bounds are inconsistent (logged). Never writes.
const uint8_t* qvRenderFindSorted(hashcode key, const uint8_t* entries, int32_t start, int32_t low, int32_t high);
// The search of a whole table of n entries: start n/2, bounds 0..n-1; an empty table is not read.
const uint8_t* qvRenderFindInTable(hashcode key, const uint8_t* entries, int32_t n);
