// The real game, started headless (SDL offscreen) as a child process with the present probe loaded:
// the time from the start of the process to its first presented frame with the CPU time and the peak
// resident memory it took, and then the CPU that idle frames use over five seconds of the mode loop:
// on the login screen's movie, and with no movie at all (nothing to draw).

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
#include <vector>

#include "PresentProbe.h"

#if !defined(MAROVANE_BIN) || !defined(MRV_BENCH_RUN_DIR) || !defined(MRV_PRESENT_PROBE) || !defined(MRV_SYSTEM_SCRIPT)
#error "MAROVANE_BIN, MRV_BENCH_RUN_DIR, MRV_PRESENT_PROBE and MRV_SYSTEM_SCRIPT are set by bench/startup.cmake"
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

// User + system time of a running process, from /proc (clock ticks).
int64_t ProcessCpuNs(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = fopen(path, "r");
    if (!file) {
        return -1;
    }
    char text[1024] = {};
    const size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = 0;
    // The fields after the command name, which is in parentheses and may hold spaces.
    const char* after = strrchr(text, ')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (!after || sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return -1;
    }
    return static_cast<int64_t>(user + system) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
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

// One headless run of the game with its own per-user folder and the probe's shared record.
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
    bool Start(bool withMovies = true) {
        const std::string script = (home / "SystemNoMovie.ini").string();
        if (!record || (!withMovies && !WriteScriptWithoutMovies(script))) {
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
            if (withMovies) {
                execl(MAROVANE_BIN, "marovane", static_cast<char*>(nullptr));
            } else {
                execl(MAROVANE_BIN, "marovane", "-system", script.c_str(), static_cast<char*>(nullptr));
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

// Start of the process to its first presented frame; the CPU time and the peak resident memory the
// game had used by then.
void BM_StartToFirstFrame(benchmark::State& state) {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> peak;
    for (auto _ : state) {
        GameRun run;
        if (!run.Start() || !run.WaitFirstPresent()) {
            state.SkipWithError("the game did not present a frame");
            return;
        }
        const double seconds = static_cast<double>(run.record->firstPresentNs.load() - run.startNs) * 1e-9;
        state.SetIterationTime(seconds);
        wall.push_back(seconds * 1e3);
        cpu.push_back(static_cast<double>(run.record->firstCpuNs) * 1e-6);
        peak.push_back(static_cast<double>(run.record->firstPeakRssKiB) / 1024.0);
        run.Stop();
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["first_frame_ms"] = median(wall);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["peak_rss_MiB"] = median(peak);
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The game's mode loop at rest: the CPU its process uses over five seconds of frames, in percent of one
// core, the frames it presents a second and the CPU time of one frame. Argument 0: the login screen's
// movie plays; 1: no movie loads, nothing to draw.
void BM_IdleFrames(benchmark::State& state) {
    const bool withMovies = state.range(0) == 0;
    state.SetLabel(withMovies ? "login screen" : "nothing to draw");
    for (auto _ : state) {
        GameRun run;
        if (!run.Start(withMovies) || !run.WaitFirstPresent()) {
            state.SkipWithError("the game did not present a frame");
            return;
        }
        SleepNs(kSettleNs);
        const int64_t cpuBefore = ProcessCpuNs(run.pid);
        const int64_t presentsBefore = run.record->presents.load();
        const int64_t begin = MonotonicNs();
        SleepNs(kIdleWindowNs);
        const int64_t cpuAfter = ProcessCpuNs(run.pid);
        const int64_t presentsAfter = run.record->presents.load();
        const double seconds = static_cast<double>(MonotonicNs() - begin) * 1e-9;
        run.Stop();
        if (cpuBefore < 0 || cpuAfter < 0) {
            state.SkipWithError("the game's CPU time could not be read");
            return;
        }
        state.SetIterationTime(seconds);
        const double frames = static_cast<double>(presentsAfter - presentsBefore);
        const double cpuSeconds = static_cast<double>(cpuAfter - cpuBefore) * 1e-9;
        state.counters["cpu_percent_of_core"] = cpuSeconds / seconds * 100.0;
        state.counters["frames_per_s"] = frames / seconds;
        // The CPU of one frame: times 50 it gives the share of a core at a 0.02 s frame period.
        state.counters["cpu_ms_per_frame"] = frames > 0.0 ? cpuSeconds * 1e3 / frames : 0.0;
        // The goal's measure: the share of one core that frames of this cost take at a 0.02 s period.
        state.counters["cpu_percent_at_20ms"] = frames > 0.0 ? cpuSeconds * 1e3 / frames / kGoalPeriodMs * 100.0 : 0.0;
    }
}
BENCHMARK(BM_IdleFrames)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
