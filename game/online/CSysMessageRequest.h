#pragma once
// The handle of one asynchronous server request, owned by its caller and polled each frame. The pool
// action that carries the request points at it until the action completes (Complete is then called
// with the call's outcome); a handle that goes first detaches itself from that action. A derived
// handle reads its answer in Complete. Busy is raised while the caller waits for its answer; running
// is the request's own activity.

#include <cstdint>

class CActionItem;

class CSysMessageRequest {
public:
    CSysMessageRequest() = default;
    virtual ~CSysMessageRequest();
    CSysMessageRequest(const CSysMessageRequest&) = delete;
    CSysMessageRequest& operator=(const CSysMessageRequest&) = delete;

    virtual void Reset() {
        done = false;
        success = false;
        busy = false;
    }
    virtual bool IsSucceeded() const { return done && success; }
    virtual bool IsFailed() const { return done && !success; }
    virtual bool IsDone() const { return done; }
    // Done, succeeded as the call did; the answer is read by derived handles.
    virtual bool Complete(bool ok, CActionItem* action);
    bool IsSuccess() const { return success; }
    // Done and failed at once (no action, or the service unavailable).
    void Fail() {
        done = true;
        success = false;
    }
    // Carried by the action until it completes.
    void Attach(CActionItem* action);

    bool done = false;
    bool success = false;
    bool busy = false;
    int32_t running = 0;
    CActionItem* pending = nullptr;  // the action carrying it, while in flight
};

// The pool's completion of an action that carries a handle: the handle is detached and completed.
// Null when the action carries none.
CSysMessageRequest* CompleteRequestOf(CActionItem* action);
