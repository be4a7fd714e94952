#pragma once
// The reflected CRC-32 of polynomial 0xEDB88320 in its two uses.

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (register from 0xFFFFFFFF, final inversion): profile ids and map keys.
uint32_t qvFileCrc32(const void* data, size_t size);
// The register after the last byte, without the final inversion: bank chunks store this form.
uint32_t qvFileCrc32Register(const void* data, size_t size);
