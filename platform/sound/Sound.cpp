// The backend table and what the backends share.

#include <atomic>
#include <iterator>

#include "sound/SoundLocal.h"

namespace {

// Ties a backend's enum value to its display name and open function. The backend field is there
// for the compile-time check below, since lookups index the table directly.
struct SoundBackendEntry {
    SoundBackend backend;
    const char* name;
    int32_t (*open)(SoundDevice** device);
};

constexpr SoundBackendEntry kBackends[] = {
    {kSoundBackendSDL, "sdl", SoundOpenSDL},
    {kSoundBackendMemory, "memory", SoundOpenMemory},
    {kSoundBackendNone, "none", SoundOpenNone},
};

// Runs at compile time and proves that kBackends[i].backend == i for each row, which is what lets
// SoundBackendName and SoundOpen use the enum value as the index. A new backend needs its enum
// value and its row in the same position, or the build stops.
constexpr bool BackendTableMatchesEnum() {
    if (std::size(kBackends) != static_cast<size_t>(kSoundBackendCount)) {
        return false;
    }
    for (size_t i = 0; i < std::size(kBackends); ++i) {
        if (kBackends[i].backend != static_cast<SoundBackend>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(BackendTableMatchesEnum(), "one backend entry per SoundBackend, in enum order");

// Holds a valid index into kBackends, because SoundSetBackend is the one writer and drops
// out-of-range values.
std::atomic<int32_t> g_backend{kSoundBackendSDL};

}  // namespace

void SoundSetBackend(SoundBackend backend) {
    if (backend >= 0 && backend < kSoundBackendCount) {
        g_backend.store(backend);
    }
}

SoundBackend SoundGetBackend() { return static_cast<SoundBackend>(g_backend.load()); }

const char* SoundBackendName(SoundBackend backend) {
    return (backend >= 0 && backend < kSoundBackendCount) ? kBackends[backend].name : "";
}

// Nulls *device before the backend runs, so a backend that fails without touching it still leaves
// the caller with null. A null device pointer is refused before any backend is called.
int32_t SoundOpen(SoundDevice** device) {
    if (!device) {
        return kSoundErrInvalidParam;
    }
    *device = nullptr;
    return kBackends[SoundGetBackend()].open(device);
}

void SoundClose(SoundDevice* device) { delete device; }

int32_t SoundOpenNone(SoundDevice** device) {
    *device = nullptr;
    return kSoundErrNoDriver;
}

// Headphone, stereo and surround all come out as 2 channels, so the mapping cannot be inverted
// exactly: layout 8 gives 8 channels, which SoundLayoutOfChannels turns into layout 7. Mono gets
// its 1 from the default case.
int32_t SoundLayoutChannels(int32_t layout) {
    switch (layout) {
        case kSoundSpeakersHeadphone:
        case kSoundSpeakersStereo:
        case kSoundSpeakersSurround:
            return 2;
        case kSoundSpeakersQuad:
            return 4;
        case kSoundSpeakers5Point1:
            return 6;
        case kSoundSpeakers7Point1:
        case kSoundSpeakers7Point1Surround:
            return 8;
        default:
            return 1;
    }
}

int32_t SoundLayoutOfChannels(int32_t channels) {
    switch (channels) {
        case 1:
            return kSoundSpeakersMono;
        case 4:
            return kSoundSpeakersQuad;
        case 6:
            return kSoundSpeakers5Point1;
        case 8:
            return kSoundSpeakers7Point1;
        default:
            return kSoundSpeakersStereo;
    }
}
