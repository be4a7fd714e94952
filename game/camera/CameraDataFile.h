#pragma once
// "Cameras.bin": the view list, the camera sets and the per-car camera records. The layout is checked
// field by field before anything is taken from it; the writer bounds the file by its 1 MiB buffer.

#include <cstdint>

class CCameraCar;

constexpr uint32_t kCameraFileBufferSize = 1048576;
constexpr int32_t kCameraFileViewMax = 256;  // views and sets a sound file never comes near
constexpr int32_t kCameraFileSetMax = 4096;

// What the header says, after the checks.
struct CameraFileLayout {
    int32_t viewCount = 0;
    uint32_t viewListOffset = 0;
    int32_t setCount = 0;
    uint32_t setTableOffset = 0;
    uint32_t recordsOffset = 0;
    int32_t recordCount = 0;  // the sum of the counts of sets 1 onwards
};

// False, logged with the reason, when the image is short or inconsistent: counts past the file, offsets
// other than the stated ones, negative counts. Records are checked when read.
bool CameraFileCheck(const uint8_t* data, uint32_t size, CameraFileLayout* out);
int32_t CameraFileWord(const uint8_t* data, uint32_t offset);

// One set to write: its key and its cameras.
struct CameraFileSet {
    int32_t key = 0;
    int32_t count = 0;
    const CCameraCar* const* cameras = nullptr;
};
struct CameraFileDesc {
    const int32_t* views = nullptr;
    int32_t viewCount = 0;
    int32_t setZeroKey = 9997;
    int32_t builtInCount = 0;
    const CameraFileSet* sets = nullptr;  // sets 1 onwards
    int32_t setCount = 0;
    int32_t recordVersion = 100013;
};
// The file into `out` (at most `capacity` bytes, at most kCameraFileBufferSize); swap writes every
// 16- and 32-bit value big-endian. The size, or 0 (logged) when it would not fit.
uint32_t CameraFileWrite(const CameraFileDesc& desc, uint8_t* out, uint32_t capacity, bool swap);
