#pragma once
// "PC_Options": the options movie on every screen (root menu, profiles, settings); writes the common
// save data alone when the options change. The movie pages are not built yet: the service keeps the
// front-end state the login mode reads (the player's request, its block flag, the profile the profile
// screen chose and the pass-through flag) and the operations that raise a request.

#include <cstdint>

#include "frame/GService.h"

// The front-end requests, read by the login mode.
constexpr int32_t kFrontEndNone = 0;
constexpr int32_t kFrontEndContinue = 1;
constexpr int32_t kFrontEndNewGame = 2;
constexpr int32_t kFrontEndQuit = 3;
constexpr int32_t kFrontEndChangeProfile = 4;

class PC_Options : public GService {
public:
    const char* GetName() override { return "PC_Options"; }
    // The front-end state ends with the game.
    void Term() override {
        frontEndRequest = kFrontEndNone;
        requestBlocked = false;
        frontEndShown = false;
        passThrough = false;
        chosenProfileKey = 0;
        GService::Term();
    }

    // The request the player made; none while the block flag is set.
    int32_t GetFrontEndRequest() const { return requestBlocked ? kFrontEndNone : frontEndRequest; }
    void SetFrontEndRequest(int32_t request) { frontEndRequest = request; }
    // The login mode took the request.
    void ClearFrontEndRequest() { frontEndRequest = kFrontEndNone; }
    // A change of profile to the one chosen on the profile screen.
    void RequestProfileChange(uint64_t profileKey) {
        chosenProfileKey = profileKey;
        frontEndRequest = kFrontEndChangeProfile;
    }

    int32_t frontEndRequest = kFrontEndNone;
    bool requestBlocked = false;
    bool frontEndShown = false;
    // The next login skips the profile choice and starts a new game at once.
    bool passThrough = false;
    uint64_t chosenProfileKey = 0;
};

inline PC_Options& GetOptionsService() {
    static PC_Options service;
    return service;
}
