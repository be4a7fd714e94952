#pragma once
// Where the player's car parks for a car-park kind: from the front end (8) at the position the game
// kept for it, else on the road at the player's home, else at the world's start; back from the map
// or a mission (7) where the last car park put it; at a place (6) on the place's own car park
// "PosCarParking", else on the road at the place; for any other kind at the mode's first car park of
// that kind. The world's start and the kept position face the other way round (turned by pi).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class MngActor;
class SCCarPosition;
struct CSpot;

constexpr int32_t kCarParkAnyKind = 0;  // the first car park whatever its kind
constexpr int32_t kCarParkUntilPlaced = 4;  // streams nowhere once the car is placed
constexpr int32_t kCarParkDefault = 6;
constexpr int32_t kCarParkFromPlace = 7;
constexpr int32_t kCarParkFromLogin = 8;
constexpr const char* kCarParkSpotObject = "PosCarParking";

class CarParking {
public:
    static qvMathMatrix GetCarParkingPosition(const MngActor& actors, int32_t kind);
    // The first car park of that kind among the actors (kind 0: of any kind); null when none.
    static const SCCarPosition* FindCarPark(const MngActor& actors, int32_t kind);
    // Moves the world's reference frame and streaming position to where the car will park for the
    // kind, before the world is loaded there; the matrix goes to `out` when given. From the front end
    // (8) the kept position, else the road at the player's home, else the world's start; for a car
    // park kind the first car park of that kind (kept as the last parking matrix), else the kept
    // position or the world's start. Nothing moves (false) at a place (6), back from the map (7), nor
    // for kind 4 once the car is placed.
    static bool SetStreamingToParking(const MngActor& actors, int32_t kind, bool carPlaced, qvMathMatrix* out);
    // The car park the car is started from: kept as the last parking matrix (kind 7 parks there).
    static void StoreLastParking(const qvMathMatrix& matrix);
    static const qvMathMatrix* LastParking();
    static void ResetLastParking();  // for tests

    // The matrix turned upright about the world's up axis, its heading kept; one heading straight up
    // or down is left as it is.
    static qvMathMatrix Upright(const qvMathMatrix& m);
    // A position facing the other way round: rows (-1, 0, 0), (0, 1, 0), (0, 0, -1).
    static qvMathMatrix Turned(const qvMathVec& position);
    // The spot of the player's home (the home id of the player record); null when the table has none.
    static const CSpot* PlayerHomeSpot();

private:
    static qvMathMatrix OnRoad(const qvMathVec& position);
    static qvMathMatrix KeptOrDefault();
    static bool AtCurrentSpot(qvMathMatrix* out);
};
