// The VMF image: the header check and the validating walk over the record chain. Every offset, size
// and count is checked here once, so that the player can trust the image afterwards.

#include <zlib.h>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

// The root takes the first slot of the walk's stack, so 63 further levels fit below it.
constexpr int kMaxSpriteNesting = 64;  // sprites nested deeper in an image are refused
// Room for the 32-bit id at offset 8. A font splits the same four bytes into a 16-bit id and a
// 16-bit glyph count.
constexpr uint32_t kMinDefinitionSize = 12;
constexpr uint32_t kMinSoundSize = 20;
constexpr uint32_t kMinBitmapSize = 40;
constexpr uint32_t kMinKeyedBitmapSize = kOffBitmapKey + kFlashKeySize;
constexpr uint32_t kMinEditTextSize = kOffEditTextWords + 8;
// The 8-byte record header and the 16-bit word behind it, which Visit reports as the id.
constexpr uint32_t kMinRemoveSize = 10;
constexpr uint32_t kEndTableHeader = 16;

// One level of WalkChain's stack: a sprite whose End record has not been passed yet. Slot 0 is the
// root.
struct OpenSprite {
    uint32_t offset;
    uint32_t end;        // offset of its End record; for the root, unknown until the last record
    uint32_t frames;
    uint32_t nextFrame;  // 1-based entry of the frame table still to be met
};

// Returns false so that a check can end in "condition || Refuse(...)", which logs only when the
// condition fails.
bool Refuse(const char* what, uint32_t offset) {
    QV_LOG_ERR(qvFlashGetLibrary(), "qvFlashCheckImage: %s at offset %u", what, offset);
    return false;
}

// Frame tables point forward, in order, at record starts of their sprite: each open sprite's next
// entry must be met exactly as the walk passes its record.
bool MatchFrames(const uint8_t* image, OpenSprite* open, int count, uint32_t offset) {
    // All open sprites are tested, not just the innermost, because a parent's frame may start at a
    // record that lies after a nested sprite.
    for (int i = 0; i < count; ++i) {
        OpenSprite& s = open[i];
        // A loop, since consecutive frames may name the same record. With entries 40, 40, 96 in a
        // sprite at 200, the record at 240 consumes two entries and the third waits for 296.
        while (s.nextFrame <= s.frames) {
            const uint64_t target = uint64_t{s.offset} + qvFlashLoad32(image + s.offset + kFlashSpriteFrameTable + 4 * s.nextFrame);
            if (target > offset) {
                break;
            }
            // The walk has already gone past this target without meeting a record there, or the
            // entry runs backward. An entry of 0 ends here too, as it names the sprite itself.
            if (target < offset) {
                return Refuse("a frame offset that names no record of its sprite", s.offset);
            }
            ++s.nextFrame;
        }
    }
    return true;
}

// An empty range holds no terminator and fails. The order test comes first because end - from is
// unsigned and would wrap.
bool TextInside(const uint8_t* image, uint32_t from, uint32_t end) {
    return from <= end && memchr(image + from, 0, end - from) != nullptr;
}

// Fills an OpenSprite from the record at offset. It proves that the whole frame table lies inside
// the record, which MatchFrames relies on when it loads entries without a test of its own.
bool CheckSpriteHeader(const uint8_t* image, uint32_t offset, uint32_t size, uint32_t imageSize, OpenSprite& out) {
    if (size < kFlashSpriteFrameTable + 4) {
        return Refuse("a sprite too short for its header", offset);
    }
    const uint32_t frames = qvFlashLoad16(image + offset + kOffSpriteFrames);
    // Word 0 of the table is the end offset, hence frames + 1 words: a sprite of 3 frames needs 16
    // + 4 * 4 = 32 bytes.
    if (uint64_t{kFlashSpriteFrameTable} + 4u * (uint64_t{frames} + 1u) > size) {
        return Refuse("a frame table beyond its sprite record", offset);
    }
    const uint64_t end = uint64_t{offset} + qvFlashLoad32(image + offset + kFlashSpriteFrameTable);
    out = {offset, static_cast<uint32_t>(end), frames, 1};
    // The sum is kept in 64 bits, so a huge stored offset is refused here instead of wrapping to a
    // small one. The narrowed copy in out counts only when this test passes.
    if (end <= offset || end + kFlashRecordHeader > imageSize || (end % kFlashRecordAlign) != 0) {
        return Refuse("a sprite end outside the image", offset);
    }
    return true;
}

// Checks one record by its kind, given that offset + size lies inside the image. Sprites take the
// CheckSpriteHeader path in WalkChain instead, and kinds without a case pass with no further
// demands.
bool CheckRecord(const uint8_t* image, uint32_t kind, uint32_t offset, uint32_t size, bool last) {
    const uint32_t end = offset + size;
    switch (kind) {
    case kKindEnd:
        // Only the End record that closes the chain carries the binding table; the End of a nested
        // sprite has nothing more to check.
        if (last) {
            if (size < kEndTableHeader) {
                return Refuse("an End record too short for its binding table", offset);
            }
            // The count is widened to 64 bits because 0x08000000 entries of 32 bytes would wrap to
            // 0 in 32 bits and pass. Two entries need 16 + 64 = 80 bytes.
            const uint64_t count = qvFlashLoad32(image + offset + 12);
            if (kEndTableHeader + count * kFlashEndTableEntry > size) {
                return Refuse("a binding table count beyond the End record", offset);
            }
        }
        return true;
    case kKindDefineButton:
        return qvFlashCheckButton(image + offset, size) || Refuse("a button whose conditions leave its record", offset);
    case kKindDefineShape: case kKindBackground: case kKindDefineFont:
    case kKindDefineText: case kKindMorphShape: case kKindDefineSprite:
        return size >= kMinDefinitionSize || Refuse("a definition too short for its id", offset);
    case kKindDoAction:
        return qvFlashCheckActions(image + offset + kFlashRecordHeader, image + end) ||
               Refuse("an action stream that leaves its record", offset);
    case kKindDefineSound:
        return size >= kMinSoundSize || Refuse("a sound too short for its handle", offset);
    case kKindBitsLossless:
        return size >= kMinBitmapSize || Refuse("a bitmap too short for its texture", offset);
    case kKindBitsKeyed:
        return size >= kMinKeyedBitmapSize || Refuse("a keyed bitmap too short for its key", offset);
    case kKindEditText:
        return size >= kMinEditTextSize || Refuse("an edit text too short for its fields", offset);
    case kKindRemoveObject2:
        return size >= kMinRemoveSize || Refuse("a removal too short for its depth", offset);
    case kKindFrameLabel:
        return TextInside(image, offset + kFlashRecordHeader, end) || Refuse("an unterminated frame label", offset);
    case kKindPlaceObject2: {
        qvFlashPlaceFields fields;
        return qvFlashReadPlace(image, offset, size, fields) || Refuse("a place whose fields leave their record", offset);
    }
    default:
        return true;
    }
}

// Translates a record into the view the visitor gets. Fields that a kind does not have stay at -1
// or null.
void Visit(qvFlashRecordVisitor visitor, void* user, const uint8_t* image, int depth, uint32_t kind, uint32_t offset,
           uint32_t size) {
    if (!visitor) {
        return;
    }
    qvFlashRecordView view{depth, kind, offset, size, -1, nullptr, -1};
    const uint8_t* r = image + offset;
    switch (kind) {
    case kKindDefineShape: case kKindDefineButton: case kKindDefineText:
    case kKindDefineSound: case kKindBitsLossless: case kKindEditText: case kKindDefineSprite:
    case kKindMorphShape: case kKindBitsKeyed:
        view.id = qvFlashLoad32(r + kOffCharacterId);
        break;
    case kKindDefineFont:
        // A font's id is 16 bits, followed by its 16-bit glyph count.
        view.id = qvFlashLoad16(r + kOffCharacterId);
        view.glyphs = qvFlashLoad16(r + kOffFontGlyphCount);
        break;
    case kKindRemoveObject2:
        view.id = qvFlashLoad16(r + 8);
        break;
    case kKindFrameLabel:
        view.label = reinterpret_cast<const char*>(r + kFlashRecordHeader);
        break;
    case kKindPlaceObject2: {
        qvFlashPlaceFields f;
        qvFlashReadPlace(image, offset, size, f);
        // A placement is reported under its depth, not under the character it places. The label
        // stays null when the place carries no name.
        view.id = f.depth;
        view.label = f.name;
        break;
    }
    default:
        break;
    }
    visitor(view, user);
}

// Tests run from identity to detail, so the result names the first thing that is wrong: magic,
// length, checksum, version. Data under four bytes counts as bad magic, not as bad structure.
bool CheckHeader(const uint8_t* image, size_t size, qvFlashImageInfo& info, int& result) {
    static const uint8_t kMagic[4] = {'V', 'M', 'F', 0};
    if (!image || size < sizeof kMagic || memcmp(image, kMagic, sizeof kMagic) != 0) {
        result = kFlashImageBadMagic;
        return false;
    }
    if (size < kFlashHeaderSize) {
        Refuse("an image shorter than its header", 0);
        result = kFlashImageBadStructure;
        return false;
    }
    // The checksum spans the first 68 bytes and is stored right behind them. It says nothing about
    // the records, which WalkChain judges; the header fields read below all end within those 68
    // bytes.
    if (crc32(0L, image, kFlashCrcBytes) != qvFlashLoad32(image + kFlashCrcBytes)) {
        result = kFlashImageBadChecksum;
        return false;
    }
    info.major = image[5];
    info.minor = qvFlashLoad16(image + 6);
    // Both numbers must match exactly, so a newer minor version is refused as well.
    if (info.major != kFlashMajorVersion || info.minor != kFlashMinorVersion) {
        qvLogInfo(qvFlashGetLibrary(), "The qvFlash player lib does not handle this version of resource files.\n");
        qvLogInfo(qvFlashGetLibrary(), "This library handles version %d.%d\n", kFlashMajorVersion, kFlashMinorVersion);
        qvLogInfo(qvFlashGetLibrary(), "This resource has version:   %d.%d\n", info.major, info.minor);
        result = kFlashImageBadVersion;
        return false;
    }
    info.stageWidth = qvFlashLoadFloat(image + 48);
    info.stageHeight = qvFlashLoadFloat(image + 56);
    info.frameRate = qvFlashLoad16(image + 60);
    info.highestId = qvFlashLoad16(image + 62);
    info.entryCount = qvFlashLoad16(image + 64);
    info.clipCount = qvFlashLoad16(image + 66);
    return true;
}

// Walks the chain once, front to back, with a stack of the open sprites. Each step checks the
// link, matches frame tables, closes a sprite that ends here, reports the record, then opens a
// sprite or checks the record's fields. The counts in info are written only when the whole chain
// holds.
bool WalkChain(const uint8_t* image, size_t imageSize, qvFlashImageInfo& info, qvFlashRecordVisitor visitor,
               void* user) {
    // Offsets are 32 bits wide from here on; the additions that could pass that range are done in
    // 64 bits.
    if (imageSize > UINT32_MAX) {
        return Refuse("an image larger than 4 GiB", 0);
    }
    const uint32_t size32 = static_cast<uint32_t>(imageSize);
    if (size32 < kFlashHeaderSize + kFlashRecordHeader) {
        return Refuse("no root record", kFlashHeaderSize);
    }
    OpenSprite open[kMaxSpriteNesting];
    int depth = 0;
    uint32_t offset = kFlashHeaderSize;
    uint32_t count = 0;
    uint32_t lastKind = kKindEnd;
    uint32_t frames = 0;
    while (true) {
        const uint32_t kind = qvFlashLoad32(image + offset);
        const uint32_t next = qvFlashLoad32(image + offset + 4);
        const bool last = next == 0;
        // The least step of 8 makes the offset grow with every record, so the loop ends. Requiring
        // room for a header behind the step lets the next round read its kind and next words.
        if (!last && (next < kFlashRecordHeader || (next % kFlashRecordAlign) != 0 ||
                      uint64_t{offset} + next + kFlashRecordHeader > size32)) {
            return Refuse("a next offset outside the image, backward or unaligned", offset);
        }
        // The last record has no next offset, so it reaches to the end of the image.
        const uint32_t size = last ? size32 - offset : next;
        const bool isRoot = count == 0;
        if (isRoot && last) {
            return Refuse("a root without records", offset);
        }
        // This must run before a sprite is closed below, because a sprite's frame may name its own
        // End record.
        if (!MatchFrames(image, open, depth, offset)) {
            return false;
        }
        // Taken before the stack is popped, so an End record is reported at the depth of the
        // sprite it closes. The root and its direct records both have depth 0.
        const int visitDepth = isRoot ? 0 : depth - 1;
        // Leaving a sprite at its End record.
        if (depth > 1 && offset == open[depth - 1].end) {
            // The chain's last record belongs to the root, so a nested sprite may not use it as
            // its End.
            if (kind != kKindEnd || last) {
                return Refuse("a sprite end that is not its own End record", offset);
            }
            // Entries still waiting at this point name something behind the sprite's End record.
            if (open[depth - 1].nextFrame <= open[depth - 1].frames) {
                return Refuse("a frame offset beyond its sprite", open[depth - 1].offset);
            }
            // One pop is enough: a nested sprite must end before its parent, so two sprites never
            // share an End record.
            --depth;
        } else if (depth > 1 && offset > open[depth - 1].end) {
            return Refuse("a sprite end that names no record", open[depth - 1].offset);
        }
        // The root is a sprite whatever its kind word says.
        Visit(visitor, user, image, visitDepth, isRoot ? uint32_t{kKindDefineSprite} : kind, offset, size);
        if (isRoot || kind == kKindDefineSprite) {
            if (depth == kMaxSpriteNesting) {
                return Refuse("sprites nested too deep", offset);
            }
            OpenSprite s;
            if (!CheckSpriteHeader(image, offset, size, size32, s)) {
                return false;
            }
            if (isRoot) {
                // With this value the root passes as the parent of any nested end in the test
                // below. The end in its table still had to satisfy CheckSpriteHeader.
                s.end = UINT32_MAX;  // the root ends at the last record, whatever its table says
            } else if (s.end >= open[depth - 1].end) {
                return Refuse("a nested sprite that ends outside its parent", offset);
            }
            open[depth++] = s;
        } else if (!CheckRecord(image, kind, offset, size, last)) {
            return false;
        }
        // Frames of nested sprites are counted as well. The root is left out because its kind word
        // carries no meaning and could happen to equal kKindShowFrame.
        frames += kind == kKindShowFrame && !isRoot;
        ++count;
        lastKind = kind;
        if (last) {
            break;
        }
        offset += next;
    }
    // A depth above 1 means that some sprite was still open when the chain stopped.
    if (lastKind != kKindEnd || depth != 1) {
        return Refuse("a chain that does not end with the root's End record", offset);
    }
    // The root's frames may name its End record; anything further names no record.
    if (!MatchFrames(image, open, 1, offset) || open[0].nextFrame <= open[0].frames) {
        return Refuse("a root frame offset beyond the image", kFlashHeaderSize);
    }
    info.recordCount = count;
    info.showFrameCount = frames;
    return true;
}

}  // namespace

// Steps over the codes without interpreting them. A code below 0x80 is two bytes alone; from 0x80
// on, a 16-bit length and a payload follow. Bytes behind the closing 0 are not looked at, and a
// stream that runs out before it fails.
bool qvFlashCheckActions(const uint8_t* p, const uint8_t* end) {
    while (end - p >= 2) {
        const uint16_t code = qvFlashLoad16(p);
        p += 2;
        if (code == 0) {
            return true;
        }
        if (code >= 0x80) {
            if (end - p < 2) {
                return false;
            }
            const uint32_t length = qvFlashLoad16(p);
            // Payloads are padded to an even size: a length of 5 takes 6 bytes. The sum is 32 bits
            // wide, so 65535 becomes 65536 and not 0.
            const uint32_t padded = length + (length & 1u);
            p += 2;
            if (static_cast<uint32_t>(end - p) < padded) {
                return false;
            }
            p += padded;
        }
    }
    return false;
}

// Reads the optional fields in their stored order, which is not the order of the flag bits. A
// field whose flag is clear takes no bytes and keeps what out held before, so callers pass a
// freshly constructed struct to get the identity matrix and neutral colour. On false, out may be
// partly filled.
bool qvFlashReadPlace(const uint8_t* image, uint32_t offset, uint32_t size, qvFlashPlaceFields& out) {
    const uint64_t end = uint64_t{offset} + size;
    uint64_t at = uint64_t{offset} + kFlashRecordHeader;
    auto room = [&](uint64_t bytes) { return at + bytes <= end; };
    // Rounds the position in the image up to a multiple of 4. For a record at 100, depth and flags
    // end at 112, a character id moves on to 114, and a matrix then starts at 116.
    auto align = [&]() { at = (at + kFlashRecordAlign - 1) & ~uint64_t{kFlashRecordAlign - 1}; };
    if (!room(4)) {
        return false;
    }
    out.depth = qvFlashLoad16(image + at);
    out.flags = qvFlashLoad16(image + at + 2);
    at += 4;
    if (out.flags & kPlaceCharacter) {
        if (!room(2)) {
            return false;
        }
        out.characterId = qvFlashLoad16(image + at);
        at += 2;
    }
    if (out.flags & kPlaceMatrix) {
        align();
        const uint16_t pairs[3] = {kPlaceScale, kPlaceRotate, kPlaceTranslate};
        // Pairs are stored as scale, rotate, translate, and each goes to its own two slots of m. A
        // pair without its flag is not stored, so the ones behind it move up.
        const int slots[3][2] = {{kMatScaleX, kMatScaleY}, {kMatSkew0, kMatSkew1}, {kMatTransX, kMatTransY}};
        for (int i = 0; i < 3; ++i) {
            if (out.flags & pairs[i]) {
                if (!room(8)) {
                    return false;
                }
                out.m[slots[i][0]] = qvFlashLoadFloat(image + at);
                out.m[slots[i][1]] = qvFlashLoadFloat(image + at + 4);
                at += 8;
            }
        }
    }
    if (out.flags & kPlaceColour) {
        align();
        if (!room(16)) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            // Four multipliers come first, then four addends, all signed 16-bit values, so
            // negative colour terms survive the load.
            out.mult[i] = static_cast<int16_t>(qvFlashLoad16(image + at + 2 * i));
            out.add[i] = static_cast<int16_t>(qvFlashLoad16(image + at + 8 + 2 * i));
        }
        at += 16;
    }
    if (out.flags & kPlaceRatio) {
        if (!room(2)) {
            return false;
        }
        out.ratio = qvFlashLoad16(image + at);
        at += 2;
    }
    if (out.flags & kPlaceClipDepth) {
        if (!room(2)) {
            return false;
        }
        out.clipDepth = qvFlashLoad16(image + at);
        at += 2;
    }
    if (out.flags & kPlaceName) {
        // Aligning for a matrix that has none of its pairs can carry the position past the end.
        // The comparison catches that before end - at, which is unsigned, would wrap into a huge
        // length.
        if (at >= end || !memchr(image + at, 0, static_cast<size_t>(end - at))) {
            return false;
        }
        out.name = reinterpret_cast<const char*>(image + at);
    }
    return true;
}

// Returns the header's own result code when the header fails, and kFlashImageBadStructure for any
// fault in the chain. The visitor is called while the walk is still checking, so it may have seen
// records of an image that is refused in the end.
int qvFlashCheckImage(const uint8_t* image, size_t size, qvFlashImageInfo* info, qvFlashRecordVisitor visitor,
                      void* user) {
    // Results gather in a local copy, so the caller's info stays untouched unless the whole image
    // passes.
    qvFlashImageInfo local;
    int result = kFlashImageOk;
    if (!CheckHeader(image, size, local, result)) {
        return result;
    }
    if (!WalkChain(image, size, local, visitor, user)) {
        return kFlashImageBadStructure;
    }
    if (info) {
        *info = local;
    }
    return kFlashImageOk;
}
