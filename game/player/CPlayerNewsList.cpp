/*
 * Keeps a fixed array of news records, in which layout 0 marks an empty one, and saves and
 * restores it whole. What a player sees is a filtered view: positions passed in count only records
 * whose language suits that player, and the lookup methods turn them into array indices. Adding
 * and removing shift records towards the front, so the oldest come first and indices do not
 * survive a change. Both end with a notification, as does a successful read. Only PostUnlockNews
 * takes the player data mutex here; the other methods leave locking to their callers.
 */
#include "player/CPlayerNewsList.h"

#include <cstring>

#include "player/GServicePlayerData.h"
#include "player/PlayerStore.h"
#include "qvSys/qvSysMutex.h"

// Both hooks may stay null: FormatBody then leaves the body as it was, and PostUnlockNews uses the
// text for other unlocks.
NewsTextFormatter CPlayerNewsList::formatter = nullptr;
NewsUnlockKindReader CPlayerNewsList::unlockKind = nullptr;

namespace {

// Languages every player is shown, and those shown only to players reading them.
constexpr const char* kSharedLanguages[] = {"fr", "ge", "it", "sp", "us"};
constexpr const char* kOwnLanguages[] = {"ja", "ch", "ko"};

// The size must be at least 1, since the last byte of the buffer is overwritten.
void CutText(char* text, uint32_t size) { text[size - 1] = '\0'; }

}  // namespace

// Packs the first two characters, the first in the high byte: "fr" is 0x66 and 0x72, giving
// 0x6672. Later characters are ignored, case counts, and a null or empty code gives 0.
int32_t NewsLanguageWord(const char* code) {
    if (!code || !code[0]) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<uint8_t>(code[0]) << 8 | static_cast<uint8_t>(code[1]));
}

void CPlayerNewsList::ResetAll() {
    for (CPlayerNews& r : records) {
        ResetRecord(r);
    }
}

// A null text gives an empty body. The "" stands in because memcpy must not be given a null
// pointer, even for zero bytes.
void CPlayerNewsList::SetBody(CPlayerNews& r, const char* text) {
    const size_t length = text ? strnlen(text, kNewsBodySize - 1) : 0;
    memcpy(r.body, text ? text : "", length);
    r.body[length] = '\0';
}

// The argument count is held between 0 and kNewsFormatArguments, and the end of the body is forced
// to zero whatever the formatter wrote.
void CPlayerNewsList::FormatBody(CPlayerNews& r, uint64_t textId, const int32_t* args, int32_t count) {
    if (formatter) {
        formatter(textId, args, count < 0 ? 0 : count > kNewsFormatArguments ? kNewsFormatArguments : count, r.body,
                  kNewsBodySize);
        CutText(r.body, kNewsBodySize);
    }
}

// A "us" record is shown to everybody, a "ja" one only when the player's code also starts with
// "ja". A record whose language is in neither list, 0 included, is shown to nobody.
bool CPlayerNewsList::IsShown(const CPlayerNews& r, const char* playerLanguage) {
    for (const char* code : kSharedLanguages) {
        if (r.language == NewsLanguageWord(code)) {
            return true;
        }
    }
    for (const char* code : kOwnLanguages) {
        if (r.language == NewsLanguageWord(code)) {
            return r.language == NewsLanguageWord(playerLanguage);
        }
    }
    return false;
}

// Measures the run at the front of the array, ending at the first record that is empty or not
// shown.
int32_t CPlayerNewsList::CountShown(const char* playerLanguage) const {
    int32_t n = 0;
    while (n < kNewsRecords && records[n].layout != 0 && IsShown(records[n], playerLanguage)) {
        ++n;
    }
    return n;
}

// Empty records count as positions here, hidden ones do not. For hidden, shown, empty, position 0
// gives index 1 and position 1 gives index 2.
int32_t CPlayerNewsList::IndexOfFreeOrShown(int32_t n, const char* playerLanguage) const {
    for (int32_t i = 0; i < kNewsRecords; ++i) {
        if (records[i].layout == 0 || IsShown(records[i], playerLanguage)) {
            if (n-- == 0) {
                return i;
            }
        }
    }
    return 0;
}

int32_t CPlayerNewsList::GetShown(int32_t n, const char* playerLanguage) const {
    for (int32_t i = 0; i < kNewsRecords; ++i) {
        // The decrement stands last so that it runs only for a used, shown record. The 0 returned
        // when none is left looks the same as a hit on the first record.
        if (records[i].layout != 0 && IsShown(records[i], playerLanguage) && n-- == 0) {
            return i;
        }
    }
    return 0;
}

void CPlayerNewsList::RemoveNews(int32_t n, const char* playerLanguage) {
    for (int32_t i = IndexOfFreeOrShown(n, playerLanguage); i + 1 < kNewsRecords; ++i) {
        records[i] = records[i + 1];
    }
    // After the shift the last two records are equal, so the last one is emptied.
    ResetRecord(records[kNewsRecords - 1]);
    Notify(0);
}

void CPlayerNewsList::AddNews(const CPlayerNews& record, const char* playerLanguage) {
    const int32_t n = CountShown(playerLanguage);
    int32_t place = kNewsRecords - 1;
    if (n < kNewsRecords) {
        // With three shown records at the front and the rest empty, n is 3 and so is the place:
        // the first empty record.
        place = IndexOfFreeOrShown(n, playerLanguage);
    } else {
        // A full list drops its oldest record at index 0 and frees the last place.
        for (int32_t i = 0; i + 1 < kNewsRecords; ++i) {
            records[i] = records[i + 1];
        }
    }
    records[place] = record;
    Notify(0);
}

void CPlayerNewsList::PostUnlockNews(int32_t unlockIndex, const char* playerLanguage) {
    CPlayerNews record;
    const bool carDealer = unlockKind && unlockKind(unlockIndex) == kUnlockKindCarDealer;
    SetBody(record, carDealer ? kUnlockNewsCarDealerBody : kUnlockNewsOtherBody);
    // The record is local, so it is built before locking; AddNews takes no lock itself.
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    AddNews(record, playerLanguage);
}

int32_t CPlayerNewsList::CountUsed() const {
    int32_t n = 0;
    for (const CPlayerNews& r : records) {
        n += r.layout != 0 ? 1 : 0;
    }
    return n;
}

// Every record is written, empty ones too, and no count is stored, so changing kNewsRecords or a
// buffer size changes the save format. Read has to pop in exactly this order.
void CPlayerNewsList::Write(qvStore& store) const {
    for (const CPlayerNews& r : records) {
        store.push_byte(static_cast<uint8_t>(r.type));
        store.push_byte(static_cast<uint8_t>(r.layout));
        PlayerStorePushBuffer(store, r.title, kNewsTitleSize);
        PlayerStorePushBuffer(store, r.body, kNewsBodySize);
        PlayerStorePushBuffer(store, r.rankingNames, kNewsRankingSize);
        store.push_int(r.highlightedRank);
        PlayerStorePush64(store, r.unlockId);
        store.push_ushort(r.date);
        for (int32_t p : r.params) {
            store.push_uint(static_cast<uint32_t>(p));
        }
        PlayerStorePushBuffer(store, r.clubName, kNewsClubNameSize);
        PlayerStorePushBuffer(store, r.clubDescription, kNewsClubDescriptionSize);
        store.push_byte(r.flagA != 0 ? 1 : 0);
        store.push_byte(r.answered != 0 ? 1 : 0);
        store.push_uint(static_cast<uint32_t>(r.language));
        store.push_int(kNewsRecordMarker);
    }
}

bool CPlayerNewsList::Read(qvStore& store) {
    for (CPlayerNews& r : records) {
        // The screen values are not part of the saved record, so they are held aside and put back.
        const int32_t screen[2] = {r.screen[0], r.screen[1]};
        r.type = store.pop_byte();
        r.layout = store.pop_byte();
        PlayerStorePopBuffer(store, r.title, kNewsTitleSize);
        PlayerStorePopBuffer(store, r.body, kNewsBodySize);
        PlayerStorePopBuffer(store, r.rankingNames, kNewsRankingSize);
        // The saved bytes need not end in zero, so each of these texts is closed before use.
        CutText(r.title, kNewsTitleSize);
        CutText(r.body, kNewsBodySize);
        CutText(r.rankingNames, kNewsRankingSize);
        r.highlightedRank = store.pop_int();
        r.unlockId = PlayerStorePop64(store);
        r.date = store.pop_ushort();
        for (int32_t& p : r.params) {
            p = static_cast<int32_t>(store.pop_uint());
        }
        PlayerStorePopBuffer(store, r.clubName, kNewsClubNameSize);
        PlayerStorePopBuffer(store, r.clubDescription, kNewsClubDescriptionSize);
        r.flagA = store.pop_byte() == 1 ? 1 : 0;
        r.answered = store.pop_byte() == 1 ? 1 : 0;
        r.language = static_cast<int32_t>(store.pop_uint());
        store.pop_int();  // the record's marker is not compared
        r.screen[0] = screen[0];
        r.screen[1] = screen[1];
        // On failure the records read so far stay overwritten and no notification is sent, so the
        // caller must not go on using the list as it stands.
        if (store.has_error()) {
            return false;
        }
    }
    Notify(0);
    return true;
}
