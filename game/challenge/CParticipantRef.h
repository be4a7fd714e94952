#pragma once
// A race participant: a computer bot (its index in the AI's bot table) or a player (999 the local
// player, 0 to 15 a player of the peer-to-peer game). The screens and the results fill their rows
// through it.
// A bot's name and car come from the AI's bot table. The peer-to-peer game keeps no player table yet
// and the AI drives no bots: a peer has no car state, name or car, and a bot no car state, until they
// exist.

#include <cstdint>

class CarState;

constexpr int32_t kParticipantLocalPlayer = 999;
constexpr int32_t kParticipantPeers = 16;
constexpr int32_t kParticipantNameSize = 32;

struct CParticipantRef {
    bool bot = false;
    int32_t index = kParticipantLocalPlayer;

    bool IsLocalPlayer() const { return !bot && index == kParticipantLocalPlayer; }
    bool IsPeer() const { return !bot && index >= 0 && index < kParticipantPeers; }

    // The participant's car state; null for any index that names no participant.
    CarState* GetCarState() const;
    // The participant's name (a bot's from the bot table); empty when there is none.
    void GetName(char (&out)[kParticipantNameSize]) const;
    // The local player's pack id of the current garage slot; 0 for the others.
    uint64_t GetCarPackId() const;
    // The car id of the local player's car state; a bot's car from the bot table, -1 for a bot that
    // does not exist; 0 for the others.
    int32_t GetCarId() const;
};
