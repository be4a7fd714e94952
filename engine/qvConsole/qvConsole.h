#pragma once
// qvConsole, the remote console: the game listens on a TCP port, takes one console at a time and
// trades tagged messages with it: a 32-bit little-endian total length (its own 4 bytes included), a
// four-character tag and the payload. While a console is connected every message written to the
// application log channel goes to it as a "logr" record. The host fills the settings, hands over one
// memory block of NeededMemory() bytes and calls Init; then Update once a frame (or more often during
// long tasks). Everything runs on the main thread over non-blocking sockets, but for the listen wait
// after Init (below); the log writer may be called from any thread. Nothing is allocated after Init:
// every record is carved from the block.
//
// The listen wait: a console already trying to connect when the game starts should see the start's
// log. Rather than hold the start up for it, Init opens a window of listenWaitMs: a thread of the
// library takes a console that knocks within it at once, and meanwhile messages are held for it as if
// it were connected. A window that ends without a console lets go of what it held.

#include <cstddef>
#include <cstdint>

#include "net/NetTcp.h"
#include "qvMemMaster/qvMemArena.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"

constexpr uint32_t kConsoleMessageHeader = 8;       // length and tag
constexpr uint32_t kConsoleLogRecordSize = 488;     // payload of a "logr" message
constexpr int32_t kConsoleLogFileChars = 127;       // file name kept in a log record
constexpr int32_t kConsoleLogLibraryChars = 63;     // library name kept in a log record
constexpr int32_t kConsoleLogTextChars = 255;       // message text kept in a log record
constexpr int32_t kConsoleLogYear = 2004;           // a log record's fixed date
constexpr int32_t kConsoleLogMonth = 3;
constexpr int32_t kConsoleListenBacklog = 2;
constexpr int32_t kConsoleListenSliceMs = 10;     // the listen wait looks at its window this often
constexpr size_t kConsoleArenaAlignment = 8;        // packet headers hold pointers
// Every size of the block must stay addressable by the 32-bit message length.
constexpr uint64_t kConsoleMaxArenaSize = 0xFFFFFFFFu;

// Send results.
enum qvConsoleSendResult : int32_t {
    QV_CONSOLE_SENT = 0,
    QV_CONSOLE_NOT_CONNECTED = 1,
    QV_CONSOLE_NO_DATA = 2,
    QV_CONSOLE_NO_BLOCKS = 3,
    QV_CONSOLE_QUEUE_FULL = 4,
};

enum qvConsoleState : int32_t {
    QV_CONSOLE_FAILED = 0,
    QV_CONSOLE_IDLE = 1,
    QV_CONSOLE_LISTENING = 2,
    QV_CONSOLE_CONNECTED = 3,
};

// A four-character tag as the 32-bit value whose first byte in memory is its first character.
constexpr uint32_t qvConsoleTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
constexpr uint32_t kConsoleLogTag = qvConsoleTag("logr");

struct qvConsolePool;

// A message in a run of pool blocks: this header, then the whole message (length, tag, payload).
struct qvConsolePacket {
    uint32_t capacity = 0;  // bytes after the header: blocks x block size - header
    uint32_t spare = 0;
    int32_t refCount = 0;
    uint8_t* data = nullptr;  // the bytes after the header
    qvConsolePool* pool = nullptr;

    uint32_t Length() const;  // the message's total length
    uint32_t Tag() const;
    const uint8_t* Payload() const { return data + kConsoleMessageHeader; }
    uint32_t PayloadSize() const { return Length() - kConsoleMessageHeader; }
};

// Handlers receive a counted reference and release it with qvConsoleRelease when done.
using qvConsoleHandler = void (*)(qvConsolePacket* packet);
void qvConsoleRelease(qvConsolePacket* packet);

struct qvConsolePool {
    uint8_t* blocks = nullptr;
    uint32_t blockSize = 0;
    int32_t blockCount = 0;
    uint8_t* usage = nullptr;  // 1 = used
    int32_t firstFree = -1;    // a free block, -1 when none
    bool usable = false;
};

// A ring of packet references.
struct qvConsoleQueue {
    qvConsolePacket** slots = nullptr;
    int32_t capacity = 0;
    int32_t read = 0;
    int32_t write = 0;
    int32_t count = 0;
};

enum qvConsoleReceiveMode : int32_t { QV_CONSOLE_RECEIVE_LENGTH = 0, QV_CONSOLE_RECEIVE_BODY = 1 };

struct qvConsoleConnection {
    NetSocket listener = kNetNoSocket;
    NetSocket client = kNetNoSocket;
    uint32_t listenAddress = kNetLoopback;  // from the settings at Init
    int32_t state = QV_CONSOLE_IDLE;
    int32_t receiveMode = QV_CONSOLE_RECEIVE_LENGTH;
    uint8_t lengthBytes[4] = {};
    qvConsolePacket* receiving = nullptr;
    uint32_t received = 0;  // bytes of the current part (length or whole message)
    uint32_t expected = 0;
    qvConsolePacket* sending = nullptr;
    uint32_t sent = 0;
    uint8_t receiveCounter = 0;  // wraps from 255 to 0
    int32_t sendBufferSize = 0;
    int32_t receiveBufferSize = 0;
    int32_t listenError = 0;          // the system's error of the last failed listen, 0 once listening
    bool listenFailureLogged = false; // the first failure of a run is a warning, the retries are debug
    int64_t listenRetryNs = 0;        // after a failed listen, no new try before this clock reading
};

struct qvConsoleSettings {
    uint16_t port = 30000;
    // The console has no authentication: it listens on the loopback address only, unless the host
    // names another address (kNetAnyAddress: every interface).
    uint32_t listenAddress = kNetLoopback;
    int32_t packetPayload = 512;  // bytes of message one pool block holds
    int32_t packetCount = 512;    // pool blocks; also the capacity of each queue
    int32_t handlerCapacity = 16;
    int32_t listenWaitMs = 300;   // after starting to listen, this long a console is waited for
    // After a failed listen (the port taken) the next try waits this long rather than costing a
    // socket every frame. A console that leaves is listened for again at once.
    int32_t listenRetryMs = 1000;
    size_t arenaSize = 0;
    uint8_t* arenaBase = nullptr;
};

class qvConsole : public qvLibrary {
public:
    qvConsole();
    bool Init() override { return Initialise() == 0; }
    // 0 success (or already initialised), 1 failure: no or too small a block, or no socket.
    int32_t Initialise();
    // The listen wait ended, initialised flag cleared, sockets closed, pool unusable.
    void Term() override;
    bool IsConnected() const;
    // A console is connected, or the listen wait holds the log for one.
    bool ReceivesLog() const;
    qvConsoleSettings& GetSettings() { return settings; }
    // The block Init needs with the current settings; 0 when the settings are unusable. With
    // the defaults: 32 + 4 x 16 + 8 x 16 + 512 x 544 + 512 + 2 x 8 x 512 = 287456 bytes.
    size_t NeededMemory() const;
    // Appended when fewer than the handler capacity are registered; false (logged) otherwise.
    bool RegisterHandler(uint32_t tag, qvConsoleHandler handler);
    // Releases last Update's messages, services the connection, hands new messages to the handlers.
    void Update();
    // Queues the message (length + 8, tag, the bytes): a qvConsoleSendResult.
    int32_t Send(uint32_t tag, const void* data, uint32_t length);

    // The application channel's remote log writer (see qvConsoleRemoteLog).
    void WriteLog(int level, const char* library, const char* sourceFile, int line, const char* text);

    // The channel's local output; the application channel has none, so without a console its
    // messages go nowhere.
    void (*localOutput)(const char* text) = nullptr;
    uint32_t messageCount = 0;  // messages written on the application channel

    qvConsoleSettings settings;
    qvMemArena* arena = nullptr;  // the header at the start of the block
    uint32_t* handlerTags = nullptr;
    qvConsoleHandler* handlers = nullptr;
    int32_t handlerCount = 0;
    qvConsolePool pool;
    qvConsoleQueue receiveQueue;
    qvConsoleQueue sendQueue;
    qvConsoleConnection connection;
    bool netStarted = false;

private:
    bool CarveArena();
    int32_t StartUp();  // Init up to listening
    // Connection steps (qvConsole_net.cpp).
    void StartListening();
    void ReportListenFailure(int32_t error);
    void NetworkStep();
    void CheckClientError();
    void AcceptConsole();
    void ReceiveAll();
    bool ReceiveLength();
    bool ReceiveBody();
    bool ReceiveSucceeded(NetStatus status);
    void SendAll();
    void Drop();
    void CloseSockets();
    void DispatchReceived();
    // The listen wait (see the top of this file).
    void OpenListenWindow();
    void WatchListenWindow();
    static uint32_t ListenWindowEntry(void* self);
    bool Connected() const { return initialised && connection.state == QV_CONSOLE_CONNECTED; }  // under the lock
    bool Sendable() const { return Connected() || listenWindowOpen; }

    // The log writer may run on any thread; the recursive lock lets a handler log.
    mutable qvSysMutex lock;
    bool listenWindowOpen = false;
    bool listenWindowStop = false;  // Term asks the window's thread to end
    int64_t listenWindowEndNs = 0;  // clock reading
    qvSysThread listenWindowThread{"ConsoleListenWait"};
};

extern qvConsole g_qvConsole;

// The writer of the application log channel: installed by the library and kept there.
void qvConsoleRemoteLog(int level, const char* library, const char* sourceFile, int line, const char* text);
