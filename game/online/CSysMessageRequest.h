#pragma once
// The handle of one asynchronous server request, polled by its caller for done and success.
// Busy is raised while the caller waits for its answer; running is the request's own activity.

#include <cstdint>

class CSysMessageRequest {
public:
    void Reset() {
        done = false;
        success = false;
        busy = false;
    }
    bool IsDone() const { return done; }
    bool IsSuccess() const { return success; }

    bool done = false;
    bool success = false;
    bool busy = false;
    int32_t running = 0;
};
