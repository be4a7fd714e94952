// cin dump FILE: a cinematic ("CIN!") or scene ("SCE!") file: its chunks, its references, then its
// tracks with one key a line (the key time, then the key's fields).
// cin build OUT SOURCE: writes the file of a text source (tools/cinwriter/CinSource.h).
// Wrong arguments exit 2; a file that cannot be read or written, or that is neither kind, exits 1.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cinwriter/CinSource.h"
#include "cinwriter/CinWriter.h"
#include "qvCinematic/qvCinematic.h"
#include "qvCinematic/qvCinematicLibrary.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: cin dump FILE | cin build OUT SOURCE",
                          "Prints a cut-scene file (cinematic or scene), or writes one from a text source."};

// Walks the layout and the value bytes together, one letter a field. The block must have been read
// with the same value size, or the fields would be taken from the wrong offsets.
void PrintKey(const CinKeyBlock& keys, int32_t i, const char* layout, uint32_t valueSize) {
    printf("    key %g", static_cast<double>(keys.Time(i)));
    const uint8_t* value = keys.Value(i);
    uint32_t offset = 0;
    // The size test ends the line early if the value is shorter than its layout.
    for (const char* c = layout; *c && offset < valueSize; ++c) {
        switch (*c) {
        case 'f':
            printf(" %g", static_cast<double>(CinReadF32(value + offset)));
            offset += 4;
            break;
        case 'i':
            printf(" %d", CinReadI32(value + offset));
            offset += 4;
            break;
        case 'u':
            printf(" %u", CinReadU32(value + offset));
            offset += 4;
            break;
        default:
            printf(" %u", value[offset]);
            offset += 1;
            break;
        }
    }
    printf("\n");
}

// Counts 1 byte for 'b' and 4 for any other letter, so "ifff" gives 16. PrintKey takes unknown
// letters as single bytes, so layouts must keep to f, i, u and b for the two to agree.
uint32_t LayoutSize(const char* layout) {
    uint32_t size = 0;
    for (const char* c = layout; *c; ++c) {
        size += *c == 'b' ? 1 : 4;
    }
    return size;
}

// Prints a track's key blocks (one per channel for effects); answers false when a block does not fit.
bool PrintTrack(const char* kind, const CinTrack& track, const char* layout) {
    printf("  track %s subtype %u channels %u property 0x%08X size %u\n", kind, track.subtype, track.channels,
           track.property, track.whole.size);
    // A track of unknown layout is not an error: its header line is printed and its keys are left
    // out, as their value size is unknown.
    if (!layout) {
        return true;
    }
    const uint32_t valueSize = LayoutSize(layout);
    // Only effect tracks use the channel count. Other tracks hold one block whatever the field
    // says, and the writer stores 0 there.
    const uint32_t blocks = track.property == kCinWriterEffects ? track.channels : 1;
    uint32_t offset = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        CinKeyBlock keys;
        // The offset is tested first because the subtraction is unsigned and would wrap to a huge
        // size if the offset had passed the end.
        if (offset > track.body.size || !keys.Read(track.body.Sub(offset, track.body.size - offset), valueSize)) {
            return false;
        }
        if (blocks > 1) {
            printf("   channel %u\n", b);
        }
        for (int32_t i = 0; i < keys.Count(); ++i) {
            PrintKey(keys, i, layout, valueSize);
        }
        // Moves to the next channel's block. As the writer packs them, two keys of 12-byte values
        // take 4 + 2 x 4 + 2 x 12 = 36 bytes.
        offset += keys.Extent();
    }
    return true;
}

// Works for both kinds of file. The hash and the string are each optional, and a "-" stands for a
// missing one, as in the text source.
void PrintRefs(const CinFileChunks& file) {
    CinResCollection refs;
    if (file.hasRefs) {
        refs.Attach(file.refs);
    }
    refs.ForEach([](int32_t index, const CinRes& res) {
        printf("ref %d type %u flags %u hash ", index, res.type, res.flags);
        if (res.HasHashcode()) {
            printf("%016" PRIX64, res.hashcode);
        } else {
            printf("-");
        }
        printf(" %s\n", res.HasStringID() ? res.string : "-");
    });
}

// Checks each region before reading it: the header, then the scene table, then each track. What
// was printed before a refusal stays printed.
int DumpCinematic(const char* path, const CinFileChunks& file) {
    const CinSpan data = file.data;
    if (!data.Has(0, kCinDataHeaderSize)) {
        return ToolRefuse("cin", path, "the cinematic data is shorter than its header");
    }
    const uint32_t scenes = CinReadU32(data.data + 12);
    const uint32_t cuts = CinReadU32(data.data + 16);
    const uint32_t messages = CinReadU32(data.data + 20);
    printf("cinematic version %u second %u\nduration %g scenes %u cuts %u messages %u work %u refcount %u\n", file.version,
           file.second, static_cast<double>(CinReadF32(data.data)), scenes, cuts, messages, CinReadU32(data.data + 24),
           CinReadU32(data.data + 56));
    PrintRefs(file);
    // The product is taken in 64 bits: 0x20000000 entries of 8 bytes would wrap to 0 in 32 bits
    // and pass the test.
    if (!data.Has(kCinDataHeaderSize, uint64_t{scenes} * kCinSceneEntrySize)) {
        return ToolRefuse("cin", path, "the scene table runs past the data");
    }
    for (uint32_t i = 0; i < scenes; ++i) {
        const uint8_t* entry = data.data + kCinDataHeaderSize + kCinSceneEntrySize * i;
        printf("entry %u kind %u ref %d\n", i, CinReadU32(entry), CinReadI32(entry + 4));
    }
    // Cannot wrap, since the table was just shown to lie inside data whose size is itself a 32-bit
    // number.
    uint32_t offset = kCinDataHeaderSize + kCinSceneEntrySize * scenes;
    for (uint32_t i = 0; i < cuts + messages; ++i) {
        CinTrack track;
        if (!CinReadTrack(data, offset, track)) {
            return ToolRefuse("cin", path, "a track runs past the data");
        }
        // Steps by the size stored in the track, so a track whose keys cannot be printed is still
        // passed over correctly.
        offset += track.whole.size;
        // Position alone decides the kind: with 2 cuts and 1 message track, tracks 0 and 1 are
        // cuts and 2 is messages.
        const bool cut = i < cuts;
        // The cut layout spans the whole 60-byte key, so the two zero words CinWriterCutKey puts
        // in appear as plain 0 fields among the floats.
        const char* layout = cut ? (track.subtype == kCinCutSubtype ? "fuuffffffffffff" : nullptr)
                                 : (track.property == kCinPropMessages ? "if" : nullptr);
        if (!PrintTrack(cut ? "cut" : "messages", track, layout)) {
            return ToolRefuse("cin", path, "a key block runs past its track");
        }
    }
    return 0;
}

// Records follow the header back to back, each giving its own size, and the tracks inside are
// bounded by their record, not by the whole data.
int DumpScene(const char* path, const CinFileChunks& file) {
    const CinSpan data = file.data;
    if (!data.Has(0, kCinSceneHeaderSize)) {
        return ToolRefuse("cin", path, "the scene data is shorter than its header");
    }
    const uint32_t objects = CinReadU32(data.data + 4);
    printf("scene version %u\nobjects %u refcount %u\nplacement", file.version, objects, CinReadU32(data.data + 28));
    for (int i = 0; i < 16; ++i) {
        // Prints the matrix by rows from offset 40, the order the source's placement statement
        // takes.
        printf(" %g", static_cast<double>(CinReadF32(data.data + 40 + 4 * i)));
    }
    printf("\n");
    PrintRefs(file);
    uint32_t offset = kCinSceneHeaderSize;
    for (uint32_t i = 0; i < objects; ++i) {
        if (!data.Has(offset, kCinRecordHeaderSize)) {
            return ToolRefuse("cin", path, "an object record runs past the data");
        }
        const CinSpan record = data.Sub(offset, CinReadU32(data.data + offset));
        // A size below the header would let the fixed fields be read outside the record, and a
        // size of 0 would keep the loop on the same record.
        if (record.size < kCinRecordHeaderSize || !data.Has(offset, record.size)) {
            return ToolRefuse("cin", path, "an object record's size is outside the data");
        }
        offset += record.size;
        const uint32_t kind = CinReadU32(record.data + 8);
        // One byte more than the field, left zero, so a name that fills all 32 bytes still ends.
        char name[kCinNameSize + 1] = {};
        memcpy(name, record.data + 20, kCinNameSize);
        // An unknown class is labelled "record" and its tracks are still listed. The hash is two
        // words with the high one first, so printing them in file order gives the full 64-bit
        // number.
        printf("%s %u %s hash %08X%08X properties %u\n",
               kind == kCinClassCamera ? "camera" : kind == kCinClassObject ? "object" : "record", CinReadU32(record.data + 12),
               name, CinReadU32(record.data + 52), CinReadU32(record.data + 56), CinReadU32(record.data + 16));
        // The first track is found through the offset stored in the record, not by assuming it
        // follows the header.
        uint32_t trackOffset = CinReadU32(record.data + 4);
        for (uint32_t p = 0; p < CinReadU32(record.data + 16); ++p) {
            CinTrack track;
            if (!CinReadTrack(record, trackOffset, track)) {
                return ToolRefuse("cin", path, "a property track runs past its record");
            }
            trackOffset += track.whole.size;
            // Takes the layout from the table used for building, so a property added there is
            // dumped as well.
            if (!PrintTrack("property", track, CinWriterLayout(track.property, track.subtype))) {
                return ToolRefuse("cin", path, "a key block runs past its track");
            }
        }
    }
    return 0;
}

// Lists the chunks first, then dumps by the identity found, so even a file refused for its kind
// shows what it contains.
int Dump(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ToolReadFileOrRefuse("cin", path, bytes)) {
        return kToolExitRefused;
    }
    // The span only points into bytes, as do the chunks read from it, so bytes must live until the
    // dump is done.
    const CinSpan buffer{bytes.data(), static_cast<uint32_t>(bytes.size())};
    CinChunkWalker walker(buffer);
    CinChunk chunk;
    uint32_t identity = 0;
    while (walker.Next(chunk)) {
        // The tag has no closing zero; the precision of 4 keeps the print inside it.
        printf("chunk %.4s %u\n", reinterpret_cast<const char*>(&chunk.tag), chunk.payload.size);
        // The first identity chunk decides the kind; later ones are listed but change nothing.
        if (!identity && (chunk.tag == kCinTagCinematic || chunk.tag == kCinTagScene)) {
            identity = chunk.tag;
        }
    }
    if (!identity) {
        return ToolRefuse("cin", path, "neither a cinematic (\"CIN!\") nor a scene (\"SCE!\")");
    }
    const CinFileChunks file = CinReadFileChunks(buffer, identity);
    if (!file.hasData) {
        return ToolRefuse("cin", path, "no \"DATA\" chunk");
    }
    return identity == kCinTagCinematic ? DumpCinematic(path, file) : DumpScene(path, file);
}

}  // namespace

int main(int argc, char** argv) {
    ToolReasonChannel quiet;
    // The library holds a pointer to this local channel, so it is set before any work starts and
    // the channel stays alive until main returns.
    qvCinematicGetLibrary().logChannel = &quiet;
    return ToolRunDumpOrBuild("cin", argc, argv, kUsage, &Dump, &CinBuildFromSource);
}
