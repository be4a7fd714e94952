/*
 * Builds the image of a scenaric bank from plain descriptions of objects, nested banks, model
 * instances, paths, sounds and shapes. Small append helpers lay down little-endian values, the
 * encoders join them into elements and blocks, and most lists go through one typed table layout of
 * count, offsets, elements and keys. BuildEntries puts the results in archive order and Build
 * hands them to the bank writer. That order matters, because the key tables refer to other entries
 * by their position in the archive.
 */
#include "scenaricbankwriter/ScenaricBankWriter.h"

#include <cstring>
#include <utility>

#include "qvRender/qvRenderHash.h"

namespace {
constexpr uint16_t kScenaricEntryKind = 8;
constexpr uint16_t kHeaderEntryType = 1;
constexpr uint16_t kObjectTableEntryType = 2;
constexpr uint32_t kHeaderMagic = 0xB16B00B5u;
constexpr size_t kObjectHeaderSize = 56;
constexpr size_t kOldObjectHeaderSize = 52;  // before version 5
constexpr uint32_t kLongHeaderVersion = 5;
constexpr uint16_t kKeyTablesEntryType = 6;
constexpr uint32_t kKeyTablesMagic = 0x8A58C0DEu;
// The number of tables in the oldest layout; later versions add to it, see KeyTablesEntry.
constexpr int kKeyTablesBase = 8;
constexpr int kObjectBanksTable = 3;
constexpr uint32_t kTextureAnimationsVersion = 4;
constexpr uint32_t kCinematicTablesVersion = 7;
constexpr uint32_t kStringTableMagic = 0xDE5CDE5Cu;
constexpr uint16_t kModelInstanceEntryType = 7;
constexpr uint32_t kModelInstanceItemsVersion = 17;

// Counts from the start of the buffer, so the result is aligned in the file just when the buffer
// itself is placed on such a boundary.
void Pad(ByteBuffer& out, size_t boundary) {
    while (out.size() % boundary != 0) {
        out.push_back(0);
    }
}

// The string table block: a count, count offsets from the first offset, one more value, then the
// zero-terminated strings each padded to 4 bytes.
ByteBuffer StringTableBlock(const std::vector<std::string>& strings) {
    ByteBuffer texts;
    std::vector<uint32_t> offsets;
    // Offsets count from the first offset word, so the first text lies past all offsets and the
    // extra word. For "ab" and "cde" that is (2 + 1) * 4 = 12; each text takes 4 bytes, giving
    // offsets 12 and 16.
    const uint32_t first = static_cast<uint32_t>(strings.size() + 1) * 4;
    for (const std::string& text : strings) {
        offsets.push_back(first + static_cast<uint32_t>(texts.size()));
        texts.insert(texts.end(), text.begin(), text.end());
        texts.push_back(0);
        Pad(texts, 4);
    }
    ByteBuffer out;
    AppendU32(out, kStringTableMagic);
    AppendU32(out, 0);  // block size, set below
    AppendU32(out, static_cast<uint32_t>(strings.size()));
    for (uint32_t offset : offsets) {
        AppendU32(out, offset);
    }
    AppendU32(out, 0);
    out.insert(out.end(), texts.begin(), texts.end());
    // The stored size covers the whole block, its magic and size words included.
    const uint32_t size = static_cast<uint32_t>(out.size());
    memcpy(out.data() + 4, &size, 4);
    return out;
}

// The header block: version most significant byte first, an integer, a float, then (in a longer
// entry) padding, the key and the string table.
ByteBuffer HeaderEntry(uint32_t version, uint64_t key, bool withKey, const std::vector<std::string>& strings) {
    ByteBuffer out;
    AppendU32(out, kHeaderMagic);
    AppendU32(out, 0);  // block size, set below
    for (int i = 0; i < 4; ++i) {
        // The opposite byte order to AppendU32: version 17 is stored as 00 00 00 11 in hex.
        out.push_back(static_cast<uint8_t>(version >> (24 - 8 * i)));
    }
    AppendU32(out, 0);
    AppendFloat(out, 0.0f);
    // Strings bring the key with them even when it was not asked for, since the string table sits
    // behind it. The block is 20 bytes without a key; with one it is padded to 24 and ends at 32.
    if (withKey || !strings.empty()) {
        Pad(out, 8);
        AppendU64(out, key);
    }
    // Taken before the string table is added: the table is a block of its own with its own size.
    const uint32_t size = static_cast<uint32_t>(out.size());
    memcpy(out.data() + 4, &size, 4);  // the tools run on little-endian machines only
    if (!strings.empty()) {
        const ByteBuffer table = StringTableBlock(strings);
        out.insert(out.end(), table.begin(), table.end());
    }
    return out;
}

// Lays out one object as name, header and record. The header starts where the padded name ends:
// "crate" with its zero takes 6 bytes, padded to 8, so a 56-byte header covers bytes 8 to 63.
ByteBuffer ObjectElement(const ScenaricObjectSpec& object, uint32_t version) {
    ByteBuffer out(object.name.begin(), object.name.end());
    out.push_back(0);
    Pad(out, 4);
    const size_t header = out.size();
    AppendU32(out, object.typeCode);
    for (float q : object.quat) {
        AppendFloat(out, q);
    }
    for (float p : object.position) {
        AppendFloat(out, p);
    }
    // Fills the rest of the header with zeros. Its length depends on the version, and the record
    // starts right behind it, so a wrong length would shift every record field.
    out.resize(header + (version < kLongHeaderVersion ? kOldObjectHeaderSize : kObjectHeaderSize), 0);
    out.insert(out.end(), object.record.begin(), object.record.end());
    // Keeps the element's length a multiple of 4, so the next element in the table starts aligned
    // as well.
    Pad(out, 4);
    return out;
}

// A count, count + 1 offsets from the first offset, the elements, padding to 8 and the keys. The
// entry starts on a 16-byte boundary of the image, so padding within the entry is padding in the image.
ByteBuffer TypedTableEntry(const std::vector<ByteBuffer>& elements, const std::vector<uint64_t>& keys) {
    // Expects one key per element, in the same order; nothing here compares the two lists.
    ByteBuffer out;
    AppendU32(out, static_cast<uint32_t>(elements.size()));
    // Offsets count from the first offset word, 4 bytes into the entry. Two elements of 12 and 20
    // bytes get offsets 12 and 24, and the closing offset 44 marks the end of the last, so a
    // reader can size each element by subtraction.
    uint32_t offset = static_cast<uint32_t>((elements.size() + 1) * 4);
    for (const ByteBuffer& element : elements) {
        AppendU32(out, offset);
        offset += static_cast<uint32_t>(element.size());
    }
    AppendU32(out, offset);
    for (const ByteBuffer& element : elements) {
        out.insert(out.end(), element.begin(), element.end());
    }
    // An empty table is just its count 0 and the offset 4, 8 bytes in all, with no key part.
    if (!elements.empty()) {
        Pad(out, 8);
        for (uint64_t key : keys) {
            AppendU64(out, key);
        }
    }
    return out;
}

// Elements and keys are collected in one pass, which keeps them paired by position.
ByteBuffer ObjectTableEntry(const std::vector<ScenaricObjectSpec>& objects, uint32_t version) {
    std::vector<ByteBuffer> elements;
    std::vector<uint64_t> keys;
    for (const ScenaricObjectSpec& object : objects) {
        elements.push_back(ObjectElement(object, version));
        keys.push_back(object.key);
    }
    return TypedTableEntry(elements, keys);
}

// A model instance: its name padded to 4 bytes; from version 17 a count of 8-byte items, the second
// being the geometry bank's key.
ByteBuffer ModelInstanceElement(const ScenaricModelInstanceSpec& instance, uint32_t version) {
    ByteBuffer out(instance.name.begin(), instance.name.end());
    out.push_back(0);
    Pad(out, 4);
    // Older versions end at the padded name. Here the count is 2 and the first item is zero, there
    // to put the geometry key second.
    if (version >= kModelInstanceItemsVersion) {
        AppendU32(out, 2);
        AppendU64(out, 0);
        AppendU64(out, instance.geometryKey);
    }
    return out;
}

ByteBuffer ModelInstanceTableEntry(const std::vector<ScenaricModelInstanceSpec>& instances, uint32_t version) {
    std::vector<ByteBuffer> elements;
    std::vector<uint64_t> keys;
    for (const ScenaricModelInstanceSpec& instance : instances) {
        elements.push_back(ModelInstanceElement(instance, version));
        keys.push_back(instance.key);
    }
    return TypedTableEntry(elements, keys);
}

// The key tables block: the object banks' table names the archive entries from `firstEntry` on, one per
// bank, the keyed entries follow them; every other table is empty.
ByteBuffer KeyTablesEntry(const std::vector<ScenaricObjectBankSpec>& banks,
                          const std::vector<ScenaricKeyedEntrySpec>& keyed, uint32_t firstEntry, uint32_t version) {
    ByteBuffer out;
    AppendU32(out, kKeyTablesMagic);
    AppendU32(out, 0);  // block size, set below
    // Version 3 gives 8 tables, versions 4 to 6 give 9, and 7 or later gives 11. A table is known
    // by its place alone, so empty ones are still written, as a count of 0.
    const int tables = kKeyTablesBase + (version >= kTextureAnimationsVersion ? 1 : 0) +
                       (version >= kCinematicTablesVersion ? 2 : 0);
    for (int t = 0; t < tables; ++t) {
        std::vector<uint32_t> indexes;
        std::vector<uint64_t> keys;
        // In this table the banks come first, followed by any keyed entries that name the same
        // table.
        if (t == kObjectBanksTable) {
            for (size_t i = 0; i < banks.size(); ++i) {
                indexes.push_back(firstEntry + static_cast<uint32_t>(i));
                keys.push_back(banks[i].key);
            }
        }
        for (size_t i = 0; i < keyed.size(); ++i) {
            if (keyed[i].table == t) {
                // The position counts all keyed entries, not just those of this table, because
                // that is how BuildEntries lays them out. With firstEntry 3 and two banks, the
                // banks are entries 3 and 4, and keyed entry 1 is 3 + 2 + 1 = 6.
                const uint32_t index = firstEntry + static_cast<uint32_t>(banks.size() + i);
                // A storedIndex of zero or more is written in place of the computed position; a
                // negative one means use the computed one.
                indexes.push_back(keyed[i].storedIndex >= 0 ? static_cast<uint32_t>(keyed[i].storedIndex) : index);
                keys.push_back(keyed[i].key);
            }
        }
        // All indexes come before all keys, with no padding between, so the keys may start on a
        // boundary of 4 instead of 8.
        AppendU32(out, static_cast<uint32_t>(indexes.size()));
        for (uint32_t index : indexes) {
            AppendU32(out, index);
        }
        for (uint64_t key : keys) {
            AppendU64(out, key);
        }
    }
    const uint32_t size = static_cast<uint32_t>(out.size());
    memcpy(out.data() + 4, &size, 4);
    return out;
}

}  // namespace

// Low byte first whatever the machine: 0x01020304 becomes 04 03 02 01.
void AppendU32(ByteBuffer& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The low half goes first, so the eight bytes as a whole are little-endian too.
void AppendU64(ByteBuffer& out, uint64_t value) {
    AppendU32(out, static_cast<uint32_t>(value));
    AppendU32(out, static_cast<uint32_t>(value >> 32));
}

// Pads by the size of the whole buffer, not of the text, so the field must begin on a multiple of
// 4 to fill whole words. From there "abc" takes 4 bytes, "abcd" takes 8 and empty text takes 4.
void AppendPaddedText(ByteBuffer& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// Copies the bit pattern; a conversion to an integer would lose the fraction.
void AppendFloat(ByteBuffer& out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    AppendU32(out, bits);
}

// The fields every entity record begins with, whose length depends on the version: nothing below
// 2, a physics word from 2, and a sound key as well from 18. A null physics pointer means no
// description. Below version 2 a given description has no place in the record and is not written.
ByteBuffer EncodeEntityFields(uint32_t version, const ScenaricPhysicsSpec* physics) {
    ByteBuffer out;
    if (version >= 2) {
        AppendU32(out, physics ? 0 : 1);  // 0: a physics description follows
        if (physics) {
            AppendU64(out, physics->shapeKey);
            AppendU64(out, physics->partKey);
            AppendFloat(out, physics->mass);
            AppendFloat(out, physics->restitution);
            AppendU32(out, physics->keyframed);
        }
    }
    if (version >= 18) {
        AppendU64(out, 0);  // no sound
    }
    return out;
}

// The shapes follow the count directly, each with its own key, without the offsets or the separate
// key list of a typed table.
ByteBuffer EncodePhysicsData(const std::vector<ScenaricShapeSpec>& shapes) {
    ByteBuffer out;
    AppendU32(out, static_cast<uint32_t>(shapes.size()));
    for (const ScenaricShapeSpec& shape : shapes) {
        AppendU64(out, shape.key);
        AppendU32(out, shape.kind);
        for (float h : shape.halfExtents) {
            AppendFloat(out, h);
        }
        AppendU64(out, 0);  // reserved
    }
    return out;
}

namespace {

// The array type accepts a four-letter literal and no other length; its closing zero is dropped.
// The stored size counts the content without the 8 bytes of tag and size, and nothing is padded.
void AppendChunk(ByteBuffer& out, const char (&tag)[5], const ByteBuffer& content) {
    out.insert(out.end(), tag, tag + 4);
    AppendU32(out, static_cast<uint32_t>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
}

// The closing chunk has a size of 0, so the same tag and size steps lead a reader to the end.
void AppendEnd(ByteBuffer& out) {
    const char tag[] = "EOF!";
    out.insert(out.end(), tag, tag + 4);
    AppendU32(out, 0);
}

}  // namespace

ByteBuffer EncodeAnimationEntry(const ByteBuffer& data) {
    ByteBuffer out;
    ByteBuffer head;
    AppendFloat(head, 1.1f);
    AppendChunk(out, "ANM!", head);
    AppendChunk(out, "DATA", data);
    AppendEnd(out);
    return out;
}

// The chunk of references is left out altogether when there are none.
ByteBuffer EncodeDataBlock(const ByteBuffer& data, const std::vector<ScenaricRefsRecord>& refs) {
    ByteBuffer out;
    AppendChunk(out, "BAS!", ByteBuffer(4, 0));
    AppendChunk(out, "DATA", data);
    if (!refs.empty()) {
        ByteBuffer records;
        AppendU32(records, 0);
        for (const ScenaricRefsRecord& r : refs) {
            // Kinds 1 and 2 carry a key when flagged as keyed, and kind 4 carries one whatever the
            // flag says.
            const bool withKey = ((r.kind == 1 || r.kind == 2) && r.keyed) || r.kind == 4;
            // The computed length covers the two leading words, the offsets and the key: a keyed
            // record of kind 1 with three offsets has 8 + 12 + 8 = 28. A non-zero length in the
            // description is stored instead, but the bytes written stay the same.
            const uint32_t length = r.length != 0 ? r.length
                                                  : 8 + static_cast<uint32_t>(r.offsets.size()) * 4 + (withKey ? 8 : 0);
            // Kind in the low byte, the keyed flag in bit 8, the length in the upper half. The
            // record above gives 0x001C0101. The length must stay below 65536 to fit.
            AppendU32(records, (r.kind & 0xFF) | (r.keyed ? 0x100u : 0u) | length << 16);
            AppendU32(records, static_cast<uint32_t>(r.offsets.size()));
            for (uint32_t offset : r.offsets) {
                AppendU32(records, offset);
            }
            if (withKey) {
                AppendU64(records, r.key);
            }
        }
        AppendChunk(out, "REFS", records);
    }
    AppendEnd(out);
    return out;
}

// Two lists of keys behind a short head, each led by its own count, so either may be empty.
ByteBuffer EncodePath(const ScenaricPathSpec& path) {
    ByteBuffer out;
    AppendU32(out, path.value);
    AppendFloat(out, path.values[0]);
    AppendFloat(out, path.values[1]);
    AppendU32(out, static_cast<uint32_t>(path.positions.size()));
    for (const std::array<float, 8>& key : path.positions) {
        for (float f : key) {
            AppendFloat(out, f);
        }
    }
    AppendU32(out, static_cast<uint32_t>(path.rotations.size()));
    for (const std::array<float, 5>& key : path.rotations) {
        for (float f : key) {
            AppendFloat(out, f);
        }
        // Five floats are 20 bytes; 12 zeros bring a rotation key to 32, the size of a position
        // key.
        out.resize(out.size() + 12, 0);
    }
    return out;
}

// Without a sound the flag is 0 and the key is absent, not zero, so the floats move up by 8 bytes.
// When the sound key is not wanted, the flag goes too.
void AppendSoundFields(ByteBuffer& out, const ScenaricSoundDescSpec& desc, bool withSoundKey) {
    if (withSoundKey) {
        AppendU32(out, desc.hasSound ? 1 : 0);
        if (desc.hasSound) {
            AppendU64(out, desc.soundKey);
        }
    }
    for (float f : desc.floats) {
        AppendFloat(out, f);
    }
    AppendU32(out, desc.loop ? 1 : 0);
}

// The tag is written as it stands, with no terminator or padding, so its length sets where the
// fields begin.
ByteBuffer EncodeSoundDesc(const ScenaricSoundDescSpec& desc) {
    const std::string tag = desc.tag.empty() ? "DSDT" : desc.tag;
    ByteBuffer out(tag.begin(), tag.end());
    AppendSoundFields(out, desc, true);
    return out;
}

// The header, objects and key tables must stay entries 0, 1 and 2, since the key tables point at
// positions from 3 on. The optional entries further down come after the named ones and so do not
// disturb those positions.
std::vector<ScenaricEntrySpec> ScenaricBankWriter::BuildEntries() const {
    std::vector<ScenaricEntrySpec> entries;
    entries.push_back({"header", kScenaricEntryKind, kHeaderEntryType, HeaderEntry(version, key, headerKey, headerStrings)});
    entries.push_back({"objects", kScenaricEntryKind, kObjectTableEntryType, ObjectTableEntry(objects, version)});
    if (!objectBanks.empty() || !keyedEntries.empty()) {
        constexpr uint32_t kFirstNamedEntry = 3;  // after the header, the objects and the key tables
        entries.push_back({"keys", kScenaricEntryKind, kKeyTablesEntryType,
                           KeyTablesEntry(objectBanks, keyedEntries, kFirstNamedEntry, version)});
        // Banks first, then keyed entries, each in list order: KeyTablesEntry computes its
        // positions from exactly this sequence.
        for (size_t i = 0; i < objectBanks.size(); ++i) {
            entries.push_back({"objects" + std::to_string(i) + ".obj", 0, 0, objectBanks[i].image});
        }
        for (size_t i = 0; i < keyedEntries.size(); ++i) {
            const std::string& named = keyedEntries[i].name;
            entries.push_back({named.empty() ? "data" + std::to_string(i) : named, 0, 0, keyedEntries[i].data});
        }
    }
    // Both tables are written as soon as either has objects, because the second is found where the
    // first ends. An empty one still takes its 8 bytes.
    if (!extraObjects[0].empty() || !extraObjects[1].empty()) {
        constexpr uint16_t kExtraObjectsEntryType = 5;
        ByteBuffer tables = ObjectTableEntry(extraObjects[0], version);  // ends on an 8-byte boundary
        const ByteBuffer second = ObjectTableEntry(extraObjects[1], version);
        tables.insert(tables.end(), second.begin(), second.end());
        entries.push_back({"extras", kScenaricEntryKind, kExtraObjectsEntryType, tables});
    }
    if (!modelInstances.empty()) {
        entries.push_back({"models", kScenaricEntryKind, kModelInstanceEntryType,
                           ModelInstanceTableEntry(modelInstances, version)});
    }
    // Each path keeps its key in the table's key list, as EncodePath does not write it.
    if (!paths.empty()) {
        constexpr uint16_t kPathEntryType = 8;
        std::vector<ByteBuffer> elements;
        std::vector<uint64_t> keys;
        for (const ScenaricPathSpec& path : paths) {
            elements.push_back(EncodePath(path));
            keys.push_back(path.key);
        }
        entries.push_back({"paths", kScenaricEntryKind, kPathEntryType, TypedTableEntry(elements, keys)});
    }
    if (!soundDescs.empty()) {
        constexpr uint16_t kSoundDescEntryType = 9;
        std::vector<ByteBuffer> elements;
        std::vector<uint64_t> keys;
        for (const ScenaricSoundDescSpec& desc : soundDescs) {
            elements.push_back(EncodeSoundDesc(desc));
            keys.push_back(desc.key);
        }
        entries.push_back({"sounddescs", kScenaricEntryKind, kSoundDescEntryType, TypedTableEntry(elements, keys)});
    }
    if (!physicsShapes.empty()) {
        constexpr uint16_t kPhysicsDataEntryType = 12;
        // This entry has kind 0, unlike the other typed entries, and is told apart by its type.
        entries.push_back({"physics", 0, kPhysicsDataEntryType, EncodePhysicsData(physicsShapes)});
    }
    return entries;
}

// Entries are encoded anew on each call, so a change to the description shows up in the next
// build. They must be added in the order given, on which the key tables rely.
bool ScenaricBankWriter::Build(ByteBuffer& image, std::string* error) const {
    BankWriter bank;
    for (const ScenaricEntrySpec& e : BuildEntries()) {
        bank.Add(e.name, e.data.data(), e.data.size(), e.kind, e.type);
    }
    return bank.Build(image, error);
}

// An empty name gives key 0 without being hashed.
uint64_t ScenaricNameKey(const std::string& name) { return name.empty() ? 0 : qvRenderHashName(name.c_str()); }

// The key comes from the name, so two objects with the same name share a key. Rotation and
// position keep their defaults until the caller sets them.
ScenaricObjectSpec ScenaricNamedObject(const std::string& name, uint32_t typeCode, ByteBuffer record) {
    ScenaricObjectSpec object;
    object.name = name;
    object.typeCode = typeCode;
    object.key = ScenaricNameKey(name);
    object.record = std::move(record);
    return object;
}
