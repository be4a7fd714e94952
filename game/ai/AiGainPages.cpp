/*
 * Builds debug menu pages that edit locomotion gains in place. The shared page lists every PID
 * gain set, while the vehicle page lists what one vehicle's locomotion uses. Both go through
 * AddGain, which gives all gains the same range and step, and report a full menu by returning
 * false.
 */
#include "ai/AiGainPages.h"

#include "ai/CAiLocoDriver.h"
#include "ai/CAiLocoPid.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "qvDebug/qvDebugMenu.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

bool AddGain(qvDebugMenu& menu, const char* label, float* value) {
    return qvDebugMenuFloatItem(label, value, kAiGainItemMin, kAiGainItemMax, kAiGainItemStep).AddTo(menu);
}

// The proportional, integral and derivative gains of set i under three labels.
bool AddSet(qvDebugMenu& menu, const char* const labels[3], int32_t set) {
    // Proportional and derivative gains share g_aiPidGains, the derivative half starting at
    // kAiGainSetCount; integral gains have their own array. With four sets, set 2 uses
    // g_aiPidGains[2], g_aiPidIntegralGains[2] and g_aiPidGains[6]. The chain stops at the first
    // item that does not fit.
    return AddGain(menu, labels[0], &g_aiPidGains[set]) && AddGain(menu, labels[1], &g_aiPidIntegralGains[set]) &&
           AddGain(menu, labels[2], &g_aiPidGains[kAiGainSetCount + set]);
}

// The row number is the gain set's index, because AiBuildGainPage uses one number for both.
const char* const kSetLabels[kAiGainSetCount][3] = {
    {"Car Steer: Proportional Correction", "Car Steer: Integral Correction", "Car Steer: Derivative Correction"},
    {"Car Speed: Proportional Correction", "Car Speed: Integral Correction", "Car Speed: Derivative Correction"},
    {"Bike Steer: Proportional Correction", "Bike Steer: Integral Correction", "Bike Steer: Derivative Correction"},
    {"Bike Speed: Proportional Correction", "Bike Speed: Integral Correction", "Bike Speed: Derivative Correction"},
};
const char* const kSpeedLabels[3] = {"Speed: Proportional Correction", "Speed: Integral Correction",
                                     "Speed: Derivative Correction"};
const char* const kSteerLabels[3] = {"Steer: Proportional Correction", "Steer: Integral Correction",
                                     "Steer: Derivative Correction"};
// The driver locomotion's table holds steer, accel, brake; its page lists accel, brake, steer.
const char* const kDriverLabels[kAiDriverGainCount] = {
    "Accel: Proportional Correction", "Accel: Integral Correction", "Accel: Derivative Correction",
    "Brake: Proportional Correction", "Brake: Integral Correction", "Brake: Derivative Correction",
    "Steer: Proportional Correction", "Steer: Integral Correction", "Steer: Derivative Correction",
};
// Maps a label's position to its entry in g_aiDriverGains: label 0, the accel proportional gain,
// edits entry 3, and label 6, the steer one, edits entry 0.
const int32_t kDriverOrder[kAiDriverGainCount] = {3, 4, 5, 6, 7, 8, 0, 1, 2};

}  // namespace

bool AiBuildGainPage(qvDebugMenu& menu) {
    bool all = true;
    for (int32_t set = 0; set < kAiGainSetCount; ++set) {
        // AddSet stands left of && so that later sets are still tried after one has failed.
        all = AddSet(menu, kSetLabels[set], set) && all;
    }
    return all;
}

bool AiBuildVehicleGainPage(qvDebugMenu& menu, CAiVehicle& vehicle) {
    if (vehicle.locoValue == kAiLocoPidValue) {
        // The vehicle holds only the indices of its sets, so a gain edited here changes for every
        // user of that set. The target speed is the vehicle's own field.
        return AddSet(menu, kSpeedLabels, vehicle.locoPid.speedGainSet) &&
               AddSet(menu, kSteerLabels, vehicle.locoPid.steerGainSet) &&
               qvDebugMenuFloatItem("Speed target (m/s)", &vehicle.locoPid.targetSpeedItem, kAiSpeedItemMin,
                                    kAiSpeedItemMax, kAiSpeedItemStep)
                   .AddTo(menu);
    }
    if (vehicle.locoValue == kAiLocoDriverValue) {
        bool all = true;
        for (int32_t i = 0; i < kAiDriverGainCount; ++i) {
            all = AddGain(menu, kDriverLabels[i], &g_aiDriverGains[kDriverOrder[i]]) && all;
        }
        return all;
    }
    // Another locomotion has no gains to list, which counts as success.
    return true;
}

void AiRegisterGainPages() {
    static const qvDebugMenuPage kPages[] = {
        {"PID Controler variables", kAiMenuName, AiBuildFirstTrafficGainPage},
        {"PID Gains", kAiMenuName, AiBuildSharedGainPage},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}

void AiBuildFirstTrafficGainPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    const AiPool& pool = GetAiPool();
    for (int32_t i = 0; i < pool.activeCount; ++i) {
        // Null slots and other kinds are passed over; the page shows the first traffic vehicle in
        // pool order when it is built.
        if (pool.active[i] && pool.active[i]->kind == VEH_TRAFFIC) {
            AiBuildVehicleGainPage(*menu, *pool.active[i]);
            return;
        }
    }
}

void AiBuildSharedGainPage(qvDebugHandle handle) {
    if (qvDebugMenu* menu = qvDebugMenuOf(handle)) {
        AiBuildGainPage(*menu);
    }
}
