#pragma once
// A one-operation notification interface: a notifier walks its sinks in order with an event code and
// stops at the first that answers false.

#include <cstdint>

class CEventSink {
public:
    virtual ~CEventSink() = default;
    virtual bool OnEvent(int32_t code) = 0;

    CEventSink* nextSink = nullptr;  // the notifier's list
};
