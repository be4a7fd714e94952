#pragma once
// "DataBase": the game database. At Init it loads "DB.bnk" (the enciphered table texts) and the
// language bank "DB_<language>.bnk" from the data folder "DataBase", parses and links the 18 tables,
// and keeps them until the service ends or the language changes. Every part of the game reads the
// tables through the lookups below: texts by 64-bit id, cars by 32-bit vehicle id, colours, rims,
// prices, shops, packs, bots, challenge kinds, time formats and the menu texts of the Flash movies.
// Lookups never log and never allocate: a miss answers null, 0, -1 or false.
//
// A load that fails (a table text that does not parse, a reference that does not link) leaves every
// table empty: nothing half-parsed is ever read.

#include <cstddef>
#include <cstdint>

#include "data/dbTable.h"
#include "frame/GService.h"
#include "qvMath/CRandom.h"
#include "qvMemMaster/qvMemHeap.h"

// Table indexes: the order of the descriptors, text lists, counts and bank slots.
enum GDatabaseTable : int32_t {
    DB_MENUS = 0,
    DB_CARS = 1,
    DB_RIMS = 2,
    DB_CAR_RIMS = 3,
    DB_INTERIOR = 4,
    DB_CAR_COLORS = 5,
    DB_BRANDS = 6,
    DB_HOUSES = 7,
    DB_CAR_SHOPS = 8,
    DB_CLOTHES = 9,
    DB_HAIR = 10,
    DB_TUTORIALS = 11,
    DB_AFTER_MARKET_PACKS = 12,
    DB_CAR_PACKS = 13,
    DB_BOTS = 14,
    DB_ACHIEVEMENTS = 15,
    DB_PNJ = 16,
    DB_SUBTITLES = 17,
};

// The registry: row-array slot, entry type in both banks, name and row size of each table index.
struct GDatabaseTableInfo {
    int32_t slot;
    int32_t bankType;
    const char* name;
    int32_t rowSize;
};
extern const GDatabaseTableInfo kDatabaseTables[kDbTableCount];

constexpr int32_t kDbTableEntryKind = 6;     // "DB.bnk": enciphered table texts
constexpr int32_t kDbLanguageEntryKind = 7;  // "DB_<lang>.bnk": language texts
constexpr const char* kDbFolderName = "DataBase";
constexpr int32_t kDbLanguageCount = 10;
constexpr int32_t kDbCachedTextCount = 6;
constexpr int32_t kDbCachedTextMph = 0;  // the speed units among the cached menu texts
constexpr int32_t kDbCachedTextKmh = 1;
constexpr int32_t kDbShopCountCacheSize = 120;  // shops whose car count is remembered
constexpr int32_t kDbCarNameSize = 32;
constexpr int32_t kDbSummaryNameSize = 100;
constexpr int32_t kDbKindNameSize = 32;
constexpr int32_t kDbShopSlots = 15;            // cars on sale in one shop
constexpr int32_t kDbColorInteriors = 15;       // interiors of one colour
constexpr int32_t kDbBotCandidates = 16;        // bots drawn among at most this many rows
constexpr int32_t kDbCarVehicleId = 496;  // a car row's vehicle id (signed 32-bit)
// A car row's camera id: the vehicle whose camera set and IK offsets this one shares (signed 32-bit).
constexpr int32_t kDbCarCameraId = 120;
constexpr uint64_t kDbMotorbikeClassTextId = 56468917;  // the class text of motorbike rows
// A row of "MRV_Bots": the bot's name and driver type (texts), its car (a row of the car table), three
// whole numbers its users read (a number of the scenaric layer, the home zone PickBot draws in, a
// number of the challenges and the pool), two spare words, and its weight in PickBot's draw.
constexpr int32_t kDbBotName = 0;
constexpr int32_t kDbBotDriverType = 8;
constexpr int32_t kDbBotCar = 16;
constexpr int32_t kDbBotNumber = 24;
constexpr int32_t kDbBotZone = 28;
constexpr int32_t kDbBotSpawnNumber = 32;
constexpr int32_t kDbBotWeight = 44;
constexpr int32_t kDbBrandName = 8;  // a brand row's name text
// A row of "MRV_Clothes", an item of the avatar shop's catalogue: its name (the item's bank and
// resource), the text the shop shows, its brand (a row of the brand table), the texts of its gender,
// vehicle, length, part and size, its flags (bit 0: valid), its value, its colour count and the clothing
// identifier avatar configurations keep.
constexpr int32_t kDbClotheName = 8;
constexpr int32_t kDbClotheLabel = 16;
constexpr int32_t kDbClotheBrand = 24;
constexpr int32_t kDbClotheGender = 32;
constexpr int32_t kDbClotheVehicle = 40;
constexpr int32_t kDbClotheLength = 48;
constexpr int32_t kDbClothePart = 56;
constexpr int32_t kDbClotheSize = 64;
constexpr int32_t kDbClotheFlags = 72;
constexpr int32_t kDbClotheValue = 76;
constexpr int32_t kDbClotheColours = 80;
constexpr int32_t kDbClotheId = 84;
constexpr uint32_t kDbClotheValid = 0x1;
// A row of "MRV_PNJ", a named look: its name, the avatar preset it starts from (the name of a preset
// of the PNJ preset bank, without ".avt"), six clothes (rows of "MRV_Clothes": top, bottom, shoes,
// hands, glasses, helmet) and their six colours (the low byte of each word).
constexpr int32_t kDbPnjName = 8;
constexpr int32_t kDbPnjPreset = 16;
constexpr int32_t kDbPnjClothes = 24;
constexpr int32_t kDbPnjColours = 72;
constexpr int32_t kDbPnjClotheCount = 6;
constexpr int32_t kDbGarageCapacity = 640;      // slots of the player's garage
constexpr int32_t kDbLinkPauseMs = 1000;        // the remote console is serviced this long after a link error
constexpr int32_t kDbLineHeight = 12;
constexpr uint32_t kDbPriceTenfoldFrom = 100000;  // prices from here are multiplied by 10 (price mode not 1)
constexpr uint32_t kDbFormattedTextBit = 0x80000000u;  // "MRV_Menus" group mask: the text needs formatting

// One per car row, rebuilt after each load.
struct GDatabaseCarSummary {
    int32_t vehicleId = 0;
    uint32_t values[2] = {};  // the car row's words at 124 and 268
    char displayName[kDbSummaryNameSize] = {};
    const char* brandName = nullptr;
    const char* trafficPrefix = nullptr;
    const char* trafficName = nullptr;
    const char* className = nullptr;
    const char* bankName = nullptr;
    uint32_t zero = 0;
    uint32_t moreValues[3] = {};  // the car row's words at 408, 400 and 404
};

// What a car's information sheet shows of its row; texts point into the tables (empty when unset).
struct GDatabaseCarSheet {
    int32_t vehicleId = 0;
    const char* brandName = "";
    const char* groupText = "";     // the vehicle class
    const char* driveText = "";
    const char* gearboxText = "";
    bool motorbike = false;
    bool doors = false;
    uint64_t bodyTypeTextId = 0;
    float basePrice = 0.0f;
    int32_t power = 0;              // hp
    int32_t torque = 0;             // N.m
    int32_t redLine = 0;            // rpm
    int32_t mass = 0;               // kg
    int32_t displacement = 0;       // cm3
    int32_t topSpeed = 0;           // km/h
    float zeroTo100 = 0.0f;         // s
    float quarterMile = 0.0f;       // s; 0 when not measured
    float brakingDistance = 0.0f;   // m
    float handling = 0.0f;          // the handling rating, 0 to 100
    int32_t length = 0, width = 0, height = 0;  // mm
    int32_t wheelbase = 0, frontOverhang = 0, rearOverhang = 0;
    bool hasTyres = false;
    int32_t frontTyre[3] = {};      // width, aspect, rim diameter
    int32_t rearTyre[3] = {};
};

// Challenge kinds: static tables ended by the record "GM_Limit" whose id is 0.
struct GDatabaseKind {
    char name[kDbKindNameSize];
    uint64_t textId;
    int32_t code;
    uint32_t unused;
};
extern const GDatabaseKind kDbSoloKinds[];
extern const GDatabaseKind kDbOnlineKinds[];
// Kind-table helpers: a record, index, code or text id; null or -1 when absent.
const GDatabaseKind* dbKindByTextId(const GDatabaseKind* table, uint64_t id);
const GDatabaseKind* dbKindByCode(const GDatabaseKind* table, int32_t code);
int32_t dbKindIndexByName(const GDatabaseKind* table, const char* name);  // without regard to case
int32_t dbKindIndexByCode(const GDatabaseKind* table, int32_t code);
int32_t dbKindCodeById(const GDatabaseKind* table, uint64_t id);
int32_t dbKindCodeByName(const GDatabaseKind* table, const char* name);
uint64_t dbKindIdByCode(const GDatabaseKind* table, int32_t code);
uint64_t dbKindIdByName(const GDatabaseKind* table, const char* name);

// A garage slot of the player: the enciphered car cell 24 bytes into the record, and the choices.
struct GDatabaseGarageSlot {
    const uint8_t* record = nullptr;
    int32_t colour = -1;
    int32_t rim = -1;
    int32_t interior = -1;
};

// What the lookups ask of a Flash movie.
class GDatabaseMovie {
public:
    virtual ~GDatabaseMovie() = default;
    virtual bool GetInt(const char* variable, int32_t& value) = 0;
    // The movie keeps the text by reference: database texts live until the next load.
    virtual void SetText(const char* variable, const char* text) = 0;
    virtual bool HasVariable(const char* variable) = 0;
    virtual void MarkVariable(const char* variable) = 0;  // debug aid: shows "xxXXxx" and flags it
};

// What ApplyCarColor sets on a car's display model.
class GDatabaseCarModel {
public:
    virtual ~GDatabaseCarModel() = default;
    virtual void SetMaterialTexture(int32_t slot, const char* texture) = 0;
    virtual void SetColourValue(uint64_t value) = 0;
};

// What the service needs of the services above it. Each is optional; the defaults are noted.
struct GDatabaseHooks {
    const char* (*getLanguage)() = nullptr;          // the player's language; the service's own otherwise
    void (*setLanguage)(const char* code) = nullptr;
    bool (*hasLanguage)() = nullptr;                 // the player has chosen a language (true)
    void (*adoptDefaultLanguage)() = nullptr;        // the player takes the system's language and its units
    int32_t (*garageCars)(int32_t* vehicleIds, int32_t capacity) = nullptr;  // none
    bool (*isBotInUse)(int32_t row) = nullptr;       // none
    float (*nextAiRandom)() = nullptr;               // the service's own generator
    GDatabaseMovie* (*findMovie)(const char* name) = nullptr;
    // The localisation manager's formatted setter: true when it took the text.
    bool (*setFormattedText)(GDatabaseMovie& movie, const char* variable, const char* text) = nullptr;
    bool (*shopCountOverride)() = nullptr;           // CountShopCars answers 8 while it holds
    void (*reloadGpsVoice)() = nullptr;
    void (*serviceConsole)() = nullptr;
};

class GServiceDatabase : public GService {
public:
    GServiceDatabase();
    ~GServiceDatabase() override;

    const char* GetName() override { return "DataBase"; }
    bool Init(GApplication* app) override;  // always true: the game starts with whatever loaded
    void Start() override;                  // loads again when Init's load did not complete
    void Stop() override { FreeTables(); }
    void Term() override;

    static void SetHooks(const GDatabaseHooks& hooks);
    static const GDatabaseHooks& GetHooks();

    // ---- loading ----
    bool InitCMdb(const char* languageCode, bool reload);
    bool Reload();
    bool SetLanguageByName(const char* name, const char* code);
    bool SetLanguageIndex(int32_t index);
    int32_t FreeTables();  // the number of text buffers released
    bool DB_db_BNK_Install(const char* languageCode);
    bool LoadTable(const char* name, int32_t index, int32_t slot, int32_t rowSize);
    static int32_t LanguageIndex(const char* code);
    static const char* LanguageCode(int32_t index);
    bool IsLoaded() const { return loaded; }
    const char* GetPlayerLanguage() const;

    // ---- texts ----
    const char* GetString(const dbStringList* list, uint64_t id) const;
    const char* GetTableString(int32_t index, uint64_t id) const;
    uint64_t GetIdOfString(const dbStringList* list, const char* text) const;
    uint64_t GetIdOfStringPtr(const dbStringList* list, const char* text) const;
    const dbStringList* GetTextList(int32_t index) const;
    const uint8_t* GetMenusRows() const { return GetRow(DB_MENUS, 0); }
    int32_t GetItemCount(int32_t index) const;
    int32_t GetItemCountIfText(int32_t index, uint64_t id) const;
    static int32_t LanguagePosition(int32_t languageIndex);
    const uint8_t* GetRow(int32_t index, int32_t row) const;  // null outside the table
    const char* GetCachedText(int32_t n) const { return n >= 0 && n < kDbCachedTextCount ? cachedTexts[n] : nullptr; }

    // ---- cars ----
    const uint8_t* FindVehicle(int32_t vehicleId) const;
    const uint8_t* FindVehicleById(int32_t vehicleId) const { return FindVehicle(vehicleId); }
    const uint8_t* GetVehicle(int32_t index) const { return GetRow(DB_CARS, index); }
    int32_t FindVehicleIndex(int32_t vehicleId) const;
    int32_t FindVehicleByNames(const char* brand, const char* model, const char* version, int32_t* outIndex) const;
    bool IsVehicleEnabled(const uint8_t* car) const;
    bool IsCarOfClass(const uint8_t* car) const;
    bool IsCarOfBrand(const uint8_t* car) const;  // the traffic brand
    bool HasCarFlags(int32_t vehicleId, uint32_t mask) const;
    bool HasCarFlagsAt(int32_t row, uint32_t mask) const;
    bool TestCarFlags(const uint8_t* car, uint32_t mask) const;
    bool IsCarFlag5(int32_t vehicleId) const;
    const GDatabaseCarSummary* FindRecord(int32_t vehicleId) const;
    bool GetCarSheet(const uint8_t* car, GDatabaseCarSheet& out) const;  // false (out untouched) for no row
    const GDatabaseCarSummary* GetRecordAt(int32_t index) const;
    void GetCarName(int32_t vehicleId, char (&buffer)[kDbCarNameSize]) const;
    // The model and version texts of a vehicle row ("??": no version); null for no row.
    const char* GetModelText(const uint8_t* car) const;
    const char* GetVersionText(const uint8_t* car) const;
    void FormatCarName(const uint8_t* car, char (&buffer)[kDbCarNameSize]) const;
    void GetVehicleDisplayName(const uint8_t* car, char (&buffer)[kDbCarNameSize]) const { FormatCarName(car, buffer); }
    char* FormatCarSummaryName(const uint8_t* car, char* buffer) const;  // buffer of kDbSummaryNameSize
    void FormatVehicleName(int32_t size, const uint8_t* car, char* out) const;
    char* FormatFullName(const uint8_t* car, char* out, size_t size) const;
    int32_t GetBrandCarIndex(uint64_t brandKey, int32_t vehicleId) const;
    bool IsModeCarAllowed(const uint8_t* car, int32_t mode) const;
    bool HasUnclassedCarOfBrand(const uint8_t* brand) const;
    bool HasClassedCarOfBrand(const uint8_t* brand) const;
    bool IsBrandOnlyTraffic(const uint8_t* brand) const;
    const uint8_t* FindBrand(uint64_t brandId) const;
    bool BrandHasAvailableVehicle(const uint8_t* brand) const;

    // ---- colours, rims and interiors ----
    const uint8_t* GetCarRimRow(const uint8_t* car, int32_t n) const;
    const uint8_t* GetCarColorRow(const uint8_t* car, int32_t n) const;
    const uint8_t* GetNthRimOfCar(const uint8_t* car, int32_t n) const { return GetCarRimRow(car, n); }
    const uint8_t* GetNthColourOfCar(const uint8_t* car, int32_t n) const { return GetCarColorRow(car, n); }
    int32_t CountCarColors(int32_t vehicleId) const;
    const uint8_t* GetCarColor(int32_t vehicleId, int32_t n) const;
    const char* GetCarColorName(int32_t vehicleId, int32_t n) const;
    const char* ApplyCarColor(int32_t vehicleId, int32_t n, GDatabaseCarModel* model) const;
    int32_t CountCarRims(int32_t vehicleId) const;
    const uint8_t* GetCarRim(int32_t vehicleId, int32_t n) const;
    int32_t FindCarRimIndex(const uint8_t* car, const uint8_t* rim) const;
    int32_t FindCarRimIndexById(int32_t vehicleId, const uint8_t* rim) const;
    int32_t CountVariants(const uint8_t* colour) const;
    const uint8_t* GetVariant(const uint8_t* colour, int32_t n) const;

    // ---- prices ----
    float GetVehiclePrice(const uint8_t* car, int32_t rim, int32_t colour, int32_t interior) const;
    float GetCarValue(int32_t vehicleId, int32_t colour, int32_t rim, int32_t interior) const;
    float GetRowPrice(const uint8_t* car, int32_t colour, int32_t rim, int32_t interior) const;
    float GetSlotCarValue(const GDatabaseGarageSlot* slot) const;
    float GetCarValueDisplay(int32_t vehicleId, int32_t colour, int32_t rim, int32_t interior) const;

    // ---- banks, shops and brands ----
    bool VehicleBankExists(const uint8_t* car) const;
    int32_t GetNextCar(int32_t vehicleId, bool backward, bool traffic) const;
    bool IsShopCarAvailable(const uint8_t* shop, int32_t slot) const;
    int32_t CountShopCars(const uint8_t* shop);
    void ClearShopCountCache();
    const uint8_t* FindByNameHash(uint64_t key) const;
    const uint8_t* FindShopOfVehicle(const uint8_t* car) const;
    const char* GetShopName(const uint8_t* shop) const;  // null for no shop
    bool IsBrandUsable(int32_t brandIndex, int32_t mode, bool garage) const;
    int32_t PrevUsableBrand(int32_t brandIndex, int32_t mode, bool garage) const;
    int32_t NextUsableBrand(int32_t brandIndex, int32_t mode, bool garage) const;
    int32_t GetBrandCar(uint64_t brandKey, int32_t n, bool garage) const;

    // ---- car packs and after-market packs ----
    const uint8_t* FindAfterMarketPack(uint64_t textId) const;
    bool IsPackUsable(const uint8_t* pack) const;
    // Whether the car is the pack's base car or the car of one of its variants.
    bool IsCarOfPack(const uint8_t* pack, const uint8_t* car) const;
    int32_t CountShopPacks(const uint8_t* shop) const;
    const uint8_t* GetShopPack(const uint8_t* shop, int32_t n) const;
    int32_t GetCarPackVariant(const uint8_t* car, uint64_t packId, int32_t* outKind) const;
    const char* GetPackName(const uint8_t* car, uint64_t packId) const;
    bool IsCarInPack(int32_t vehicleId) const;
    bool IsPackCarOfShop(uint64_t shopKey, int32_t vehicleId) const;
    int32_t GetPackKind(const uint8_t* pack) const;

    // ---- houses ----
    int32_t GetHouseCount() const { return RowCount(DB_HOUSES); }
    int32_t GetVehicleCount() const { return RowCount(DB_CARS); }
    const uint8_t* GetHouse(int32_t n) const { return GetRow(DB_HOUSES, n); }
    uint64_t GetHouseKey(const uint8_t* house) const;  // the hashcode of its name; 0 for none
    const char* GetHouseName(const uint8_t* house) const;
    const uint8_t* FindHouse(uint64_t key) const;        // null when no house has that key
    int32_t GetHouseCapacity(const uint8_t* house) const;  // garage places; 0 for none
    uint64_t GetVehicleBrandKey(const uint8_t* car) const;  // 0 for none
    const uint8_t* GetVehicleBrand(const uint8_t* car) const;  // the brand row, null for none
    bool IsBrandEnabled(const uint8_t* brand) const;
    bool IsVehicleOfClass(const uint8_t* car, uint64_t classTextId) const;
    uint64_t GetAfterMarketPackId(const uint8_t* pack) const;  // its name's string id; 0 when unlisted

    // ---- bots, kinds, formats, Flash ----
    int32_t PickBot(int32_t groupKey);
    int32_t PickBotRow(int32_t zone) { return PickBot(zone); }  // a bot of that home zone
    const uint8_t* GetBot(int32_t index) const;
    const uint8_t* GetBots(int32_t* outCount) const { return FirstRow(DB_BOTS, outCount); }
    const uint8_t* GetPNJs(int32_t* outCount) const { return FirstRow(DB_PNJ, outCount); }
    const uint8_t* GetClothes(int32_t* outCount) const { return FirstRow(DB_CLOTHES, outCount); }
    int32_t FindNamedValue(const char* name) const;
    const GDatabaseKind* GetSoloKind(int32_t code) const;
    const GDatabaseKind* GetOnlineKind(int32_t code) const;
    int32_t GetSoloKindCode(const char* name) const;
    int32_t GetOnlineKindCode(const char* name) const;
    const char* GetSoloKindText(int32_t code) const;
    const char* GetSoloKindNameText(const char* name) const;
    const char* GetOnlineKindNameText(const char* name) const;
    static int32_t GetGameTypeCode(const char* word);
    static char* FormatTime(char* buffer, size_t size, int32_t hundredths);
    static char* FormatTimeLong(char* buffer, size_t size, int32_t hundredths);
    static char* FormatHourMinute(char* buffer, size_t size, int32_t minutes, bool withSeconds);
    int32_t PushTextsToMovie(GDatabaseMovie& movie, uint32_t extraMask, int32_t index);
    int32_t PushTextsToMovieByName(const char* movieName);
    int32_t PushMenuTexts();  // the start of the game: "GENERAL" and "CONFIGPC"
    void SetWhatLanguage(GDatabaseMovie& movie) const;
    void MarkMenuVariables(GDatabaseMovie& movie) const;
    void MarkFormattedMenuTexts() { MarkSectionSignTexts(); }
    void MarkSectionSignTexts();
    void SetAllCarsUnlocked(const char* value);  // "/:DelockAllCars": "ON" or "OFF"
    static void ResetChoiceRecord(int32_t& choice, float (&values)[3]);
    static int32_t GetLineHeight() { return kDbLineHeight; }

    // ---- switches the lookups read ----
    int32_t priceMode = 0;          // 1 turns the tenfold price rule off
    bool allCarsUnlocked = false;   // "/:DelockAllCars"
    bool allCarsSwitch = false;     // the debug switch that shows every car
    int32_t challengeNameCount = 160;
    int32_t challengeDescriptionCount = 56;

private:
    enum class InstallResult { ok, noBank, badTable };
    struct TextSlot {
        uint32_t size = 0;
        const uint8_t* data = nullptr;
    };
    struct ShopCount {
        const uint8_t* shop = nullptr;
        int32_t count = 0;
    };

    InstallResult Install(const char* languageCode);
    bool InstallLanguageBank(const uint8_t* image, uint32_t size);
    InstallResult InstallTableBank(uint8_t* image, uint32_t size);
    bool ValidateLayouts() const;  // the fields the lookups read as references are references
    bool LinkTables();
    void DiscardTables();  // every table empty, every text released
    void FinishLoad();
    void BuildCarSummaries();
    void LogDb(const char* function, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    int32_t RowCount(int32_t index) const;
    const uint8_t* FirstRow(int32_t index, int32_t* outCount) const;
    bool GarageHasCar(int32_t vehicleId) const;
    bool IsGarageBrand(const uint8_t* brand) const;
    int32_t CountCarRows(int32_t index, const uint8_t* car) const;
    const uint8_t* NthCarRow(int32_t index, const uint8_t* car, int32_t n) const;
    bool IsCarOfBrandRow(const uint8_t* car, const uint8_t* brand) const;
    bool IsUsableForWalk(const uint8_t* car, bool traffic) const;

    dbTable tables[kDbTableCount];
    bool loaded = false;
    const char* cachedTexts[kDbCachedTextCount] = {};
    TextSlot tableTexts[kDbTableCount];
    TextSlot languageTexts[kDbTableCount];
    qvMemHeap textHeap;
    qvMemHeap rowHeap;
    uint8_t* rowArrays[kDbTableCount] = {};
    int32_t rowCapacity[kDbTableCount] = {};  // rows each array can hold
    dbStringList textLists[kDbTableCount];
    int32_t itemCounts[kDbTableCount] = {};
    char folder[kDbFolderSize] = {};
    GDatabaseCarSummary* carSummaries = nullptr;
    int32_t carSummaryCount = 0;
    int32_t carSummaryCapacity = 0;
    bool initialised = false;
    int32_t languageIndex = -1;
    ShopCount shopCounts[kDbShopCountCacheSize];
    char ownLanguage[4] = "us";
    CRandom botRandom;
};

GServiceDatabase& GetDatabaseService();
