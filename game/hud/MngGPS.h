#pragma once
// "MngGPS": the GPS of the HUD's minimap. It picks the current objective among the GPS objective
// records (the mission's in MISSION, else the first set of the free-play records 2, 1, 0), shows the
// distance left with its unit and the arrow of the next turn, says the turn prompts, the distance
// call-outs, a new objective and the wrong way through the GPS voice, and keeps the minimap's counter of
// players. The live one (the last built) is published.
// The route runs over the road network from the car's road to the road nearest the objective (route A)
// and on to the following objective (route B); its centre line is kept as up to 400 samples 20 m apart
// and drawn as a green strip. A car on its route keeps the plan; one that leaves the route's first road,
// falls 40 m behind its start, or has passed 300 samples gets a new one; a car off the roads is routed
// from the road nearest it, again once it is 300 m from where it would meet it.

#include <cfloat>
#include <cstdint>

#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"
#include "qvSys/qvSysMutex.h"
#include "world/CRoadLocation.h"
#include "world/CRoadPos.h"
#include "world/Route.h"

class GpsObjectiveTable;
class qvRenderBatch;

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
constexpr float kGpsRouteMargin = 40.0f;          // metres behind the route's start still on it
constexpr float kGpsReplanOffRoad = 300.0f;       // metres from the road entry point before a new plan
constexpr uint32_t kGpsTrackColour = 0xff00ff00;  // the strip's colour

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

// One point of the track: world x and z on the route's centre line, the road and U there.
struct GpsTrackSample {
    float x = 0.0f;
    float z = 0.0f;
    int32_t road = 0;
    float u = 0.0f;
};

// The part of the world the strip is cut to (x and z), when it is drawn into a window.
struct GpsWindow {
    float minX = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxZ = 0.0f;
};
// The part of the segment a-b (x, z) inside the window, as fractions t0 <= t1; false when none is.
bool GpsClipSegment(const GpsWindow& w, float ax, float az, float bx, float bz, float& t0, float& t1);


class MngGPS : public MngBase {
public:
    // The samples go to the GPS voice and, for a test, to a sink of its own.
    using VoiceSink = void (*)(int32_t sample);

    MngGPS();
    ~MngGPS() override;

    void Init() override;
    void Update(float dt, float t) override;

    // Whether the objective is the one last routed to, and whether a refresh is due (the objective
    // changed, or 0.5 s have passed since the last one).
    bool IsUnchanged(const GpsObjectiveChoice& choice) const;
    bool RefreshDue(const GpsObjectiveChoice& choice) const;
    // The refresh after the objective's choice: `car` is the player's car (null without one) and
    // `location` where it stands on the roads.
    void Track(float dt, const GpsObjectiveChoice& choice, const qvMathVec* car, const CRoadLocation& location);

    // Route A from the car's road position to the objective's, then route B on to the following
    // objective when there is one, under the lock; then the track's samples.
    void PlanRoute(const CRoadPos& car, int32_t side, bool routeOption, bool hasNext);
    // The routes' centre line: at most 400 samples, 20 m apart.
    void SampleTrack();
    // The way left on the roads from U on route A's first road; route B's length added when asked.
    float GetRemainingDistance(float u, bool addNext) const;
    // The arrow of the next turn for a car at U on route A's first road; says the turn prompts.
    int32_t ComputeNextTurn(const CRoadLocation& location, float u);
    // The arrow of the turn from the road a position leaves into the road another enters, at the
    // junction at the first road's travelling end; the turn angle goes to `angle`.
    static int32_t ClassifyTurn(const CRoadPos& leaving, const CRoadPos& entering, float* angle);
    // The strip through the samples ahead of the car (and the straight leg to the road off the roads)
    // in the transform, as lines of the batch; cut to the window when one is given.
    using MngBase::Draw;
    void Draw(qvRenderBatch& batch, const qvMathMatrix& transform, const GpsWindow* window);
    // The direction of route A on a road at the position; false when no node of it runs on that road.
    bool GetRouteDirection(int32_t roadId, const qvMathVec& position, qvMathVec* direction);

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
    qvMathVec nextObjective{0.0f, 0.0f, 0.0f, 0.0f};
    float carU = -1.0f;
    qvMathVec startPoint{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec entryPoint{0.0f, 0.0f, 0.0f, -1.0f};  // w -1: none
    bool onRoad = false;
    float wrongWayTime = 0.0f;
    bool wrongWayPrompted = false;
    CRoadPos objectiveRoad;
    CRoadPos nextRoad;
    bool voiceOn = true;
    bool callOutsOn = true;
    int32_t turnAfterNextCode = kGpsArrowEmpty;
    float turnAfterNextLength = FLT_MAX;
    qvSysMutex lock{"MngGPS"};  // around both routes
    CRoute route;   // A: the car to the objective
    CRoute routeB;  // the objective to the following one
    float sinceRefresh = 0.0f;
    GpsTrackSample track[kGpsTrackSamples] = {};
    int32_t trackCount = 0;
    bool resample = false;
    float lastCallOutDistance = 0.0f;
    float lastTurnDistance = 0.0f;
    float wrongWayVoiceTimer = kGpsWrongWayVoiceTime;
    bool arrived = false;
    int32_t shownPlayers = 0;
    int32_t arrowCode = kGpsArrowEmpty;
    float distance = 0.0f;
    bool trackShown = false;
    uint8_t* trackMaterial = nullptr;  // the strip's material (null: the renderer's default)

private:
    void Play(int32_t sample);
    void HideTrack();
    void ShowDistance(float metres, const char* label);
    void LocateObjectives(const GpsObjectiveChoice& choice);
    void TrackOnRoad(const GpsObjectiveChoice& choice, bool unchanged, const CRoadLocation& location);
    void TrackOffRoad(const GpsObjectiveChoice& choice, bool unchanged, const qvMathVec& car,
                      const CRoadLocation& location);
    bool IsOnRoute(const CRoadLocation& location, float u) const;
    void SampleRoute(const CRoute& which);
    void SendCounter(int32_t count, const char* label, int32_t slot);
};
