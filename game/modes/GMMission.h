#pragma once
// Game mode 5: "MISSION", one challenge in the open world. It reads the current challenge (a mission
// file of the data folder, source 3) with the challenge bank "pack_cp_virtual" of "Scenarics\Packs",
// whose templates make the course's gates and its car park; the player's car starts from the car park of
// kind 1, and the game mechanics of the challenge's kind run the course on the mode's HUD movie
// ("HUD_CHA"). The gates tell the mechanics of the cars that pass them. "321g" from the HUD's 3-2-1-go
// lets the run start; "rest" runs it again from its start and "quit" goes back to FREE RIDE.
// Not built yet: the sources 2, 4 and 5 (the editor's trial run, the instant challenge, the drive-in),
// the passenger missions, the opponents and the online races, the blocked roads, the grid on the road
// (the cars stand on the fallback grid), the pause hooks of the online races, the club return and the
// end popups.

#include <cstdint>

#include "challenge/CChallengeHud.h"
#include "modes/GMWorld.h"

constexpr int32_t kMissionCarParkKind = 1;
constexpr float kMissionRestartFade = 0.5f;
// The fallback grid: two staggered columns, or one or two cars side by side.
constexpr float kGridRowStep = 3.5f;
constexpr float kGridColumnOffset = 2.25f;
constexpr float kGridColumnGap = 4.5f;
constexpr float kGridSingleSpacing = 3.0f;
constexpr float kGridPairSpacing = 4.5f;

class GMMission : public GMWorld, public CChallengeHud {
public:
    GMMission();
    ~GMMission() override;

    // The world mode, then the challenge: the bank installed, the mission read, the mechanics made for
    // its kind and type over its gates.
    void Init() override;
    // The player's car from the car park of kind 1, the world mode's Enter, the run started.
    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;
    // The world mode's Exit, then the course's objects and the bank go.
    void Exit() override;
    bool OnScreenCommandText(const char* command) override;

    CGameModeDesc* GetCurrentDescription() override;
    CChallengeHud* GetChallengeHud() override { return this; }
    bool ComputeGridSlot(qvMathMatrix& out, int32_t slot, int32_t count) override;
    // The car is reset at the grid's transform, standing still, whether held there or let go.
    void PlacePlayerCar(const qvMathMatrix& transform, bool hold) override;
    // The player's car is on the ground the world streamed in around its start.
    bool IsStartLoaded() override;
    void ShowMenu(bool show) override { GMWorld::ShowMenu(show); }
    void SetResultsShown(bool shown) override { resultsShown = shown; }

    // The fallback grid around a start matrix (rows: side, up, forward, position).
    static qvMathMatrix FallbackGridSlot(const qvMathMatrix& start, int32_t slot, int32_t count);
    // The next mode when the player quits: FREE RIDE, or the LOBBY when the run came from it.
    int32_t SelectNextMode() const;

    // The HUD of the mechanics: the mode's Hud and its movie.
    bool HasMovie() override;
    bool HasClip(const char* path) override { return hud.HasClip(path); }
    void SetClipVisible(const char* path, bool visible) override { hud.SetClipVisible(path, visible); }
    void GotoClipLabel(const char* path, const char* label, bool play) override;
    void GotoClipFrame(const char* path, int32_t frameIndex) override { hud.GotoClipFrame(path, frameIndex); }
    void SetText(const char* path, const char* text) override { hud.SetVariableString(path, text); }
    void SetInt(const char* path, int32_t value) override { hud.SetVariableInt(path, value); }
    void SetChrono(uint32_t hundredths, bool countdown) override;
    void SetObjective(int32_t slot, const qvMathVec& position, const char* label) override;

    bool bankLoaded = false;  // the challenges' pack, the lobby's or loaded here
    bool challengeLoaded = false;
    bool hasStartMatrix = false;
    qvMathMatrix startMatrix;
    bool resultsShown = false;
    bool restartPending = false;
    float restartFade = 0.0f;
    bool fromLobby = false;
    // The player's car's last two positions in the world, for the gates.
    bool carKnown = false;
    qvMathVec carPrevious{};
    qvMathVec carCurrent{};

private:
    bool LoadChallenge();
    void MakeCourse();
    void UnloadChallenge();
    void TrackPlayerCar();
    void ReleaseLobbyHold();
};

// The running mission mode; null when none.
GMMission* GetCurrentMission();
