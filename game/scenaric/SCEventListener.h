#pragma once
// The events of the scenaric world as their listeners hear them: a record of two integers, its type
// and its value. The scenaric service hands each event it sends to its registered listeners, in entry
// order.

#include <cstdint>

struct SCEvent {
    int32_t type = 0;
    int32_t value = 0;
};

class SCEventListener {
public:
    virtual ~SCEventListener() = default;
    virtual void OnScenaricEvent(const SCEvent& event) = 0;
};

// A table of N listeners: a listener takes the first empty entry (none free: it is not registered,
// false); a listener registered twice keeps its one entry.
template <int32_t N>
class SCEventListenerTable {
public:
    static constexpr int32_t kEntryCount = N;

    bool Add(SCEventListener* listener) {
        if (!listener || Contains(listener)) {
            return listener != nullptr;
        }
        for (SCEventListener*& entry : entries) {
            if (!entry) {
                entry = listener;
                return true;
            }
        }
        return false;
    }
    // Nothing when it is not registered.
    void Remove(const SCEventListener* listener) {
        for (SCEventListener*& entry : entries) {
            if (entry == listener) {
                entry = nullptr;
            }
        }
    }
    bool Contains(const SCEventListener* listener) const {
        for (const SCEventListener* entry : entries) {
            if (listener && entry == listener) {
                return true;
            }
        }
        return false;
    }
    // Every registered listener hears the event, in entry order; one that leaves the table meanwhile
    // (itself or another) is not called after it left.
    void Send(const SCEvent& event) const {
        SCEventListener* listeners[N];
        for (int32_t i = 0; i < N; ++i) {
            listeners[i] = entries[i];
        }
        for (SCEventListener* listener : listeners) {
            if (listener && Contains(listener)) {
                listener->OnScenaricEvent(event);
            }
        }
    }

private:
    SCEventListener* entries[N] = {};
};

// The scenaric service's own table.
constexpr int32_t kSCEventListenerCount = 8;
using SCEventListeners = SCEventListenerTable<kSCEventListenerCount>;
