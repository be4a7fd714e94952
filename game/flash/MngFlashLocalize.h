#pragma once
// The localiser: turns the database's UTF-8 texts into what the movies show. A text may hold numbered
// placeholders ("§1§" .. "§9§", filled from the caller's arguments) and named labels ("§PLNA§", filled
// from the player's data, the database or ten named variables set beforehand). Movie variables keep
// texts by reference, so formatted results live in the manager's own table of 32 kept texts. The
// first manager constructed is the global one that every formatting helper uses.

#include <cstddef>
#include <cstdint>

#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"

constexpr int32_t kKeptTextCount = 32;
constexpr int32_t kKeptNameSize = 64;   // a variable path: 63 characters
constexpr int32_t kKeptTextSize = 512;  // a formatted text: 511 characters
constexpr int32_t kLocalizeVariableCount = 10;
constexpr int32_t kLocalizeVariableNameSize = 18;  // 15 characters and the two-byte marker
constexpr int32_t kLocalizeVariableValueSize = 64;
constexpr int32_t kLocalizeArgumentCount = 10;
constexpr int32_t kVersionTextBufferSize = 68;
constexpr const char* kLocalizeMarker = "\xC2\xA7";  // the section sign
constexpr uint64_t kMoneyTextId = 60645810;

// Where the labels' values come from. A missing source answers the label's error text.
struct LocalizeSources {
    const char* (*text)(int32_t table, uint64_t id) = nullptr;  // the database's texts by table
    const char* (*playerName)() = nullptr;
    int32_t (*newsCount)() = nullptr;          // valid news entries of the player
    bool (*achievementPoints)(int32_t* points) = nullptr;
    bool (*playerLevel)(int32_t* level) = nullptr;
    int32_t (*drivingMode)() = nullptr;        // 1, 2 or 3
    const char* (*clubName)() = nullptr;
    bool (*rewardMax)(int32_t* amount) = nullptr;  // the DRIVE IN mode's money amount
    const char* (*versionText)() = nullptr;        // the application's version
};

class MngFlashLocalize : public MngBase {
public:
    struct KeptText {
        char name[kKeptNameSize];
        char text[kKeptTextSize];
    };
    struct Variable {
        char name[kLocalizeVariableNameSize];
        char value[kLocalizeVariableValueSize];
    };
    using Arguments = const char* const (&)[kLocalizeArgumentCount];

    MngFlashLocalize();
    ~MngFlashLocalize() override;

    const char* GetName() override { return "MngFlashLocalize"; }
    void Init() override { RefreshVersionText(); }

    static MngFlashLocalize* Get() { return instance; }
    static void SetSources(const LocalizeSources& s) { sources = s; }
    static const LocalizeSources& Sources() { return sources; }
    static const char* VersionText() { return versionText; }

    void ClearVariables();
    void SetVariable(const char* name, const char* value);
    void SetVariableInt(const char* name, int32_t value);
    void SetVariableFloat(const char* name, float value);
    const char* FindVariable(const char* text) const;

    static int32_t CountPlaceholders(const char* text);
    static bool HasPlaceholders(const char* text) { return CountPlaceholders(text) != 0; }
    bool TextHasPlaceholders(uint64_t textId) const;

    bool Format(char* buffer, size_t size, const char* text, Arguments args);
    bool FormatText(char* buffer, size_t size, uint64_t textId, Arguments args);
    void SetVariableFormat(qvFlashHandle player, const char* path, const char* text, Arguments args);
    void SetVariableText(qvFlashHandle player, const char* path, uint64_t textId, Arguments args);
    // The movie's variable refers to the kept copy of the text; with all entries taken by other
    // paths the oldest is replaced.
    void SetKeptVariable(qvFlashHandle player, const char* path, const char* text);
    const KeptText* FindKept(const char* path) const;

    static void RefreshVersionText();
    static void PublishVersion();

    bool FormatInto(char* buffer, size_t size, const char* text, Arguments args);
    void ResolveLabel(const char* label, char* out, size_t size);

    KeptText keptTexts[kKeptTextCount] = {};
    int32_t language = 0;
    Variable variables[kLocalizeVariableCount] = {};
    uint32_t keptAge[kKeptTextCount] = {};  // when each entry was last written
    uint32_t keptClock = 0;

private:
    static MngFlashLocalize* instance;
    static LocalizeSources sources;
    static char versionText[kVersionTextBufferSize];
};

// No arguments.
extern const char* const kNoLocalizeArguments[kLocalizeArgumentCount];
