#pragma once
// The AI's ear on the scenaric events: registered with the scenaric service while the AI service runs,
// it hands every event first to the AI service's vehicles (GS_AI::BroadcastEvent), then to the AI
// parts registered in its own sixteen entries, in entry order.

#include <cstdint>

#include "scenaric/SCEventListener.h"

class GS_AI;

class AiEventListener : public SCEventListener {
public:
    static constexpr int32_t kEntryCount = 16;

    explicit AiEventListener(GS_AI& owner) : service(owner) {}
    AiEventListener(const AiEventListener&) = delete;
    AiEventListener& operator=(const AiEventListener&) = delete;

    void OnScenaricEvent(const SCEvent& event) override;

    // An AI part takes the first empty entry (none free: false); registered twice, it keeps one entry.
    bool Add(SCEventListener* part) { return parts.Add(part); }
    void Remove(const SCEventListener* part) { parts.Remove(part); }

private:
    GS_AI& service;
    SCEventListenerTable<kEntryCount> parts;
};
