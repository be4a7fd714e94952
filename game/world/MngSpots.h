#pragma once
// The spots screen's manager: the island map on which the player browses spots and bookmarks, moves
// between them with the direction keys, sees the selection's picture and deletes bookmarks; and the
// entry into a spot, which picks the game mode that runs next.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qvMath/qvMathTypes.h"

struct CSpot;
class MngMapScreens;

// What the entry and the screen need of the services above the world; each optional.
struct SpotScreenHooks {
    // Police: its manager's active flag cleared and the cops switched off.
    void (*disableCops)() = nullptr;
    // Tutorial: told of a spot entered from free ride.
    void (*tellTutorial)(const CSpot& spot) = nullptr;
    // The world mode's preparations and its leave flag.
    void (*prepare)(int32_t what, const CSpot& spot) = nullptr;  // a SpotPreparation
    void (*leaveCurrentMode)() = nullptr;
    // The world mode's route operation: a frame on the road network at a position (false: none).
    bool (*computeRouteTo)(const qvMathVec& at, float value, qvMathMatrix& frame) = nullptr;
    // The scenaric service's mission request.
    void (*setMissionRequest)(const char* name, int32_t kind, uint32_t number) = nullptr;
    // The online lobby's state (0 without it).
    int32_t (*onlineLobbyState)() = nullptr;
    // The screen's movie: a variable set, a label played, a texture bound to the movie texture "picture"
    // (null binds the placeholder "undf"); the front-end "woosh" sound.
    void (*setMovieVariable)(const char* path, const char* value) = nullptr;
    void (*playLabel)(const char* label) = nullptr;
    void (*bindPicture)(const char* name) = nullptr;
    void (*playWoosh)() = nullptr;
    // The direction button held: 0 to 3 in their fixed order, -1 none.
    int32_t (*heldDirection)() = nullptr;
    // The player's bookmark storage: the bookmark file written whole, a picture deleted.
    bool (*writeBookmarkFile)(const char* text, uint32_t size) = nullptr;
    bool (*deleteBookmarkPicture)(const char* name) = nullptr;
    // Challenge tiers 0 to 5: the player's, from his progress against the five thresholds, and the one
    // a challenge spot requires (0 without them).
    int32_t (*playerTier)() = nullptr;
    int32_t (*requiredTier)(const CSpot& spot) = nullptr;
};
void SetSpotScreenHooks(const SpotScreenHooks& hooks);
const SpotScreenHooks& GetSpotScreenHooks();

enum SpotPreparation : int32_t {
    kPrepareHouse = 0,
    kPrepareShop = 1,
    kPrepareEstate = 2,
    kPrepareChallenge = 3,
    kPrepareDriveIn = 4,  // the spot becomes the drive-in's spot
};

constexpr int32_t kBookmarkCapacity = 64;
constexpr int32_t kBookmarkNameSize = 64;
constexpr const char* kBookmarkFile = "bookmark.txt";
constexpr const char* kBookmarkVersion = "BO11";
constexpr const char* kBookmarkFolder = "bookmark";  // the storage category, shown as "Bookmarks"
constexpr const char* kPicturePlaceholder = "undf";
constexpr double kRepeatFirstStep = 0.2;  // seconds from the press to the second move

struct BookmarkRecord {
    float position[3] = {};
    float heading[3] = {};
    int32_t photo = 0;
    int32_t roadPart = 0;
    char name[kBookmarkNameSize] = {};
};

struct BookmarkList {
    int32_t count = 0;
    BookmarkRecord records[kBookmarkCapacity];

    int32_t NextPhotoId() const;  // one past the largest photo id; 0 when none is positive
    void Clear();
    // The bookmark file's text: header, one line a bookmark, the closing apostrophe.
    std::string Format() const;
    // False (the list cleared) for a text that is not a bookmark file of version 10 or 11.
    bool Parse(const char* text, uint32_t size);
};

constexpr int32_t kSpotTierNever = 5;           // a challenge requiring this tier is never shown
constexpr float kEntryHeightSquare = 400.0f;     // the square whose highest ground lifts an entry
constexpr int32_t kEntryHeightPoints = 128;
constexpr uint8_t kEntryBookmark = 8;

// One entry of the map: a spot or a bookmark.
struct SpotScreenEntry {
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t cell[2] = {};  // the position divided by the area size
    uint8_t type = 0;      // the spot's type; 8 for a bookmark
    int32_t id = 0;        // spots first, then bookmarks, numbered in that order
    int32_t bookmark = -1;
    const CSpot* spot = nullptr;
};

class MngSpots {
public:
    // Picks the next game mode for the spot; true when a mode change was requested.
    static bool EnterSpot(const CSpot& spot, bool freeRide);
    static uint8_t enteringSpot;  // set on entry, cleared by the game modes

    // Direction keys with repeat: a move on the press, 0.2 s later, then each step half the one before;
    // at most one move an update. Answers the direction moved, -1 for none.
    int32_t HandleDirectionKeys(float dt);
    // The bookmark selected (its index) is removed with its picture and the file rewritten; an index
    // outside the list changes nothing.
    bool DeleteBookmark(int32_t index);
    // The selection's map picture: "<bank>_<four cell digits>" in the "Spots" category; refused requests
    // bind the placeholder.
    bool RequestSpotPicture(const CSpot& spot, MngMapScreens& screens);
    static void FormatSpotPictureName(const CSpot& spot, char* out, size_t size);

    // The entries of every shown spot of the spot table, then one a bookmark.
    void BuildEntries();
    static bool IsShownOnMap(const CSpot& spot, int32_t gameMode);

    BookmarkList bookmarks;
    std::vector<SpotScreenEntry> entries;
    double repeatTimer = 0.0;
    double nextThreshold = 0.0;
    double previousThreshold = 0.0;
    int32_t moves = 0;
    uint8_t pictureFailed = 0;
    uint8_t pictureChanged = 0;
    std::mutex mutex;  // the picture fields, shared with the worker's job and the holder's callback
};
