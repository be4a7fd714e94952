/*
 * Keeps an intrusive list of handlers, feeds them received messages and refreshes them, with UDP
 * sockets underneath. An update drains the socket, passing each datagram through the optional
 * proxy and then along the list until a handler answers 0; rates, handler refreshes and the
 * proxy's refresh follow. Both list walks share one saved next pointer, which removal adjusts.
 * Open must succeed before the socket can carry anything, though an active proxy may send without
 * it.
 */
#include "qvNet/qvNetService.h"

#include "qvNet/qvNetServiceHandler.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

namespace {
double Seconds() { return static_cast<double>(qvSysReadCounter()) / static_cast<double>(qvSysClockFrequency()); }
}  // namespace

qvNetService::~qvNetService() {
    // Clearing the back pointer matters as much as unlinking: a handler that outlives the
    // transport would otherwise call RemoveHandler on a destroyed object from its own destructor.
    while (first) {
        qvNetServiceHandler* h = first;
        RemoveHandler(h);
        h->service = nullptr;
    }
}

// The links live in the handler itself, so it can be in one transport's list at a time; UseService
// leaves the old list before it joins here. New handlers go to the tail and are therefore offered
// messages last.
void qvNetService::AddHandler(qvNetServiceHandler* handler) {
    if (!handler || HasHandler(handler)) {
        return;
    }
    handler->prev = last;
    handler->next = nullptr;
    if (last) {
        last->next = handler;
    } else {
        first = handler;
    }
    last = handler;
    ++count;
}

void qvNetService::RemoveHandler(qvNetServiceHandler* handler) {
    // The membership test keeps a handler linked elsewhere, or not at all, from having its null or
    // foreign links written into this list's ends.
    if (!handler || !HasHandler(handler)) {
        return;
    }
    if (walknext == handler) {
        walknext = handler->next;
    }
    (handler->prev ? handler->prev->next : first) = handler->next;
    (handler->next ? handler->next->prev : last) = handler->prev;
    handler->prev = nullptr;
    handler->next = nullptr;
    --count;
}

bool qvNetService::HasHandler(const qvNetServiceHandler* handler) const {
    for (const qvNetServiceHandler* h = first; h; h = h->next) {
        if (h == handler) {
            return true;
        }
    }
    return false;
}

int qvNetService::Send(const qvNetClient&, qvStore&) { return -1; }

void qvNetService::Update(float time) {
    lastupdate = time;
    RefreshHandlers();
}

// A handler may leave the list (or make another leave) while it runs: the walk's next handler is
// kept where RemoveHandler can move it on.
void qvNetService::Dispatch(qvStore& store, const qvNetClient& sender) {
    for (qvNetServiceHandler* h = first; h; h = walknext) {
        // The next handler is saved before the call and h is not read after OnRequest, so a
        // handler may even be destroyed there, as its destructor goes through RemoveHandler.
        walknext = h->next;
        if (!AcceptHandler(h, store, sender) || !h->Accepts(sender)) {
            continue;
        }
        if (h->OnRequest(store, sender) == 0) {
            break;
        }
    }
    walknext = nullptr;
}

void qvNetService::RefreshHandlers() {
    // One clock reading serves the whole walk: while the flag is set, handlers asking for
    // RefreshTick get this value and judge their deadlines against the same moment.
    refreshtick = qvSysTickCount();
    refreshing = true;
    for (qvNetServiceHandler* h = first; h; h = walknext) {
        walknext = h->next;
        h->Refresh();
    }
    walknext = nullptr;
    refreshing = false;
}

uint32_t qvNetService::RefreshTick() const { return refreshing ? refreshtick : qvSysTickCount(); }

void qvNetService::ComputeRates() {
    const double now = Seconds();
    // The first call only starts the clock, as there is no period to divide by yet.
    if (ratetime < 0.0) {
        ratetime = now;
        return;
    }
    const double elapsed = now - ratetime;
    if (elapsed <= kNetRatePeriod) {
        return;
    }
    // Bytes pile up over short updates until more than a second has gone by, then are divided by
    // the real time elapsed: 3000 bytes over 1.5 seconds give 2000 bytes per second.
    sendrate = static_cast<float>(static_cast<double>(bytessentperiod) / elapsed);
    receiverate = static_cast<float>(static_cast<double>(bytesreceivedperiod) / elapsed);
    bytessentperiod = 0;
    bytesreceivedperiod = 0;
    ratetime = now;
}

void qvNetService::CountSent(int bytes) {
    if (bytes > 0) {
        bytessentperiod += static_cast<uint64_t>(bytes);
    }
}

void qvNetService::CountReceived(int bytes) {
    bytesreceivednow += bytes;
    bytesreceivedperiod += static_cast<uint64_t>(bytes);
}

qvNetServiceUDP::qvNetServiceUDP(uint16_t localport_, uint32_t bindaddress_)
    : localport(localport_), bindaddress(bindaddress_) {}

qvNetServiceUDP::~qvNetServiceUDP() {
    StopProxy();
    if (socket != QVSOCKET_ERROR) {
        CloseUDPSocket(socket);
    }
}

bool qvNetServiceUDP::Open() {
    if (socket != QVSOCKET_ERROR) {
        return true;
    }
    // A given port, or bindany, binds at once through ListenUDPPort; otherwise a plain socket is
    // opened and bindaddress is not used.
    socket = localport != 0 || bindany ? ListenUDPPort(localport, bindaddress) : OpenUDPSocket();
    if (socket == QVSOCKET_ERROR) {
        return false;
    }
    if (localport == 0) {
        localport = GetSocketPort(socket);
    }
    receivestore.set_external_buffer(datagram, kStoreDatagramBytes);
    receivestore.clear();
    return true;
}

uint16_t qvNetServiceUDP::GetLocalPort() {
    if (localport == 0 && socket != QVSOCKET_ERROR) {
        localport = GetSocketPort(socket);
    }
    return localport;
}

bool qvNetServiceUDP::AcceptDatagram(uint32_t, uint16_t, const uint8_t*, int) { return true; }

bool qvNetServiceUDP::AcceptForHandler(qvNetServiceHandler*, qvStore&, const qvNetClient&) { return true; }

// The link is borrowed, never deleted here. The destructor calls Stop on a link still active, so
// it must outlive the transport or be taken off first.
void qvNetServiceUDP::SetProxy(qvNetProxyLink* link) {
    proxy = link;
    proxyactive = link != nullptr;
}

void qvNetServiceUDP::StopProxy() {
    if (proxyactive && proxy) {
        proxy->Stop();
    }
    proxyactive = false;
}

int qvNetServiceUDP::Send(const qvNetClient& to, qvStore& store) {
    int result = -1;
    if (proxyactive && proxy) {
        result = proxy->Send(to, store);
        // Any result but 0 is final, a failure included; 0 means the proxy did not take the
        // message and the socket sends it instead.
        if (result != 0) {
            CountSent(result);
            return result;
        }
    }
    if (socket == QVSOCKET_ERROR || !store.data || store.size <= 0) {
        return -1;
    }
    // A peer drops a datagram longer than its receive store whole: it is never sent.
    if (store.size > kStoreDatagramBytes) {
        NetLogPrintf("**WARNING** qvNetServiceUDP::Send(%s) refused %d bytes (at most %d)", to.ToString(), store.size,
                     kStoreDatagramBytes);
        return -1;
    }
    result = SendTo(socket, to.ip, to.port, store.data, store.size);
    // Sending from an unbound socket makes the system pick a port, so it can be read only after
    // the send.
    if (localport == 0) {
        localport = GetSocketPort(socket);
    }
    CountSent(result);
    return result;
}

void qvNetServiceUDP::ReceiveAll() {
    // A receive never blocks: without a wait asked for, it answers "nothing" itself and the poll before
    // each datagram (a system call as dear as the receive) is skipped.
    const bool waits = selectseconds != 0 || selectmicroseconds != 0;
    while (socket != QVSOCKET_ERROR && (!waits || WaitReadable(socket, selectseconds, selectmicroseconds))) {
        // The store is pointed back at the whole buffer on each pass, because a proxied datagram
        // leaves it pointing past the proxy header.
        receivestore.set_external_buffer(datagram, kStoreDatagramBytes);
        uint32_t ip = 0;
        uint16_t port = 0;
        bool truncated = false;
        const int length = ReceiveFrom(socket, &ip, &port, datagram, kStoreDatagramBytes, &truncated);
        if (truncated) {
            ++dropped;
            NetLogPrintf("**WARNING** qvNetServiceUDP::Update dropped a datagram longer than %d bytes from %u.%u.%u.%u:%u",
                         kStoreDatagramBytes, ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, port);
            continue;
        }
        if (length <= 0) {
            break;
        }
        CountReceived(length);
        receivestore.size = length;
        if (!AcceptDatagram(ip, port, datagram, length)) {
            continue;
        }
        from.ip = ip;
        from.port = port;
        if (proxyactive && proxy) {
            int offset = 0;
            int payload = 0;
            // The range the proxy reports must lie inside the received bytes. With 100 received,
            // offset 10 and payload 90 are used; payload 95 would end at 105, so the store is left
            // on the whole datagram.
            if (proxy->Examine(datagram, length, from, &offset, &payload) && offset >= 0 && payload >= 0 &&
                offset + payload <= length) {
                receivestore.set_external_buffer(datagram + offset, payload);
            }
        }
        receivestore.begin_read();
        Dispatch(receivestore, from);
    }
}

void qvNetServiceUDP::Update(float time) {
    lastupdate = time;
    bytesreceivednow = 0;
    // Receiving comes before refreshing, so an answer already waiting in the socket can complete
    // its call before that call's deadline is tested.
    ReceiveAll();
    bytesreceived = bytesreceivednow;
    ComputeRates();
    RefreshHandlers();
    if (proxyactive && proxy) {
        proxy->Refresh();
    }
}
