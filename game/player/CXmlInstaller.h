#pragma once
// The content installer: reads a content pack's "contentdesc.xml" and carries out its actions. It
// registers vehicles a pack adds or unlocks, posts the pack's news (with an optional gift of money,
// once per news key), adds the pack's radio stations and keeps a description of each pack for the
// marketplace screen. The file service calls Install for every installed pack: to check it, and
// after a player save has been loaded to apply it.

#include <cstdint>

#include "qvFile/qvFileDirectAccess.h"

constexpr uint32_t kContentDescCapacity = 32768;    // a description must be smaller
constexpr int32_t kInstallerVehicles = 384;         // vehicles added or unlocked by every pack together
constexpr int32_t kInstallerEnvNameSize = 32;
constexpr int32_t kInstallerRadioSlots = 64;        // packs with radio stations
constexpr int32_t kInstallerStationsPerSlot = 4;
constexpr int32_t kInstallerDescriptions = 127;     // packs described on the marketplace screen
constexpr int32_t kInstallerDescriptionSize = 256;  // bytes: 255 narrow or 127 wide characters
constexpr int32_t kInstallerDescTextMax = 255;      // characters of a "DESC" text kept
constexpr uint32_t kPackNewsTitleTextId = 55465810;

// Categories of a pack description.
constexpr uint8_t kPackCategoryViewOnly = 1;  // vehicles added only
constexpr uint8_t kPackCategoryVehicles = 2;  // vehicles unlocked
constexpr uint8_t kPackCategoryRadio = 4;
constexpr uint8_t kPackCategoryOther = 8;

struct CInstalledVehicle {
    uint32_t id = 0;        // database vehicle id; 0: a free entry
    uint8_t unlocked = 0;   // 0 added only, 1 unlocked
    char envName[kInstallerEnvNameSize] = {};
};

struct CInstallerRadioSlot {
    qvFileDirectAccess folder;  // bound to the pack's folder while the slot is in use
    int32_t stations[kInstallerStationsPerSlot] = {};  // the radio's handles; 0 when free
};

struct CPackDescription {
    uint8_t text[kInstallerDescriptionSize] = {};  // UTF-16LE unless narrow
    uint8_t narrow = 0;
    uint8_t categories = 0;
};

class CXmlInstaller {
public:
    CXmlInstaller();
    virtual ~CXmlInstaller();
    CXmlInstaller(const CXmlInstaller&) = delete;
    CXmlInstaller& operator=(const CXmlInstaller&) = delete;

    // Reads the pack's description (more than 0 and fewer than kContentDescCapacity bytes) and
    // checks it, or with `apply` carries out its actions. False when it cannot be read or parsed.
    bool Install(const qvFileStorageItemRecord& pack, bool apply);
    // The text parses and its root element is "CONTENTDESC".
    static bool Validate(const char* buffer);
    // Carries out the actions of a description of `size` bytes (not necessarily ended by a zero).
    bool LoadFromMem(const char* buffer, uint32_t size, const qvFileStorageItemRecord& pack);

    void AddVehicle(const char* env, uint32_t id);
    void UnlockVehicle(const char* env, uint32_t id);
    int32_t CountUnlocked(const char* env) const;
    const CInstalledVehicle* GetVehicle(const char* env, int32_t n) const;
    const CInstalledVehicle* FindVehicleEntry(uint32_t id) const;
    // Posts a news item once per key, with a gift of money, while the player object is idle.
    void PostPackNews(const char* key, const char* text, int32_t money);
    // The slot that serves the pack's stations (-1: none yet); -1 when no slot can be had.
    int32_t AddRadioStation(const char* name, const qvFileStorageItemRecord& pack, int32_t slot);
    // False when kInstallerDescriptions are kept. A wide text is UTF-8 stored as UTF-16LE.
    bool AddDescription(const char* text, bool narrow, uint8_t categories);
    // The categories' texts joined with "/".
    static void CategoriesText(uint8_t categories, char* out, uint32_t size);
    void Reset();

    int32_t GetRadioSlotCount() const { return radioSlotCount; }
    const CInstallerRadioSlot& GetRadioSlot(int32_t n) const { return radioSlots[n]; }
    int32_t GetDescriptionCount() const { return descriptionCount; }
    const CPackDescription& GetDescription(int32_t n) const { return descriptions[n]; }
    const char* GetLanguage() const { return language; }

private:
    CInstalledVehicle* FindEntry(const char* env, uint32_t id);

    char text[kContentDescCapacity] = {};
    CInstalledVehicle vehicles[kInstallerVehicles];
    CInstallerRadioSlot radioSlots[kInstallerRadioSlots];
    int32_t radioSlotCount = 0;
    CPackDescription descriptions[kInstallerDescriptions];
    int32_t descriptionCount = 0;
    char language[3] = "us";  // the language of the description being carried out
};

// The game's installer, called by the file service through its hook.
CXmlInstaller& GetContentInstaller();
