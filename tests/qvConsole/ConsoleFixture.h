#pragma once
// A console library listening on a loopback-reachable ephemeral port, and a blocking test console
// that speaks the framing. Every wait is bounded in tries and time.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "net/NetTcp.h"
#include "qvConsole/qvConsole.h"
#include "qvSys/qvSysTime.h"

constexpr int kPumpTries = 400;      // Updates tried before a wait gives up
constexpr uint32_t kPumpStepMs = 2;
constexpr int32_t kReadWaitMs = 1000;

// A free port: the system picks one for a throwaway listener on the loopback address.
inline uint16_t PickEphemeralPort() {
    NetSocket probe = NetTcpOpen();
    uint16_t port = 0;
    if (probe != kNetNoSocket && NetTcpListen(probe, kNetLoopback, 0, 1)) {
        port = NetTcpLocalPort(probe);
    }
    NetTcpClose(probe);
    return port;
}

inline std::vector<uint8_t> LE32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Length, tag and payload, laid out by hand.
inline std::vector<uint8_t> Frame(const char* tag, const std::string& payload) {
    std::vector<uint8_t> bytes = LE32(static_cast<uint32_t>(payload.size() + 8));
    bytes.insert(bytes.end(), tag, tag + 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

class TestConsole {
public:
    ~TestConsole() { Close(); }
    bool Connect(uint16_t port, uint32_t address = kNetLoopback) {
        socket = NetTcpOpen();
        return socket != kNetNoSocket && NetTcpConnect(socket, address, port);
    }
    void Close() {
        NetTcpClose(socket);
        socket = kNetNoSocket;
    }
    bool Put(const std::vector<uint8_t>& bytes) {
        NetStatus status = kNetOk;
        return NetTcpSend(socket, bytes.data(), bytes.size(), &status) == bytes.size();
    }
    // Exactly n bytes, pumping the library so its queued messages go out; short on timeout or close.
    std::vector<uint8_t> Read(size_t n) {
        std::vector<uint8_t> bytes(n);
        size_t got = 0;
        for (int tries = 0; got < n && tries < kPumpTries; ++tries) {
            g_qvConsole.Update();
            if (!NetWaitReadable(socket, kPumpStepMs)) {
                continue;
            }
            NetStatus status = kNetOk;
            const size_t part = NetTcpReceive(socket, bytes.data() + got, n - got, &status);
            if (status != kNetOk) {
                break;
            }
            got += part;
        }
        bytes.resize(got);
        return bytes;
    }
    // True when the game closed its end: a read answers end of stream.
    bool SeesClose() {
        if (!NetWaitReadable(socket, kReadWaitMs)) {
            return false;
        }
        uint8_t byte = 0;
        NetStatus status = kNetOk;
        NetTcpReceive(socket, &byte, 1, &status);
        return status == kNetClosed || status == kNetFailed;
    }

    NetSocket socket = kNetNoSocket;
};

template <typename Pred>
bool PumpUntil(Pred pred) {
    for (int tries = 0; tries < kPumpTries; ++tries) {
        g_qvConsole.Update();
        if (pred()) {
            return true;
        }
        qvSysSleep(kPumpStepMs);
    }
    return false;
}

inline int UsedBlocks() {
    int used = 0;
    for (int32_t i = 0; i < g_qvConsole.pool.blockCount; ++i) {
        used += g_qvConsole.pool.usage[i];
    }
    return used;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = PickEphemeralPort();
        ASSERT_NE(port, 0);
        g_qvConsole.messageCount = 0;
        g_qvConsole.localOutput = nullptr;
    }
    void TearDown() override {
        g_qvConsole.Term();
        g_qvConsole.GetSettings() = qvConsoleSettings{};
    }
    // The library with its block and no wait after listening.
    bool Start(int32_t payload = 512, int32_t packets = 512, int32_t handlers = 16,
               uint32_t address = kNetLoopback) {
        qvConsoleSettings& s = g_qvConsole.GetSettings();
        s = qvConsoleSettings{};
        s.port = port;
        s.listenAddress = address;
        s.packetPayload = payload;
        s.packetCount = packets;
        s.handlerCapacity = handlers;
        s.listenWaitMs = 0;
        s.listenRetryMs = retryMs;
        block.assign(g_qvConsole.NeededMemory() / 8 + 1, 0);
        s.arenaBase = reinterpret_cast<uint8_t*>(block.data());
        s.arenaSize = g_qvConsole.NeededMemory();
        return g_qvConsole.Initialise() == 0;
    }
    // After a console leaves the game listens again on the next Update.
    bool Attach(TestConsole& console) {
        return PumpUntil([] { return g_qvConsole.connection.state == QV_CONSOLE_LISTENING; }) && console.Connect(port) &&
               PumpUntil([] { return g_qvConsole.IsConnected(); });
    }

    uint16_t port = 0;
    int32_t retryMs = 20;  // after a failed listen, kept well inside PumpUntil's tries
    std::vector<uint64_t> block;
    ScopedLogCapture capture{g_qvConsole};
};
