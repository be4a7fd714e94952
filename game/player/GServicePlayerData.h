#pragma once
// "Service : PlayerData": the player object, its autosave and the save images.
// The application reads the autosave fields after each mode, asks for the save header and the two
// save images when it writes a save, and the leaving screen asks whether an autosave is due.
// Placeholder: the save images are not the player data's format yet: the player save holds the
// save header (its eight words, then its entries, little-endian) and the common data the player's
// two-letter language, padded to 8 bytes.

#include <cstddef>
#include <cstdint>

#include "frame/GService.h"
#include "player/CPlayerData.h"

constexpr uint32_t kPlayerSaveCapacity = 512 * 1024;   // the player save image buffer
constexpr uint32_t kCommonDataCapacity = 8 * 1024;     // the common data buffer
constexpr int32_t kAutoSaveArmed = 2;
constexpr int32_t kLanguageCodeSize = 4;

class GServicePlayerData : public GService {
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

private:
    CPlayerData player;
};

GServicePlayerData& GetPlayerDataService();
