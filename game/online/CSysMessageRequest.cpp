/*
 * Links a request handle and its action both ways, and cuts the link on completion or when the
 * handle is destroyed.
 */
#include "online/CSysMessageRequest.h"

#include "qvNet/CActionList.h"

CSysMessageRequest::~CSysMessageRequest() {
    // The action may carry another handle by now; that link must stay.
    if (pending && pending->request == this) {
        pending->request = nullptr;
    }
}

bool CSysMessageRequest::Complete(bool ok, CActionItem*) {
    done = true;
    success = ok;
    return ok;
}

void CSysMessageRequest::Attach(CActionItem* action) {
    pending = action;
    action->request = this;
}

CSysMessageRequest* CompleteRequestOf(CActionItem* action) {
    auto* handle = static_cast<CSysMessageRequest*>(action->request);
    if (!handle) {
        return nullptr;
    }
    // Both pointers are cleared before Complete runs, so an override that attaches the handle to a
    // new action keeps that link.
    action->request = nullptr;
    handle->pending = nullptr;
    handle->Complete((action->GetState() & kActionFailedBit) == 0, action);
    return handle;
}
