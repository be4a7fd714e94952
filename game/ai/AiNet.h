#pragma once
// The AI's view of who owns a networked object.

class NetworkedGameObject;

namespace AiNet {

// True when no peer-to-peer session has a local player (index 0 to 15), when the object has no owner
// or its net id's own number (low 16 bits) is 0; otherwise true only when the owner is the local player.
bool IsLocallyOwned(const NetworkedGameObject& object);

}  // namespace AiNet
