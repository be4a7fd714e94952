#pragma once
// "Service : Boat": boats sailing around the island along the boat paths ('BOPA') of the loaded
// scenaric banks. Each path gets boats spaced along it, copies of random boat templates of its kind,
// each on its own slightly shifted copy of the path; they slow down before stops and reverse points,
// wait at stops and back into reverse points. Every 10 to 50 seconds the boat nearest the listener
// (within 2,000 units) plays its sound through the "ClientBoat" client.

#include <cstdint>

#include "cars/AmbientSound.h"
#include "cars/BoatCurve.h"
#include "frame/GService.h"
#include "scenaric/MngActor.h"

class qvAudioStereoPipeline;
class SCBoatPath;
class SCBankList;

constexpr int32_t kBoatMaxPaths = 10;
constexpr int32_t kBoatMaxPerPath = 20;
constexpr int32_t kBoatMinPathPoints = 3;
constexpr float kBoatSoundRange = 2000.0f;
constexpr float kBoatSoundIntervalMin = 10.0f;
constexpr float kBoatSoundIntervalSpan = 40.0f;
constexpr float kBoatPitchMin = 0.9f;
constexpr float kBoatPitchSpan = 0.20000005f;
constexpr float kBoatSoundFadeIn = 0.1f;
constexpr float kBoatMinSlowSpeed = 1.0f;  // before a stop or a reverse point
constexpr float kBoatAcceleration = 1.0f;  // units per second squared

struct Boat {
    BoatCurve curve;
    float t = 0.0f;
    int32_t node = 0;
    float wait = 0.0f;
    float cruiseSpeed = 0.0f;
    float speed = 0.0f;
    Entity* entity = nullptr;

    // One frame of motion along the curve.
    void Move(float dt);
    // Position and frame at t, as the entity is placed.
    void Frame(qvMathMatrix& m) const;
};

struct BoatPathRecord {
    BoatCurve curve;
    const SCBoatPath* definition = nullptr;
    Boat boats[kBoatMaxPerPath];
    int32_t boatCount = 0;
};

class GServiceBoat : public GService {
public:
    const char* GetName() override { return "Service : Boat"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    // Paths of every 'BOPA' of the banks with more than 2 points (at most 10), and their boats.
    void BuildPaths(const SCBankList& banks);
    void SetVisible(bool show);
    int32_t GetBoatCount() const;
    Entity* GetBoatEntity(int32_t index) const;
    // The boat with a sound nearest the listener horizontally, strictly within kBoatSoundRange; null when none.
    const Boat* FindSoundBoat(const qvMathVec& listener) const;
    int32_t GetPathCount() const { return pathCount; }
    const BoatPathRecord& GetPath(int32_t index) const { return paths[index]; }

    AmbientEmitter emitter;
    const Boat* soundBoat = nullptr;
    float soundTimer = 0.0f;
    float nextSoundTime = 0.0f;

private:
    bool BuildPath(const SCBoatPath& definition);
    void SpawnBoats(BoatPathRecord& path);
    bool BuildBoatCurve(const BoatPathRecord& path, Boat& boat);
    void UpdateSound(float dt);
    static float DrawSoundInterval();

    MngActor actors;
    BoatNodePool pool;
    BoatPathRecord paths[kBoatMaxPaths];
    int32_t pathCount = 0;
    qvAudioStereoPipeline* soundPipeline = nullptr;  // the sound client's pipeline, held while the service runs
};

GServiceBoat& GetBoatService();
