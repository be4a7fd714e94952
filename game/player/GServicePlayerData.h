#pragma once
// "Service : PlayerData": the player object, its autosave and the save images.
// The application reads the autosave fields after each mode, asks for the save header and the two
// save images when it writes a save, and the leaving screen asks whether an autosave is due.
// Placeholder: the save images are not the player data's format yet: the player save holds the
// save header (its eight words, then its entries, little-endian) and the common data the player's
// two-letter language, padded to 8 bytes.

#include <cstddef>
#include <cstdint>

#include "frame/CNotifier.h"
#include "frame/GService.h"
#include "player/CPlayerData.h"
#include "player/GPlayerOptions.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"

constexpr uint32_t kPlayerSaveCapacity = 512 * 1024;   // the player save image buffer
constexpr uint32_t kCommonDataCapacity = 8 * 1024;     // the common data buffer
constexpr int32_t kAutoSaveArmed = 2;
constexpr int32_t kLanguageCodeSize = 4;

// What the player data reads of the services it cannot see: the configuration, the scenaric, the
// online service and the achievements. The application installs them; a missing reader answers
// false or 0.
struct GPlayerDataHooks {
    bool (*autoConnectFreeRide)() = nullptr;  // the configuration's setting
    bool (*backToLogin)() = nullptr;          // the scenaric service's flag
    int32_t (*onlineConnection)() = nullptr;  // the online service's connection word
    void (*bindAchievements)(CUnlockFlags* flags) = nullptr;
};

// The service is its own change notifier: listeners hear 0 when the online state changes, and a
// newcomer hears it at once while the player object is ready.
class GServicePlayerData : public GService, public CNotifier {
public:
    const char* GetName() override { return "Service : PlayerData"; }
    bool Init(GApplication* app) override;

    // An autosave is armed for the current mode (logged-in modes only, living-mode exception aside).
    bool IsAutoSaveDue() const;
    // The current mode is the living mode on its first return, outside the tutorial: its autosave is skipped.
    bool IsLivingModeException() const;
    // Asks the application for a save unless the file devices are busy; false when they are.
    bool Save();

    CPlayerData* GetPlayer() { return &player; }
    // Writes the player's state into the save header.
    void FillSaveHeader(CPlayerSaveHeader& header);
    // Size in bytes of the image written into buffer, 0 when it does not fit the capacity.
    uint32_t SerializeSave(uint8_t* buffer, uint32_t capacity, const CPlayerData& record) const;
    uint32_t SerializeCommonData(uint8_t* buffer, uint32_t capacity) const;

    // Who takes save requests (the application), and who tells the tutorial state (the scenaric).
    using SaveRequester = void (*)();
    using TutorialStateReader = int32_t (*)();
    static void SetSaveRequester(SaveRequester requester);
    static void SetTutorialStateReader(TutorialStateReader reader);

    bool online = false;
    bool autoSaveEnabled = false;
    int32_t autoSaveState = 0;
    bool livingMarker = false;  // set once the first return to the living mode has skipped its autosave
    char language[kLanguageCodeSize] = "us";
    bool languageChanged = false;  // set by SetLanguage with its changed flag
    // Stores the two-letter code (a longer text keeps its first two letters) and the changed flag.
    void SetLanguage(const char* code, bool changed);

    // Accessors of the player object and the options record (GServicePlayerData_access.cpp).
    void Start() override;                    // the player object's Start
    void Update(float dt, float t) override;  // the player object's Update, when there is one
    void Draw() override;
    bool HasValue() override;                 // the player object is ready

    // The driving options reach the physics service (for the player's next car) and the player's
    // vehicle; 0 when there is no player's vehicle, else 1.
    int32_t ApplyDrivingOptions(const qvPhysDrivingOptions& options);

    CPlayerRecord* GetPlayerRecord();
    CShopStock* GetShopStock();
    CPlayerGarage* GetGarage();
    CTradeListings* GetTradeListings();
    CChallengeRecords* GetChallengeRecords();
    CNewsAndMail* GetNewsAndMail();
    CClubData* GetClubData();
    CMissionRecords* GetMissionRecords();
    CAvatarData* GetAvatarData();  // null before Init
    CSpotRecord* GetSpotRecord();
    CUnlockFlags* GetUnlockFlags();
    CPlayerValues* GetValues();

    bool BuyCar(int32_t slotIndex, const CCarPurchase& purchase);
    bool SellCar(uint32_t slotId);
    bool SwapGarageCars(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
    bool BuyUpgrade(const CUpgradeRecord* upgrade, int32_t offer);

    // Each keeps at most its field's size less one characters.
    void SetNickname(const char* text);
    void SetEmail(const char* text);
    void SetPassword(const char* text);
    void GetOptions(GPlayerOptions* destination) const;  // the whole record
    uint8_t* GetOptionFlags() { return options.optionFlags; }

    // Listeners hear 0 only when the value changes.
    void SetOnline(bool value);
    // Turning it on binds the achievements again to the database with the player's unlock flags.
    void SetHardcoreMode(bool value);
    // Online, the setting on, not going back to login, connected, and option flag 0 set.
    bool CanAutoConnectFreeRide() const;

    // The current car's garage slot when it is in use, else null.
    CPlayerCarSlot* GetCurrentCarSlotIfUsed();
    // The first garage slot with the same slot id (0 when none) becomes the current car.
    void SelectCarSlot(const CPlayerCarSlot* slot);

    static void SetHooks(const GPlayerDataHooks& hooks);

    // Whether the player may drive a road of this lock group: group 0 always, groups 1 and 2 by
    // their player byte. Without player data only group 0 is open.
    static bool IsRoadUnlocked(const CPlayerData* data, int32_t lockGroup);

    CPlayerData* playerToSave = nullptr;  // both set by Init, to the same object
    CPlayerData* playerObject = nullptr;
    bool initialised = false;
    GPlayerOptions options;
    bool hardcoreMode = false;
    qvSysMutex lock;  // held by the car sale and purchase while they change the garage

private:
    CPlayerData player;
};

GServicePlayerData& GetPlayerDataService();
