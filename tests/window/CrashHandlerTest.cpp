#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
