/*
 * Implements a counting event on a mutex and a condition variable: Signal raises the count, and a
 * wait sleeps until the count is positive or the event closes, then takes one. Close wakes the
 * sleeping waiters, which can still take signals already counted, while a wait begun after Close
 * fails at once.
 */
#include "qvSys/qvSysEvent.h"

#include <chrono>

#include "qvSys/qvSysTime.h"

// Built ready to use, like the mutex: owners construct their events and signal them at once.
qvSysEvent::qvSysEvent(const char* name_) { Init(name_); }

qvSysEvent::~qvSysEvent() { Close(); }

void qvSysEvent::Init(const char* name_) {
    // Close leaves this flag set, so a closed event cannot be opened again.
    if (initialised) {
        return;
    }
    initialised = true;
    word = 0;
    qvSysCopyName(name, name_, "UNAMED EVENT");
    std::lock_guard<std::mutex> guard(lock);
    count = 0;
    open = true;
}

void qvSysEvent::Close() {
    terminated = true;
    std::lock_guard<std::mutex> guard(lock);
    open = false;
    cond.notify_all();
}

bool qvSysEvent::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock);
    return open;
}

bool qvSysEvent::Wait() {
    std::unique_lock<std::mutex> guard(lock);
    if (!open) {
        return false;
    }
    cond.wait(guard, [this] { return count > 0 || !open; });
    if (count == 0) {
        return false;
    }
    --count;
    return true;
}

bool qvSysEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(lock);
    if (!open) {
        return false;
    }
    if (!cond.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return count > 0 || !open; }) ||
        count == 0) {
        return false;
    }
    --count;
    return true;
}

bool qvSysEvent::Signal() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // With auto-reset, a second signal before a wait adds nothing and returns false.
        if (!open || count >= (autoReset ? 1 : kEventMaxCount)) {
            return false;
        }
        ++count;
        cond.notify_one();
    }
    qvSysSleep(0);
    return true;
}
