/*
 * Passes each scenaric event on, AI service first, registered parts second.
 */
#include "ai/AiEventListener.h"

#include "ai/GS_AI.h"

void AiEventListener::OnScenaricEvent(const SCEvent& event) {
    service.BroadcastEvent(event);
    parts.Send(event);
}
