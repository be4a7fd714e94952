#pragma once
// A transport: it receives datagrams and offers each message to the handlers in its list, in order,
// until one consumes it. qvNetServiceUDP is the one concrete transport.

#include <cstdint>

#include "qvNet/qvNetClient.h"
#include "qvNet/qvNetSocket.h"
#include "qvStore/qvStore.h"

class qvNetServiceHandler;

constexpr float kNetRatePeriod = 1.0f;  // seconds between two rate computations

class qvNetService {
public:
    qvNetService() = default;
    virtual ~qvNetService();  // the handlers are left, never deleted
    qvNetService(const qvNetService&) = delete;
    qvNetService& operator=(const qvNetService&) = delete;

    virtual bool Open() { return true; }
    virtual void Update(float time);  // the base refreshes every handler
    virtual bool IsOpen() { return true; }
    virtual int Send(const qvNetClient& to, qvStore& store);  // the base cannot: -1
    virtual uint32_t NextRequestId() { return nextrequestid++; }
    virtual int GetBytesReceived() { return bytesreceived; }
    virtual float GetSendRate() { return sendrate; }
    virtual float GetReceiveRate() { return receiverate; }

    // The handler list: a handler is in it at most once.
    void AddHandler(qvNetServiceHandler* handler);
    void RemoveHandler(qvNetServiceHandler* handler);
    bool HasHandler(const qvNetServiceHandler* handler) const;
    qvNetServiceHandler* FirstHandler() const { return first; }
    int HandlerCount() const { return count; }
    // The tick count of the refresh walk under way, read once for all the handlers it refreshes;
    // outside a walk, the clock's own.
    uint32_t RefreshTick() const;

    float lastupdate = 0.0f;
    uint32_t nextrequestid = 1;

protected:
    // Offers the received message to every handler that takes it, until one consumes it.
    void Dispatch(qvStore& store, const qvNetClient& sender);
    void RefreshHandlers();
    // The send and receive rates, once more than a second has passed since the last computation.
    void ComputeRates();
    virtual bool AcceptHandler(qvNetServiceHandler*, qvStore&, const qvNetClient&) { return true; }
    void CountSent(int bytes);
    void CountReceived(int bytes);

    qvNetServiceHandler* first = nullptr;
    qvNetServiceHandler* last = nullptr;
    int count = 0;
    bool ownshandlers = false;
    qvNetClient from;
    int bytesreceived = 0;         // during the last update
    int bytesreceivednow = 0;      // during the current one
    uint64_t bytessentperiod = 0;  // since the last rate computation
    uint64_t bytesreceivedperiod = 0;
    float sendrate = 0.0f;
    float receiverate = 0.0f;
    double ratetime = -1.0;  // seconds of the high-resolution clock; below 0 until the first update

private:
    qvNetServiceHandler* walknext = nullptr;  // the walk's next handler, moved on when it leaves
    bool refreshing = false;
    uint32_t refreshtick = 0;
};

// The seam a proxy connection hangs on: when active it sends in place of the socket and recognises
// the datagrams that come back through the relay.
class qvNetProxyLink {
public:
    virtual ~qvNetProxyLink() = default;
    // Not 0: the result of the transport's Send.
    virtual int Send(const qvNetClient& to, qvStore& store) = 0;
    // True when the datagram carries a proxy header: the sender it names and the bytes after it.
    virtual bool Examine(const uint8_t* bytes, int length, qvNetClient& sender, int* offset, int* payload) = 0;
    virtual void Refresh() = 0;
    virtual void Stop() = 0;
};

class qvNetServiceUDP : public qvNetService {
public:
    // Port 0: any port. The address binds one interface only (0: every interface).
    explicit qvNetServiceUDP(uint16_t localport, uint32_t bindaddress = 0);
    ~qvNetServiceUDP() override;

    // Port given: bound on every interface; port 0: bound by the system at the first send (localport
    // then reads the port it took). False when the socket cannot be had.
    bool Open() override;
    // Polls without waiting, dispatches every datagram, then the rates, handler refreshes and proxy.
    void Update(float time) override;
    bool IsOpen() override { return socket != QVSOCKET_ERROR; }
    // The image in one datagram (through the proxy when active): the bytes sent, or -1.
    int Send(const qvNetClient& to, qvStore& store) override;
    virtual bool AcceptDatagram(uint32_t ip, uint16_t port, const uint8_t* bytes, int length);
    virtual bool AcceptForHandler(qvNetServiceHandler* handler, qvStore& store, const qvNetClient& sender);

    void SetProxy(qvNetProxyLink* link);  // none: no proxy
    void StopProxy();
    uint16_t GetLocalPort();
    QVSOCKET GetSocket() const { return socket; }
    int GetDroppedDatagrams() const { return dropped; }

    QVSOCKET socket = QVSOCKET_ERROR;
    uint16_t localport;
    uint32_t bindaddress;
    bool bindany = false;   // port 0 bound at once by Open (to a free port the system picks)
    int selectseconds = 0;  // a pure poll: Update never waits
    int selectmicroseconds = 0;
    qvStore receivestore;
    bool proxyactive = false;

protected:
    bool AcceptHandler(qvNetServiceHandler* handler, qvStore& store, const qvNetClient& sender) override {
        return AcceptForHandler(handler, store, sender);
    }

private:
    void ReceiveAll();
    uint8_t datagram[kStoreDatagramBytes] = {};
    qvNetProxyLink* proxy = nullptr;
    int dropped = 0;
};
