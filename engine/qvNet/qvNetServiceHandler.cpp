/*
 * Ties a handler to its transport, either directly through the transport's list or indirectly
 * through a parent. UseService and SetParentHandler each undo the other's link, and sending or
 * reading the refresh tick looks up the transport anew each time. Only directly attached handlers
 * are in the list that gets messages and refreshes.
 */
#include "qvNet/qvNetServiceHandler.h"

#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvSys/qvSysTime.h"

qvNetServiceHandler::qvNetServiceHandler(const char* name_, const qvNetClient* filter_)
    : classid(kTextHandlerClass.id), name(name_ ? name_ : "") {
    SetFilter(filter_);
}

qvNetServiceHandler::~qvNetServiceHandler() {
    if (service) {
        service->RemoveHandler(this);
    }
}

void qvNetServiceHandler::SetFilter(const qvNetClient* filter_) {
    hasFilter = filter_ != nullptr;
    if (filter_) {
        filter.CopyFrom(*filter_);
    }
}

int qvNetServiceHandler::SetParentHandler(qvNetServiceHandler* parent_) {
    if (service) {
        service->RemoveHandler(this);
    }
    // A handler named as its own parent gets none. Parents keep no record of their children, so a
    // parent must outlive them or be replaced first.
    parent = parent_ == this ? nullptr : parent_;
    service = nullptr;
    return 0;
}

int qvNetServiceHandler::UseService(qvNetService* service_) {
    if (service && service != service_) {
        service->RemoveHandler(this);
    }
    service = service_;
    parent = nullptr;
    if (service) {
        // Joining the same transport again changes nothing, since AddHandler ignores a handler
        // already listed.
        service->AddHandler(this);
    }
    return 0;
}

int qvNetServiceHandler::Refresh() { return -1; }

int qvNetServiceHandler::ReleaseService() {
    if (service) {
        service->RemoveHandler(this);
        service = nullptr;
        hasFilter = false;
    }
    return 0;
}

int qvNetServiceHandler::OnRequest(qvStore&, const qvNetClient&) { return -1; }

qvNetService* qvNetServiceHandler::GetService() const {
    // A parent chain is short; the bound keeps a chain that loops from hanging the frame.
    const qvNetServiceHandler* h = this;
    for (int depth = 0; h && depth < 64; ++depth, h = h->parent) {
        if (h->service) {
            return h->service;
        }
    }
    return nullptr;
}

int qvNetServiceHandler::ServiceSend(const qvNetClient& to, qvStore& store) {
    qvNetService* transport = GetService();
    return transport ? transport->Send(to, store) : -1;
}

uint32_t qvNetServiceHandler::RefreshTick() const {
    const qvNetService* transport = GetService();
    return transport ? transport->RefreshTick() : qvSysTickCount();
}
