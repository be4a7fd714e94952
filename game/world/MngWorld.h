#pragma once
// "World": the manager the world game modes embed to hook the streamed world into their lifecycle.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"

class MngWorld : public MngBase {
public:
    MngWorld();
    ~MngWorld() override;
    const char* GetName() override { return "World"; }
    void Init() override;
    void Update(float dt, float t) override;
    // The player's car frame becomes the world service's reference frame, unless a mode keeps the frame;
    // then the sectors' actor managers leave.
    void Leave() override;
    void Exit() override;

    uint8_t flags[3] = {1, 0, 1};  // first; streaming follows the camera; the camera may feed it
    uint8_t active = 1;
    qvMathVec startCellOrigin{};   // the configured start cell's origin while the fixed start area holds
};

MngWorld* GetCurrentWorldManager();

// The world matrix of the player's car when it has a physics vehicle (false otherwise): the scenaric
// service's player record sits above the world, so the game installs the source; none: no frame.
using WorldPlayerFrameSource = bool (*)(qvMathMatrix* frame);
void SetWorldPlayerFrameSource(WorldPlayerFrameSource source);
