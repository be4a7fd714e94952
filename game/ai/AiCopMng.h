#pragma once
// The police manager. Its claim on the screen commands that open the map ("goma", "gogp", "goed") in
// FREE RIDE and TestCar: until the police run it takes none; the commands offered are counted. The
// car code reports to it when a car becomes wanted (event 0) or aggressive (event 5); until the
// police act on them the reports are counted and the last one kept.

#include <cstdint>

#include "cars/CarInfringement.h"
#include "qvMath/qvMathTypes.h"

class CarState;

constexpr float kPoliceFactorNormal = 1.0f;
constexpr int32_t kAiCopVehicleSlots = 16;

// What the result page shows when a pursuit ends.
struct AiPursuitResult {
    int32_t crashedCars = 0;
    int32_t carTotal = 0;
    int32_t signsPulledUp = 0;
    int32_t signTotal = 0;
    int32_t levelFactor = 0;
    int32_t total = 0;
};
constexpr float kPoliceFactorTutorial = 0.0f;  // the tutorial keeps the police from reacting

class AiCopMng {
public:
    // The service's start and each frame; the police cars come with the police.
    void Init() {
        active = 0;
        ResetReports();
    }
    void Update() {}
    // Back to no pursuit, no report and no dispatcher alert.
    void Reset() {
        pursuitActive = false;
        chase = false;
        dispatcherAlert = false;
        ResetReports();
    }
    // The dispatcher's two voice sources give their samples back.
    void ReleaseVoices() {}

    bool TakeCommand(const char* command) {
        ++offered;
        return false;
    }
    void ReportInfringement(CarState* car, int32_t event) {
        ++reports;
        lastReportedCar = car;
        lastReportedEvent = event;
    }
    // Ends a running pursuit. The pursuit is not built yet: the manager keeps the state the modes set.
    void ResetPursuit() {
        pursuitActive = false;
        ++pursuitResets;
    }
    // Suspends the police, clears the chase flag and the dispatcher's alert.
    void SuspendPolice() {
        suspended = true;
        chase = false;
        dispatcherAlert = false;
    }
    // The police's weight on the player's offences (1.0 normal, 0.0 in the tutorial); its flag goes off.
    void SetPoliceFactor(float value) {
        policeFactor = value;
        policeFactorFlag = false;
    }
    // The dispatcher sends the police on the reports again; disabling clears its alert too.
    void EnableDispatcher() { dispatcherEnabled[0] = dispatcherEnabled[1] = true; }
    void DisableDispatcher() {
        dispatcherAlert = false;
        dispatcherEnabled[0] = dispatcherEnabled[1] = false;
    }
    // The player car's police record kept across a mode that has its own police (the instant
    // challenge): saved when the free ride is left for it, given back once at the next free ride.
    void SavePlayerRecord(const CarInfringement& record) {
        savedPlayerRecord = record;
        playerRecordSaved = true;
    }
    bool HasSavedPlayerRecord() const { return playerRecordSaved; }
    // Copies the saved record into `record` and forgets it; false when none is saved.
    bool RestorePlayerRecord(CarInfringement& record) {
        if (!playerRecordSaved) {
            return false;
        }
        record = savedPlayerRecord;
        playerRecordSaved = false;
        return true;
    }
    // The police cars on the road (the police fill the slots): the first `VehicleCount` hold their world
    // matrices.
    int32_t VehicleCount() const {
        return vehicleCount < 0 ? 0 : vehicleCount > kAiCopVehicleSlots ? kAiCopVehicleSlots : vehicleCount;
    }
    const qvMathMatrix* Vehicle(int32_t slot) const {
        return slot >= 0 && slot < VehicleCount() ? vehicles[slot] : nullptr;
    }
    // A pursuit ended: its result page is shown through the installed page, except in FREE RIDE while
    // `suppressResultPage` is set. False when nothing was shown.
    bool ShowPursuitResult(const AiPursuitResult& result) const;

    // The fine of the player's car for its capped offence values, kept in `fine`. The police's scale of
    // fines is not built: an installed fine source answers in its place, else the fine is 0.
    void ComputeFine(const CarInfringement& record) { fine = fineSource ? fineSource(record) : 0; }
    // Takes the amount from the player's money (not below 0); nothing for an amount of 0 or less.
    void ChargeFine(CarState* car, int32_t amount);
    // The police's records of the player (none until the police keep them).
    int32_t CountRecords() const { return records; }

    void ResetReports() {
        reports = 0;
        lastReportedCar = nullptr;
        lastReportedEvent = -1;
    }

    uint8_t active = 0;  // the police may run; the AI service switches it each frame
    uint8_t aggressiveLineEnabled = 1;
    uint8_t roadBlocksEnabled = 1;
    int32_t offered = 0;
    uint8_t aggressiveReportsOn = 1;
    uint8_t suppressReports = 0;  // its own suppression of collision reports
    int32_t reports = 0;
    CarState* lastReportedCar = nullptr;
    int32_t lastReportedEvent = -1;
    bool pursuitActive = false;
    int32_t pursuitResets = 0;
    bool suspended = false;
    bool chase = false;
    bool dispatcherAlert = false;
    bool dispatcherEnabled[2] = {true, true};
    float policeFactor = kPoliceFactorNormal;
    bool policeFactorFlag = false;
    CarInfringement savedPlayerRecord;
    bool playerRecordSaved = false;
    const qvMathMatrix* vehicles[kAiCopVehicleSlots] = {};
    int32_t vehicleCount = 0;
    uint8_t suppressResultPage = 0;  // FREE RIDE shows no result page while set
    // The page of the pursuit's result (the HUD's while one runs), null when none shows it.
    void (*resultPage)(const AiPursuitResult& result) = nullptr;
    int32_t fine = 0;
    int32_t (*fineSource)(const CarInfringement& record) = nullptr;
    int32_t records = 0;
    int32_t finesCharged = 0;  // the amounts charged since the start
};

inline AiCopMng& GetAiCopMng() {
    static AiCopMng manager;
    return manager;
}
