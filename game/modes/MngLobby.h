#pragma once
// The lobby browser: the manager "Lobby" of the LOBBY mode, which takes the commands of the lobby's movie
// "CHALLENG". Offline it starts the challenge ("goch", "gosp"), leaves to the player's home ("gocb") and
// passes over the commands that do nothing; every other command goes to the mode's own handler. The
// online games (lists, hosting, joining, readying, launching) are not handled here yet.
// Main thread only.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"

class GMLobby;

// What a challenge started from the drive-in is named and marked with.
constexpr const char* kLobbyCustomChallengeName = "CUSTOMCHA";
constexpr int32_t kLobbyCustomChallengeSource = 5;
constexpr uint32_t kLobbyCustomChallengeMarker = 0x01020304;

class MngLobby : public MngBase {
public:
    explicit MngLobby(GMLobby* owner) : lobby(owner) {}

    const char* GetName() override { return "Lobby"; }
    // Looks for the movie while it is not up yet.
    void Update(float, float) override { Refresh(); }
    // Finds "CHALLENG" (absent while it is not ready); its commands come here through the lobby's screen.
    void Enter() override;
    void Leave() override { movie = nullptr; }
    void Refresh();

    // A command of the lobby's movie by its four-character code, with the text after the code. True when
    // the browser or the mode took it.
    bool Message(uint32_t code, const char* argument);

    GMLobby* lobby;
    qvFlashHandle movie = nullptr;  // "CHALLENG" once found
};
