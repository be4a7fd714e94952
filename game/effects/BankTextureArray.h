#pragma once
// The textures a resource takes from one of its banks: the entries of a (kind, type) pair in bank order,
// at most the array's capacity, each loaded in place and registered in the resource's set so that the
// materials naming them are linked to them. Beside it, how a resource gets its bank: read from the data
// folder, or adopted from an image its caller keeps.

#include <cstdint>

#include "qvRender/qvRenderResource.h"

class GSBankFile;
class qvRenderResourceSet;

constexpr int32_t kBankTexturesMax = 32;  // the largest array of the resources (the sky dome's)

// What became of a resource's bank in the data folder.
enum class ResourceBankState {
    kOpen,     // read and opened: the resource fills itself from it
    kMissing,  // no such file (logged): the resource stays empty and the start goes on
    kFailed,   // read but not opened: the resource fails its load
};

// The bank `path` (under the data root) into `bank`. A file that is not there is logged as
// "MngResources: no <what> \"<file>\": <without>".
ResourceBankState LoadResourceBank(GSBankFile& bank, const char* path, const char* what, const char* without);
// The image (kept by the caller, never freed by the holder) taken as the bank and opened; false when it
// does not open.
bool AdoptResourceBank(GSBankFile& bank, uint8_t* image, uint32_t size);

class CBankTextureArray {
public:
    explicit CBankTextureArray(int32_t capacity) : capacity(capacity < kBankTexturesMax ? capacity : kBankTexturesMax) {}
    ~CBankTextureArray() = default;
    CBankTextureArray(const CBankTextureArray&) = delete;
    CBankTextureArray& operator=(const CBankTextureArray&) = delete;

    // The bank's (kind, type) entries in order up to the capacity; later ones are left alone. False at
    // the first that does not load (the ones before it stay loaded and listed).
    bool Load(GSBankFile& bank, int32_t kind, int32_t type, qvRenderResourceSet& set);
    // Every loaded texture out of the set and unloaded; the count back to 0.
    void Unload(qvRenderResourceSet& set);

    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    qvRenderTexture& At(int32_t i) { return textures[i]; }
    const qvRenderTexture& At(int32_t i) const { return textures[i]; }

private:
    int32_t capacity;
    int32_t count = 0;
    qvRenderTexture textures[kBankTexturesMax];
};
