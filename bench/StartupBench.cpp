// The real game, started headless (SDL offscreen) as a child process with the present probe loaded:
// the time from the start of the process to its first presented frame with the CPU time and the peak
// resident memory it took, and then the CPU that idle frames use over five seconds of the mode loop:
// on the login screen's movie, and with no movie at all (nothing to draw). Each figure is raced in the
// same run against the floor (bench_gl_floor: a window with a GL context cleared and presented at the
// game's frame period, under the same probe), the game and the floor taking turns.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "PresentProbe.h"

#if !defined(MAROVANE_BIN) || !defined(MRV_BENCH_RUN_DIR) || !defined(MRV_PRESENT_PROBE) || \
    !defined(MRV_SYSTEM_SCRIPT) || !defined(MRV_GL_FLOOR_BIN)
#error "MAROVANE_BIN, MRV_BENCH_RUN_DIR, MRV_PRESENT_PROBE, MRV_SYSTEM_SCRIPT and MRV_GL_FLOOR_BIN are set by bench/startup.cmake"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int64_t kStartDeadlineNs = 60'000'000'000;  // a start that takes longer is reported as failed
constexpr int64_t kPollNs = 1'000'000;
constexpr int64_t kSettleNs = 2'000'000'000;       // the fade-in of the first mode runs before idle frames
constexpr int64_t kIdleWindowNs = 5'000'000'000;   // idle frames measured
constexpr int64_t kExitDeadlineNs = 30'000'000'000;
constexpr double kGoalPeriodMs = 20.0;

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepNs(int64_t ns) {
    const timespec span{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&span, nullptr);
}

// The time every thread of a running process has spent on a processor, in nanoseconds, from each
// thread's /proc schedstat (the clock-tick figures of /proc/PID/stat are too coarse for the floor's
// frames, which take a fraction of a tick each: five seconds of them could read as none).
int64_t ProcessCpuNs(pid_t pid) {
    std::error_code error;
    const fs::path tasks = fs::path("/proc") / std::to_string(static_cast<int>(pid)) / "task";
    int64_t total = 0;
    bool any = false;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu) {
            total += onCpu;
            any = true;
        }
    }
    return any && !error ? total : -1;
}

// The game's own system script without its movie list, given to the game with "-system": the start
// runs as it always does, but no movie loads, so the login mode's frames have nothing to draw.
bool WriteScriptWithoutMovies(const fs::path& path) {
    std::ifstream in(MRV_SYSTEM_SCRIPT);
    std::ofstream out(path);
    std::string line;
    bool any = false;
    while (in && out && std::getline(in, line)) {
        if (line.rfind("ADDFLASHMOVIE", 0) == 0) {
            any = true;
            continue;
        }
        out << line << '\n';
    }
    return any && out.good();
}

// What a run starts: the game with its movies, the game without them, or the floor program.
enum class Program { Game, GameWithoutMovies, Floor };

// One headless run of the game (or the floor) with its own per-user folder and the probe's shared record.
class GameRun {
public:
    GameRun() {
        const fs::path root = fs::path(MRV_BENCH_RUN_DIR) / "benchhome";
        home = root / std::to_string(getpid());
        fs::remove_all(home);
        fs::create_directories(home);
        recordPath = (home / "present.record").string();
        const int file = open(recordPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file >= 0 && ftruncate(file, sizeof(PresentProbeRecord)) == 0) {
            void* map = mmap(nullptr, sizeof(PresentProbeRecord), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
            record = map == MAP_FAILED ? nullptr : static_cast<PresentProbeRecord*>(map);
        }
        if (file >= 0) {
            close(file);
        }
    }
    ~GameRun() {
        Stop();
        if (record) {
            munmap(record, sizeof(PresentProbeRecord));
        }
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Without movies, the game runs the system script made from its own without the movie list.
    bool Start(Program program = Program::Game) {
        const std::string script = (home / "SystemNoMovie.ini").string();
        if (!record || (program == Program::GameWithoutMovies && !WriteScriptWithoutMovies(script))) {
            return false;
        }
        startNs = MonotonicNs();
        pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null < 0 || chdir(MRV_BENCH_RUN_DIR) != 0) {
                _exit(126);
            }
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LD_PRELOAD", MRV_PRESENT_PROBE, 1);
            // A sanitized game accepts the probe loaded before its runtime.
            const char* asan = getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            setenv(kPresentProbeRecordVariable, recordPath.c_str(), 1);
            switch (program) {
            case Program::Game:
                execl(MAROVANE_BIN, "marovane", static_cast<char*>(nullptr));
                break;
            case Program::GameWithoutMovies:
                execl(MAROVANE_BIN, "marovane", "-system", script.c_str(), static_cast<char*>(nullptr));
                break;
            case Program::Floor:
                execl(MRV_GL_FLOOR_BIN, "bench_gl_floor", static_cast<char*>(nullptr));
                break;
            }
            _exit(127);
        }
        return pid > 0;
    }

    // False when the game ended or did not present in time.
    bool WaitFirstPresent() {
        while (record->firstPresentNs.load() == 0) {
            if (MonotonicNs() - startNs > kStartDeadlineNs || waitpid(pid, nullptr, WNOHANG) == pid) {
                return false;
            }
            SleepNs(kPollNs);
        }
        return true;
    }

    // SIGTERM closes the game's window; the peak resident memory of its whole life comes back.
    int64_t Stop() {
        if (pid <= 0) {
            return -1;
        }
        kill(pid, SIGTERM);
        int status = 0;
        rusage usage{};
        const int64_t deadline = MonotonicNs() + kExitDeadlineNs;
        while (wait4(pid, &status, WNOHANG, &usage) != pid) {
            if (MonotonicNs() > deadline) {
                kill(pid, SIGKILL);
                wait4(pid, &status, 0, &usage);
                break;
            }
            SleepNs(kPollNs);
        }
        pid = -1;
        return usage.ru_maxrss;
    }

    fs::path home;
    std::string recordPath;
    PresentProbeRecord* record = nullptr;
    pid_t pid = -1;
    int64_t startNs = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct FirstFrame {
    double wallMs = 0.0;
    double cpuMs = 0.0;
    double peakMiB = 0.0;
};

// Start of the process to its first presented frame; the CPU time and the peak resident memory the
// program had used by then. False when it did not present.
bool TimeFirstFrame(Program program, FirstFrame& out) {
    GameRun run;
    if (!run.Start(program) || !run.WaitFirstPresent()) {
        return false;
    }
    out.wallMs = static_cast<double>(run.record->firstPresentNs.load() - run.startNs) * 1e-6;
    out.cpuMs = static_cast<double>(run.record->firstCpuNs) * 1e-6;
    out.peakMiB = static_cast<double>(run.record->firstPeakRssKiB) / 1024.0;
    run.Stop();
    return true;
}

// The game's start and the floor's, taking turns; the medians of each and the game's over the floor's.
void BM_StartToFirstFrame(benchmark::State& state) {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> peak;
    std::vector<double> floorWall;
    bool gameFirst = true;
    for (auto _ : state) {
        FirstFrame game;
        FirstFrame floor;
        const bool started = gameFirst ? TimeFirstFrame(Program::Game, game) && TimeFirstFrame(Program::Floor, floor)
                                       : TimeFirstFrame(Program::Floor, floor) && TimeFirstFrame(Program::Game, game);
        if (!started) {
            state.SkipWithError("the game or the floor did not present a frame");
            return;
        }
        gameFirst = !gameFirst;
        state.SetIterationTime(game.wallMs * 1e-3);
        wall.push_back(game.wallMs);
        cpu.push_back(game.cpuMs);
        peak.push_back(game.peakMiB);
        floorWall.push_back(floor.wallMs);
    }
    state.counters["first_frame_ms"] = Median(wall);
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["peak_rss_MiB"] = Median(peak);
    state.counters["floor_first_frame_ms"] = Median(floorWall);
    state.counters["ratio_to_floor"] = Median(floorWall) > 0.0 ? Median(wall) / Median(floorWall) : 0.0;
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

struct IdleWindow {
    double cpuPercent = 0.0;     // of one core, over the window
    double framesPerSecond = 0.0;
    double cpuMsPerFrame = 0.0;
    double peakMiB = 0.0;        // the peak resident memory of the whole run
};

// Five seconds of a program's frames once its first mode has settled. False when it did not start or
// its CPU time could not be read.
bool MeasureIdle(Program program, IdleWindow& out) {
    GameRun run;
    if (!run.Start(program) || !run.WaitFirstPresent()) {
        return false;
    }
    SleepNs(kSettleNs);
    const int64_t cpuBefore = ProcessCpuNs(run.pid);
    const int64_t presentsBefore = run.record->presents.load();
    const int64_t begin = MonotonicNs();
    SleepNs(kIdleWindowNs);
    const int64_t cpuAfter = ProcessCpuNs(run.pid);
    const int64_t presentsAfter = run.record->presents.load();
    const double seconds = static_cast<double>(MonotonicNs() - begin) * 1e-9;
    out.peakMiB = static_cast<double>(run.Stop()) / 1024.0;
    if (cpuBefore < 0 || cpuAfter < 0) {
        return false;
    }
    const double frames = static_cast<double>(presentsAfter - presentsBefore);
    const double cpuSeconds = static_cast<double>(cpuAfter - cpuBefore) * 1e-9;
    out.cpuPercent = cpuSeconds / seconds * 100.0;
    out.framesPerSecond = frames / seconds;
    out.cpuMsPerFrame = frames > 0.0 ? cpuSeconds * 1e3 / frames : 0.0;
    return true;
}

// The game's mode loop at rest and the floor's frames, one after the other: the CPU the game's process
// uses over five seconds of frames, in percent of one core, the frames it presents a second and the CPU
// time of one frame, against the floor's frame. Argument 0: the login screen's movie plays; 1: no movie
// loads, nothing to draw.
void BM_IdleFrames(benchmark::State& state) {
    const bool withMovies = state.range(0) == 0;
    state.SetLabel(withMovies ? "login screen" : "nothing to draw");
    for (auto _ : state) {
        IdleWindow game;
        IdleWindow floor;
        if (!MeasureIdle(withMovies ? Program::Game : Program::GameWithoutMovies, game) ||
            !MeasureIdle(Program::Floor, floor)) {
            state.SkipWithError("the game or the floor did not run its frames");
            return;
        }
        if (floor.cpuMsPerFrame <= 0.0) {
            state.SkipWithError("the floor's frames read no processor time: no ratio can be given");
            return;
        }
        state.SetIterationTime(kIdleWindowNs * 1e-9);
        state.counters["cpu_percent_of_core"] = game.cpuPercent;
        state.counters["frames_per_s"] = game.framesPerSecond;
        state.counters["cpu_ms_per_frame"] = game.cpuMsPerFrame;
        // The goal's measure: the share of one core that frames of this cost take at a 0.02 s period.
        state.counters["cpu_percent_at_20ms"] = game.cpuMsPerFrame / kGoalPeriodMs * 100.0;
        state.counters["peak_rss_MiB"] = game.peakMiB;
        state.counters["floor_cpu_ms_per_frame"] = floor.cpuMsPerFrame;
        state.counters["ratio_to_floor"] = game.cpuMsPerFrame / floor.cpuMsPerFrame;
    }
}
BENCHMARK(BM_IdleFrames)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
