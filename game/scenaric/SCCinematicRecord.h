#pragma once
// The stored record of a cut-scene ('CINE') that follows the entity's fields in a scenaric bank, as
// the bank's format version lays it out. Hashcodes are 8 bytes, low word first.

#include <cstdint>
#include <vector>

class SCBankReader;

// Flags of the record.
constexpr uint32_t kSCCinematicLoop = 1u << 1;
constexpr uint32_t kSCCinematicSkippable = 1u << 2;
constexpr uint32_t kSCCinematicOverlay = 1u << 4;
constexpr uint32_t kSCCinematicKeepHud = 1u << 5;
constexpr uint32_t kSCCinematicNoAmbiance = 1u << 7;
constexpr uint32_t kSCCinematicWorldSetting = 1u << 8;
constexpr uint32_t kSCCinematicNoMusicClient = 1u << 9;
constexpr uint32_t kSCCinematicPauseRadio = 1u << 10;

// End modes: what a stop shows.
constexpr uint32_t kSCCinematicEndFirstFrame = 1;
constexpr uint32_t kSCCinematicEndLastFrame = 3;

// Versions of the bank that changed the record.
constexpr uint32_t kSCVersionCinematicClips = 9;          // near and far clip, music with present flags
constexpr uint32_t kSCVersionCinematicSpot = 10;
constexpr uint32_t kSCVersionCinematicFocus = 12;
constexpr uint32_t kSCVersionCinematicEndMode = 13;
constexpr uint32_t kSCVersionCinematicMusicKeys = 19;     // the two music samples as plain hashcodes
constexpr uint32_t kSCVersionCinematicSubstitution = 32;

// The substitution columns the game reads, by their stored names.
constexpr int32_t kSCCinematicSubstitutionColumns = 2;
constexpr const char* kSCCinematicColumnNames[kSCCinematicSubstitutionColumns] = {"w", "whh"};

struct SCCinematicRecord {
    uint32_t flags = 0;
    uint32_t endMode = kSCCinematicEndLastFrame;
    uint64_t subject = 0;
    uint64_t secondReference = 0;
    float nearClip = -1.0f;  // -1: the camera's default
    float farClip = -1.0f;
    uint64_t musicA = 0;
    uint64_t musicB = 0;
    uint64_t focus = 0;
    uint64_t spot = 0;
    std::vector<uint64_t> files;  // the first one is played
    // Column 0 of the substitution table, and the columns named "w" and "whh" (empty when absent).
    std::vector<uint64_t> substitutionKeys;
    std::vector<uint64_t> substitutionColumns[kSCCinematicSubstitutionColumns];
};

// Reads the record at the reader's cursor for a bank of the given version; false when it runs past the
// entry (the reader then holds where it failed).
bool SCReadCinematicRecord(SCBankReader& reader, uint32_t version, SCCinematicRecord& out);
