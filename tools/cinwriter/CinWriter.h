#pragma once
// Writes the cut-scene files: cinematics ("CIN!" version 150) and scenes ("SCE!" version 251), from
// descriptions built in code or read from a text source (CinSource.h).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "qvMath/qvMathTypes.h"

struct CinWriterRef {
    uint8_t type = 0;
    std::string name;       // the string id (a name, or a message's text)
    bool hasName = true;
    uint64_t hashcode = 0;
    bool hasHashcode = false;
};

// One key block: the key times and the key values packed back to back.
struct CinWriterKeys {
    std::vector<float> times;
    std::vector<uint8_t> values;
    // Appends a key whose value is packed by a layout: 'f' f32, 'i' i32, 'u' u32, 'b' u8, one letter a value.
    void Add(float time, const char* layout, std::initializer_list<double> fields) {
        AddFields(time, layout, std::vector<double>(fields));
    }
    void AddFields(float time, const char* layout, const std::vector<double>& fields);
    void AddPacked(float time, const std::vector<uint8_t>& value);
};

// A track: a property's keys; an effect track holds one key block per channel.
struct CinWriterTrack {
    uint16_t subtype = 0;
    uint32_t property = 0;
    std::vector<CinWriterKeys> blocks{1};
    bool effects = false;  // the channel count is the number of blocks
    CinWriterKeys& keys() { return blocks.back(); }
};

struct CinWriterObject {
    bool camera = false;
    uint32_t id = 0;
    std::string name;
    uint64_t hashcode = 0;
    std::vector<CinWriterTrack> tracks;
};

struct CinWriterScene {
    uint32_t version = 251;
    qvMathMatrix placement{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::vector<CinWriterObject> objects;
    std::vector<CinWriterRef> refs;
};

struct CinWriterCut {
    float length = 0.0f;
    uint32_t scene = 0;
    uint32_t camera = 0;
    float sceneStart = 0.0f;
    float sceneEnd = 0.0f;
    float fadeIn = 0.0f;
    float fadeInColour[3] = {};
    float fadeOut = 0.0f;
    float fadeOutColour[3] = {};
};

struct CinWriterCinematic {
    uint32_t version = 150;
    uint32_t second = 0;
    float duration = 0.0f;
    struct SceneEntry {
        uint32_t kind = 1;
        uint32_t ref = 0;
    };
    std::vector<SceneEntry> scenes;
    std::vector<CinWriterTrack> cuts;      // subtype 1 tracks of cut keys
    std::vector<CinWriterTrack> messages;  // message-property tracks of message keys
    std::vector<CinWriterRef> refs;
    uint32_t sceneWorkWords = 0;  // the sum of CinSceneWorkWords over the scene files
};

// Property ids.
constexpr uint32_t kCinWriterPosition = 0xD7E2D8C4;
constexpr uint32_t kCinWriterHeading = 0x64C8D3B1;
constexpr uint32_t kCinWriterUp = 0x00007055;
constexpr uint32_t kCinWriterFov = 0x00766F46;
constexpr uint32_t kCinWriterScale = 0x6C6163B8;
constexpr uint32_t kCinWriterVisibility = 0xD2DF4B2C;
constexpr uint32_t kCinWriterAnimation = 0xDCD2E210;
constexpr uint32_t kCinWriterMessages = 0x73D8CCAE;
constexpr uint32_t kCinWriterEffects = 0x00007846;

// The value layout of a property's keys (CinWriterKeys::Add), or null for an unknown property.
const char* CinWriterLayout(uint32_t property, uint16_t subtype);
// The 60-byte cut key and 8-byte message key of a cinematic.
std::vector<uint8_t> CinWriterCutKey(const CinWriterCut& cut);
CinWriterTrack CinWriterCutTrack(const std::vector<std::pair<float, CinWriterCut>>& keys);
CinWriterTrack CinWriterMessageTrack(const std::vector<std::pair<float, std::pair<int32_t, float>>>& keys);

// The work words a scene file takes in its cinematic's work memory: 1 + objects + 2 x references.
uint32_t CinSceneWorkWords(const CinWriterScene& scene);

std::vector<uint8_t> CinWriteScene(const CinWriterScene& scene);
std::vector<uint8_t> CinWriteCinematic(const CinWriterCinematic& cinematic);
