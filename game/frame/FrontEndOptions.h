#pragma once
// The front-end side of "PC_Options" that the login mode reads: the player's request, its block flag,
// the profile the profile screen chose and the pass-through flag, and the root menu operations the
// login calls. The service itself (game/modes) derives from it and takes its place once it exists;
// until then the operations do nothing.

#include <cstdint>

#include "frame/GService.h"

// The front-end requests, read by the login mode.
constexpr int32_t kFrontEndNone = 0;
constexpr int32_t kFrontEndContinue = 1;
constexpr int32_t kFrontEndNewGame = 2;
constexpr int32_t kFrontEndQuit = 3;
constexpr int32_t kFrontEndChangeProfile = 4;

class FrontEndOptions : public GService {
public:
    const char* GetName() override { return "PC_Options"; }
    // The front-end state ends with the game.
    void Term() override {
        ResetFrontEnd();
        GService::Term();
    }

    // The root menu of the options movie: its items, opening and closing.
    virtual void SetRootItems() {}
    virtual void OpenRootMenu() {}
    virtual void CloseRootMenu() {}
    // The display page's question ran out of time ("ento", sent by the general movie's count): the
    // options manager takes it; answers whether the command was handled.
    virtual bool OnDisplayTimeOut(const char* command) { return false; }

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
    void ResetFrontEnd() {
        frontEndRequest = kFrontEndNone;
        requestBlocked = false;
        frontEndShown = false;
        passThrough = false;
        chosenProfileKey = 0;
    }

    int32_t frontEndRequest = kFrontEndNone;
    bool requestBlocked = false;
    bool frontEndShown = false;
    // The next login skips the profile choice and starts a new game at once.
    bool passThrough = false;
    uint64_t chosenProfileKey = 0;
};

// The service in the application's table once it is built; a plain front-end state before.
FrontEndOptions& GetOptionsService();
// The service takes the front end's place (null gives it back to the plain state).
void InstallOptionsService(FrontEndOptions* service);
