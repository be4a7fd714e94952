#pragma once
// A sample entry: the form every sound bank gives a sample in. An XMB document whose root holds
// "Buffers" (an array whose element 0 is used, or an object) with "Data", the sound file's bytes (an
// array of 8-bit values).

#include <cstddef>
#include <cstdint>

// The sound file's bytes inside an entry image (converted in place when stored in the other byte
// order); false, with nothing set, for a document without "Buffers" or "Data" or with a "Data" that
// is not an array of bytes.
bool qvAudioFindSampleData(void* image, size_t size, const uint8_t** data, uint32_t* bytes);

// A sample entry as the sound loaders hand it on: the entry image and its size. The image must stay
// in place while a source plays it.
struct qvAudioSample {
    void* entry = nullptr;
    size_t size = 0;
};
