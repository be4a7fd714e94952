#pragma once
// The force-feedback pass at the end of each physics step: the wheel's forces from the player's
// vehicle. Until it is built the pass produces no force.

class GServicePhysics;

inline void RunForceFeedbackPass(GServicePhysics&, float) {}
