// The library descriptor: sizing and carving the block, Init and Term, the handler table, Update
// and Send.

#include "qvConsole/qvConsole.h"

#include <cstring>
#include <new>

#include "qvConsole/qvConsoleLocal.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

// The log gate set by the constructor asks this instance by name, whichever object was
// constructed.
qvConsole g_qvConsole;

namespace {

// The sizes carved from the block, in order; false when the settings cannot give a block.
struct ArenaPlan {
    // Each size but queue stands for one piece; queue is used twice, for the receive and the send
    // slots, which is why Total doubles it.
    size_t header, tags, handlers, blocks, usage, queue;
    uint32_t blockSize;
    size_t Total() const { return header + tags + handlers + blocks + usage + 2 * queue; }
};

// Rejects settings that are out of range or too large. Zero handlers are allowed, but not zero
// packets or an empty payload.
bool PlanArena(const qvConsoleSettings& s, ArenaPlan& plan) {
    if (s.packetPayload <= 0 || s.packetCount <= 0 || s.handlerCapacity < 0) {
        return false;
    }
    const uint64_t blockSize = qvConsoleAligned(static_cast<uint64_t>(s.packetPayload) + kConsolePacketHeader);
    const uint64_t count = static_cast<uint64_t>(s.packetCount);
    const uint64_t handlers = static_cast<uint64_t>(s.handlerCapacity);
    // This rough bound is tested in 64 bits, where the product of two values near 2^31 still fits,
    // before anything is narrowed to size_t or uint32_t. The exact limit is the one on Total at
    // the end.
    if (blockSize * count + 9 * handlers + 17 * count > kConsoleMaxArenaSize) {
        return false;
    }
    plan.blockSize = static_cast<uint32_t>(blockSize);
    plan.header = qvConsoleAligned(sizeof(qvMemArena));
    plan.tags = qvConsoleAligned(sizeof(uint32_t) * handlers);
    plan.handlers = qvConsoleAligned(sizeof(qvConsoleHandler) * handlers);
    plan.blocks = blockSize * count;
    plan.usage = qvConsoleAligned(count);
    plan.queue = qvConsoleAligned(sizeof(qvConsolePacket*) * count);
    return plan.Total() <= kConsoleMaxArenaSize;
}

}  // namespace

// Construction alone hooks the application's log channel, before any Init; until a console can be
// sent to, the gate answers false.
qvConsole::qvConsole() : qvLibrary("qvConsole", 1, 4, 1, "Nov 25 2005", "09:10:03") {
    qvLogGetApplicationChannel().writer = qvConsoleRemoteLog;
    // A console connected reads the whole log: the level mask filters only the local output.
    qvLogGetApplicationChannel().gate = [] { return g_qvConsole.ReceivesLog(); };
}

// Uses the same plan as CarveArena, so a block of this size is enough for Init under the same
// settings. 0 means the settings are unusable.
size_t qvConsole::NeededMemory() const {
    ArenaPlan plan;
    return PlanArena(settings, plan) ? plan.Total() : 0;
}

// Checks everything before it writes to the block, then cuts it in the order of the plan. Handlers
// registered earlier are forgotten, since the count restarts at 0.
bool qvConsole::CarveArena() {
    ArenaPlan plan;
    if (!PlanArena(settings, plan)) {
        QV_LOG_ERR(*this, "qvConsole::Init: unusable settings (payload %d, packets %d, handlers %d)",
                   settings.packetPayload, settings.packetCount, settings.handlerCapacity);
        return false;
    }
    if (!settings.arenaBase || settings.arenaSize < plan.Total()) {
        QV_LOG_ERR(*this, "qvConsole::Init: block of %zu bytes, %zu needed", settings.arenaBase ? settings.arenaSize : 0,
                   plan.Total());
        return false;
    }
    if (reinterpret_cast<uintptr_t>(settings.arenaBase) % kConsoleArenaAlignment != 0) {
        QV_LOG_ERR(*this, "qvConsole::Init: block not aligned on kConsoleArenaAlignment=%zu", kConsoleArenaAlignment);
        return false;
    }
    // The arena's own header sits at the start of the block and is left out of the size given to
    // it. The allocations below must match the plan piece by piece: their results are not tested,
    // because the block was checked against the total.
    arena = new (settings.arenaBase) qvMemArena;
    qvMemArenaInit(*arena, settings.arenaBase + plan.header, settings.arenaSize - plan.header);
    const int32_t count = settings.packetCount;
    handlerTags = static_cast<uint32_t*>(qvMemArenaAlloc(*arena, plan.tags));
    handlers = static_cast<qvConsoleHandler*>(qvMemArenaAlloc(*arena, plan.handlers));
    handlerCount = 0;
    uint8_t* blocks = static_cast<uint8_t*>(qvMemArenaAlloc(*arena, plan.blocks));
    uint8_t* usage = static_cast<uint8_t*>(qvMemArenaAlloc(*arena, plan.usage));
    auto* receiveSlots = static_cast<qvConsolePacket**>(qvMemArenaAlloc(*arena, plan.queue));
    auto* sendSlots = static_cast<qvConsolePacket**>(qvMemArenaAlloc(*arena, plan.queue));
    qvConsolePoolInit(pool, blocks, plan.blockSize, count, usage);
    qvConsoleQueueInit(receiveQueue, receiveSlots, count);
    qvConsoleQueueInit(sendQueue, sendSlots, count);
    return true;
}

// Returns 0 on success and also when already initialised, in which case nothing is set up again.
// The lock must be re-entrant, since a failed StartUp calls Term, which takes it again.
int32_t qvConsole::Initialise() {
    lock.Lock();
    const bool already = initialised;
    const int32_t result = already ? 0 : StartUp();
    if (!already && result == 0) {
        initialised = true;
        NetworkStep();  // a console already waiting is taken at once
        OpenListenWindow();
    }
    lock.Unlock();
    return result;
}

// Under the lock.
void qvConsole::OpenListenWindow() {
    if (settings.listenWaitMs <= 0 || connection.state != QV_CONSOLE_LISTENING) {
        return;
    }
    listenWindowOpen = true;
    listenWindowStop = false;
    listenWindowEndNs = qvSysReadCounter() + static_cast<int64_t>(settings.listenWaitMs) * 1'000'000;
    // The window's fields are set before the thread starts, and its first act is to take the lock,
    // so it does nothing until Initialise has let go. If no thread starts, the flag is taken back,
    // as nobody else would end the window.
    if (!listenWindowThread.Start(&ListenWindowEntry, this, 0, false)) {
        listenWindowOpen = false;
        QV_LOG_WARN(*this, "qvConsole: no thread for the listen wait; a console is taken by the next Update");
    }
}

uint32_t qvConsole::ListenWindowEntry(void* self) {
    static_cast<qvConsole*>(self)->WatchListenWindow();
    return 0;
}

// Everything but the wait itself runs under the lock. The wait is cut into short slices, so that Term
// never waits long for the window, and so that a listener an Update closed meanwhile is never waited
// on for more than a slice: what the wait answers is only a hint to look again.
void qvConsole::WatchListenWindow() {
    for (;;) {
        lock.Lock();
        if (connection.state == QV_CONSOLE_LISTENING) {
            AcceptConsole();
        }
        const int64_t leftNs = listenWindowEndNs - qvSysReadCounter();
        if (listenWindowStop || connection.state != QV_CONSOLE_LISTENING || leftNs <= 0) {
            listenWindowOpen = false;
            if (!Connected()) {
                // Packets that were queued while the window was open have no console to go to, so
                // their references are given back here.
                qvConsoleQueueRelease(sendQueue);
            }
            lock.Unlock();
            return;
        }
        // The socket is copied under the lock because the connection may change as soon as it is
        // released.
        const NetSocket listener = connection.listener;
        lock.Unlock();
        // Rounded up, so that a remainder of 1 ns waits 1 ms instead of looping with a wait of 0;
        // 2,500,000 ns become 3 ms.
        const int64_t leftMs = (leftNs + 999'999) / 1'000'000;
        NetWaitReadable(listener, static_cast<int32_t>(leftMs < kConsoleListenSliceMs ? leftMs : kConsoleListenSliceMs));
    }
}

int32_t qvConsole::StartUp() {
    if (!CarveArena()) {
        return 1;
    }
    if (!NetStartup()) {
        QV_LOG_ERR(*this, "qvConsole::Init: no socket system (error %d)", NetLastError());
        // CarveArena has already set up the pool, so it is shut again here; Term is not needed, as
        // no socket exists yet.
        pool.usable = false;
        return 1;
    }
    netStarted = true;
    connection = qvConsoleConnection{};
    connection.listenAddress = settings.listenAddress;
    StartListening();
    if (connection.state == QV_CONSOLE_FAILED) {
        Term();
        // Term resets the whole connection, so the failed state is put back for whoever asks
        // afterwards.
        connection.state = QV_CONSOLE_FAILED;
        return 1;
    }
    return 0;
}

// The order matters: ask the window thread to stop, wait for it without holding the lock it needs
// itself, and only then close the sockets it may be waiting on.
void qvConsole::Term() {
    lock.Lock();
    listenWindowStop = true;
    lock.Unlock();
    listenWindowThread.Kill();
    lock.Lock();
    listenWindowOpen = false;
    initialised = false;
    CloseSockets();
    connection = qvConsoleConnection{};
    pool.usable = false;
    // The queues are emptied without releasing their packets one by one, as the pool is shut along
    // with them.
    receiveQueue.count = 0;
    sendQueue.count = 0;
    // The flag keeps NetCleanup paired with a successful NetStartup, so a second Term does no
    // harm.
    if (netStarted) {
        NetCleanup();
        netStarted = false;
    }
    lock.Unlock();
}

// The answer can be out of date once the lock is released; Send tests again for itself.
bool qvConsole::ReceivesLog() const {
    lock.Lock();
    const bool receives = Sendable();
    lock.Unlock();
    return receives;
}

bool qvConsole::IsConnected() const {
    lock.Lock();
    const bool connected = Connected();
    lock.Unlock();
    return connected;
}

// Needs the tables made by Init. One tag may have several handlers, which are called in the order
// they were registered.
bool qvConsole::RegisterHandler(uint32_t tag, qvConsoleHandler handler) {
    QV_GUARD_RET(*this, handlers && handlerCount < settings.handlerCapacity, false,
                 "qvConsole::RegisterHandler: handler capacity=%d reached (or no Init)", settings.handlerCapacity);
    handlerTags[handlerCount] = tag;
    handlers[handlerCount] = handler;
    ++handlerCount;
    return true;
}

void qvConsole::Update() {
    lock.Lock();
    if (initialised) {
        // Packets of the previous Update are released only now, so they stay valid between two
        // calls even if no handler kept them.
        qvConsoleQueueRelease(receiveQueue);
        NetworkStep();
        DispatchReceived();
    }
    lock.Unlock();
}

// The queue keeps the library's reference; each handler gets one of its own.
void qvConsole::DispatchReceived() {
    for (int32_t n = 0; n < receiveQueue.count; ++n) {
        // The slots form a ring: with a capacity of 8 and read at 6, the fourth packet (n = 3) is
        // in slot 1.
        qvConsolePacket* packet = receiveQueue.slots[(receiveQueue.read + n) % receiveQueue.capacity];
        for (int32_t h = 0; h < handlerCount; ++h) {
            if (handlerTags[h] == packet->Tag() && handlers[h]) {
                // The reference is added before the call, so the handler may release the packet at
                // once without taking the queue's share. Each handler has to release its own.
                ++packet->refCount;
                handlers[h](packet);
            }
        }
    }
}

// Never logs: the remote log writer calls it and reports failures itself.
int32_t qvConsole::Send(uint32_t tag, const void* data, uint32_t length) {
    lock.Lock();
    int32_t result = QV_CONSOLE_SENT;
    qvConsolePacket* packet = nullptr;
    // Added in 64 bits, since a length near UINT32_MAX would otherwise wrap to a tiny total and
    // the copy would overrun the packet.
    const uint64_t total = static_cast<uint64_t>(length) + kConsoleMessageHeader;
    if (!Sendable()) {
        result = QV_CONSOLE_NOT_CONNECTED;
    } else if (!data && length > 0) {
        result = QV_CONSOLE_NO_DATA;
    } else if (total > UINT32_MAX || !(packet = qvConsolePoolAlloc(pool, total))) {
        result = QV_CONSOLE_NO_BLOCKS;
    } else {
        // The length written first counts the header as well as the data.
        qvSysWriteLE32(packet->data, static_cast<uint32_t>(total));
        qvSysWriteLE32(packet->data + 4, tag);
        if (length > 0) {
            memcpy(packet->data + kConsoleMessageHeader, data, length);
        }
        if (!qvConsoleQueuePush(sendQueue, packet)) {
            // The queue did not take the packet, so its reference is dropped here; otherwise its
            // blocks would stay in use.
            qvConsoleRelease(packet);
            result = QV_CONSOLE_QUEUE_FULL;
        }
    }
    lock.Unlock();
    return result;
}
