#pragma once
// Game mode 24: "LOGIN", the start screens and the choice of the player's profile. The mode selects
// the profile (making a "default" one on a first start), loads its newest save, and then carries out
// the player's front-end request: go on into the game, start a new career, change profile or quit.
// When the game script names a user database, going on into the game first logs in to it and waits
// for the discovery of the server's services (the frames go on meanwhile, at most 15 s in all; a failed
// or silent login goes on offline), then starts the net configuration's download.

#include <cstdint>

#include "frame/GameMode.h"

// The mode's states; every change takes effect at the next frame.
enum GMLoginState : int32_t {
    LOGIN_STATE_NONE = 0,
    LOGIN_STATE_FRONT_END = 2,   // the front end is raised
    LOGIN_STATE_CHOICE = 3,      // the profile choice, or the pass-through to a new game
    LOGIN_STATE_PROFILE = 5,     // the profile is chosen and its save loaded
    LOGIN_STATE_REQUEST = 11,    // the player's front-end request is carried out
    LOGIN_STATE_LEAVING = 12,    // counts down, then the mode ends
    LOGIN_STATE_QUITTING = 13,   // counts down, then the program ends once the worker is idle
    LOGIN_STATE_ONLINE = 14,     // the database login runs (frames go on), then the mode leaves
};

constexpr int32_t kLoginLeaveFrames = 2;    // new game, pass-through and continue
constexpr int32_t kLoginQuitFrames = 20;
constexpr const char* kDefaultProfileName = "default";
constexpr int32_t kLoginFirstStartMarker = 1;
constexpr uint32_t kLoginOnlineWaitMs = 15000;  // the longest wait for the database login

class GMLoginPC : public GameMode {
public:
    GMLoginPC();
    ~GMLoginPC() override;

    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;

    // The current login mode, null when none runs.
    static GMLoginPC* GetCurrent();
    // Opens the profile of that key as the last-used one and runs the login again for it.
    static void RestartWithProfile(uint64_t profileKey);
    // Ends the current mode and the program.
    static void QuitProgram();
    // The intro videos in turn ("Trailer.bik", then "IntroMRV.bik", then the first again): the next one
    // goes to the video bumper (mode 18, skippable, going on to mode 24) and the current mode quits. The
    // scenaric service's back-to-login flag stays raised until the login is entered again.
    static void PlayNextVideo();
    static int32_t nextVideo;  // the one PlayNextVideo plays
    void SetCountdown(int32_t frames) { Countdown = frames; }
    // A new career for the selected profile: its old saves go.
    void StartNewGame();
    // The login's movie leaves for `next`: when the configuration names a user database the online login
    // runs first and the login leaves once it has ended (logged in or not), with true; false when there is
    // nothing to log in to, and the caller leaves at once.
    bool LeaveThroughOnlineLogin(int32_t next);

    int32_t State = LOGIN_STATE_NONE;
    int32_t Countdown = -1;
    bool profileCreated = false;  // the "default" profile was made by this run

private:
    void SelectProfile();
    void DispatchRequest();
    // Goes on into the game: the forced mode when one is set, else the mode the front end named, else
    // the player's house.
    void ContinueGame();
    void CountDown();
    // Starts the database login when the configuration names a user database; false when it does not.
    bool StartOnlineLogin();
    void WaitOnlineLogin();

    uint32_t onlineStartTick = 0;
    bool onlineLoggedIn = false;
};
