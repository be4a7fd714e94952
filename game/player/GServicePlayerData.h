#pragma once
// "Service : PlayerData": owns the player object and the profile options. Init publishes the one
// player object; Start, Update and Draw hand on to it; Stop resets its parts. The application reads
// the autosave fields after each mode, asks for the save header and the two save images when it
// writes a save, and the leaving screen asks whether an autosave is due.

#include <cstddef>
#include <cstdint>

#include "frame/CNotifier.h"
#include "frame/GService.h"
#include "player/CPlayerData.h"
#include "player/CSaveContext.h"
#include "player/GPlayerOptions.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"

class qvPhysVehicle;
struct CCommonImageExtras;
struct CPlayerImageReport;
struct GSConfigSettings;

constexpr uint32_t kPlayerSaveCapacity = 512 * 1024;   // the player save image buffer
constexpr uint32_t kCommonDataCapacity = 8 * 1024;     // the common data buffer
constexpr int32_t kAutoSaveArmed = 2;
constexpr int32_t kAutoSaveEventNow = 1;
constexpr int32_t kAutoSaveEventArm = 2;
constexpr int32_t kAutoSaveEventWhenArmed = 3;
constexpr int32_t kLanguageCodeLetters = 2;
constexpr float kServiceTimeStampReset = -144000.125f;
constexpr int32_t kUnitsMetric = 0;
constexpr int32_t kUnitsImperial = 1;
constexpr int32_t kGammaLevels = 10;
constexpr int32_t kLastLoggedNameSize = 16;

// What the player data reads of the services it cannot see. The application installs them; a
// missing reader answers as noted.
struct GPlayerDataHooks {
    bool (*autoConnectFreeRide)() = nullptr;  // the configuration's setting (false)
    bool (*backToLogin)() = nullptr;          // the scenaric service's flag (false)
    int32_t (*onlineConnection)() = nullptr;  // the online service's connection word (0)
    void (*bindAchievements)(MngAchievements* achievements) = nullptr;
    // The file devices of the save storage: busy (false), the device state (present), whether a
    // storage device is there (true), and the steps taken when the device went away.
    bool (*devicesBusy)() = nullptr;
    int32_t (*deviceState)() = nullptr;
    bool (*hasStorageDevice)() = nullptr;
    void (*deviceSetMode)(int32_t mode) = nullptr;
    void (*deviceSelect)(int32_t argument) = nullptr;
    // The user interface: a popup with a database text; the waiting box; the options movie's variables
    // (false when the options movie is not shown).
    void (*showPopup)(uint32_t textId) = nullptr;
    void (*showWaitingMessage)(uint32_t textId, float seconds) = nullptr;
    bool (*setOptionsVariable)(const char* name, int32_t value) = nullptr;
    // Whether a key is listed in the unlock table (every key, without a reader).
    bool (*isUnlockListed)(uint64_t key) = nullptr;
    uint32_t (*milliseconds)() = nullptr;      // the clock that seeds a new game (the system's)
    const char* (*systemLanguage)() = nullptr;  // the system's language code ("us")
    int32_t (*currentMode)() = nullptr;        // the running game mode (the application's)
    bool (*isQuitting)() = nullptr;            // the application is quitting (false)
    void (*unitsChanged)() = nullptr;          // the unit setting changed (the HUD's dashboard follows)
    void (*setGamma)(int32_t level) = nullptr;  // the renderer's gamma ramp
    float (*seatHeight)() = nullptr;           // the current global seat height and position (0)
    float (*seatPosition)() = nullptr;
    const GSConfigSettings* (*configSettings)() = nullptr;  // the start car's names
    // Installs the bought clothes' avatar on the player character (null: the built-in default) and
    // releases the character's reference in the avatar table.
    void (*applyAvatar)(const CBoughtClothes* clothes) = nullptr;
    // The player's car while it is really driving (its physics vehicle exists and moves on its
    // wheels): its speed in metres per second and its database id; false otherwise (no car).
    bool (*drivingSpeed)(float* speed, int32_t* carId) = nullptr;
    // The rarity of a vehicle row: below 1.0 a rare car the dealers offer in turn (1.0: every car
    // is common).
    float (*vehicleRarity)(const uint8_t* car) = nullptr;
    // The online market's price of a vehicle: true with the price when its price list holds the
    // vehicle; otherwise the market asks its server in the background (never waiting) and answers
    // false. Without a market: false.
    bool (*marketPrice)(int32_t vehicle, int32_t* price) = nullptr;
};

// The driving options the player's vehicle takes (ApplyDrivingOptions writes them into it).
struct GPlayerDrivingOptions {
    int32_t gearbox = 1;
    float steeringSensitivity = 0.5f;  // the bar's with a wheel, the pad's otherwise
    float quiverSensitivity = 0.5f;
    float linearity = 0.0f;            // with a wheel only
    bool digitalSteering = true;       // no wheel
    bool hPatternShifter = false;
    bool useClutchPedal = false;       // no automatic clutch
    bool noDrivingAids = false;        // the aids stay on
};

// The service is its own change notifier: listeners hear 0 when the online state changes, and a
// newcomer hears it at once while a profile is active and the player object is idle.
class GServicePlayerData : public GService, public CNotifier {
public:
    const char* GetName() override { return "Service : PlayerData"; }
    // A second Init keeps the player object.
    bool Init(GApplication* app) override;
    void Stop() override;
    void Term() override;

    // An autosave is armed for the current mode (logged-in modes only, living-mode exception aside).
    bool IsAutoSaveDue() const;
    // The current mode is the living mode on its first return, outside the tutorial: its autosave is skipped.
    bool IsLivingModeException() const;
    // Asks the application for a save unless the file devices are busy; false when they are.
    bool Save();
    // Drops the save image the application made but has not written yet.
    void DiscardSave();
    // A profile is active and its storage is ready.
    bool IsSavingEnabled() const;
    bool IsQuitting() const;
    void ShowWaitingMessage(uint32_t textId, float seconds) const;
    qvSysMutex* GetMutex() { return &lock; }

    // The player object (the same object before Init, unpublished until then).
    CPlayerData* GetPlayer() { return &player; }
    // The save summary: the save sequence and counter stay as the writer set them; then money,
    // owned houses, used places, the current car's vehicle and pack, and the used places' vehicles.
    void FillSaveHeader(CPlayerSaveHeader& header);

    // ---- save games (GServicePlayerData_saves.cpp) ----
    // The player image (kind 0) or the common image (kind 1), made under the player-data mutex,
    // padded and enciphered: its size, 0 when it does not fit (the player image overflowed).
    uint32_t MakeSaveImage(int32_t kind, uint8_t* buffer, uint32_t capacity);
    // Deciphers the image in place and parses it into the player object or the options.
    bool ReadSaveImage(int32_t kind, uint8_t* buffer, uint32_t size);
    // What a common image brought goes to the running services: the input values to the devices, the
    // driving options to the player's car, the key bindings to the player's actions, the radio's station and volume, the gamma.
    void ApplyCommonImage(const CCommonImageExtras& extras);
    // The newest save of the user (0: the current one) whose player image parses whole; its item name
    // into outName. Refused items are logged and listed in the context.
    bool EnumerateSaves(CSaveContext& context, char* outName, uint32_t nameSize, uint64_t userId);
    // Loads the newest whole save of the current user; a failed parse leaves the player reset.
    bool Load(CSaveContext& context);
    // Load's steps once the item is chosen: its common image, then its player image.
    bool LoadItem(CSaveContext& context, const char* item);
    // For each user of the storage (at most 32): its name, then the profile name and profile byte of
    // its newest save's options. The number of users examined.
    int32_t ListProfiles(char (*names)[kNicknameSize], uint8_t* bytes);
    // 1 save now, 2 arm, 3 save when armed (not in LOGIN or VIDEO BUMPER, nor on the living mode's
    // first return outside the tutorial).
    void RequestAutoSave(int32_t event);
    int32_t GetLoadState(const CSaveContext& context) const;
    bool IsStorageAvailable(const CSaveContext& context) const { return context.storageAvailable; }
    uint32_t GetSaveCounter() const { return saveCycle.saveCounter; }
    bool SetSaveCounter(uint32_t value) {
        saveCycle.saveCounter = value;
        return true;
    }
    // After a load: a settings table older than version 2 is converted, then marked "2".
    void ConvertSettings();

    // ---- the profile flow of the login mode ----
    // The options (full: every field) and the player go back to their defaults.
    void ResetDefaults(bool full);
    // Loads the newest whole save of the selected profile into the player data; false when none loads.
    bool LoadProfileData();
    // Whether the selected profile has no save item at all (a whole one or not); false when its items
    // cannot be listed.
    bool ProfileHasNoSave();
    // 1 when the player object is ready and the shared data held no save (a first start: the login
    // mode then makes the "default" profile), else 0.
    int32_t GetFirstStartMarker() const;
    // A new career replaces the selected profile's saves: a save image already made of the career
    // before is dropped (a write in progress ends first), the save folder goes and the save cycle
    // starts again as for a new profile. Main thread only: images are made there.
    bool DeleteProfileSaves();
    // The profile that logged in last (at most 15 characters).
    char lastLoggedName[kLastLoggedNameSize] = {};
    CSaveContext saveContext;
    CSaveCycle saveCycle;

    // Who takes save requests (the application), who drops a save image made but not yet written (the
    // application's writer, waiting for a write in progress), and who tells the tutorial state (the
    // scenaric).
    using SaveRequester = void (*)();
    using SaveDiscarder = void (*)();
    using TutorialStateReader = int32_t (*)();
    static void SetSaveRequester(SaveRequester requester);
    static void SetSaveDiscarder(SaveDiscarder discarder);
    static void SetTutorialStateReader(TutorialStateReader reader);
    // The tutorial's step (0 none, 13 over); 0 while nobody tells it.
    static int32_t ReadTutorialState();

    bool online = false;
    bool autoSaveEnabled = false;
    int32_t autoSaveState = 0;
    bool livingMarker = false;  // set once the first return to the living mode has skipped its autosave
    bool languageChanged = false;  // the options changed by the user's choice of language
    float timeStamp = kServiceTimeStampReset;
    int32_t timeStampFlag = 1;

    // ---- profile options (GServicePlayerData_options.cpp) ----
    // The language code; an empty one takes the system's language first, with its units.
    const char* GetLanguage();
    // Keeps the code's first two letters; a user change marks the options changed.
    void SetLanguage(const char* code, bool userChange);
    void ApplyLanguageUnits();
    void SetUnits(int32_t value);
    void SetHelpSystem(bool on);
    void SetControlScheme(int32_t value);
    GPlayerDrivingOptions GetDrivingOptions(bool wheelInput) const;
    // The input values the options set, then the driving options on the vehicle (none: only the
    // input values).
    void ApplyDrivingOptions(qvPhysVehicle* vehicle);
    // The input values the options set for the devices: the force feedback's inverted force.
    void ApplyInputOptions();
    void ResetOptions(bool reapply, bool full);
    void NewProfile();
    void StartNewGame(bool full);
    // The gamma option clamped to 0..1, in tenths.
    int32_t GammaLevel() const;
    void ApplyGamma();
    void CreateProfile();
    // The car slot of the player record's current place.
    CPlayerCarSlot* GetCurrentCarSlot();
    void SelectGarageSlotOfCar(const CPlayerCarSlot* slot);
    // Place 640 holds a mission car.
    bool IsDrivingMissionCar();
    void ApplyAvatar();
    // The module word the HUD reads.
    void ClearModuleWord() { moduleWord = 0; }
    void SetModuleWord() { moduleWord = 1; }
    uint32_t moduleWord = 0;

    // ---- accessors (GServicePlayerData_access.cpp) ----
    void Start() override;                    // the player object's Start
    void Update(float dt, float t) override;  // the player object's Update, when there is one
    void Draw() override;
    bool HasValue() override;                 // a profile is active and the player object idle

    // The driving options reach the physics service (for the player's next car) and the player's
    // vehicle; 0 when there is no player's vehicle, else 1.
    int32_t ApplyDrivingOptions(const qvPhysDrivingOptions& options);
    // The options' driving settings on the player's car, when one drives (under the physics lock).
    void ReapplyDrivingOptions();

    CPlayerRecord* GetPlayerRecord();
    CRareCarOffers* GetShopStock();
    CPlayerGarage* GetGarage();
    CMarketAdList* GetTradeListings();
    CSpotResults* GetChallengeRecords();
    CPlayerNewsList* GetNewsAndMail();
    CPlayerEventQueue* GetClubData();
    CPlayerMissionStates* GetMissionRecords();
    CBoughtClothes* GetAvatarData();  // null before Init
    CDiscoveredSpots* GetSpotRecord();
    MngAchievements* GetUnlockFlags();
    CPlayerStats* GetValues();

    bool BuyCar(int32_t placeIndex, int32_t vehicle, int32_t link0, int32_t link5, int32_t link6);
    bool SellCar(int32_t serial);
    bool SwapGarageCars(int32_t a, int32_t b, uint64_t house);
    bool BuyCarOption(const CCarOptionRecord* option, int32_t choice);

    // Each keeps at most its field's size less one characters.
    void SetNickname(const char* text);
    void SetEmail(const char* text);
    void SetPassword(const char* text);
    void GetOptions(GPlayerOptions* destination) const;  // the whole record
    // The online options; option 0 is read by CanAutoConnectFreeRide.
    uint8_t* GetOptionFlags() { return options.onlineOptions; }

    // Listeners hear 0 only when the value changes.
    void SetOnline(bool value);
    // Turning it on binds the achievements again to the database.
    void SetHardcoreMode(bool value);
    // Online, the setting on, not going back to login, connected, and online option 1 set.
    bool CanAutoConnectFreeRide() const;

    // The current car's garage slot when it is in use, else null.
    CPlayerCarSlot* GetCurrentCarSlotIfUsed();
    // The first garage place with the same serial (0 when none) becomes the current car.
    void SelectCarSlot(const CPlayerCarSlot* slot);

    static void SetHooks(const GPlayerDataHooks& hooks);
    static const GPlayerDataHooks& GetHooks();

    // Whether the player may drive a road of this lock group: group 0 always, groups 1 and 2 by
    // their player byte. Without player data only group 0 is open.
    static bool IsRoadUnlocked(const CPlayerData* data, int32_t lockGroup);

    CPlayerData* playerToSave = nullptr;  // both set by Init, to the same object
    CPlayerData* playerObject = nullptr;
    bool initialised = false;
    bool hasProfileName = false;
    GPlayerOptions options;
    bool hardcoreMode = false;
    qvSysMutex lock;  // the player-data mutex: save images, resets, new games, car sales and purchases

private:
    // Deciphers and parses a player image into the player, the report telling how it read.
    bool ReadPlayerSave(uint8_t* buffer, uint32_t size, CPlayerImageReport& report);

    CPlayerData player;
};

GServicePlayerData& GetPlayerDataService();
// The running game mode's id (the hook's, else the application's; -1 without either).
int32_t CurrentModeId();
