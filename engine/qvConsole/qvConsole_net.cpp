// The connection: listening, taking one console, receiving and sending framed messages.

#include "qvConsole/qvConsoleLocal.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

// Runs the console connection as a state machine that NetworkStep advances: idle opens a listener,
// listening takes one client, connected receives and then sends. Incoming bytes go from
// lengthBytes into a pool packet and on to receiveQueue; outgoing packets come from sendQueue and
// stay in connection.sending until their last byte is out. Accepting, receiving and sending can
// each end in Drop, which closes both sockets and returns to idle, so the loops test the state
// again before they touch the client.
void qvConsole::CloseSockets() {
    NetTcpClose(connection.listener);
    NetTcpClose(connection.client);
    connection.listener = kNetNoSocket;
    connection.client = kNetNoSocket;
}

// A message cut by the drop never reaches the next console: the half-received and half-sent
// packets and the ones still queued for the old console go back to the pool.
void qvConsole::Drop() {
    CloseSockets();
    // Either pointer may be null here; qvConsoleRelease ignores null. Messages already complete in
    // receiveQueue are not touched and can still be dispatched.
    qvConsoleRelease(connection.receiving);
    qvConsoleRelease(connection.sending);
    qvConsoleQueueRelease(sendQueue);
    connection.receiving = nullptr;
    connection.sending = nullptr;
    connection.receiveMode = QV_CONSOLE_RECEIVE_LENGTH;
    connection.received = 0;
    connection.sent = 0;
    connection.state = QV_CONSOLE_IDLE;
    // Zero lets the next NetworkStep listen without waiting; only a failed listen sets a later
    // time.
    connection.listenRetryNs = 0;
}

// Another program holding the port is worth one warning; the retries, one each listenRetryMs, stay
// at the debug level.
void qvConsole::ReportListenFailure(int32_t error) {
    connection.listenError = error;
    char address[kNetAddressTextSize];
    NetFormatAddress(connection.listenAddress, address);
    if (connection.listenFailureLogged) {
        qvDebugLog(*this, "qvConsole: cannot listen on %s:%u (error %d)\n", address, settings.port, error);
        return;
    }
    connection.listenFailureLogged = true;
    QV_LOG_WARN(*this, "qvConsole: cannot listen on %s:%u (%s); the game goes on without a console and tries again",
                address, settings.port, NetErrorText(error));
}

// Leaves the state at listening, at idle with a retry time, or at failed when no socket could be
// opened.
void qvConsole::StartListening() {
    NetSocket socket = NetTcpOpen();
    if (socket == kNetNoSocket) {
        QV_LOG_ERR(*this, "qvConsole: no socket (error %d)", NetLastError());
        // NetworkStep has no branch for this state, so it makes no further attempt, unlike after a
        // refused listen.
        connection.state = QV_CONSOLE_FAILED;
        return;
    }
    connection.listener = socket;
    NetTcpBufferSizes(socket, &connection.sendBufferSize, &connection.receiveBufferSize);
    if (!NetTcpSetNonBlocking(socket) ||
        !NetTcpListen(socket, connection.listenAddress, settings.port, kConsoleListenBacklog)) {
        // The error is read before CloseSockets, whose own system calls could replace it.
        ReportListenFailure(NetLastError());
        CloseSockets();
        connection.state = QV_CONSOLE_IDLE;
        // A negative setting counts as zero. The 64-bit type matters for the product: 3000 ms
        // gives 3,000,000,000 ns, too large for 32 bits.
        const int64_t retryMs = settings.listenRetryMs > 0 ? settings.listenRetryMs : 0;
        connection.listenRetryNs = qvSysReadCounter() + retryMs * 1'000'000;
        return;
    }
    connection.listenError = 0;
    // Cleared so that the next run of failures starts with a warning again.
    connection.listenFailureLogged = false;
    connection.state = QV_CONSOLE_LISTENING;
}

// A listener opened here is polled in the same call, but a console accepted here is first read
// from in the next one. If the error check drops the console, the state is idle and neither branch
// below runs.
void qvConsole::NetworkStep() {
    if (connection.state == QV_CONSOLE_IDLE && qvSysReadCounter() >= connection.listenRetryNs) {
        StartListening();
    }
    if (connection.state == QV_CONSOLE_LISTENING || connection.state == QV_CONSOLE_CONNECTED) {
        CheckClientError();
    }
    if (connection.state == QV_CONSOLE_LISTENING) {
        AcceptConsole();
    } else if (connection.state == QV_CONSOLE_CONNECTED) {
        ReceiveAll();
        SendAll();
    }
}

// While listening there is no client yet, so this returns at once.
void qvConsole::CheckClientError() {
    if (connection.client == kNetNoSocket) {
        return;
    }
    const int32_t code = NetTcpPendingError(connection.client);
    if (code != 0) {
        qvDebugLog(*this, "qvConsole: console socket error %d\n", code);
        Drop();
    }
}

// One console at a time: the listener closes while a console is connected.
void qvConsole::AcceptConsole() {
    if (!NetWaitReadable(connection.listener, 0)) {
        return;
    }
    NetStatus status = kNetOk;
    const NetSocket client = NetTcpAccept(connection.listener, &status);
    // The waiting connection can vanish between the poll and the accept; the listener is kept for
    // the next step.
    if (status == kNetWouldBlock) {
        return;
    }
    if (client == kNetNoSocket || !NetTcpSetNonBlocking(client)) {
        NetTcpClose(client);
        // Drop closes the listener too, so the next step starts over with a fresh one.
        Drop();
        return;
    }
    NetTcpClose(connection.listener);
    connection.listener = kNetNoSocket;
    connection.client = client;
    connection.state = QV_CONSOLE_CONNECTED;
}

// Reads on through as many messages as have arrived; a step returns false once the socket has no
// more bytes or the console was dropped.
void qvConsole::ReceiveAll() {
    bool progress = true;
    while (progress && connection.state == QV_CONSOLE_CONNECTED) {
        progress = connection.receiveMode == QV_CONSOLE_RECEIVE_LENGTH ? ReceiveLength() : ReceiveBody();
    }
}

// False when nothing more can be received now: would-block, or the console closed or failed (dropped).
bool qvConsole::ReceiveSucceeded(NetStatus status) {
    if (status == kNetOk) {
        return true;
    }
    if (status == kNetFailed) {
        qvDebugLog(*this, "Error code on receive (id): %d\n", NetLastError());
    }
    if (status != kNetWouldBlock) {
        Drop();
    }
    return false;
}

// Collects the four length bytes, possibly over several calls: with 3 already in, the next read
// asks for 1 byte at offset 3. Once complete, the length picks the packet that the body is read
// into.
bool qvConsole::ReceiveLength() {
    NetStatus status = kNetOk;
    const size_t got = NetTcpReceive(connection.client, connection.lengthBytes + connection.received,
                                     sizeof connection.lengthBytes - connection.received, &status);
    if (!ReceiveSucceeded(status)) {
        return false;
    }
    connection.received += static_cast<uint32_t>(got);
    if (connection.received < sizeof connection.lengthBytes) {
        qvDebugLog(*this, "Receiving the size_len in multiple parts...\n");
        return true;
    }
    const uint32_t length = qvSysReadLE32(connection.lengthBytes);
    // A length below 8 could not hold its own header. A refused length ends the connection because
    // the stream offers no other way to find where the next message begins.
    qvConsolePacket* packet = length >= kConsoleMessageHeader ? qvConsolePoolAlloc(pool, length) : nullptr;
    if (!packet) {
        QV_LOG_WARN(*this, "qvConsole: message length %u refused (header %u, pool of %d x %u-byte blocks); console dropped",
                    length, kConsoleMessageHeader, pool.blockCount, pool.blockSize);
        Drop();
        return false;
    }
    // The length bytes are copied to the packet's front, where Length() reads them.
    // connection.received stays at 4, so the body continues behind them: a message of length 20
    // has 16 bytes left to read.
    qvSysWriteLE32(packet->data, length);
    connection.receiving = packet;
    connection.expected = length;
    connection.receiveMode = QV_CONSOLE_RECEIVE_BODY;
    return true;
}

bool qvConsole::ReceiveBody() {
    qvConsolePacket* packet = connection.receiving;
    NetStatus status = kNetOk;
    const size_t got = NetTcpReceive(connection.client, packet->data + connection.received,
                                     connection.expected - connection.received, &status);
    if (!ReceiveSucceeded(status)) {
        return false;
    }
    connection.received += static_cast<uint32_t>(got);
    if (connection.received < connection.expected) {
        return true;
    }
    ++connection.receiveCounter;
    // The queue takes over the reference on success; when it is full the reference is still held
    // here and must be released. The body has been read in full either way, so the next length is
    // found in the right place.
    if (!qvConsoleQueuePush(receiveQueue, packet)) {
        QV_LOG_WARN(*this, "qvConsole: receive queue full (packetCount=%d); message dropped", receiveQueue.capacity);
        qvConsoleRelease(packet);
    }
    connection.receiving = nullptr;
    connection.receiveMode = QV_CONSOLE_RECEIVE_LENGTH;
    connection.received = 0;
    return true;
}

// A packet that cannot go out whole stays in flight with its progress, so no byte is sent twice.
void qvConsole::SendAll() {
    while (connection.state == QV_CONSOLE_CONNECTED) {
        if (connection.sending) {
            // A packet already in flight is polled first with no wait; a freshly popped one goes
            // straight to the send.
            if (!NetWaitWritable(connection.client, 0)) {
                if (NetTcpPendingError(connection.client) != 0) {
                    Drop();
                }
                return;
            }
        } else {
            connection.sending = qvConsoleQueuePop(sendQueue);
            connection.sent = 0;
            if (!connection.sending) {
                return;
            }
        }
        qvConsolePacket* packet = connection.sending;
        NetStatus status = kNetOk;
        const size_t put = NetTcpSend(connection.client, packet->data + connection.sent,
                                      packet->Length() - connection.sent, &status);
        // The packet and its offset stay as they are, and the next call resumes from there.
        if (status == kNetWouldBlock) {
            return;
        }
        if (status != kNetOk) {
            qvDebugLog(*this, "qvConsole: send failed (error %d)\n", NetLastError());
            Drop();
            return;
        }
        // A send may take only part: if 300 bytes of a 496-byte message go out, the next pass
        // sends the remaining 196 from offset 300.
        connection.sent += static_cast<uint32_t>(put);
        if (connection.sent >= packet->Length()) {
            qvConsoleRelease(packet);
            connection.sending = nullptr;
            connection.sent = 0;
        }
    }
}
