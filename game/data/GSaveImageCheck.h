#pragma once
// The check a save image carries after its enciphered blocks, so that a damaged image is told from a
// whole one without the slot's record (GSaveSlotRecord) and before anything of it is deciphered:
//
//   0      the enciphered image, whole cipher blocks
//   size   tag "SCHK" (the bytes S, C, H, K)
//   +4     u32 big-endian CRC-32 of every enciphered byte before the tag
//
// The CRC-32 is the standard one (reflected 0xEDB88320). Images written before they carried the
// check end with their last cipher block; they are read as they are and judged by their parse.

#include <cstdint>

constexpr uint32_t kSaveImageCheckSize = 8;

enum GSaveImageCheck : int32_t {
    SAVE_IMAGE_UNCHECKED = 0,  // no check follows the image (an image from before checks)
    SAVE_IMAGE_WHOLE = 1,      // the check follows and holds
    SAVE_IMAGE_DAMAGED = 2,    // the check follows and fails
};

// Appends the check to the size enciphered bytes of a buffer of capacity bytes; answers the size
// with the check, 0 when it does not fit.
uint32_t GSaveImageAddCheck(uint8_t* buffer, uint32_t size, uint32_t capacity);
// Judges the stored bytes of an image; imageSize gets the size of the enciphered image in them.
GSaveImageCheck GSaveImageFindCheck(const uint8_t* bytes, uint32_t size, uint32_t& imageSize);
