#pragma once
// "Service : Aircraft": aircraft flying looping paths ('ACPA') in the sky and on the airfields. Each
// path gets aircraft spaced along it, copies of random aircraft templates of its kind, each on its own
// copy of the path: a first leg (take-off run, state 1) to the path's point k, then the loop, with a
// speed profile, a bank into turns near the listener and a pitch profile. An aircraft reaching its
// kind-2 point can be handed over to the path's cinematic, which is paused while aircraft still
// counted on the path need it.
// The cinematics sit above the cars: the game hands the service their operations (SetCinematicHooks).

#include <cstdint>

#include "cars/AircraftCurve.h"
#include "cars/AmbientSound.h"
#include "cars/ValueCurve.h"
#include "frame/GService.h"
#include "scenaric/MngActor.h"

class qvAudioStereoPipeline;
class Entity;
class SCAircraftPath;
class SCBankList;

constexpr int32_t kAircraftMaxPaths = 10;
constexpr int32_t kAircraftMaxPerPath = 20;
constexpr int32_t kAircraftMinPathPoints = 3;
constexpr float kAircraftAcceleration = 8.0f;
constexpr float kAircraftBankRange = 3000.0f;
constexpr float kAircraftBankGain = 30.0f;
constexpr float kAircraftBankLimit = 0.4f;
constexpr float kAircraftBankRate = 0.1f;
constexpr float kAircraftBankEndStretch = 500.0f;
constexpr float kAircraftCountStretch = 1000.0f;
constexpr float kAircraftPauseFraction = 0.75f;
constexpr int32_t kAircraftEventCinematicEnded = 3;

struct AircraftCinematicHooks {
    bool (*isReady)() = nullptr;                   // the cinematic system can play
    bool (*isPlaying)(Entity* cinematic) = nullptr;
    float (*time)(Entity* cinematic) = nullptr;
    float (*duration)(Entity* cinematic) = nullptr;
    // Gives the cinematic the aircraft's matrix (relative to the world origin) and its entity.
    void (*attach)(Entity* cinematic, const qvMathMatrix& m, Entity* aircraft) = nullptr;
    void (*play)(Entity* cinematic) = nullptr;
    void (*setPaused)(Entity* cinematic, bool paused) = nullptr;
};

struct Aircraft {
    AircraftCurve curve;
    ValueCurve speedCurve;
    int32_t kind2 = -1;
    int32_t kind3 = -1;
    int32_t k = 0;
    float t = 0.0f;
    Entity* entity = nullptr;
    float speed = 0.0f;
    float bank = 0.0f;
    int32_t state = 0;
    AmbientEmitter emitter;
    bool stateChanged = true;
    bool attached = false;
    bool firstLeg = false;
    bool handedOver = false;
    bool counted = false;
    bool wasCounted = false;

    bool OnEvent(int32_t code);
};

struct AircraftPathRecord {
    const SCAircraftPath* definition = nullptr;
    Entity* cinematic = nullptr;
    AircraftCurve curve;
    int32_t k = 0;
    qvMathVec start;
    qvMathVec firstLegEnd;
    float firstLegLength = 0.0f;
    ValueCurve speedCurve;
    ValueCurve pitchCurve;
    Aircraft aircraft[kAircraftMaxPerPath];
    int32_t aircraftCount = 0;
    int32_t counter = 0;
};

class GServiceAircraft : public GService {
public:
    static void SetCinematicHooks(const AircraftCinematicHooks& hooks);

    const char* GetName() override { return "Service : Aircraft"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    // Paths of every 'ACPA' of the banks with 3 to 24 points (at most 10), and their aircraft.
    void BuildPaths(const SCBankList& banks);
    void SetVisible(bool show);
    void StopSounds();
    // One frame of an aircraft of a path, with the listener when there is one.
    void UpdateAircraft(AircraftPathRecord& path, Aircraft& aircraft, float dt, const qvMathVec* listener);
    int32_t GetPathCount() const { return pathCount; }
    AircraftPathRecord& GetPath(int32_t index) { return paths[index]; }

    bool drawEnabled = true;

private:
    bool BuildPath(const SCAircraftPath& definition);
    void SpawnAircraft(AircraftPathRecord& path);
    void HandOver(AircraftPathRecord& path, Aircraft& aircraft, const qvMathMatrix& m);
    void PauseCinematic(AircraftPathRecord& path);

    MngActor actors;
    AircraftPathRecord paths[kAircraftMaxPaths];
    int32_t pathCount = 0;
    qvAudioStereoPipeline* soundPipeline = nullptr;  // the sound client's pipeline, held while the service runs
};

GServiceAircraft& GetAircraftService();
