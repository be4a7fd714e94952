#pragma once
// The handling and steering commands of the physics script.

class GConfigCommandTable;

// The new player's defaults that the physics script also sets; the player data owns them.
struct HandlingPlayerDefaults {
    float* sensitivity;   // one value
    float* seatPosition;  // two values
};

void RegisterHandlingCommands(GConfigCommandTable& table, const HandlingPlayerDefaults& playerDefaults);
void RegisterSteeringCommands(GConfigCommandTable& table);
