#pragma once
// The challenges' scenario pack: the gate and car park templates a challenge's mission file is made
// from ("pack_cp_virtual" of "Scenarics\Packs"). The lobby loads it for the challenge it shows and
// leaves it loaded for MISSION, which runs that challenge; any other mode after the lobby unloads it.
// Main thread only.

#include "scenaric/SCBank.h"

constexpr const char* kChallengePackFolder = "Scenarics\\Packs";
constexpr const char* kChallengePackName = "pack_cp_virtual";
constexpr const char* kChallengeExtraPackName = "pack_cp_extra";  // a passenger mission's

class ChallengePack {
public:
    // Loads the pack of that name through the scenaric service unless it is loaded already (another pack
    // loaded goes first). True when it is loaded; a pack that cannot be read is logged and left empty and
    // unlisted.
    bool Load(const char* name = kChallengePackName);
    // Unloads the pack through the scenaric service; nothing when it is not loaded.
    void Unload();
    bool IsLoaded() const { return loaded; }
    const char* LoadedName() const { return loaded ? loadedName : ""; }

    SCBank bank;

private:
    bool loaded = false;
    char loadedName[32] = {};
};

ChallengePack& GetChallengePack();
