#pragma once
// The audio engine's private heap: blocks rounded up to kAudioMemGranule bytes, taken and given back
// under the audio lock. Its size is a limit on the bytes in use (unlimited by default) so that an
// exhausted heap can be met.

#include <cstddef>
#include <cstdint>

constexpr size_t kAudioMemGranule = 128;
constexpr size_t kAudioMemUnlimited = SIZE_MAX;

void* qvAudioMemAlloc(size_t size);  // null when the heap is exhausted
void qvAudioMemFree(void* block);    // accepts null
size_t qvAudioMemGetUsed();
void qvAudioMemSetLimit(size_t bytes);
