#pragma once
// "MngGPS": the GPS of the HUD's minimap. It picks the current objective among the GPS objective
// records (the mission's in MISSION, else the first set of the free-play records 2, 1, 0), shows the
// distance left with its unit and the arrow of the next turn, says the turn prompts, the distance
// call-outs, a new objective and the wrong way through the GPS voice, and keeps the minimap's counter of
// players. The live one (the last built) is published.
// The route runs over the road network from the road nearest the car to the road nearest the
// objective, re-planned at each refresh, and its centre line is kept as up to 400 samples 20 m apart.
// Not built yet: the car's own road location (the car state keeps none), so the arrows of the turns, the
// wrong way and the re-planning rules of a car on its route; and the green strip drawn from the samples.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"
#include "qvSys/qvSysMutex.h"
#include "world/Route.h"

class GpsObjectiveTable;

constexpr int32_t kGpsArrowUp = 0;
constexpr int32_t kGpsArrowRight = 2;
constexpr int32_t kGpsArrowDown = 4;  // the wrong way
constexpr int32_t kGpsArrowEmpty = 8;
constexpr int32_t kGpsArrowCodes = 9;
constexpr float kGpsRefreshTime = 0.5f;           // seconds an unchanged objective waits for a refresh
constexpr float kGpsArrivalRadius = 60.0f;        // metres, free play only
constexpr float kGpsSameObjective = 0.001f;       // squared distance under which two objectives are one
constexpr float kGpsWrongWayDelay = 2.0f;         // seconds against the route before the arrow says so
constexpr float kGpsWrongWayVoiceTime = 10.0f;
constexpr float kGpsTurnNear = 50.0f;
constexpr float kGpsTurnFar = 200.0f;
constexpr float kGpsCallOutWindow = 50.0f;        // a threshold crossed by more than this says nothing
constexpr float kGpsMilesPerMetre = 0.62150407f;  // the call-outs' and the display's factor (per km)
constexpr int32_t kGpsTrackSamples = 400;
constexpr float kGpsSampleStep = 20.0f;
constexpr int32_t kGpsResampleAfter = 300;
constexpr int32_t kGpsPlayerSlots = 16;

// The GPS voice's samples.
constexpr int32_t kGpsSayWrongWay = 0;
constexpr int32_t kGpsSayRightFar = 1;
constexpr int32_t kGpsSayRightNear = 2;
constexpr int32_t kGpsSayLeftFar = 3;
constexpr int32_t kGpsSayLeftNear = 4;
constexpr int32_t kGpsSayMetricFirst = 5;    // 500 m, 1 km, 1.5 km, 2 km, 3 km
constexpr int32_t kGpsSayImperialFirst = 10;  // 0.5, 1, 1.5, 2, 3 miles
constexpr int32_t kGpsSayNewObjective = 16;

// The objective the GPS routes to, as chosen from the objective records.
struct GpsObjectiveChoice {
    bool set = false;
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    const char* label = "";
    bool hasNext = false;
    qvMathVec next{0.0f, 0.0f, 0.0f, 1.0f};
    bool routeOption = false;
    float arrivalRadius = kGpsArrivalRadius;
};

class MngGPS : public MngBase {
public:
    // The GPS voice: the sample indexes go here (the voice plays them once it exists).
    using VoiceSink = void (*)(int32_t sample);

    MngGPS();
    ~MngGPS() override;

    void Init() override;
    void Update(float dt, float t) override;

    // The route from the car's position to the objective's, under the lock; then its samples. False
    // (route and samples emptied) when no way is found.
    bool PlanRoute(const qvMathVec& car, const qvMathVec& goal);
    // The route's centre line from its start: at most 400 samples, 20 m apart.
    void SampleTrack();
    float RouteDistance(const qvMathVec& car, const qvMathVec& goal, float straight);

    // The objective of the mode: MISSION (5) takes records 3 and 4, any other the first set of 2, 1, 0.
    static GpsObjectiveChoice ChooseObjective(int32_t modeId, bool challengeActive, GpsObjectiveTable& table);
    // The minimap's distance: kilometres (or miles when imperial) rounded up to a tenth, and its unit.
    static float DisplayDistance(float metres, bool imperial);
    static const char* DisplayUnit(bool imperial) { return imperial ? "mi." : "km"; }
    static const char* ArrowLabel(int32_t code);
    // The arrow of a turn from the heading a1 into the heading a2 (degrees) at a junction whose exits
    // have the given angles; the turn angle goes to `angle`.
    static int32_t ClassifyTurn(float a1, float a2, const float* exits, int32_t exitCount, float* angle);
    // The turn prompt of a turn of that angle now `distance` metres away; the distance is kept.
    void SayTurn(float angle, float distance);
    // The call-out of a threshold just crossed (only when call-outs are on); the distance is kept.
    void SayDistance(float distance, bool imperial);
    // The players' counter of the minimap; a slot 0 to 15 also shows the player's message.
    void OnPlayerIn(int32_t count, int32_t slot);
    void OnPlayerOut(int32_t count, int32_t slot);

    static MngGPS* Current();
    static void SetVoiceSink(VoiceSink sink);

    // The last announced objective outlives the manager.
    static void ForgetAnnouncedObjective();

    uint8_t lastRouteOption = 0;
    bool lastObjectiveSet = false;
    qvMathVec objective{0.0f, 0.0f, 0.0f, 0.0f};
    bool onRoad = false;
    float wrongWayTime = 0.0f;
    bool wrongWayPrompted = false;
    bool voiceOn = true;
    bool callOutsOn = true;
    float sinceRefresh = 0.0f;
    qvSysMutex lock{"MngGPS"};  // around the route
    CRoute route;
    qvMathVec track[kGpsTrackSamples] = {};  // world x and z of each sample
    int32_t trackCount = 0;
    float lastCallOutDistance = 0.0f;
    float lastTurnDistance = 0.0f;
    float wrongWayVoiceTimer = kGpsWrongWayVoiceTime;
    bool arrived = false;
    int32_t shownPlayers = 0;
    int32_t arrowCode = kGpsArrowEmpty;
    float distance = 0.0f;
    bool trackShown = false;

private:
    void Play(int32_t sample);
    void HideTrack();
    void ShowDistance(float metres, const char* label);
    void SendCounter(int32_t count, const char* label, int32_t slot);
};
