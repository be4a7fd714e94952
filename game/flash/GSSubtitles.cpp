/*
 * Keeps a fixed-size list of client pointers and the player handle of the "GENERAL" movie, fetched
 * once in Init; removal does not preserve the order of the clients.
 */
#include "flash/GSSubtitles.h"

#include "flash/GServiceFlash.h"

namespace {
constexpr int32_t kSubtitlesMovieLayer = 0;
}

GSSubtitles& GetSubtitlesService() {
    static GSSubtitles service;
    return service;
}

bool GSSubtitles::Init(GApplication* app) {
    clientCount = 0;
    secondCount = 0;
    enabled = true;
    flag = false;
    for (void*& client : clients) {
        client = nullptr;
    }
    moviePlayer = nullptr;
    // The handle is null unless that movie is already running, so flash layer 0 has to be loaded
    // before this Init.
    moviePlayer = GetFlashService().GetPlayerByNameOnLayer("GENERAL", kSubtitlesMovieLayer);
    GService::Init(app);
    return true;
}

void GSSubtitles::AddClient(void* object) {
    if (clientCount < kSubtitlesMaxClients) {
        clients[clientCount++] = object;
    }
}

void GSSubtitles::RemoveClient(void* object) {
    for (int32_t i = 0; i < clientCount; ++i) {
        if (clients[i] == object) {
            clients[i] = clients[clientCount - 1];
            clients[--clientCount] = nullptr;
            return;
        }
    }
}
