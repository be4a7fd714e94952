/*
 * Treats an object as local unless a running session shows another player owning it.
 */
#include "ai/AiNet.h"

#include "cars/NetworkedGameObject.h"
#include "p2p/CP2PGameService.h"

namespace AiNet {

bool IsLocallyOwned(const NetworkedGameObject& object) {
    CP2PGameService& session = GetP2PGameService();
    const int local = session.GetLocalIndex();
    // A net id such as 0x30000 has low bits 0.
    if (local < 0 || local > 15 || !object.owner || (object.netId & 0xFFFFu) == 0) {
        return true;
    }
    return object.owner == session.GetLocalPlayer();
}

}  // namespace AiNet
