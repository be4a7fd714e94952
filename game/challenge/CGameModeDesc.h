#pragma once
// The description of one challenge: its kind and type, name and text, reference times and speeds, rules
// (countdown, off-road and collision checks, traffic, police, laps, opponents, driving aids) and the
// restrictions a player and a vehicle must meet. Every value is a form control, so that one object is
// edited on the challenge editor's pages, shown on the spot, lobby and club screens, written to and read
// from mission files (in the order of its control list) and read by the mechanics while a challenge runs.

#include <cstdint>
#include <ctime>

#include "flash/FlashControls.h"
#include "qvFlash/qvFlash.h"

constexpr int32_t FourCC(const char (&code)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

// Challenge kinds ("gmth") and types ("gmpm").
constexpr int32_t kChallengeKindUnset = -1;
constexpr int32_t kChallengeKindTimeAttack = 0;
constexpr int32_t kChallengeKindSpeed = 1;
constexpr int32_t kChallengeKindDriving = 2;
constexpr int32_t kChallengeKindRace = 3;
constexpr int32_t kChallengeTypeSolo = 0xC0C0;
constexpr int32_t kChallengeTypeMulti = 0xC0C1;
constexpr int32_t kChallengeTypeClub = 0xC0C2;
constexpr int32_t kChallengeTypeUnset = 0xC0C3;

constexpr int32_t kDescNameSize = 256;
constexpr int32_t kDescKeySize = 9;            // 8 characters and the terminator
constexpr int32_t kDescControlCount = 45;
constexpr int32_t kDescRecordCount = 57;       // the controls and the two groups' six sub-controls
constexpr int32_t kDescPageCount = 4;
constexpr int32_t kDbChallengeNames = 7;        // the database table of challenge names
constexpr int32_t kDbChallengeDescriptions = 11;
constexpr const char* kDescDefaultName = "Mission Zuzevava";
constexpr const char* kDescDefaultText = "ISLAND";
constexpr const char* kDescDefaultKey = "UUFF0000";

// The vehicle restriction: a list of five kinds with six sub-controls (brand, brand of the model list,
// model, one class, the two ends of a class range). With the vehicle type bike the range of classes is
// refused: the kind drops to one class.
class CRestrictionGroup : public FlashControlVehicleGroup {
public:
    void SetValue(int32_t v, bool notify) override;
    void OnMasterChanged() override;
    void Register(FlashForm& form);  // the group, then its six sub-controls
    void ApplyVehicleType();
};

// A vehicle as the restriction sees it: a bike or not, its database id, its brand's and class's text ids.
struct RequirementVehicle {
    int32_t vehicleId = 0;
    bool bike = false;
    uint64_t brandId = 0;
    uint64_t classId = 0;
};

// The answers of CheckRequirements.
struct RequirementResult {
    bool levelTooLow = false;
    bool currentCarFits = false;
    bool garageCarFits = false;
};

constexpr int32_t kRequirementGarageSlots = 641;  // the garage slots the walk may look at

// The description's position record: read as it stands, always written as (0, 0, 0, 10).
class CDescPosition : public FlashControlPosition {
public:
    void WriteData(qvStore& out) override;
};

class CGameModeDesc {
public:
    CGameModeDesc();
    CGameModeDesc(const CGameModeDesc&) = delete;
    CGameModeDesc& operator=(const CGameModeDesc&) = delete;

    // Every value, range and default back; the check boxes that are masters tell their listeners.
    void ResetToDefaults();
    static void ResetToDefaults(void* description) { static_cast<CGameModeDesc*>(description)->ResetToDefaults(); }
    // A fresh 8-character key from the kind, the type and the local time (or the given time).
    void MakeKey();
    void MakeKey(const std::tm& local);
    // Whether the editor shows the control on its page (1 to 4) for the current kind and type.
    bool IsControlShown(const FlashControl& control, int32_t page) const;
    // The database name ("dbna") when one is chosen, else the typed name; the same for the text.
    const char* GetNameText();
    const char* GetDescriptionText();
    // The one-line text of the vehicle restriction, zero-filled and always ending inside the buffer of
    // `capacity` bytes; classes only when asked. The buffer itself, or null without one.
    char* GetSummaryText(char* buffer, int32_t capacity, bool showClasses);
    // The class texts of "/:GroupRestriction01" and "/:GroupRestriction02" ("empty" when none).
    void GetRestrictionTexts(char (&first)[8], char (&second)[8]);
    // Sets those two variables of the movie; nothing without one.
    void ShowRestrictions(qvFlashHandle player);
    // Sets the movie's variable to the name: the database's text by reference, or the typed name cut to
    // 31 characters.
    void SetNameVariable(qvFlashHandle player, const char* path);
    // The typed name and text, each cut to 63 characters.
    void SetName(const char* text);
    void SetDescription(const char* text);

    // Whether a vehicle meets the vehicle type and the restriction.
    bool AcceptsVehicle(const RequirementVehicle& vehicle);
    // The player's level (0 to 5) against the required level, then the current car, then the garage's
    // cars in order until one fits.
    RequirementResult CheckRequirements(int32_t playerLevel, const RequirementVehicle* current,
                                        const RequirementVehicle* garage, int32_t garageCount);
    // The same for the player of the running game: the achievements' level, the current garage slot and
    // the used garage slots.
    RequirementResult CheckRequirements();

    int32_t GetKind() { return kind.GetValue(); }
    int32_t GetType() { return type.GetValue(); }
    FlashControl* Find(int32_t id) const { return FindControl(controls, id); }

    int32_t source = 0;
    char name[kDescNameSize] = {};
    char key[kDescKeySize] = {};
    FlashForm controls;

    FlashControlVersion version;
    FlashControlInt kind{0, 0, -1};
    FlashControlInt type{0, 0, kChallengeTypeUnset};
    FlashControlCheckBox test, countdownOn, offRoadOn, collisionOn, trafficOn, copsOn, forcedRoute, speedTraps, gps,
        noCollision;
    FlashControlDistance speedGold, speedSilver, speedBronze;
    FlashControlTime timeGold, timeSilver, timeBronze, countdown, timeBonus;
    FlashControlCheckBox next;
    FlashControlInt offRoadAllowance{10, 9990, 100};
    FlashControlLevel trafficLevel;
    FlashControlNumber laps;
    FlashControlDistance speedThreshold;
    FlashControlLevel copsLevel;
    FlashControlInt opponents{1, 7, 3};
    FlashControlChoice opponentVehicleType;
    CRestrictionGroup opponentRestriction;
    FlashControlChoice drivingAids;
    FlashControlCheckBox cockpit;
    FlashControlChoice playerLevel;
    FlashControlChoice vehicleType;
    CRestrictionGroup restriction;
    FlashControlInt fee{0, 1000, 50};
    FlashControlInt reward{0, 200000, 20000};
    FlashControlInt teams{1, 4, 1};
    CDescPosition position;
    FlashControlCheckBox lapsOn;
    FlashControlInputText typedName, typedText;
    FlashControlInt lapCheckpoints{0, 0, 1};
    FlashControlTableChoice databaseName{kDbChallengeNames};
    FlashControlTableChoice databaseText{kDbChallengeDescriptions};

private:
    void Register(FlashControl& control, int32_t id, uint32_t tag, int32_t page, uint32_t mask, uint32_t types);
    void RegisterAll();
    void WireMastersAndListeners();

    uint32_t pageMasks[4][kDescPageCount] = {};
};
