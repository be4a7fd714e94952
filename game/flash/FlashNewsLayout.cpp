/*
 * Fills the news layout of the menu movie from one record and supplies the pictures that draw
 * hooks paint into its clips. ShowNews writes the shared variables, then the extra ones that the
 * record's layout needs; ShowSpotLocation adds the map and must come after it, because ShowNews
 * removes the map's hook and picture. The two picture globals link these functions to the hooks
 * and change only under the service's flashLock. Hooks are registered and removed before that lock
 * is taken.
 */
#include "flash/FlashNewsLayout.h"

#include <cstdio>
#include <cstring>

#include "flash/FlashFormatters.h"
#include "flash/FlashRenderHost.h"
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

// Layout 3, the rankings, shows the picture as well, so ShowsPicture tests it beside these two.
constexpr int32_t kNewsLayoutPictureA = 2;
constexpr int32_t kNewsLayoutPictureB = 5;

// Any entry may be null, so each one is tested before it is called.
NewsLayoutHooks g_hooks;
// What the draw hooks paint, written under the "Flash" mutex the movies are drawn under.
uint32_t g_newsPicture = 0;
uint32_t g_locationPicture = 0;

bool ShowsPicture(int32_t layout) {
    return layout == kNewsLayoutPictureA || layout == kNewsLayoutRankings || layout == kNewsLayoutPictureB;
}

void DrawNewsPicture(qvFlashRenderContext*, float, qvFlashBatch* batch, void*, qvFlashHandle player,
                     const FlashDrawHook&) {
    // Zero means nothing to paint: the hook can stay registered while the record on show has no
    // picture.
    if (g_newsPicture) {
        FlashDrawPictureInClip(player, batch, kNewsPictureClip, g_newsPicture);
    }
}

void DrawLocationPicture(qvFlashRenderContext*, float, qvFlashBatch* batch, void*, qvFlashHandle player,
                         const FlashDrawHook&) {
    if (g_locationPicture) {
        FlashDrawPictureInClip(player, batch, kNewsLocationClip, g_locationPicture);
    }
}

// The hook once in the service's table, whatever the screens asked before.
void RegisterOnce(const char* name, FlashDrawHookCallback callback) {
    GServiceFlash& flash = GetFlashService();
    flash.UnregisterDrawHook(callback);
    flash.RegisterDrawHook(name, callback, nullptr);
}

// Bytes of the body's first character by its lead byte.
size_t InitialLength(const char* body) {
    // A lead byte of 0xC3 masks to 0xC0 and gives 2. strnlen stops at the terminator, so a
    // character cut off at the end of the body never carries the caller's offset past the string.
    if (!body[0]) {
        return 0;
    }
    const uint8_t lead = static_cast<uint8_t>(body[0]);
    const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : 3;
    return strnlen(body, n);
}

// Takes no lock itself; ShowNews calls it with flashLock held. Rows count from 1 as the clips do,
// while the names lie packed from 0: row 3 reads the 16 bytes from offset 32. The extra zeroed
// byte ends a name that fills its whole field.
void ShowRankings(const CPlayerNews& record, qvFlashHandle movie) {
    for (int32_t row = 1; row <= kNewsRankingRows; ++row) {
        char clip[kNewsPathSize];
        char path[kNewsPathSize];
        char name[kNewsRankingNameSize + 1] = {};
        snprintf(clip, sizeof clip, kNewsRankClip, row);
        snprintf(path, sizeof path, "ss_menu/news/news_layout/ranks/%d/:name", row);
        memcpy(name, record.rankingNames + (row - 1) * kNewsRankingNameSize, kNewsRankingNameSize);
        qvFlashSetVariableString(movie, path, name);
        // A highlightedRank outside 1 to kNewsRankingRows leaves every row at "default".
        qvFlashGotoLabel(movie, row == record.highlightedRank ? "up" : "default", clip, true);
    }
}

// In the club layout the rankingNames bytes hold text instead of names: "12/340/5" gives 12
// members, reputation 340 and level 5. Parsing stops at the first number that doesn't match, and
// the values after it stay 0. Like ShowRankings, it relies on the lock its caller holds.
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

bool NewsHasPicture(const CPlayerNews& record) { return record.screen[0] != 0 && record.screen[1] != 0; }

void SetNewsPicture(CPlayerNews& record, uint32_t texture, int32_t pictureId) {
    record.screen[0] = static_cast<int32_t>(texture);
    record.screen[1] = pictureId;
}

// The hook stays registered with a zero picture, so it paints nothing until ShowNews finds a
// record whose picture has been set.
void ClearPictures(CPlayerNewsList& list) {
    RegisterOnce(kNewsPictureHook, &DrawNewsPicture);
    for (CPlayerNews& record : list.records) {
        SetNewsPicture(record, 0, 0);
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    g_newsPicture = 0;
}

void HideNewsPictures() {
    GServiceFlash& flash = GetFlashService();
    flash.UnregisterDrawHook(&DrawNewsPicture);
    flash.UnregisterDrawHook(&DrawLocationPicture);
    qvSysMutexLock lock(flash.flashLock);
    g_newsPicture = 0;
    g_locationPicture = 0;
}

// Does nothing unless both the spot's position and the map are known; the hooks are asked before
// any state changes, so a failure leaves the movie as it was.
void ShowSpotLocation(const CPlayerNews& record, qvFlashHandle movie) {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    uint32_t map = 0;
    // The size test is written as not greater than zero so that it refuses NaN too; both sizes are
    // divisors below.
    if (!movie || !g_hooks.spotMapPosition || !g_hooks.islandMap || !g_hooks.spotMapPosition(record.unlockId, &x, &y) ||
        !g_hooks.islandMap(&map, &width, &height) || !(width > 0.0f) || !(height > 0.0f)) {
        return;
    }
    RegisterOnce(kNewsLocationHook, &DrawLocationPicture);
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock lock(flash.flashLock);
    // Set before the clips are looked up, so a missing circle clip skips only the circle's placing
    // and not the map.
    g_locationPicture = map;
    char path[kNewsPathSize];
    qvFlashClipHandle picture;
    qvFlashClipHandle circle;
    snprintf(path, sizeof path, "/%s", kNewsLocationClip);
    const bool hasPicture = qvFlashGetTarget(&picture, movie, path);
    snprintf(path, sizeof path, "/%s", kNewsLocationCircleClip);
    if (!hasPicture || !qvFlashGetTarget(&circle, movie, path)) {
        return;
    }
    const float left = qvFlashClipGetProperty(picture, kFlashPropX);
    const float top = qvFlashClipGetProperty(picture, kFlashPropY);
    const float pictureWidth = qvFlashClipGetProperty(picture, kFlashPropWidth);
    const float pictureHeight = qvFlashClipGetProperty(picture, kFlashPropHeight);
    // Scales the spot from map units to the picture clip's size. With a map 1000 wide, a spot at x
    // 250 and a clip 200 wide at 40, the circle goes to 40 + 0.25 * 200 = 90. Both clips sit under
    // the same location clip, so the picture's position serves as the circle's origin.
    qvFlashClipSetProperty(circle, kFlashPropX, left + x / width * pictureWidth);
    qvFlashClipSetProperty(circle, kFlashPropY, top + y / height * pictureHeight);
    qvFlashClipSetFlag(circle, kFlashPropVisible, true);
}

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
    // A type without an id, such as 3, never reaches the text source; it ends up with
    // kNewsHeadingError, as does an id whose text is null.
    const char* heading = headingId && sources.text ? sources.text(0, headingId) : nullptr;
    char date[kNewsDateSize];
    FormatDayNumber(date, sizeof date, record.date);

    // A record shows one picture at most: its own, or later the spot's map (ShowSpotLocation).
    GServiceFlash& flash = GetFlashService();
    flash.UnregisterDrawHook(&DrawLocationPicture);
    if (ShowsPicture(record.layout)) {
        RegisterOnce(kNewsPictureHook, &DrawNewsPicture);
    } else {
        flash.UnregisterDrawHook(&DrawNewsPicture);
    }
    // Held to the end of the function, so the movie isn't drawn with half of a record; the
    // spotAddress hook and the layout helpers run under it as well.
    qvSysMutexLock lock(flash.flashLock);
    g_locationPicture = 0;
    // Falls to 0 when the layout or the record has no picture, which keeps the previous record's
    // picture from being painted here.
    g_newsPicture = ShowsPicture(record.layout) && NewsHasPicture(record) ? static_cast<uint32_t>(record.screen[0]) : 0;
    qvFlashSetVariableInt(movie, "/:news_layout", record.layout);
    qvFlashSetVariableString(movie, "/:NewsHeading", heading ? heading : kNewsHeadingError);
    qvFlashSetVariableString(movie, "/:NewsDate", date);
    char title[kNewsTitleSize + 1] = {};
    memcpy(title, record.title, kNewsTitleSize);
    qvFlashSetVariableString(movie, "/:NewsTitle", title);
    char body[kNewsBodySize + 1] = {};
    memcpy(body, record.body, kNewsBodySize);
    // "Hello" is split into "H" and "ello"; an empty body gives two empty strings. The length is
    // at most 3, so the zeroed four-byte buffer always keeps its terminator.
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
