#pragma once
// "Service : Subtitles": registry of the objects that show subtitles (scenaric actors and police
// behaviours register when built and leave when destroyed), and the player of the "GENERAL" movie
// they show them in.

#include <cstdint>

#include "frame/GService.h"

constexpr int32_t kSubtitlesMaxClients = 32;  // registered objects; one more is ignored

class GSSubtitles : public GService {
public:
    const char* GetName() override { return "Service : Subtitles"; }
    // Empties the registry and takes the "GENERAL" movie's player when that movie runs; always true.
    bool Init(GApplication* app) override;

    // Appended while fewer than kSubtitlesMaxClients are registered, else ignored.
    void AddClient(void* object);
    // The last registered object takes the removed one's slot; an unknown object changes nothing.
    void RemoveClient(void* object);

    void* clients[kSubtitlesMaxClients] = {};
    int32_t clientCount = 0;
    int32_t secondCount = 0;
    bool enabled = false;
    void* moviePlayer = nullptr;
    bool flag = false;
};

GSSubtitles& GetSubtitlesService();
