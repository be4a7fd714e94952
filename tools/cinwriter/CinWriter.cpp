/*
 * Turns scene and cinematic descriptions into complete file images in memory, least significant
 * byte first. The two writers at the end each build an identity, a data and a reference payload
 * and wrap them as chunks in that order. Data flows from the small Put helpers, which append,
 * through keys and tracks to object records; sizes known only at the end are patched in with
 * SetU32. Key values are packed when a key is added, not when the file is written, so a track's
 * keys must already match the layout its property calls for.
 */
#include "cinwriter/CinWriter.h"

#include <cstring>

namespace {

constexpr uint32_t kClassCamera = 0x2A043536;
constexpr uint32_t kClassObject = 0xD039FA46;
// The placement matrix fills bytes 40 to 103 and the first object record follows at 104.
constexpr uint32_t kSceneHeaderSize = 104;
// Five words, the 32-byte name and two hashcode words: 20 + 32 + 8 = 60.
constexpr uint32_t kRecordHeaderSize = 60;
constexpr uint32_t kNameSize = 32;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutF32(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    PutU32(out, bits);
}
// Overwrites four bytes that must already be in the buffer; it never grows it.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The stored size counts the payload alone, without the 8 bytes of tag and size, and no padding
// follows.
void PutChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload) {
    PutTag(out, tag);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> Refs(const std::vector<CinWriterRef>& refs) {
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(refs.size()));
    for (const CinWriterRef& ref : refs) {
        // The size covers the 4-byte entry head too: a name "abc" with a hashcode takes 4 + 8 + 4
        // = 16, the last 4 being three letters and the closing zero. It has to fit the 16-bit
        // field below.
        const uint32_t size = 4 + (ref.hasHashcode ? 8 : 0) + (ref.hasName ? static_cast<uint32_t>(ref.name.size()) + 1 : 0);
        out.push_back(ref.type);
        out.push_back(static_cast<uint8_t>((ref.hasHashcode ? 1 : 0) | (ref.hasName ? 2 : 0)));
        PutU16(out, static_cast<uint16_t>(size));
        if (ref.hasHashcode) {
            // The low word goes first here; object records store their hashcode with the high word
            // first.
            PutU32(out, static_cast<uint32_t>(ref.hashcode));
            PutU32(out, static_cast<uint32_t>(ref.hashcode >> 32));
        }
        if (ref.hasName) {
            out.insert(out.end(), ref.name.begin(), ref.name.end());
            out.push_back(0);
        }
    }
    return out;
}

// All times come before all values, and the size of one value is not stored. A reader has to know
// it from the property's layout, so every value in a block must have the same size.
void PutKeys(std::vector<uint8_t>& out, const CinWriterKeys& keys) {
    PutU16(out, static_cast<uint16_t>(keys.times.size()));
    out.push_back(0);
    out.push_back(0);
    for (float time : keys.times) {
        PutF32(out, time);
    }
    out.insert(out.end(), keys.values.begin(), keys.values.end());
}

void PutTrack(std::vector<uint8_t>& out, const CinWriterTrack& track) {
    const size_t start = out.size();
    PutU16(out, track.subtype);
    // A track without the effects flag stores 0 channels although its one block is still written.
    PutU16(out, static_cast<uint16_t>(track.effects ? track.blocks.size() : 0));
    PutU32(out, 0);
    PutU32(out, track.property);
    for (const CinWriterKeys& keys : track.blocks) {
        PutKeys(out, keys);
    }
    // The size counts the 12-byte track header as well, so a reader can step from one track to the
    // next by it.
    SetU32(out, start + 4, static_cast<uint32_t>(out.size() - start));
}

void PutRecord(std::vector<uint8_t>& out, const CinWriterObject& object) {
    const size_t start = out.size();
    PutU32(out, 0);
    // The offset of the first track within the record, which is where the header ends.
    PutU32(out, kRecordHeaderSize);
    PutU32(out, object.camera ? kClassCamera : kClassObject);
    PutU32(out, object.id);
    PutU32(out, static_cast<uint32_t>(object.tracks.size()));
    char name[kNameSize] = {};
    // Copies at most 31 bytes into a zeroed array, so a longer name is cut and the field still
    // ends in a zero.
    strncpy(name, object.name.c_str(), kNameSize - 1);
    out.insert(out.end(), name, name + kNameSize);
    PutU32(out, static_cast<uint32_t>(object.hashcode >> 32));
    PutU32(out, static_cast<uint32_t>(object.hashcode));
    for (const CinWriterTrack& track : object.tracks) {
        PutTrack(out, track);
    }
    // The record size is measured from its own first word and includes the tracks.
    SetU32(out, start, static_cast<uint32_t>(out.size() - start));
}

}  // namespace

void CinWriterKeys::AddPacked(float time, const std::vector<uint8_t>& value) {
    times.push_back(time);
    values.insert(values.end(), value.begin(), value.end());
}

void CinWriterKeys::AddFields(float time, const char* layout, const std::vector<double>& fields) {
    std::vector<uint8_t> value;
    auto field = fields.begin();
    // Stops at the shorter of layout and fields. Fewer fields than letters give a shorter value,
    // which would shift every later value in the block, so callers pass one field a letter.
    for (const char* c = layout; *c && field != fields.end(); ++c, ++field) {
        switch (*c) {
        case 'f':
            PutF32(value, static_cast<float>(*field));
            break;
        case 'i':
            // Goes through a signed integer because converting a negative double straight to
            // unsigned is undefined: -1 becomes 0xFFFFFFFF.
            PutU32(value, static_cast<uint32_t>(static_cast<int32_t>(*field)));
            break;
        case 'u':
            PutU32(value, static_cast<uint32_t>(*field));
            break;
        default:
            value.push_back(static_cast<uint8_t>(*field));
            break;
        }
    }
    AddPacked(time, value);
}

// The subtype matters only for position and heading, where 2 puts a reference in front of three
// floats: a position value grows from 12 to 16 bytes.
const char* CinWriterLayout(uint32_t property, uint16_t subtype) {
    switch (property) {
    case kCinWriterPosition:
        return subtype == 2 ? "ifff" : "fff";
    case kCinWriterHeading:
        return subtype == 2 ? "ifff" : "ffff";
    case kCinWriterUp:
    case kCinWriterScale:
        return "fff";
    case kCinWriterFov:
        return "f";
    case kCinWriterVisibility:
        return "b";
    case kCinWriterAnimation:
        return "ifffffffff";
    case kCinWriterMessages:
        return "if";
    case kCinWriterEffects:
        return "iuufuffffffffffffffff";
    default:
        return nullptr;
    }
}

std::vector<uint8_t> CinWriterCutKey(const CinWriterCut& cut) {
    std::vector<uint8_t> out;
    PutF32(out, cut.length);
    PutU32(out, cut.scene);
    PutU32(out, cut.camera);
    PutF32(out, cut.sceneStart);
    PutF32(out, cut.sceneEnd);
    // This zero word and the one before the fade-out hold offsets 20 and 40; without them the
    // fields behind would move and the key would not reach 60 bytes.
    PutU32(out, 0);
    PutF32(out, cut.fadeIn);
    for (float c : cut.fadeInColour) {
        PutF32(out, c);
    }
    PutU32(out, 0);
    PutF32(out, cut.fadeOut);
    for (float c : cut.fadeOutColour) {
        PutF32(out, c);
    }
    return out;
}

// All keys go into the track's single block in the order given, without sorting. The property
// stays 0, since a cut track is known by its place in the file.
CinWriterTrack CinWriterCutTrack(const std::vector<std::pair<float, CinWriterCut>>& keys) {
    CinWriterTrack track;
    track.subtype = 1;
    for (const auto& [time, cut] : keys) {
        track.keys().AddPacked(time, CinWriterCutKey(cut));
    }
    return track;
}

CinWriterTrack CinWriterMessageTrack(const std::vector<std::pair<float, std::pair<int32_t, float>>>& keys) {
    CinWriterTrack track;
    track.property = kCinWriterMessages;
    for (const auto& [time, key] : keys) {
        // The cast is required: a braced list refuses the narrowing from int32_t to double, though
        // every 32-bit integer is exact in a double.
        track.keys().Add(time, "if", {static_cast<double>(key.first), key.second});
    }
    return track;
}

// Three objects and two references give 1 + 3 + 4 = 8 words.
uint32_t CinSceneWorkWords(const CinWriterScene& scene) {
    return 1 + static_cast<uint32_t>(scene.objects.size()) + 2 * static_cast<uint32_t>(scene.refs.size());
}

std::vector<uint8_t> CinWriteScene(const CinWriterScene& scene) {
    std::vector<uint8_t> identity;
    PutU32(identity, scene.version);
    // Starts as zeros, so header words not set below are written as 0.
    std::vector<uint8_t> data(kSceneHeaderSize, 0);
    SetU32(data, 4, static_cast<uint32_t>(scene.objects.size()));
    SetU32(data, 28, static_cast<uint32_t>(scene.refs.size()));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            memcpy(&data[40 + 16 * r + 4 * c], &scene.placement[r][c], 4);
        }
    }
    for (const CinWriterObject& object : scene.objects) {
        PutRecord(data, object);
    }
    std::vector<uint8_t> out;
    PutChunk(out, "SCE!", identity);
    PutChunk(out, "DATA", data);
    PutChunk(out, "REFS", Refs(scene.refs));
    return out;
}

std::vector<uint8_t> CinWriteCinematic(const CinWriterCinematic& cinematic) {
    std::vector<uint8_t> identity;
    PutU32(identity, cinematic.version);
    PutU32(identity, cinematic.second);
    std::vector<uint8_t> data;
    PutF32(data, cinematic.duration);
    PutF32(data, 0.0f);
    PutU32(data, 0);
    PutU32(data, static_cast<uint32_t>(cinematic.scenes.size()));
    PutU32(data, static_cast<uint32_t>(cinematic.cuts.size()));
    PutU32(data, static_cast<uint32_t>(cinematic.messages.size()));
    PutU32(data, cinematic.sceneWorkWords);
    // Seven words make 28 bytes so far; the zeros up to 56 put the reference count at offset 56
    // and the scene table at 60.
    data.resize(56, 0);
    PutU32(data, static_cast<uint32_t>(cinematic.refs.size()));
    for (const CinWriterCinematic::SceneEntry& scene : cinematic.scenes) {
        PutU32(data, scene.kind);
        PutU32(data, scene.ref);
    }
    // Cuts must precede messages: readers tell the two apart only by the counts in the header.
    for (const CinWriterTrack& track : cinematic.cuts) {
        PutTrack(data, track);
    }
    for (const CinWriterTrack& track : cinematic.messages) {
        PutTrack(data, track);
    }
    std::vector<uint8_t> out;
    PutChunk(out, "CIN!", identity);
    PutChunk(out, "DATA", data);
    PutChunk(out, "REFS", Refs(cinematic.refs));
    return out;
}
