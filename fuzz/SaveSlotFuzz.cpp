// The save slots' own records: a slot's record "slotinfo.dat" and a stored image with the check that
// follows its cipher blocks, joined by the part marker. Whatever the bytes, a record that decodes
// names only files that fit a slot and writes back a record that decodes the same; an image's check
// is found only where it holds, and writing the check again gives the stored bytes back.

#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "data/GSaveImageCheck.h"
#include "data/GSaveSlotRecord.h"
#include "frame/GGameLibrary.h"

namespace {

// Two independent checks share one input: FuzzSaveSlot splits it, hands the first part to
// CheckRecord and the second to CheckImage, and reports success when both parts were accepted.
// Each check works by round trip, decoding or finding, writing again, then comparing. SameRecord
// is the equality behind the record's trip: it compares the description as a whole array, names up
// to their terminator, and files below fileCount. SeedSaveSlot joins records and images in the
// order the split expects.
bool SameRecord(const GSaveSlotRecord& a, const GSaveSlotRecord& b) {
    if (a.sequence != b.sequence || a.fileCount != b.fileCount ||
        memcmp(a.description, b.description, sizeof a.description) != 0) {
        return false;
    }
    // The counts are equal by now, so one bound serves both records; entries past it are not
    // compared.
    for (int32_t i = 0; i < a.fileCount; ++i) {
        if (strcmp(a.files[i].name, b.files[i].name) != 0 || a.files[i].size != b.files[i].size ||
            a.files[i].crc != b.files[i].crc) {
            return false;
        }
    }
    return true;
}

bool CheckRecord(const FuzzBytes& bytes) {
    GSaveSlotRecord record;
    if (!GSaveSlotRecordDecode(bytes.data(), static_cast<uint32_t>(bytes.size()), record)) {
        return false;
    }
    // The count is checked before the loop below uses it to index the files.
    FUZZ_CHECK(record.fileCount >= 0 && record.fileCount <= kSaveSlotFiles, "%d files", record.fileCount);
    FUZZ_CHECK(record.description[kSaveSlotDescriptionSize - 1] == 0, "the description has no end");
    for (int32_t i = 0; i < record.fileCount; ++i) {
        // strnlen stops at the field's size, so a name without a terminator gives exactly
        // kSaveSlotFileNameSize and fails the upper bound instead of being read past its end.
        const size_t length = strnlen(record.files[i].name, kSaveSlotFileNameSize);
        FUZZ_CHECK(length > 0 && length < static_cast<size_t>(kSaveSlotFileNameSize), "file %d's name has %zu bytes",
                   i, length);
    }
    uint8_t written[kSaveSlotRecordMaxSize];
    const uint32_t size = GSaveSlotRecordEncode(record, written);
    GSaveSlotRecord again;
    // The written bytes are not compared with the input, which may hold the same record in another
    // form; what must be stable is the encoder's own output.
    FUZZ_CHECK(GSaveSlotRecordDecode(written, size, again), "a written record does not decode");
    FUZZ_CHECK(SameRecord(record, again), "a written record decodes otherwise");
    uint8_t rewritten[kSaveSlotRecordMaxSize];
    // The sizes are compared first, so memcmp covers bytes that both encodings wrote.
    FUZZ_CHECK(GSaveSlotRecordEncode(again, rewritten) == size && memcmp(written, rewritten, size) == 0,
               "a written record writes back other bytes");
    return true;
}

bool CheckImage(const FuzzBytes& stored) {
    uint32_t imageSize = 0;
    const uint32_t size = static_cast<uint32_t>(stored.size());
    const GSaveImageCheck found = GSaveImageFindCheck(stored.data(), size, imageSize);
    if (found == SAVE_IMAGE_UNCHECKED) {
        FUZZ_CHECK(imageSize == size, "an image without a check is %u of its %u bytes", imageSize, size);
        return false;
    }
    FUZZ_CHECK(imageSize + kSaveImageCheckSize == size && imageSize % 8 == 0, "a check after %u of %u bytes",
               imageSize, size);
    // Only the image is copied and resize fills the tail with zeros, so the stored check cannot
    // slip into the comparison: it has to be computed again.
    FuzzBytes sealed(stored.begin(), stored.begin() + imageSize);
    sealed.resize(size);
    FUZZ_CHECK(GSaveImageAddCheck(sealed.data(), imageSize, size) == size, "the check does not fit again");
    // This holds both ways: a whole check must come out identical, a damaged one must differ.
    FUZZ_CHECK((sealed == stored) == (found == SAVE_IMAGE_WHOLE), "a check %s its image",
               found == SAVE_IMAGE_WHOLE ? "found whole does not hold for" : "found damaged holds for");
    return found == SAVE_IMAGE_WHOLE;
}

}  // namespace

bool FuzzSaveSlot(const uint8_t* data, size_t size) {
    static FuzzQuietLog quiet;
    qvLogChannel* const previous = g_gameLibrary.logChannel;
    g_gameLibrary.logChannel = &quiet;
    const std::vector<FuzzBytes> parts = FuzzSplit(data, size, 2);
    // Both results are taken before they are combined, so a refused record does not skip the
    // image.
    const bool record = CheckRecord(parts[0]);
    const bool image = CheckImage(parts[1]);
    g_gameLibrary.logChannel = previous;
    return record && image;
}

void SeedSaveSlot(FuzzSeeds& out) {
    GSaveSlotRecord empty;
    GSaveSlotRecord save;
    // This is 17 below the largest 32-bit value, so the sequence is close to wrapping.
    save.sequence = 0xFFFFFFEEu;
    const wchar_t description[] = L"Player Save (12/15/2026 - 18:10'16'')";
    for (size_t i = 0; i < sizeof description / sizeof description[0]; ++i) {
        save.description[i] = description[i];
    }
    FuzzBytes image(64);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 37u + 11u);
    }
    // The length is kept before the resize, since the check is computed over these 64 bytes and
    // placed after them.
    const uint32_t blocks = static_cast<uint32_t>(image.size());
    image.resize(blocks + kSaveImageCheckSize);
    GSaveImageAddCheck(image.data(), blocks, static_cast<uint32_t>(image.size()));
    save.Put("playersave", static_cast<uint32_t>(image.size()), 0x12345678u);
    save.Put("commondt.sav", 1032u, 0x9ABCDEF0u);
    GSaveSlotRecord full = save;
    // Filling goes on from the copied files up to kSaveSlotFiles, the highest count CheckRecord
    // accepts.
    for (int32_t i = full.fileCount; i < kSaveSlotFiles; ++i) {
        full.Put(("file" + std::to_string(i)).c_str(), static_cast<uint32_t>(i), static_cast<uint32_t>(i) * 3u);
    }
    int n = 0;
    for (const GSaveSlotRecord* record : {&empty, &save, &full}) {
        uint8_t bytes[kSaveSlotRecordMaxSize];
        const uint32_t written = GSaveSlotRecordEncode(*record, bytes);
        out.push_back({"slot" + std::to_string(n++) + ".dat", FuzzJoin({FuzzBytes(bytes, bytes + written), image})});
    }
    // With the check cut off, 64 bytes remain; CheckImage returns false when it finds no check.
    FuzzBytes unchecked(image.begin(), image.begin() + blocks);
    uint8_t bytes[kSaveSlotRecordMaxSize];
    const uint32_t written = GSaveSlotRecordEncode(save, bytes);
    out.push_back({"unchecked.dat", FuzzJoin({FuzzBytes(bytes, bytes + written), unchecked}), false});
}
