/*
 * Builds byte records for world objects by appending fields in a fixed order to a growing buffer.
 * Each encoder starts with the entity's own fields, either directly or through ActorFields for
 * actor types, and then adds the fields of its type. The version passed in decides which fields
 * exist and how wide they are, so one record must use the same version throughout. The layouts
 * carry no field tags: an added, dropped or reordered append shifts everything after it. Nothing
 * is kept between calls.
 */
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

constexpr uint32_t kAircraftKeyedVersion = 33;
constexpr size_t kOldAircraftPointSize = 48;
constexpr size_t kOldAircraftKindOffset = 40;

// A count word, then eight bytes a key. An empty list is still written, as a single zero word.
void AppendReferences(ByteBuffer& out, const std::vector<uint64_t>& references) {
    AppendU32(out, static_cast<uint32_t>(references.size()));
    for (uint64_t key : references) {
        AppendU64(out, key);
    }
}

// Key 0 means absent and takes only the zero flag word (4 bytes); any other key takes 12 bytes,
// the flag 1 and then the key.
void AppendOptional(ByteBuffer& out, uint64_t key) {
    AppendU32(out, key != 0 ? 1 : 0);
    if (key != 0) {
        AppendU64(out, key);
    }
}

// The actor's part: play mode, the animation reference (one from version 16), no skeleton.
ByteBuffer ActorFields(uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, 0);
    if (version >= 16) {
        AppendU64(out, 0);
        AppendU64(out, 0);
    } else {
        // Before version 16 a lone zero word stands where later versions have sixteen bytes.
        AppendU32(out, 0);
    }
    AppendU32(out, 0);
    if (version < 24) {
        AppendU64(out, 0);
    }
    return out;
}

}  // namespace

ByteBuffer EncodeActorFields(uint32_t version) { return ActorFields(version); }

ByteBuffer EncodeAvatarDriver(uint32_t version, const std::vector<uint64_t>& carStates) {
    constexpr uint32_t kBikeList = 23;
    constexpr uint32_t kWordGone = 25;
    constexpr uint32_t kCarList = 27;
    constexpr uint32_t kSingles = 30;
    constexpr int32_t kSingleReferences = 7;
    ByteBuffer out = ActorFields(version);
    if (version >= kBikeList) {
        AppendU32(out, 0);
    }
    // Below version 27 there is no car-state list and carStates is dropped silently.
    if (version >= kCarList) {
        AppendU32(out, static_cast<uint32_t>(carStates.size()));
        for (uint64_t key : carStates) {
            AppendU64(out, key);
            // Zeroed room for the pointer, which makes each reference 16 bytes.
            AppendU64(out, 0);
        }
    }
    // The version ranges overlap: 23 and 24 write both the bike-state count and this word, while
    // 25 and 26 write the count alone.
    if (version < kWordGone) {
        AppendU32(out, 0);
    }
    // The test is strict, so version 30 has none of these; from 31 they add 7 * 16 = 112 zero
    // bytes.
    if (version > kSingles) {
        for (int32_t i = 0; i < kSingleReferences; ++i) {
            AppendU64(out, 0);
            AppendU64(out, 0);
        }
    }
    return out;
}

ByteBuffer EncodeBoatPath(const BoatPathSpec& path, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, static_cast<uint32_t>(path.points.size()));
    // Each point takes 16 bytes at every version, so two points add 32 bytes after the count.
    for (const BoatPathPointSpec& point : path.points) {
        AppendU64(out, point.key);
        AppendU32(out, point.kind);
        AppendFloat(out, point.value);
    }
    AppendU32(out, path.boatKind);
    AppendFloat(out, path.spacingMin);
    AppendFloat(out, path.spacingMax);
    AppendFloat(out, path.cruiseSpeed);
    AppendU32(out, path.loop ? 1 : 0);
    return out;
}

ByteBuffer EncodeAircraftPath(const AircraftPathSpec& path, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, static_cast<uint32_t>(path.points.size()));
    for (const AircraftPathPointSpec& point : path.points) {
        if (version >= kAircraftKeyedVersion) {
            AppendU64(out, point.key);
            AppendU32(out, point.kind);
        } else {
            // The old point is 48 zero bytes with only the kind filled in, lowest byte first, at
            // bytes 40 to 43. The point's key is not stored in this form.
            const size_t at = out.size();
            out.resize(at + kOldAircraftPointSize, 0);
            for (int i = 0; i < 4; ++i) {
                out[at + kOldAircraftKindOffset + i] = static_cast<uint8_t>(point.kind >> (8 * i));
            }
        }
    }
    AppendU32(out, path.aircraftKind);
    AppendFloat(out, path.spacingMin);
    AppendFloat(out, path.spacingMax);
    AppendFloat(out, path.speedMin);
    AppendFloat(out, path.speedMax);
    AppendOptional(out, path.optional[0]);
    AppendOptional(out, path.optional[1]);
    // Written even when 0, unlike the two optional keys before it, which carry a presence flag.
    AppendU64(out, path.cinematic);
    return out;
}

ByteBuffer EncodeReferenceList(const std::vector<uint64_t>& references, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendReferences(out, references);
    return out;
}

ByteBuffer EncodeFlag(const FlagSpec& flag, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendFloat(out, flag.width);
    AppendFloat(out, flag.height);
    AppendFloat(out, flag.depth);
    for (float value : flag.values) {
        AppendFloat(out, value);
    }
    AppendU32(out, flag.pinMode);
    AppendU32(out, flag.edge ? 1 : 0);
    AppendReferences(out, flag.references);
    return out;
}

ByteBuffer EncodeBoat(uint32_t kind, uint32_t version) {
    ByteBuffer out = ActorFields(version);
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU32(out, kind);
    AppendU32(out, 0);  // no linked reference
    return out;
}

ByteBuffer EncodeAircraft(uint32_t kind, uint32_t version) {
    ByteBuffer out = ActorFields(version);
    AppendU32(out, 0);  // no references
    AppendU32(out, kind);
    return out;
}

ByteBuffer EncodeSpotMesh(uint8_t spotType, uint8_t spotSubType, uint32_t version) {
    ByteBuffer out = ActorFields(version);
    // The value is appended little-endian, so type 3 with sub-type 2 gives 0x0203, stored as bytes
    // 03 02 followed by six zeros.
    AppendU64(out, static_cast<uint64_t>(spotType) | static_cast<uint64_t>(spotSubType) << 8);
    return out;
}

ByteBuffer EncodeSoundEmitter(const ScenaricSoundDescSpec& sound, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendSoundFields(out, sound, true);
    return out;
}

ByteBuffer EncodeStreamedSoundEmitter(const std::string& fileName, const ScenaricSoundDescSpec& sound,
                                      uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendPaddedText(out, fileName);
    // The file name identifies the sound here, so the sound flag and key are left out and soundKey
    // and hasSound have no effect.
    AppendSoundFields(out, sound, false);
    return out;
}

ByteBuffer EncodePedestrian(const std::string& kindName, uint32_t version) {
    ByteBuffer out = ActorFields(version);
    AppendPaddedText(out, kindName);
    return out;
}

// Appends to whatever out already holds. Positions for alignment are counted as offset plus the
// bytes written since start, so out need not begin where the image does.
void AppendCinematicRecord(ByteBuffer& out, const CinematicRecordSpec& cinematic, uint32_t version, size_t offset) {
    const size_t start = out.size();
    AppendU32(out, cinematic.flags);
    if (version > 12) {
        AppendU32(out, cinematic.endMode);
    }
    AppendU64(out, cinematic.subject);
    AppendU64(out, cinematic.secondReference);
    if (version > 8) {
        AppendFloat(out, cinematic.nearClip);
        AppendFloat(out, cinematic.farClip);
    }
    // From version 19 both music keys are stored as plain 8-byte values, zero or not. Versions 9
    // to 18 put a flag word before each and omit a zero key, so one key set and one not takes 12 +
    // 4 bytes. Below 9 neither is stored.
    if (version >= 19) {
        AppendU64(out, cinematic.musicA);
        AppendU64(out, cinematic.musicB);
    } else if (version >= 9) {
        for (uint64_t music : {cinematic.musicA, cinematic.musicB}) {
            AppendU32(out, music != 0 ? 1 : 0);
            if (music != 0) {
                AppendU64(out, music);
            }
        }
    }
    if (version > 11) {
        AppendU64(out, cinematic.focus);
    }
    if (version > 9) {
        AppendU64(out, cinematic.spot);
    }
    AppendU32(out, static_cast<uint32_t>(cinematic.files.size()));
    for (uint64_t file : cinematic.files) {
        AppendU64(out, file);
    }
    // Up to version 31 the record ends with the file list; substitution keys and columns given for
    // such a version are not written.
    if (version <= 31) {
        return;
    }
    AppendU32(out, static_cast<uint32_t>(cinematic.substitutionKeys.size()));
    for (uint64_t key : cinematic.substitutionKeys) {
        AppendU64(out, key);
    }
    AppendU32(out, static_cast<uint32_t>(cinematic.columns.size()));
    // No value count is stored per column, so each must hold exactly as many values as there are
    // substitution keys; the sizes are not checked here.
    for (const auto& [name, values] : cinematic.columns) {
        out.insert(out.end(), name.begin(), name.end());
        const size_t terminator = offset + (out.size() - start);
        // The terminator's position is taken before it is pushed, because the start of the values
        // is worked out from it.
        out.push_back(0);
        // The values start at the first 4-byte boundary at least four bytes after the terminator.
        const size_t valuesAt = (terminator + 4 + 3) & ~size_t{3};
        while (offset + (out.size() - start) < valuesAt) {
            out.push_back(0);
        }
        for (uint64_t value : values) {
            AppendU64(out, value);
        }
    }
}

ByteBuffer EncodeCinematic(const CinematicRecordSpec& cinematic, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    // The record starts right after the entity fields, so passing the current size makes its
    // boundaries count from the start of the returned buffer.
    AppendCinematicRecord(out, cinematic, version, out.size());
    return out;
}
