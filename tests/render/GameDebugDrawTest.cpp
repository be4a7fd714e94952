// The running game takes debug-draw commands from the remote console: a test console connects to the
// game's console port and sends a "dbgc" message with a "3DLine"; the frame that receives it draws the
// line into the command's batch and pushes that batch into pass NEAR, and the next presented picture
// shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "net/NetTcp.h"
#include "qvConsole/qvConsole.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "qvRender/qvRenderSceneList.h"
#include "render/DebugDrawCommands.h"
#include "world/CWorldPosTracker.h"

namespace {

constexpr int32_t kUpdatesAtMost = 5000;
constexpr int32_t kUpdatesAfterCommand = 4;
constexpr float kLineDistance = 2.0f;  // nearer than what the game may draw ahead of its camera
constexpr float kLineHalfLength = 5.0f;

uint16_t PickPort() {
    NetSocket probe = NetTcpOpen();
    uint16_t port = 0;
    if (probe != kNetNoSocket && NetTcpListen(probe, kNetLoopback, 0, 1)) {
        port = NetTcpLocalPort(probe);
    }
    NetTcpClose(probe);
    return port;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    PutLE32(out, bits);
}

// "3DLine" in red from a to b (world positions).
std::vector<uint8_t> LineMessage(const qvMathVec& a, const qvMathVec& b) {
    std::vector<uint8_t> payload;
    const char name[] = "3DLine";
    payload.insert(payload.end(), name, name + sizeof name);
    payload.push_back(3);
    for (const qvMathVec& p : {a, b}) {
        payload.push_back(13);
        PutFloat(payload, p.x);
        PutFloat(payload, p.y);
        PutFloat(payload, p.z);
        PutFloat(payload, 1.0f);
    }
    payload.push_back(15);
    for (uint8_t b : {uint8_t{255}, uint8_t{0}, uint8_t{0}, uint8_t{255}}) {
        payload.push_back(b);
    }
    std::vector<uint8_t> message;
    PutLE32(message, static_cast<uint32_t>(payload.size() + 8));
    message.insert(message.end(), {'d', 'b', 'g', 'c'});
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

class ConsoleProbe : public GService {
public:
    const char* GetName() override { return "Test : Debug draw console"; }

    // Runs after the debug service's Draw: the frame that received the command has its batch in NEAR.
    void Draw() override {
        if (received && !pushedSeen) {
            const qvRenderScene* near = GetRenderService().Scene(kPassNear);
            const qvRenderNodeList& batches = near->listSet->lists[kRenderListFrameBatches];
            pushedSeen = batches.Find(GetDebugDrawCommands().line.batch) != nullptr;
            lineVertices = GetDebugDrawCommands().line.batch->VerticesUsed();
        }
    }

    void Update(float, float) override {
        ++updates;
        // Sent once the mode's fade-in is over, so that no fade quad covers the picture.
        const GameMode* mode = GetCurrentGameMode();
        const bool fading =
            !mode || (mode->transitionFlags & (kTransitionFadeInInterface | kTransitionFadeInWorld)) != 0;
        if (!sent && !fading && g_qvConsole.initialised) {
            Send();
        }
        if (sent && !received && GetDebugDrawCommands().line.count > 0) {
            received = true;
        } else if (received) {
            // Each update lies between two presents: one of the next few sees the line's frame.
            CountRedOnMiddleRows();
            if (++updatesAfter >= kUpdatesAfterCommand) {
                GameModeSetQuitRequested(true);
            }
        }
        if (updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    ~ConsoleProbe() override { NetTcpClose(console); }

    bool sent = false;
    bool received = false;
    bool pushedSeen = false;
    int32_t lineVertices = 0;
    int32_t width = 0;
    int32_t redOnMiddleRows = -1;  // the most seen in the frames presented after the command
    int32_t updatesAfter = 0;

private:
    // The line crosses the view at its centre: the reddest row near the middle of the picture.
    void CountRedOnMiddleRows() {
        width = GetRenderService().screenWidth;
        const int32_t height = GetRenderService().screenHeight;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        if (!qvRenderGetRenderer().ReadFrontBuffer(width, height, pixels.data())) {
            return;
        }
        for (int32_t y = height / 2 - height / 10; y <= height / 2 + height / 10; ++y) {
            int32_t red = 0;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];  // B, G, R, A
                red += p[2] > 128 && p[1] < 64 && p[0] < 64 ? 1 : 0;
            }
            redOnMiddleRows = std::max(redOnMiddleRows, red);
        }
    }

    void Send() {
        console = NetTcpOpen();
        if (console == kNetNoSocket || !NetTcpConnect(console, kNetLoopback, g_qvConsole.GetSettings().port)) {
            return;
        }
        // Across the view of pass NEAR's camera, just ahead of it: a horizontal line through the
        // middle of the picture (the command takes world positions, the camera is origin-relative).
        const qvMathMatrix& frame = GetRenderService().Scene(kPassNear)->camera->frame;
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        qvMathVec ends[2];
        for (int32_t i = 0; i < 2; ++i) {
            const float side = i == 0 ? -kLineHalfLength : kLineHalfLength;
            for (int32_t c = 0; c < 3; ++c) {
                ends[i][c] = frame.row[3][c] - kLineDistance * frame.row[2][c] + side * frame.row[0][c] + origin[c];
            }
        }
        const std::vector<uint8_t> message = LineMessage(ends[0], ends[1]);
        NetStatus status = kNetOk;
        sent = NetTcpSend(console, message.data(), message.size(), &status) == message.size();
    }

    NetSocket console = kNetNoSocket;
    int32_t updates = 0;
};

class ConsoleGame : public GGameApplication {
public:
    ConsoleGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&probe); }
    ConsoleProbe probe;
};

TEST(GameDebugDrawTest, ALineSentOverTheRemoteConsoleIsDrawnIntoPassNear) {
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    const qvConsoleSettings saved = g_qvConsole.GetSettings();
    g_qvConsole.GetSettings().port = PickPort();
    g_qvConsole.GetSettings().listenWaitMs = 0;
    ASSERT_NE(g_qvConsole.GetSettings().port, 0);
    {
        ConsoleGame game;
        game.forcedModeId = GAME_MODE_AITRAINER;
        game.Run();
        ASSERT_FALSE(game.StartFailed());
        const ConsoleProbe& probe = game.probe;
        ASSERT_TRUE(probe.sent) << "the test console could not reach the game";
        EXPECT_TRUE(probe.received);
        EXPECT_TRUE(probe.pushedSeen) << "the line's batch is in pass NEAR for the frame";
        EXPECT_EQ(probe.lineVertices, 2);
        EXPECT_GT(probe.redOnMiddleRows, probe.width / 2) << "the line crosses the presented picture";
    }
    g_qvConsole.GetSettings() = saved;
}

}  // namespace
