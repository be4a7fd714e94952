// Loaded into the game by the start-up benchmark: every present of the window goes through here on its
// way to SDL, so the benchmark sees the first presented frame and the frame rate from outside.

#include "PresentProbe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

struct SDL_Window;

namespace {

using SwapWindow = void (*)(SDL_Window*);

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }
int64_t Nanoseconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_usec * 1000; }

PresentProbeRecord* Record() {
    static PresentProbeRecord* record = [] () -> PresentProbeRecord* {
        const char* path = getenv(kPresentProbeRecordVariable);
        const int file = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
        if (file < 0) {
            return nullptr;
        }
        void* map = mmap(nullptr, sizeof(PresentProbeRecord), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        close(file);
        return map == MAP_FAILED ? nullptr : static_cast<PresentProbeRecord*>(map);
    }();
    return record;
}

void NoteFirstPresent(PresentProbeRecord& record) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    record.firstCpuNs = Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime);
    record.firstPeakRssKiB = usage.ru_maxrss;
    record.firstPresentNs.store(Nanoseconds(now));
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
    static const SwapWindow next = reinterpret_cast<SwapWindow>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (next) {
        next(window);
    }
    if (PresentProbeRecord* record = Record()) {
        if (record->presents.fetch_add(1) == 0) {
            NoteFirstPresent(*record);
        }
    }
}
