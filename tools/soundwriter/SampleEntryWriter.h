#pragma once
// The sample-entry writer: a sound file's bytes in the XMB document a sound bank stores a sample as,
// root "Sample" holding "Buffers" (an array of one object, or the object itself) with "Data".

#include <cstdint>
#include <string>
#include <vector>

// False with the writer's error when the document cannot be made.
bool SoundWriteSampleEntry(const std::vector<uint8_t>& soundFile, bool buffersAsArray, std::vector<uint8_t>* image,
                           std::string* error);
