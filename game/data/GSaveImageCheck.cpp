/*
 * Seals an enciphered save image with a trailing CRC-32 and later judges the stored bytes by it,
 * both over the enciphered bytes, so no key is needed.
 */
#include "data/GSaveImageCheck.h"

#include <cstring>

#include "qvFile/qvFileCrc.h"

namespace {

constexpr uint8_t kCheckTag[4] = {'S', 'C', 'H', 'K'};
constexpr uint32_t kCheckedBlock = 8;

// Big-endian: 0x12345678 is stored as 12 34 56 78, and GetCheckWord reads the same order.
void PutCheckWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

uint32_t GetCheckWord(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

uint32_t GSaveImageAddCheck(uint8_t* buffer, uint32_t size, uint32_t capacity) {
    // Subtracting after size > capacity is ruled out cannot wrap, while size + 8 could.
    if (!buffer || size > capacity || capacity - size < kSaveImageCheckSize) {
        return 0;
    }
    const uint32_t crc = qvFileCrc32(buffer, size);
    memcpy(buffer + size, kCheckTag, sizeof kCheckTag);
    PutCheckWord(buffer + size + sizeof kCheckTag, crc);
    return size + kSaveImageCheckSize;
}

GSaveImageCheck GSaveImageFindCheck(const uint8_t* bytes, uint32_t size, uint32_t& imageSize) {
    // Set before any test, so an unchecked image is reported with its full size.
    imageSize = size;
    // The smallest checked image holds one cipher block before its check.
    if (!bytes || size < kCheckedBlock + kSaveImageCheckSize || size % kCheckedBlock != 0) {
        return SAVE_IMAGE_UNCHECKED;
    }
    const uint8_t* check = bytes + size - kSaveImageCheckSize;
    if (memcmp(check, kCheckTag, sizeof kCheckTag) != 0) {
        return SAVE_IMAGE_UNCHECKED;
    }
    imageSize = size - kSaveImageCheckSize;
    const bool holds = GetCheckWord(check + sizeof kCheckTag) == qvFileCrc32(bytes, imageSize);
    return holds ? SAVE_IMAGE_WHOLE : SAVE_IMAGE_DAMAGED;
}
