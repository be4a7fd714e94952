#include "flash/FlashNewsLayout.h"

#include <cstdio>
#include <cstring>

#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kNewsLayoutRankings = 3;
constexpr int32_t kNewsLayoutSpot = 4;
constexpr int32_t kNewsLayoutClub = 6;
constexpr int32_t kNewsDateSize = 32;
constexpr int32_t kNewsPathSize = 96;
constexpr const char* kNewsHeadingError = "ERR:NEWS:1";

NewsLayoutHooks g_hooks;

// Bytes of the body's first character by its lead byte.
size_t InitialLength(const char* body) {
    if (!body[0]) {
        return 0;
    }
    const uint8_t lead = static_cast<uint8_t>(body[0]);
    const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : 3;
    return strnlen(body, n);
}

void ShowRankings(const CPlayerNews& record, qvFlashHandle movie) {
    for (int32_t row = 1; row <= kNewsRankingRows; ++row) {
        char clip[kNewsPathSize];
        char path[kNewsPathSize];
        char name[kNewsRankingNameSize + 1] = {};
        snprintf(clip, sizeof clip, kNewsRankClip, row);
        snprintf(path, sizeof path, "ss_menu/news/news_layout/ranks/%d/:name", row);
        memcpy(name, record.rankingNames + (row - 1) * kNewsRankingNameSize, kNewsRankingNameSize);
        qvFlashSetVariableString(movie, path, name);
        qvFlashGotoLabel(movie, row == record.highlightedRank ? "up" : "default", clip, true);
    }
}

void ShowClub(const CPlayerNews& record, qvFlashHandle movie) {
    int32_t members = 0, reputation = 0, level = 0;
    char data[kNewsRankingSize + 1] = {};
    memcpy(data, record.rankingNames, kNewsRankingSize);
    sscanf(data, "%d/%d/%d", &members, &reputation, &level);
    qvFlashSetVariableInt(movie, "/:ClubMembers", members);
    qvFlashSetVariableInt(movie, "/:ClubRep", reputation);
    qvFlashSetVariableInt(movie, "/:ClubLevel", level);
    char text[kNewsClubDescriptionSize + 1] = {};
    memcpy(text, record.clubDescription, kNewsClubDescriptionSize);
    qvFlashSetVariableString(movie, "/:ClubDescription", text);
    char name[kNewsClubNameSize + 1] = {};
    memcpy(name, record.clubName, kNewsClubNameSize);
    qvFlashSetVariableString(movie, "/:ClubName", name);
    qvFlashSetVariableInt(movie, "/:Answered", record.answered ? 1 : 0);
}

}  // namespace

void SetNewsLayoutHooks(const NewsLayoutHooks& hooks) { g_hooks = hooks; }

uint64_t NewsHeadingTextId(int32_t type) {
    switch (type) {
    case 1: return 62935810;
    case 2: return 58695810;
    case 4: return 58315810;
    case 6: return 55085810;
    default: return 0;
    }
}

void ShowNews(const CPlayerNews& record, qvFlashHandle movie) {
    if (!movie) {
        return;
    }
    const LocalizeSources& sources = MngFlashLocalize::Sources();
    const uint64_t headingId = NewsHeadingTextId(record.type);
    const char* heading = headingId && sources.text ? sources.text(0, headingId) : nullptr;
    char date[kNewsDateSize];
    FormatDayNumber(date, sizeof date, record.date);

    qvSysMutexLock lock(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, "/:news_layout", record.layout);
    qvFlashSetVariableString(movie, "/:NewsHeading", heading ? heading : kNewsHeadingError);
    qvFlashSetVariableString(movie, "/:NewsDate", date);
    char title[kNewsTitleSize + 1] = {};
    memcpy(title, record.title, kNewsTitleSize);
    qvFlashSetVariableString(movie, "/:NewsTitle", title);
    char body[kNewsBodySize + 1] = {};
    memcpy(body, record.body, kNewsBodySize);
    const size_t initial = InitialLength(body);
    char first[4] = {};
    memcpy(first, body, initial);
    qvFlashSetVariableString(movie, "/:NewsInitial", first);
    qvFlashSetVariableString(movie, "/:NewsText", body + initial);
    if (record.layout == kNewsLayoutRankings) {
        ShowRankings(record, movie);
    } else if (record.layout == kNewsLayoutSpot) {
        const char* address = g_hooks.spotAddress ? g_hooks.spotAddress(record.unlockId) : nullptr;
        qvFlashSetVariableString(movie, "/:Adress", address ? address : kNewsUnknownAddress);
    } else if (record.layout == kNewsLayoutClub) {
        ShowClub(record, movie);
    }
}
