// bank list FILE: one entry a line: index, name, offset, size (tab-separated).
// A file the reader refuses prints its error and exits with the reader's code.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bankwriter/BankWriter.h"
#include "qvFile/qvFile.h"

namespace {

// Words for the codes of both qvBank::Open and GetEntry; any code without a case of its own falls
// to the entry wording.
const char* Describe(int code) {
    switch (code) {
    case QV_BANK_TRUNCATED:
        return "a chunk or an entry runs past the end of the file";
    case QV_BANK_BAD_CRC:
        return "a CRC does not match, or the file is not a bank";
    case QV_BANK_SWAPPED:
        return "a bank written for a big-endian machine";
    case QV_BANK_BAD_FORMAT:
        return "unknown format word";
    default:
        return "unreadable entry";
    }
}

int List(const char* path) {
    ByteBuffer image;
    // Open takes a 32-bit size, so a larger file is turned away here before the cast below could
    // cut its length short.
    if (!ReadFileBytes(path, image) || image.size() > UINT32_MAX) {
        fprintf(stderr, "bank: %s: cannot read the file\n", path);
        return 1;
    }
    qvBank bank;
    const int code = bank.Open(image.data(), static_cast<uint32_t>(image.size()), true);
    if (code != QV_BANK_OK) {
        fprintf(stderr, "bank: %s: %s (code %d)\n", path, Describe(code), code);
        return code;
    }
    qvBankEntry entry;
    // Lines are printed as the walk goes, so the entries before a refused one have already reached
    // stdout. A bank of no entries prints nothing and returns 0.
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        const int result = bank.GetEntry(static_cast<int32_t>(i), entry);
        if (result != QV_BANK_OK) {
            fprintf(stderr, "bank: %s: entry %u: %s (code %d)\n", path, i, Describe(result), result);
            return result;
        }
        // Entry data points into image, so the distance from its start is the file offset, and
        // image must outlive the bank and its entries. An entry without data shows offset 0.
        const uint32_t offset = entry.GetData() ? static_cast<uint32_t>(entry.GetData() - image.data()) : 0;
        printf("%u\t%s\t%u\t%u\n", i, entry.GetName(), offset, entry.GetSize());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "list") == 0) {
        return List(argv[2]);
    }
    fprintf(stderr, "usage: bank list FILE\n");
    return 1;
}
