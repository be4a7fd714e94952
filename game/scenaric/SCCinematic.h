#pragma once
// A cut-scene of a scenaric bank ('CINE', "SCCinematic"): its stored record names the cinematic file of
// the bank's cut-scene files; playing it loads that file into its cinematic player, takes the camera,
// the HUD and the player's car for its length, advances its clock every frame (the cinematics manager
// lists it and updates it), tells its listener what happens and gives everything back at its end.
// A cut-scene made by code (a name and no bank) plays no file: playing it only tells its listener that
// it started, and stopping it that it ended.

#include <cstddef>
#include <cstdint>
#include <span>

#include "qvFile/qvBank.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/Entity.h"
#include "scenaric/SCCinematicPlayer.h"
#include "scenaric/SCCinematicRecord.h"

constexpr int32_t kCinematicNameSize = 32;
constexpr uint32_t kCinematicFlagHoldCamera = 0x10;  // the interiors clear it on their intro and loop

// Events a cut-scene tells its listener.
constexpr int32_t kCinematicEventPlayRequested = 0;
constexpr int32_t kCinematicEventStopRequested = 2;
constexpr int32_t kCinematicEventFinished = 3;
constexpr int32_t kCinematicEventStarted = 5;
constexpr int32_t kCinematicEventAboutToEnd = 6;
constexpr int32_t kCinematicEventReachedEnd = 7;
constexpr int32_t kCinematicEventMessage = 8;
constexpr int32_t kCinematicEventRemoved = 9;
constexpr int32_t kCinematicEventAboutToStart = 10;

// The state word.
constexpr uint32_t kCinematicStatePlayRequested = 1u << 0;
constexpr uint32_t kCinematicStateStopRequested = 1u << 1;
constexpr uint32_t kCinematicStateRunning = 1u << 2;
constexpr uint32_t kCinematicStateFinished = 1u << 4;

class MngActor;
class SCBank;
class SCCinematic;
struct SCCinematicHooks;
class qvMemHeap;

class SCCinematicListener {
public:
    virtual ~SCCinematicListener() = default;
    virtual void OnCinematicEvent(int32_t event, SCCinematic* cinematic) = 0;
    // A cinematic message the player does not know (event 8); true when handled.
    virtual bool OnCinematicMessage(const char* text, SCCinematic* cinematic) {
        (void)text;
        (void)cinematic;
        return false;
    }
};

class SCCinematic : public Entity {
public:
    SCCinematic();
    explicit SCCinematic(const char* cinematicName);
    ~SCCinematic() override;

    const char* GetTypeName() override { return "SCCinematic"; }
    // The stored record after the entity's fields, by the bank's version.
    bool Load(SCBankReader& reader) override;
    // The bank is kept, the subject, spot and focus found, the cinematic file found among the bank's
    // cut-scene files and its work memory sized.
    void ResolveReferences(SCBank* bank) override;
    // Not put in any manager.
    void Register(MngActor*, Entity*) override {}
    void Update(void* context, float dt, float t) override;

    // Starts it (at once with startNow, else on the next update) unless it runs or is requested; turns
    // into a stop when there is no ready cinematics manager or the bank is still loading.
    void Play(bool startNow);
    // Played where the spot stands (its matrix less the world origin, raised by height).
    void PlayFrom(const qvMathMatrix& spot, float height);
    // Played from its start: a bank's cut-scene at its spot (else where its bank is placed, else where it
    // was authored).
    void PlayFrom(int32_t frame);
    // The spot (world matrix) a bank's cut-scene plays at when no other is given.
    void SetSpot(const qvMathMatrix& world) {
        spotMatrix = world;
        hasSpot = true;
    }
    // A stop request (finished at once with finishNow); a cut-scene neither running nor prepared, or
    // paused, only drops its request and its loaded player.
    void Stop(bool finishNow);
    void SetPaused(bool paused);
    // Loads the cinematic file into the player once; whether the player holds it. Code-made cut-scenes
    // keep the follow-up they are handed and answer 1.
    int32_t StartCameraControl(SCCinematic* next);
    // The player's skip: when skippable or forced, event 6 before the end margin, the skipped flag, and
    // a stop when stopNow.
    void Skip(bool force, bool stopNow);
    // Back to time 0, playing again.
    void Restart();

    bool IsPlaying() const;
    // Neither playing nor hidden: a mode may start it.
    bool IsAvailable() const { return !IsPlaying() && !hidden; }
    bool IsOverlay() const { return (record.flags & kSCCinematicOverlay) != 0; }
    bool IsSkippable() const { return bank == nullptr ? skippable : (record.flags & kSCCinematicSkippable) != 0; }
    bool HasFile() const { return fileEntry.GetData() != nullptr; }
    SCBank* GetBank() const { return bank; }
    SCCinematicPlayer& GetPlayer() { return player; }
    // The substitution row of a key (-1 when absent or before the table's version).
    int32_t SubstitutionRow(uint64_t key) const;
    // Every event goes through here.
    void Notify(int32_t event);
    // A message of the player's cut-scene the player does not run itself; true when the listener did.
    bool NotifyMessage(const char* text);
    // The placement of PlayFrom, when it was given one.
    const qvMathMatrix* GetPlacement() const { return hasPlacement ? &placementMatrix : nullptr; }
    // What a cut-scene takes over from the game while it plays, one row each: the sound's mix and mixer,
    // the camera and its planes, the black stripes, the HUD, the district names, the in-game menu and
    // the player's input. `take` takes it and answers whether there is something to give back (the
    // planes never are), `giveBack` gives it back. Taken in the rows' order when it starts, given back
    // in the reverse order when it ends; a looping cut-scene skips the sound's rows, an overlay takes
    // nothing.
    struct TakeoverRow {
        bool sound = false;
        bool (*take)(SCCinematic& cinematic, const SCCinematicHooks& hooks) = nullptr;
        void (*giveBack)(SCCinematic& cinematic, const SCCinematicHooks& hooks) = nullptr;
    };
    static constexpr size_t kTakeoverRowCount = 9;
    static std::span<const TakeoverRow> TakeoverRows();
    // The world origin moved by `shift`: a running cut-scene's placement keeps its place in the world.
    void ShiftPlacement(const qvMathVec& shift);
    // The cinematic time past which the end margin runs.
    float EndMarginStart() const { return duration - static_cast<float>(endMarginMs) * 0.001f; }

    char ownName[kCinematicNameSize] = {};  // a code-made cut-scene's name
    SCCinematicRecord record;
    uint32_t flags = kCinematicFlagHoldCamera;
    uint32_t stateWord = 0;
    bool playing = false;  // a code-made cut-scene between PlayFrom and Stop
    bool hidden = false;
    bool loop = false;  // plays again from its start when it ends
    bool skippable = true;
    bool skipped = false;
    bool skipStops = false;  // a skip by the player also stops it
    bool soundMix = true;    // its takeover sets the cut-scenes' sound mix
    bool paused = false;
    bool prepared = false;
    bool resourcesLoaded = false;
    bool cameraControlled = false;
    bool jumpToEnd = false;
    float fadeTime = 0.0f;       // milliseconds of the fade around it
    float elapsed = 0.0f;        // seconds since it started (a code-made cut-scene's)
    float time = 0.0f;           // the cinematic time
    float duration = 0.0f;
    float speed = 1.0f;
    int32_t endMarginMs = 0;
    float skipThreshold = 0.0f;  // seconds before a skip takes
    int32_t startFrame = 0;
    SCCinematicListener* listener = nullptr;
    SCCinematic* followUp = nullptr;
    qvMemHeap* cinematicHeap = nullptr;  // where it makes its actors (null: the default heap)
    MngActor* owner = nullptr;           // the manager its actors join (null: none given)

private:
    bool StartPlaying();
    void Finish();
    void Prepare();
    void Evaluate(float at, float dt);
    void ReleaseWork();
    void EnterTakeover();
    void RestoreTakeover();

    SCBank* bank = nullptr;
    qvBankEntry fileEntry;
    uint8_t* work = nullptr;
    uint32_t workBytes = 0;
    SCCinematicPlayer player;
    bool hasPlacement = false;
    bool hasSpot = false;
    qvMathMatrix spotMatrix;
    qvMathMatrix placementMatrix;
    // Which rows of the takeover took something, to give back.
    bool taken[kTakeoverRowCount] = {};
    bool mixerWasOn = false;
    bool districtsWereShown = false;
    bool menuWasOpenable = false;
};
