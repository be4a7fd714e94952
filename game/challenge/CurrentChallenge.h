#pragma once
// The challenge the game is about to run or runs, process-wide: its description (whose source and name
// say where it comes from: a scenario bank, a mission file, the editor's trial run, an instant challenge),
// the marker of the request that named it, and the hand-over images left for the mission mode: the
// editor's trial run ("test") and instant challenge ("ic"), and the drive-in's challenge.
// The spot entry's mission request reaches it through the world's screen hooks. Main thread only.

#include <cstdint>
#include <vector>

#include "challenge/CGameModeDesc.h"

struct IGEObject;

// Sources of the current description.
constexpr int32_t kChallengeSourceNone = 0;
constexpr int32_t kChallengeSourceTrialRun = 2;
constexpr int32_t kChallengeSourceMissionFile = 3;  // a mission file of the data folder, by name
constexpr int32_t kChallengeSourceInstant = 4;
constexpr int32_t kChallengeSourceDriveIn = 5;  // the drive-in's challenge image
constexpr const char* kTrialRunName = "test";
constexpr const char* kInstantChallengeName = "ic";
constexpr uint32_t kHandOverBytesPerObject = 500;  // the hand-over buffer: (objects + 4) x 500 bytes
constexpr uint32_t kHandOverSpareObjects = 4;

struct CurrentChallenge {
    CGameModeDesc description;
    uint32_t marker = 0;
    std::vector<uint8_t> trialRunImage;
    std::vector<uint8_t> instantImage;
    std::vector<uint8_t> driveInImage;

    // A request by name: the name (cut to 255 characters), the source and the marker.
    void SetRequest(const char* name, int32_t source, uint32_t requestMarker);
    // Source 0, no name, no marker, no hand-over image, the description at its defaults.
    void Reset();
};

CurrentChallenge& GetCurrentChallenge();

// The editor's launches: the mission image of the current description and the objects into the trial-run
// (or instant-challenge) buffer, the previous one freed first; the description's source becomes 2 ("test")
// or 4 ("ic"). False (logged, no image kept) when the image does not fit.
bool LaunchTrialRun(const IGEObject* objects, uint32_t objectCount);
bool LaunchInstantChallenge(const IGEObject* objects, uint32_t objectCount);
