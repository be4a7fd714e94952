#pragma once
// A recording host for the movie player: a clock the test moves, the "Flash" mutex, a capture of the
// log, and the commands the movies send. Movies are written by our writer from source texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvCRand.h"
#include "qvSys/qvSysMutex.h"
#include "vmfwriter/VMFWriter.h"

struct FlashHostRecord {
    float now = 0.0f;
    std::vector<std::string> commands;
    std::vector<bool> lockHeldAtCommand;
    qvSysMutex lock{"Flash"};
};

inline FlashHostRecord& FlashHost() {
    static FlashHostRecord record;
    return record;
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        FlashHostRecord& h = FlashHost();
        h.now = 0.0f;
        h.commands.clear();
        h.lockHeldAtCommand.clear();
        qvFlashHost host;
        host.GetTime = [] { return FlashHost().now; };
        host.flashLock = &h.lock;
        host.logChannel = &log;
        host.command = [](const char* command, void*) {
            FlashHost().commands.push_back(command);
            FlashHost().lockHeldAtCommand.push_back(FlashHost().lock.IsLocked());
        };
        qvFlashInstallHost(&host);
        qvFlashGetLibrary().settings = qvFlashSettings();
        qvCRandSeed(1);
    }
    void TearDown() override {
        for (auto& m : movies) {
            if (m->handle) {
                qvFlashDestroyPlayer(m->handle);
            }
        }
        movies.clear();
        qvFlashInstallHost(nullptr);
        qvFlashGetLibrary().settings = qvFlashSettings();
    }

    struct Movie {
        std::vector<uint8_t> image;
        std::vector<uint64_t> block;
        qvFlashHandle handle = nullptr;
    };

    static std::vector<uint8_t> Image(const std::string& source) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(VMFWriter::Build(source, image, &error)) << error;
        return image;
    }

    // Writes, sizes and creates; a restart update sets the clock, then with `start` frame 1 runs.
    qvFlashHandle Load(const std::string& source, bool start = true) {
        auto m = std::make_unique<Movie>();
        m->image = Image(source);
        const qvFlashSettings& s = qvFlashGetLibrary().settings;
        const size_t size = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() +
                            qvFlashGetMemorySize(s, m->image.data(), m->image.size());
        m->block.assign(size / 8 + 1, 0);
        m->handle = qvFlashCreatePlayer(qvFlashGetLibrary(), m->block.data(), size, m->image.data(),
                                        m->image.size(), "test");
        qvFlashHandle h = m->handle;
        movies.push_back(std::move(m));
        if (h) {
            qvFlashAdvance(h, 0, true, false);
        }
        if (h && start) {
            Frame(h, 1);
        }
        return h;
    }

    // Runs exactly n frames at the movie's rate of 4 per second.
    static void Frame(qvFlashHandle h, int n = 1) {
        for (int i = 0; i < n; ++i) {
            FlashHost().now += 0.25f;
            qvFlashAdvance(h, 0, false, false);
        }
    }

    static std::string Var(qvFlashHandle h, const char* path) {
        char text[kFlashTextSize] = {};
        return qvFlashGetVariable(h, path, text) ? std::string(text) : std::string("<none>");
    }

    static int CurrentFrame(qvFlashHandle h, const char* target) {
        qvFlashClipHandle clip;
        EXPECT_TRUE(qvFlashGetTarget(&clip, h, target)) << target;
        return qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame);
    }

    TestLogChannel log;
    std::vector<std::unique_ptr<Movie>> movies;
};

// Every movie of the tests runs at 4 frames a second, so frame steps are exact in floats.
constexpr const char* kMovieHead = "stage 320 240\nrate 4\n";
