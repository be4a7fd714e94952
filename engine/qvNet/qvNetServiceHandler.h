#pragma once
// The base of every message handler: a named object that hangs under a transport (directly or
// through a parent handler), is offered received messages through OnRequest and sends through its
// transport. The transport never deletes a handler; a handler leaves its transport when destroyed.

#include <cstdint>

#include "qvNet/qvNetClient.h"

class qvNetService;
class qvStore;

class qvNetServiceHandler {
public:
    // The name is referenced, not copied. With a filter, only messages from that sender are offered.
    explicit qvNetServiceHandler(const char* name, const qvNetClient* filter = nullptr);
    virtual ~qvNetServiceHandler();
    qvNetServiceHandler(const qvNetServiceHandler&) = delete;
    qvNetServiceHandler& operator=(const qvNetServiceHandler&) = delete;

    virtual int SetParentHandler(qvNetServiceHandler* parent);  // clears the transport; 0
    // Joins the transport's list (once, however often called); 0.
    virtual int UseService(qvNetService* service);
    virtual int Refresh();  // once per transport update; the base does nothing and answers -1
    virtual int ReleaseService();  // leaves the transport's list, forgets the filter; 0
    // 0 consumes the message (no later handler sees it); anything else passes it on.
    virtual int OnRequest(qvStore& store, const qvNetClient& from);
    virtual void OnUnused(int, int) {}

    // Its own transport, else the first found walking up through the parents, else none.
    qvNetService* GetService() const;
    // -1 without a transport, else the transport's Send.
    int ServiceSend(const qvNetClient& to, qvStore& store);
    // The tick count a Refresh goes by: its transport's refresh walk's, else the clock's.
    uint32_t RefreshTick() const;
    void SetFilter(const qvNetClient* filter);  // none removes it
    bool HasFilter() const { return hasFilter; }
    bool Accepts(const qvNetClient& from) const { return !hasFilter || filter.Equals(from); }

    uint16_t classid;
    const char* name;
    qvNetClient filter;
    bool hasFilter = false;
    qvNetServiceHandler* prev = nullptr;
    qvNetServiceHandler* next = nullptr;
    qvNetService* service = nullptr;
    qvNetServiceHandler* parent = nullptr;
    uint32_t state = 0;
};
