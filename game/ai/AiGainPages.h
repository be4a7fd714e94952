#pragma once
// The locomotions' gain pages of the debug menu: the twelve shared car and motorbike gains, and a
// vehicle's own page by its locomotion (the PID locomotion's speed and steering gain sets, or the
// driver locomotion's nine gains).

#include "qvDebug/qvDebugMenu.h"

class CAiVehicle;

// The debug menu that lists the AI's pages.
constexpr const char* kAiMenuName = "AI";

constexpr float kAiGainItemMin = -50.0f;
constexpr float kAiGainItemMax = 50.0f;
constexpr float kAiGainItemStep = 0.1f;
constexpr float kAiSpeedItemMin = -100.0f;
constexpr float kAiSpeedItemMax = 100.0f;
constexpr float kAiSpeedItemStep = 10.0f;

// False when the menu had no room for every item.
bool AiBuildGainPage(qvDebugMenu& menu);
bool AiBuildVehicleGainPage(qvDebugMenu& menu, CAiVehicle& vehicle);

// The AI menu's gain pages, added to the debug page table once: "PID Controler variables" (the first
// traffic vehicle's own page; empty while the pool has none) and "PID Gains" (the shared gains).
void AiRegisterGainPages();
void AiBuildFirstTrafficGainPage(qvDebugHandle handle);
void AiBuildSharedGainPage(qvDebugHandle handle);
