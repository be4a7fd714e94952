#pragma once
// The player's 64 news records: what the news screen shows, posted by the game, the club screens
// and the content installer. A place is used while its layout is not 0. The save section carries
// every record's fields but the two words the news screen keeps for itself.

#include <cstdint>

#include "frame/CNotifier.h"
#include "qvStore/qvStore.h"

constexpr int32_t kNewsRecords = 64;
constexpr int32_t kNewsTitleSize = 144;
constexpr int32_t kNewsBodySize = 2048;
constexpr int32_t kNewsRankingSize = 160;
constexpr int32_t kNewsClubNameSize = 16;
constexpr int32_t kNewsClubDescriptionSize = 32;
constexpr int32_t kNewsParams = 3;
constexpr int32_t kNewsFormatArguments = 11;
constexpr int32_t kNewsRecordMarker = 0xC103;

struct CPlayerNews {
    int32_t type = 0;
    int32_t layout = 0;
    uint16_t date = 0;
    char title[kNewsTitleSize] = {};
    char body[kNewsBodySize] = {};
    int32_t language = 0;  // two letters, the first in the high byte
    char rankingNames[kNewsRankingSize] = {};
    int32_t highlightedRank = -1;
    uint64_t unlockId = 0;
    int32_t params[kNewsParams] = {};
    char clubName[kNewsClubNameSize] = {};
    char clubDescription[kNewsClubDescriptionSize] = {};
    uint8_t flagA = 0;
    uint8_t answered = 0;
    int32_t screen[2] = {};  // the news screen's own words, never saved
};

// The localiser's formatting of a database text with its arguments into out (size bytes, ended by
// a zero); installed by the localisation manager while it exists.
using NewsTextFormatter = void (*)(uint64_t textId, const int32_t* args, int32_t count, char* out, uint32_t size);

// The kind byte of the unlock table's entry at an index; -1 when the table has no such entry.
using NewsUnlockKindReader = int32_t (*)(int32_t unlockIndex);
constexpr int32_t kUnlockKindCarDealer = 1;
constexpr const char* kUnlockNewsCarDealerBody = "_Vous avez d\xC3\xA9" "bloqu\xC3\xA9 un nouveau car dealer, super !!";
constexpr const char* kUnlockNewsOtherBody = "_Vous avez d\xC3\xA9" "bloqu\xC3\xA9 un truc, pas mal !!";

// The language word of a two-letter code ("us" -> 'u' << 8 | 's').
int32_t NewsLanguageWord(const char* code);

class CPlayerNewsList : public CNotifier {
public:
    bool HasValue() override { return true; }

    static void ResetRecord(CPlayerNews& r) { r = CPlayerNews(); }
    void ResetAll();
    void Reset() { ResetAll(); }
    static void SetBody(CPlayerNews& r, const char* text);
    // Nothing while no localiser is installed.
    static void FormatBody(CPlayerNews& r, uint64_t textId, const int32_t* args, int32_t count);
    static NewsTextFormatter formatter;

    // Whether the player, reading the given language, is shown a record.
    static bool IsShown(const CPlayerNews& r, const char* playerLanguage);
    int32_t CountShown(const char* playerLanguage) const;
    int32_t IndexOfFreeOrShown(int32_t n, const char* playerLanguage) const;
    // The n-th used place the player is shown; place 0 when there is none.
    int32_t GetShown(int32_t n, const char* playerLanguage) const;
    // The places after the n-th free-or-shown one move down by one, the last is cleared. Notifies.
    void RemoveNews(int32_t n, const char* playerLanguage);
    // Into the first free-or-shown place after the shown ones; a list of 64 shown records drops
    // place 0. Notifies.
    void AddNews(const CPlayerNews& record, const char* playerLanguage);
    int32_t CountUsed() const;
    // A cleared record holding only the notice of the unlock table's entry (a new car dealer for an
    // entry of kind 1, something else otherwise), added under the player-data mutex.
    void PostUnlockNews(int32_t unlockIndex, const char* playerLanguage);
    static NewsUnlockKindReader unlockKind;

    void Write(qvStore& store) const;
    bool Read(qvStore& store);

    CPlayerNews records[kNewsRecords];
};
