// The real program on an X display (an Xvfb of the test's own): its window destroyed by another
// client, as a window manager may do it, ends the game as the window's close does: every service ends
// in reverse order and the exit code is 0, with no X error.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GameAppFakes.h"
#include "qvSys/qvSysTime.h"
#include "../support/ChildProcess.h"

// Last: its names (Bool, Status, None...) are macros.
#include <X11/Xlib.h>

#ifndef MAROVANE_BIN
#error "MAROVANE_BIN names the game program (set by game/app/Executable.cmake)"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 120000;  // a sanitized start on a loaded machine
constexpr int kServerWaitMs = 60000;  // the X server up, or gone, on a loaded machine
constexpr int kRunMs = 1500;

// The few calls of libX11 the test makes, looked up at run time: the test links no X library.
struct Xlib {
    void* library = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Status (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*fetchName)(Display*, Window, char**) = nullptr;
    int (*destroyWindow)(Display*, Window) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*free)(void*) = nullptr;

    bool Load() {
        library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return false;
        }
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(library, "XCloseDisplay"));
        queryTree = reinterpret_cast<decltype(queryTree)>(dlsym(library, "XQueryTree"));
        fetchName = reinterpret_cast<decltype(fetchName)>(dlsym(library, "XFetchName"));
        destroyWindow = reinterpret_cast<decltype(destroyWindow)>(dlsym(library, "XDestroyWindow"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(library, "XSync"));
        free = reinterpret_cast<decltype(free)>(dlsym(library, "XFree"));
        return openDisplay && closeDisplay && queryTree && fetchName && destroyWindow && sync && free;
    }
};

// The top-level window captioned "Marovane"; 0 when there is none yet.
Window FindGameWindow(Xlib& x, Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!x.queryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (x.fetchName(display, children[i], &name) && name) {
            found = strcmp(name, "Marovane") == 0 ? children[i] : 0;
            x.free(name);
        }
    }
    if (children) {
        x.free(children);
    }
    return found;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t StartGame(const fs::path& home, const std::string& display) {
    const pid_t pid = ForkChildOfThisProgram(SIGKILL);
    if (pid != 0) {
        return pid;
    }
    RedirectChildOutput((home / "stderr.txt").string(), home.string());
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LSAN_OPTIONS", ("suppressions=" + (home / "lsan.supp").string()).c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=1:exitcode=99", 1);
    execl(MAROVANE_BIN, "marovane", "-w", nullptr);
    _exit(127);
}

TEST(WindowDestroyed, AWindowDestroyedByAnotherClientEndsTheGameAsItsClose) {
    Xlib x;
    if (!FindOnPath("Xvfb") || !x.Load()) {
        GTEST_SKIP() << "Xvfb or libX11 is missing";
    }
    int number = -1;
    const pid_t server = StartXvfb(240, 340, "800x600x24", kServerWaitMs, &number);
    ASSERT_GT(server, 0) << "no Xvfb of this test's own came up";
    const std::string display = ":" + std::to_string(number);

    const char* testHome = getenv("XDG_DATA_HOME");
    const fs::path home = (testHome && testHome[0] == '/' ? fs::path(testHome)
                                                          : fs::path(MAROVANE_BIN).parent_path() / ".." / "testhome") /
                          "f10-window-destroyed";
    fs::remove_all(home);
    fs::create_directories(home);
    // The X, GL and message-bus libraries keep allocations of their own to the end.
    std::ofstream(home / "lsan.supp") << "leak:ProbeCoreProfile\nleak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\n"
                                         "leak:libGL\nleak:swrast_dri\nleak:libLLVM\nleak:libxcb\n";
    Display* watcher = x.openDisplay(display.c_str());
    pid_t game = -1;
    bool destroyed = false;
    if (watcher) {
        game = StartGame(home, display);
        // The window exists once the services have all started; the mode loop then runs a while.
        for (int waited = 0; waited < kDeadlineMs; waited += 50) {
            if (ReadText(home / "stderr.txt").find("Service Init: PC_Options") != std::string::npos ||
                waitpid(game, nullptr, WNOHANG) == game) {
                break;
            }
            qvSysSleep(50);
        }
        qvSysSleep(kRunMs);
        if (const Window window = FindGameWindow(x, watcher)) {
            x.destroyWindow(watcher, window);
            x.sync(watcher, False);
            destroyed = true;
        }
    }
    const int code = game > 0 ? WaitForChildExit(game, kDeadlineMs) : -1;
    if (watcher) {
        x.closeDisplay(watcher);
    }
    kill(server, SIGTERM);
    WaitForChildExit(server, kServerWaitMs);
    const std::string log = ReadText(home / "stderr.txt");
    ASSERT_NE(watcher, nullptr) << "Xvfb did not answer on " << display;
    ASSERT_TRUE(destroyed) << "no window captioned \"Marovane\" was found\n" << log;
    EXPECT_EQ(code, 0) << log;
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
    std::vector<std::string> expected = ExpectedServiceNames();
    EXPECT_EQ(LinesAfterPrefix(log, "Service Init: "), expected) << log;
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(LinesAfterPrefix(log, "Service Term: "), expected) << log;
}

}  // namespace
