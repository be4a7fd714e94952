// The running game's FREE RIDE frame on the sample island at the system script's 1024 x 768, with the
// player's car standing on the loop road under the chase camera: on the null device and on OpenGL
// (llvmpipe with two raster threads, the game held on two cores), in the same run. Each device runs in
// a child process of its own (the game starts once a process), which reports back (the breakdown is
// printed on the standard error):
//   - the frame's wall time and frames a second (the game paces itself at most at its frame period),
//     the CPU of the whole process a frame (every thread: llvmpipe's raster threads, the worker, the
//     physics) and of the main thread;
//   - a breakdown by pass: each pass's time, the device drained after every pass (on llvmpipe the
//     raster threads' work of the pass counts to it), the effect graphs between the passes, the present
//     and what is left of the frame (the game's update, the frame pacing).
//   - the effect graphs broken down by the post effect that heads each (the render service's own
//     graphs and any other together);
//   - the peak resident memory when the car comes and 13 s later, with the anonymous and file pages
//     resident then.
// Goals: free ride at 30 frames a second or more on llvmpipe with two cores; under 160 MiB at 13 s.
//
// The login screen's frame (the game's first mode, its movie playing) is broken down the same way, on
// the null device and on OpenGL with the raster settings the game takes for itself (llvmpipe drawing on
// the game's thread), so that the movie's drawing, the clears, the effect graphs and the present of a
// frame with something on it can be told apart.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/CCommandLine.h"
#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "effects/GSPostFX.h"
#include "effects/PostEffect.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "gfx/GfxDevice.h"
#include "modes/GMWorld.h"
#include "qvFile/qvFile.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSys.h"
#include "render/GSRender.h"

#if !defined(MRV_BENCH_RUN_DIR)
#error "MRV_BENCH_RUN_DIR is set by bench/freeride.cmake"
#endif

namespace {

constexpr int32_t kSettleFrames = 120;   // after the car comes: the streaming and the camera settle
constexpr int32_t kMeasuredFrames = 300;  // the frame as it runs
constexpr int32_t kDrainedFrames = 60;    // the breakdown, the device drained after each pass
constexpr int32_t kUpdatesAtMost = 6000;  // the bound of a run that never gets its car
constexpr int32_t kRasterCores = 2;
// After the passes: one slot a post effect, one for the render service's own graphs (the scene's
// down-samples, the sun's measures, the compose onto the back buffer), one for any other graph.
constexpr int32_t kPostEffectSlot = kRenderPassCount;
constexpr int32_t kRenderGraphs = kPostEffectSlot + kPostEffectCount;
constexpr int32_t kEffects = kRenderGraphs + 1;
constexpr int32_t kSlots = kEffects + 1;

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// What a child sends back through its pipe.
struct FrameReport {
    bool measured = false;
    int32_t width = 0;
    int32_t height = 0;
    double wallMs = 0.0;      // a frame, mean
    double processMs = 0.0;   // CPU of every thread, a frame
    double mainMs = 0.0;      // CPU of the main thread, a frame
    double drainedWallMs = 0.0;
    double passMs[kSlots] = {};  // drained, a frame
    int32_t passCalls[kSlots] = {};
    char names[kSlots][32] = {};
    // Memory: the peak resident size when the car comes and 13 s of free ride later, with what is
    // resident then (anonymous: heap and driver storage; file: code pages, the rasteriser's compiler's
    // among them).
    double peakAtCarMiB = 0.0;
    double peakLaterMiB = 0.0;
    double anonLaterMiB = 0.0;
    double fileLaterMiB = 0.0;
};

// The pass a scene entry draws, or the slot of the effect graph it heads.
int32_t SlotOf(const void* header) {
    GSRender& render = GetRenderService();
    for (int32_t i = 0; i < kRenderPassCount; ++i) {
        if (header == static_cast<const qvRenderSceneEntry*>(render.Scene(i))) {
            return i;
        }
    }
    for (int32_t i = 0; i < kPostEffectCount; ++i) {
        CPostEffect* effect = GetPostFXService().GetEffect(i);
        if (effect && header == static_cast<const qvRenderSceneEntry*>(effect->GetMainPass())) {
            return kPostEffectSlot + i;
        }
    }
    for (const qvRenderEffect* node : render.targets.nodes) {
        if (node && header == static_cast<const qvRenderSceneEntry*>(node)) {
            return kRenderGraphs;
        }
    }
    return kEffects;
}

constexpr double kMemoryWatchMs = 13000.0;

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// "RssAnon" or "RssFile" of /proc/self/status, in MiB.
double StatusMiB(const char* key) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return 0.0;
    }
    char line[256];
    double kiB = 0.0;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            kiB = std::atof(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return kiB / 1024.0;
}

bool g_drain = false;
double g_passStart = 0.0;
FrameReport* g_report = nullptr;

void Drain() {
    if (g_drain) {
        glFinish();
    }
}

void TimePass(const void* header, bool done) {
    Drain();
    const double now = Now(CLOCK_MONOTONIC);
    if (!done) {
        g_passStart = now;
        return;
    }
    const int32_t slot = SlotOf(header);
    g_report->passMs[slot] += now - g_passStart;
    ++g_report->passCalls[slot];
}

// Counts the frames: settles, measures the frame as it runs, then breaks it down drained.
class FrameMeter : public GService {
public:
    const char* GetName() override { return "Bench : Free ride frame"; }
    void Update(float, float) override {
        ++updates;
        const double wall = Now(CLOCK_MONOTONIC);
        const double process = Now(CLOCK_PROCESS_CPUTIME_ID);
        const double main = Now(CLOCK_THREAD_CPUTIME_ID);
        if (waitsForCar && GMWorld::PlayerCar() == nullptr && frames == 0) {
            if (updates >= kUpdatesAtMost) {
                GameModeSetQuitRequested(true);
            }
            return;
        }
        ++frames;
        if (frames == 1) {
            carWall = wall;
            report.peakAtCarMiB = PeakRssMiB();
        } else if (report.peakLaterMiB == 0.0 && wall - carWall >= kMemoryWatchMs) {
            report.peakLaterMiB = PeakRssMiB();
            report.anonLaterMiB = StatusMiB("RssAnon");
            report.fileLaterMiB = StatusMiB("RssFile");
        }
        if (frames == kSettleFrames) {
            start = {wall, process, main};
        } else if (frames == kSettleFrames + kMeasuredFrames) {
            report.wallMs = (wall - start[0]) / kMeasuredFrames;
            report.processMs = (process - start[1]) / kMeasuredFrames;
            report.mainMs = (main - start[2]) / kMeasuredFrames;
            start = {wall, process, main};
            g_report = &report;
            g_drain = GetRenderService().video.backend == kGfxBackendOpenGL;
            qvRenderGetSceneList().timer = &TimePass;
        } else if (frames == kSettleFrames + kMeasuredFrames + kDrainedFrames) {
            qvRenderGetSceneList().timer = nullptr;
            report.drainedWallMs = (wall - start[0]) / kDrainedFrames;
            for (double& ms : report.passMs) {
                ms /= kDrainedFrames;
            }
            for (int32_t i = 0; i < kRenderPassCount; ++i) {
                snprintf(report.names[i], sizeof report.names[i], "%s", GetRenderService().Pass(i).name);
            }
            for (int32_t i = 0; i < kPostEffectCount; ++i) {
                CPostEffect* effect = GetPostFXService().GetEffect(i);
                snprintf(report.names[kPostEffectSlot + i], sizeof report.names[0], "%s", effect ? effect->name : "");
            }
            snprintf(report.names[kRenderGraphs], sizeof report.names[0], "(render graphs)");
            snprintf(report.names[kEffects], sizeof report.names[kEffects], "(other effect graphs)");
            report.width = GetRenderService().screenWidth;
            report.height = GetRenderService().screenHeight;
            report.measured = true;
            GameModeSetQuitRequested(true);
        }
    }
    bool waitsForCar = true;  // free ride counts its frames from the car's coming
    int32_t updates = 0;
    int32_t frames = 0;
    double carWall = 0.0;
    std::array<double, 3> start{};
    FrameReport report;
};

class BenchGame : public GGameApplication {
public:
    BenchGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&meter); }
    FrameMeter meter;
};

void RunGame(GfxBackend backend, int32_t mode, FrameReport* out) {
    GetRenderService().video.backend = backend;
    GetConfig().settings.playLogoVideos = false;
    if (g_commandLine != nullptr) {
        g_commandLine->windowed = true;  // the system script's window size, as "-w" gives it
    }
    g_qvSys.active = true;
    BenchGame game;
    game.forcedModeId = mode;
    game.meter.waitsForCar = mode == GAME_MODE_FREERIDE;
    game.Run();
    *out = game.meter.report;
}

// Holds the process on the first `cores` processors it may run on.
void HoldOnCores(int32_t cores) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    cpu_set_t held;
    CPU_ZERO(&held);
    for (int32_t cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &held);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof held, &held);
}

// One run of the game in a child process on `backend` in `mode`; free ride holds the game and llvmpipe on
// two cores, the login screen runs as the game sets itself up. False when it did not report.
bool MeasureInChild(GfxBackend backend, int32_t mode, FrameReport* report) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The game's log stays off the benchmark's output (its figures may be read as JSON).
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        const std::string home =
            std::string(MRV_BENCH_RUN_DIR) + "/benchhome/freeride" + std::to_string(static_cast<int>(getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (mode == GAME_MODE_FREERIDE) {
            setenv("LP_NUM_THREADS", std::to_string(kRasterCores).c_str(), 1);
            HoldOnCores(kRasterCores);
        }
        if (chdir(MRV_BENCH_RUN_DIR) != 0) {
            _exit(126);
        }
        qvFileResetCurrentFolders();
        FrameReport measured;
        RunGame(backend, mode, &measured);
        const bool sent = write(fds[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
        close(fds[1]);
        std::filesystem::remove_all(home);
        _exit(sent && measured.measured ? 0 : 1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    size_t got = 0;
    while (got < sizeof *report) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(report) + got, sizeof *report - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof *report && report->measured;
}

void PrintBreakdown(const char* device, const FrameReport& r) {
    std::fprintf(stderr, "\n%s, %d x %d: frame %.2f ms (%.1f frames a second), CPU %.2f ms (main thread %.2f ms)\n",
                 device, r.width, r.height, r.wallMs, r.wallMs > 0.0 ? 1000.0 / r.wallMs : 0.0, r.processMs, r.mainMs);
    std::fprintf(stderr, "  drained after each pass: frame %.2f ms\n", r.drainedWallMs);
    double passes = 0.0;
    for (int32_t i = 0; i < kSlots; ++i) {
        passes += r.passMs[i];
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        if (r.passCalls[i] == 0 || r.passMs[i] < 0.005) {
            continue;
        }
        std::fprintf(stderr, "  %-26s %7.3f ms\n", r.names[i], r.passMs[i]);
    }
    std::fprintf(stderr, "  %-26s %7.3f ms\n", "(rest: update, present)", r.drainedWallMs - passes);
    if (r.peakLaterMiB == 0.0) {
        std::fprintf(stderr, "  peak memory: %.1f MiB when the car comes (the run ended before %.0f s)\n",
                     r.peakAtCarMiB, kMemoryWatchMs / 1000.0);
        return;
    }
    std::fprintf(stderr, "  peak memory: %.1f MiB when the car comes, %.1f MiB %.0f s later (then resident: %.1f MiB "
                 "anonymous, %.1f MiB of files)\n", r.peakAtCarMiB, r.peakLaterMiB, kMemoryWatchMs / 1000.0,
                 r.anonLaterMiB, r.fileLaterMiB);
}

void BM_FreeRideFrame(benchmark::State& state) {
    FrameReport null;
    FrameReport gl;
    bool ok = true;
    for (auto _ : state) {
        ok = MeasureInChild(kGfxBackendNull, GAME_MODE_FREERIDE, &null) &&
             MeasureInChild(kGfxBackendOpenGL, GAME_MODE_FREERIDE, &gl);
    }
    if (!ok) {
        state.SkipWithError("a run of the game did not reach its measured frames");
        return;
    }
    PrintBreakdown("null device", null);
    PrintBreakdown("OpenGL (llvmpipe, 2 cores)", gl);
    state.counters["null_cpu_ms"] = null.processMs;
    state.counters["null_main_ms"] = null.mainMs;
    state.counters["gl_cpu_ms"] = gl.processMs;
    state.counters["gl_main_ms"] = gl.mainMs;
    state.counters["gl_frame_ms"] = gl.wallMs;
    state.counters["gl_fps"] = gl.wallMs > 0.0 ? 1000.0 / gl.wallMs : 0.0;
    state.counters["gl_peak_rss_at_car_MiB"] = gl.peakAtCarMiB;
    state.counters["gl_peak_rss_13s_MiB"] = gl.peakLaterMiB;
    state.counters["width"] = gl.width;
    state.counters["height"] = gl.height;
}
BENCHMARK(BM_FreeRideFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The slot of the render service's pass of that name, or -1.
int32_t PassSlot(const FrameReport& r, const char* name) {
    for (int32_t i = 0; i < kRenderPassCount; ++i) {
        if (std::strcmp(r.names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

// The login screen with its movie: the frame's CPU on each device, and on OpenGL the 2-D pass (the
// movies) and the effect graphs drained, and the rest of the frame's CPU (the present among it).
void BM_LoginFrame(benchmark::State& state) {
    FrameReport null;
    FrameReport gl;
    bool ok = true;
    for (auto _ : state) {
        ok = MeasureInChild(kGfxBackendNull, GAME_MODE_LOGIN, &null) &&
             MeasureInChild(kGfxBackendOpenGL, GAME_MODE_LOGIN, &gl);
    }
    if (!ok) {
        state.SkipWithError("a run of the game did not reach its measured frames");
        return;
    }
    PrintBreakdown("login screen, null device", null);
    PrintBreakdown("login screen, OpenGL (llvmpipe on the game's thread)", gl);
    const int32_t pass2D = PassSlot(gl, "2D");
    state.counters["null_cpu_ms"] = null.processMs;
    state.counters["gl_cpu_ms"] = gl.processMs;
    state.counters["gl_main_ms"] = gl.mainMs;
    state.counters["gl_2d_pass_ms"] = pass2D >= 0 ? gl.passMs[pass2D] : 0.0;
    double graphs = 0.0;
    for (int32_t i = kPostEffectSlot; i < kSlots; ++i) {
        graphs += gl.passMs[i];
    }
    state.counters["gl_effect_graphs_ms"] = graphs;
}
BENCHMARK(BM_LoginFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
