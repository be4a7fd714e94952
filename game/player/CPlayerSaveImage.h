#pragma once
// The two save images: the player image (file "playersave", everything the player object holds)
// and the common image (file "commondt.sav", the profile options, key bindings, audio settings and
// radio). Both are written field after field with the store's big-endian pushes and no message id,
// padded with zeros to whole cipher blocks and enciphered as a whole with the value key.
//
// Reading checks every field: the version, the identity checks, each section and its counts. A
// reader that is handed a scratch player object leaves the live one untouched, so a damaged image
// can be refused before anything is loaded.

#include <cstdint>

#include "player/GPlayerOptions.h"
#include "qvStore/qvStore.h"

class CPlayerData;
class MngAchievements;

constexpr int32_t kPlayerImageVersion = 93;
constexpr int32_t kCommonImageVersion = 52;
constexpr uint32_t kPlayerImageHeaderSize = 8;  // version and save counter: the first cipher block
constexpr uint32_t kCipherBlockSize = 8;

// The sections of the player image after its five header words, in image order.
enum CPlayerImageSection : int32_t {
    IMAGE_SECTION_RECORD = 0,
    IMAGE_SECTION_GARAGE,
    IMAGE_SECTION_SPOT_RESULTS,
    IMAGE_SECTION_NEWS,
    IMAGE_SECTION_EVENTS,
    IMAGE_SECTION_CLOTHES,
    IMAGE_SECTION_STATES,
    IMAGE_SECTION_DISCOVERED,
    IMAGE_SECTION_SETTINGS,
    IMAGE_SECTION_RARE_CARS,
    IMAGE_SECTION_ACHIEVEMENTS,
    IMAGE_SECTION_STATISTICS,
    IMAGE_SECTION_TUTORIAL,
    IMAGE_SECTION_COUNT,
};
const char* PlayerImageSectionName(int32_t section);

// The save-cycle words the image carries besides the player object.
struct CPlayerImageWords {
    uint32_t saveCounter = 0;
    uint32_t saveSequence = 0;
};

// What a reader found: the header, where each section ended and whether the sequence was there.
struct CPlayerImageReport {
    int32_t version = 0;
    uint32_t saveCounter = 0;
    uint32_t identity[3] = {};
    int32_t sectionsRead = 0;  // sections that read whole, in order
    uint32_t sectionSize[IMAGE_SECTION_COUNT] = {};
    bool hasSequence = false;
    uint32_t saveSequence = 0;
    bool careerless = false;        // the record holds no player yet: a profile saved before its career
    const char* failure = nullptr;  // why the image was refused
};

// The CRC-32 of an identity text of at most size characters, up to its first zero.
uint32_t PlayerIdentityCheck(const char* text, uint32_t size);

// The player image into the store (its position on). The store's error flag tells an overflow.
void WritePlayerImage(qvStore& store, CPlayerData& player, const GPlayerOptions& options,
                      const CPlayerImageWords& words);
// Parses a deciphered player image into the player object. The identity is compared with the given
// options' texts unless they are null. Only a live read hands the tutorial's section to the
// tutorial. True when every field read; the report says how far it got and, on failure, what failed.
// A record without a player (a profile saved before its first career) has no career to load: a live
// read refuses it at the record, a scratch read checks the rest and takes the image as whole.
// The achievements' section holds its count and states only when the writer's list was not empty: a
// scratch read takes the running game's list as the writer's unless `listedAchievements` says how many
// the writer listed (a reader without the game's database, such as a data tool).
constexpr int32_t kLiveAchievementList = -1;
bool ReadPlayerImage(qvStore& store, CPlayerData& player, const GPlayerOptions* identity, bool live,
                     CPlayerImageReport& report, int32_t listedAchievements = kLiveAchievementList);

// The achievements' section of the player image: their counters, beaten bots, shop unlocks and, when
// the list is not empty, its count and states. A live read applies it (and enables the achievements
// of the loaded profile); another only checks that a list of `listed` entries' section reads whole.
void WriteAchievementsSection(qvStore& store, MngAchievements& achievements);
bool ReadAchievementsSection(qvStore& store, MngAchievements& achievements, bool live, int32_t listed);

// The tutorial's section: 64 lessons (code, done, waiting) and 64 tip flags. The application hands
// it to the tutorial; without a tutorial an empty one is written and a read one skipped.
constexpr int32_t kTutorialLessonSlots = 64;
constexpr int32_t kTutorialTipFlags = 64;
struct CTutorialSection {
    void (*save)(qvStore& store) = nullptr;
    void (*load)(qvStore& store) = nullptr;
    void (*reset)() = nullptr;  // the tutorial's progress goes back to none
};
void SetTutorialSection(const CTutorialSection& section);
const CTutorialSection& GetTutorialSection();

// What the common image holds besides the options block.
struct CCommonImageExtras {
    uint64_t radioStation = 0;  // the hashcode of the station's name
    float radioValue = 0.0f;    // the radio's volume
};

void WriteCommonImage(qvStore& store, const GPlayerOptions& options);
// Parses a deciphered common image into the options and extras. With applyAudio the audio settings
// go to the audio service's mixers as read; otherwise they are only checked.
bool ReadCommonImage(qvStore& store, GPlayerOptions& options, CCommonImageExtras& extras, bool applyAudio);

// Pads an image of size bytes to whole cipher blocks (the padding zero), enciphers it in place and
// appends its check (GSaveImageCheck); the buffer holds capacity bytes. Returns the stored size, 0
// when it does not fit.
uint32_t SealSaveImage(uint8_t* buffer, uint32_t size, uint32_t capacity);
// Deciphers the stored bytes of an image in place; imageSize gets the deciphered image's size (the
// check left out). False when the image fails its check or is not whole cipher blocks. An image from
// before images carried a check opens as it is.
bool OpenSaveImage(uint8_t* buffer, uint32_t size, uint32_t& imageSize);
