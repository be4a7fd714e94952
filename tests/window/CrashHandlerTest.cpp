#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crash/CrashHandler.h"

namespace {

std::string ReportPath(const char* leaf) {
    const char* base = getenv("XDG_DATA_HOME");
    char cwd[kCrashPathSize];
    const std::string root = base && base[0] == '/' ? base : (getcwd(cwd, sizeof cwd) ? cwd : ".");
    mkdir(root.c_str(), 0700);  // CTest's folder may not exist yet
    return root + "/" + leaf;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashReport, WritesSignalAddressAndBacktrace) {
    const std::string path = ReportPath("crash-direct.txt");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    CrashWriteReport(fd, SIGSEGV, reinterpret_cast<const void*>(uintptr_t{0xdeadbeef}));
    close(fd);
    const std::string report = ReadFile(path);
    EXPECT_EQ(report.rfind("Crash report\nsignal: 11 (SIGSEGV)\naddress: 0x00000000deadbeef\nbacktrace:\n", 0), 0u)
        << report;
    EXPECT_GT(report.size(), 80u);  // at least one frame listed
}

TEST(CrashReport, HandlersAreInstalledBeforeMain) {
    EXPECT_TRUE(CrashHandlersInstalled());
    struct sigaction current {};
    sigaction(SIGBUS, nullptr, &current);
    EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
}

TEST(CrashReport, RefusesAPathThatDoesNotFit) {
    const std::string tooLong(kCrashPathSize, 'x');
    const std::string before = CrashGetReportPath();
    EXPECT_FALSE(CrashSetReportPath(tooLong.c_str()));
    EXPECT_EQ(before, CrashGetReportPath());
}

struct FatalCase {
    const char* name;
    int signalNumber;
    void (*crash)();
    const char* header;
};
void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

void RaiseAbort() { abort(); }
void RaiseIllegal() { raise(SIGILL); }
void TouchBadAddress() { *reinterpret_cast<volatile int*>(uintptr_t{16}) = 1; }

class CrashReportOnSignal : public ::testing::TestWithParam<FatalCase> {};

// The child crashes; the report names the signal and the signal still ends the process (or the
// handler that was there before, a sanitizer's, ends it with its own report).
TEST_P(CrashReportOnSignal, WritesTheReportThenEnds) {
    const FatalCase& c = GetParam();
    const std::string path = ReportPath((std::string("crash-") + c.name + ".dmp").c_str());
    unlink(path.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashSetReportPath(path.c_str());
        c.crash();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const bool endedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber;
    // A sanitizer's handler ends the process with an error code, or aborts when told to.
    const bool endedByPreviousHandler = (WIFEXITED(status) && WEXITSTATUS(status) != 0) ||
                                        (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_TRUE(endedBySignal || endedByPreviousHandler) << status;
    const std::string report = ReadFile(path);
    EXPECT_NE(report.find(c.header), std::string::npos) << report;
    EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashReportOnSignal,
                         ::testing::Values(FatalCase{"abort", SIGABRT, RaiseAbort, "signal: 6 (SIGABRT)"},
                                           FatalCase{"illegal", SIGILL, RaiseIllegal, "signal: 4 (SIGILL)"},
                                           FatalCase{"segv", SIGSEGV, TouchBadAddress,
                                                     "signal: 11 (SIGSEGV)\naddress: 0x0000000000000010"}),
                         [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// A child process that crashes the given way, its reports going to the path.
void CrashInChild(const std::string& path, void (*crash)()) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashSetReportPath(path.c_str());
        crash();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

// A folder of its own for the reports of one test.
std::string ReportFolder(const char* name) {
    const std::string folder = ReportPath(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// A later crash never writes over an earlier report while a numbered name is free: each crash has a
// report of its own, in the order of the crashes.
TEST(CrashReport, ALaterCrashKeepsTheEarlierReports) {
    const std::string folder = ReportFolder("crash-kept");
    const std::string path = folder + "/MRV_Game_1_0.dmp";
    const struct Step {
        void (*crash)();
        const char* file;    // where this crash's report goes
        const char* header;  // what it says
    } steps[] = {
        {RaiseAbort, "MRV_Game_1_0.dmp", "signal: 6 (SIGABRT)"},
        {RaiseIllegal, "MRV_Game_1_0-2.dmp", "signal: 4 (SIGILL)"},
        {RaiseAbort, "MRV_Game_1_0-3.dmp", "signal: 6 (SIGABRT)"},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        CrashInChild(path, steps[i].crash);
        EXPECT_EQ(FilesIn(folder), i + 1) << "after crash " << i + 1;
        for (size_t j = 0; j <= i; ++j) {
            const std::string report = ReadFile(folder + "/" + steps[j].file);
            EXPECT_EQ(report.rfind(std::string("Crash report\n") + steps[j].header, 0), 0u)
                << steps[j].file << " after crash " << i + 1 << ":\n" << report;
        }
    }
}

// With every numbered name taken, the oldest report gives way and the count stays bounded; a name
// taken by a link is never written through.
TEST(CrashReport, WithEveryNameTakenTheOldestReportGivesWay) {
    const struct Case {
        const char* name;
        int oldest;  // the report (1 to kCrashReportsKept) written longest ago
    } cases[] = {{"the first", 1}, {"one in the middle", 5}, {"the last", kCrashReportsKept}};
    for (const Case& c : cases) {
        const std::string folder = ReportFolder("crash-full");
        const std::string path = folder + "/report.dmp";
        std::vector<std::string> names;
        for (int n = 1; n <= kCrashReportsKept; ++n) {
            names.push_back(folder + (n == 1 ? std::string("/report.dmp") : "/report-" + std::to_string(n) + ".dmp"));
            std::ofstream(names.back()) << "old " << n;
            // Minutes apart, the chosen one first.
            const time_t minutes = n == c.oldest ? 0 : 10 + n;
            const struct timespec times[2] = {{1000000 + minutes * 60, 0}, {1000000 + minutes * 60, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, names.back().c_str(), times, 0), 0);
        }
        CrashInChild(path, RaiseIllegal);
        EXPECT_EQ(FilesIn(folder), static_cast<size_t>(kCrashReportsKept)) << c.name;
        for (int n = 1; n <= kCrashReportsKept; ++n) {
            const std::string report = ReadFile(names[n - 1]);
            if (n == c.oldest) {
                EXPECT_EQ(report.rfind("Crash report\nsignal: 4 (SIGILL)", 0), 0u) << c.name << "\n" << report;
            } else {
                EXPECT_EQ(report, "old " + std::to_string(n)) << c.name;
            }
        }
    }
}

TEST(CrashReport, AReportNameHeldByALinkIsNotWrittenThrough) {
    const std::string folder = ReportFolder("crash-link");
    const std::string target = folder + "/elsewhere.txt";
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, folder + "/report.dmp");
    CrashInChild(folder + "/report.dmp", RaiseAbort);
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_EQ(ReadFile(folder + "/report-2.dmp").rfind("Crash report\nsignal: 6 (SIGABRT)", 0), 0u);
}

}  // namespace
