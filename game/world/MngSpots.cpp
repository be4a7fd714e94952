/*
 * Reads and writes the bookmark file's text, turns a held direction key into timed moves, lists
 * what the map shows and requests a spot's picture. Parse fills the bookmark list, DeleteBookmark
 * shortens it and saves it through Format, and BuildEntries copies it behind the visible spots.
 * Entries refer to bookmarks by index, so BuildEntries has to run again after the list changes.
 * Input, sound, storage and pictures go through optional hooks; without them storage falls back to
 * the file saves and no key counts as held.
 */
#include "world/MngSpots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/GSFileSaves.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "qvSys/qvSysLog.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/Heightmap.h"
#include "world/MngMapScreens.h"
#include "world/SpotHooks.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

constexpr uint32_t kBookmarkReadLimit = 102400;

// The name runs from the first quote to the last, so quotes inside it survive; a line with fewer
// than two quotes fails. All numbers after it must convert, 8 for version 11 and 7 for version 10,
// where roadPart stays 0. A failure can leave out half filled, which Parse answers by clearing the
// list.
bool ParseRecord(const std::string& line, int32_t version, BookmarkRecord& out) {
    const size_t first = line.find('"');
    const size_t last = line.rfind('"');
    if (first == std::string::npos || last == first) {
        return false;
    }
    out = BookmarkRecord{};
    const std::string name = line.substr(first + 1, last - first - 1);
    snprintf(out.name, sizeof out.name, "%.63s", name.c_str());
    const char* values = line.c_str() + last + 1;
    if (version == 11) {
        return sscanf(values, "%d %f %f %f %f %f %f %d", &out.photo, &out.position[0], &out.position[1],
                      &out.position[2], &out.heading[0], &out.heading[1], &out.heading[2], &out.roadPart) == 8;
    }
    // Version 10 stored no road part: it is found again from the position by the bookmark tool.
    return sscanf(values, "%d %f %f %f %f %f %f", &out.photo, &out.position[0], &out.position[1], &out.position[2],
                  &out.heading[0], &out.heading[1], &out.heading[2]) == 7;
}

}  // namespace

// Photos 0, 4 and 2 give 5, so a new number cannot meet one still in the list. Starting from -1
// makes an empty list give 0.
int32_t BookmarkList::NextPhotoId() const {
    int32_t largest = -1;
    for (int32_t i = 0; i < count && i < kBookmarkCapacity; ++i) {
        largest = records[i].photo > largest ? records[i].photo : largest;
    }
    return largest < 0 ? 0 : largest + 1;
}

void BookmarkList::Clear() {
    count = 0;
    for (BookmarkRecord& b : records) {
        b = BookmarkRecord{};
    }
}

// Parse relies on this order: quoted name, photo, position, heading, road part. Positions keep two
// decimals and headings three, so a bookmark read back may differ by rounding.
std::string BookmarkList::Format() const {
    std::string text;
    char line[256];
    snprintf(line, sizeof line, "bookmarks version %s\r\n\r\n", kBookmarkVersion);
    text += line;
    for (int32_t i = 0; i < count && i < kBookmarkCapacity; ++i) {
        const BookmarkRecord& b = records[i];
        snprintf(line, sizeof line, "\"%s\" %3d %.2f %.2f %.2f %.3f %.3f %.3f %10d\r\n", b.name, b.photo,
                 static_cast<double>(b.position[0]), static_cast<double>(b.position[1]),
                 static_cast<double>(b.position[2]), static_cast<double>(b.heading[0]),
                 static_cast<double>(b.heading[1]), static_cast<double>(b.heading[2]), b.roadPart);
        text += line;
    }
    text += "'";
    return text;
}

bool BookmarkList::Parse(const char* text, uint32_t size) {
    Clear();
    if (text == nullptr || size == 0) {
        return false;
    }
    // The last byte is dropped whatever it is, and the size test above keeps the subtraction from
    // wrapping. The limit leaves ample room for Format's output: a header and 64 lines of at most
    // 255 characters stay below 17000 bytes.
    const uint32_t used = (size < kBookmarkReadLimit ? size : kBookmarkReadLimit) - 1;  // the closing apostrophe
    std::vector<std::string> lines;
    std::string current;
    for (uint32_t i = 0; i < used; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (!current.empty()) {
                lines.push_back(current);
            }
            current.clear();
        } else {
            current += text[i];
        }
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    int32_t version = 0;
    if (!lines.empty() && lines[0] == "bookmarks version BO11") {
        version = 11;
    } else if (!lines.empty() && lines[0] == "bookmarks version BO10") {
        version = 10;
    } else {
        return false;
    }
    // The list is all or nothing: one bad line clears the records read before it. count grows only
    // after a record parses, and lines past the 64th bookmark are ignored.
    for (size_t l = 1; l < lines.size() && count < kBookmarkCapacity; ++l) {
        if (!ParseRecord(lines[l], version, records[count])) {
            Clear();
            return false;
        }
        ++count;
    }
    return true;
}

// With a direction held, moves fall due at 0, 0.2, 0.3 and 0.35 seconds, the thresholds closing in
// on 0.4. Only letting go resets the timer, so sliding from one direction to another keeps the
// current pace.
int32_t MngSpots::HandleDirectionKeys(float dt) {
    const SpotScreenHooks& hooks = GetSpotScreenHooks();
    const int32_t direction = hooks.heldDirection != nullptr ? hooks.heldDirection() : -1;
    if (direction < 0) {
        repeatTimer = 0.0;
        nextThreshold = 0.0;
        previousThreshold = 0.0;
        return -1;
    }
    // Both values are 0 only before the first move. That move sets nextThreshold to 0.2, so the
    // next update counts as a repeat although repeatTimer is still 0.
    const bool pressed = repeatTimer == 0.0 && nextThreshold == 0.0;
    if (!pressed) {
        repeatTimer += dt;
    }
    if (!pressed && repeatTimer < nextThreshold) {
        return -1;
    }
    // One move an update: past the thresholds' limit the repeat goes on at the frame rate.
    const double step = pressed ? kRepeatFirstStep : (nextThreshold - previousThreshold) * 0.5;
    previousThreshold = nextThreshold;
    nextThreshold += step;
    ++moves;
    if (hooks.playLabel != nullptr) {
        hooks.playLabel("move_spt");
    }
    return direction;
}

bool MngSpots::DeleteBookmark(int32_t index) {
    if (index < 0 || index >= bookmarks.count || index >= kBookmarkCapacity) {
        return false;
    }
    // Read before the shift below overwrites the record; the picture's file name is made from it.
    const int32_t photo = bookmarks.records[index].photo;
    for (int32_t i = index + 1; i < bookmarks.count; ++i) {
        bookmarks.records[i - 1] = bookmarks.records[i];
    }
    bookmarks.records[bookmarks.count - 1] = BookmarkRecord{};
    --bookmarks.count;
    const SpotScreenHooks& hooks = GetSpotScreenHooks();
    const std::string text = bookmarks.Format();
    const uint32_t length = static_cast<uint32_t>(text.size());
    // The result reports this write alone: the list in memory is already shorter, and the picture
    // is deleted below either way.
    const bool written = hooks.writeBookmarkFile != nullptr
                             ? hooks.writeBookmarkFile(text.c_str(), length)
                             : GetFileSaves().WriteProfileFile(kBookmarkFolder, kBookmarkFile, text.c_str(), length);
    if (!written) {
        QV_LOG_ERR(g_gameLibrary, "MngSpots::DeleteBookmark: %s was not rewritten", kBookmarkFile);
    }
    char picture[32];
    snprintf(picture, sizeof picture, "%d.jpg", photo);
    if (hooks.deleteBookmarkPicture != nullptr) {
        hooks.deleteBookmarkPicture(picture);
    } else {
        GetFileSaves().DeleteProfileFile(kBookmarkFolder, picture);
    }
    return written;
}

bool MngSpots::IsShownOnMap(const CSpot& spot, int32_t gameMode) {
    const SpotHooks& player = GetSpotHooks();
    if (!spot.IsAvailable() || (player.isSpotLocked != nullptr && player.isSpotLocked(spot))) {
        return false;
    }
    if (spot.type != kSpotChallenge) {
        return true;
    }
    const SpotScreenHooks& hooks = GetSpotScreenHooks();
    // Without the hooks both tiers are 0 and the tier test passes. For a player of tier 2, a
    // required 2 passes and a 3 does not; a required 5 is refused even at tier 5.
    const int32_t have = hooks.playerTier != nullptr ? hooks.playerTier() : 0;
    const int32_t need = hooks.requiredTier != nullptr ? hooks.requiredTier(spot) : 0;
    return need < kSpotTierNever && need <= have && gameMode != GAME_MODE_CLUB && gameMode != GAME_MODE_LOBBY;
}

namespace {

// The highest ground of the square around a position, when the world's terrain holds any.
float EntryHeight(const qvMathVec& at) {
    const World* world = GetWorldService().GetWorld();
    const Heightmap* terrain =
        world != nullptr && world->level && world->level->heightmap ? world->level->heightmap->GetTerrainMap() : nullptr;
    if (terrain == nullptr) {
        return at.y;
    }
    const float half = kEntryHeightSquare * 0.5f;
    qvMathVec points[kEntryHeightPoints];
    const int32_t n = terrain->GetHeights(points, kEntryHeightPoints, qvMathVec{at.x - half, 0.0f, at.z - half, 1.0f},
                                          qvMathVec{at.x + half, 0.0f, at.z + half, 1.0f});
    float best = -1000.0f;
    bool found = false;
    for (int32_t i = 0; i < n; ++i) {
        // Heights outside -1000 to 1000 are ignored, as is a NaN, which fails the comparisons.
        // found, not best's start value, tells whether a point counted; if none did, the
        // position's own height is kept.
        if (points[i].y >= -1000.0f && points[i].y <= 1000.0f && (!found || points[i].y > best)) {
            best = points[i].y;
            found = true;
        }
    }
    return found ? best : at.y;
}

void CellOf(SpotScreenEntry& e) {
    const float area = kSectorSize * 8.0f;
    e.cell[0] = static_cast<int32_t>(e.position.x / area);
    e.cell[1] = static_cast<int32_t>(e.position.z / area);
}

}  // namespace

// Hidden spots use up no id, so an entry's id equals its index in entries: 3 shown spots get 0 to
// 2 and the first bookmark gets 3. Spots are set to the highest ground found around them, while
// bookmarks keep their saved height. A spot entry points at the table's record and is valid only
// while that record stays.
void MngSpots::BuildEntries() {
    entries.clear();
    const GApplication* app = GetApplication();
    const int32_t mode = app != nullptr ? app->currentModeId : -1;
    int32_t id = 0;
    for (int32_t i = 0; i < CSpotTable::GetCount(); ++i) {
        const CSpot* spot = CSpotTable::GetRecord(i);
        if (!IsShownOnMap(*spot, mode)) {
            continue;
        }
        SpotScreenEntry e;
        e.position = spot->position;
        e.position.y = EntryHeight(spot->position);
        e.type = spot->type;
        e.id = id++;
        e.spot = spot;
        CellOf(e);
        entries.push_back(e);
    }
    for (int32_t b = 0; b < bookmarks.count && b < kBookmarkCapacity; ++b) {
        const BookmarkRecord& mark = bookmarks.records[b];
        SpotScreenEntry e;
        e.position = qvMathVec{mark.position[0], mark.position[1], mark.position[2], 1.0f};
        e.type = kEntryBookmark;
        e.id = id++;
        e.bookmark = b;
        CellOf(e);
        entries.push_back(e);
    }
}

void MngSpots::FormatSpotPictureName(const CSpot& spot, char* out, size_t size) {
    WorldCell area;
    WorldCell sector;
    const World* world = GetWorldService().GetWorld();
    // Without a world, or at a position it cannot place, the name ends in _0000. The four numbers
    // are joined without separators: area 3,5 and sector 2,7 end it in _3527.
    if (world == nullptr || !world->GetSectorCoords(spot.position, &area, &sector)) {
        area = WorldCell{0, 0};
        sector = WorldCell{0, 0};
    }
    snprintf(out, size, "%s_%d%d%d%d", spot.bankName, area.x, area.z, sector.x, sector.z);
}

bool MngSpots::RequestSpotPicture(const CSpot& spot, MngMapScreens& screens) {
    char name[64];
    FormatSpotPictureName(spot, name, sizeof name);
    // Held to the end, so the unload, the request and the picture fields change as one step for
    // other users of the mutex. The bindPicture hook runs under it and must not lock it again,
    // since std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex);
    screens.Unload();
    const bool queued = screens.LoadAsync(name, kMapScreenSpots, nullptr, nullptr);
    pictureFailed = queued ? 0 : 1;
    if (!queued) {
        const SpotScreenHooks& hooks = GetSpotScreenHooks();
        if (hooks.bindPicture != nullptr) {
            hooks.bindPicture(kPicturePlaceholder);
        }
        pictureChanged = 0;
    }
    return queued;
}
