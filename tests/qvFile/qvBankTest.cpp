/*
 * Checks the bank reader against images laid out byte by byte here and images made by the bank
 * writer, so that an error shared by writer and reader cannot pass unseen. An image is made of
 * chunks, each a 32-bit little-endian payload length, a CRC and the payload; the root chunk's
 * header gives the offsets of the other tables. The tests build an image, tune or damage it, open
 * it and read entries by index, name, iteration or handler rows. A change to a chunk needs its CRC
 * written again, unless the CRC is what is tested or Open is told not to check it. Entry data
 * points into the image, which must outlive its use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "../support/TestLog.h"
#include "bankwriter/BankWriter.h"
#include "qvFile/qvBank.h"
#include "qvFile/qvFileLibrary.h"

namespace {

// A CRC-32 register written out bit by bit, apart from the library's table.
uint32_t ChunkCrc(const uint8_t* p, size_t n) {
    uint32_t reg = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int b = 0; b < 8; ++b) {
            // 0 - (reg & 1) is all ones for an odd register and 0 for an even one, so the
            // polynomial goes in only when a 1 is shifted out: 2 becomes 1, and 1 becomes
            // 0xEDB88320.
            reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
        }
    }
    // Chunks store the register without the final inversion of the standard CRC-32, so an empty
    // payload gives 0xFFFFFFFF.
    return reg;
}

// Lowest byte first: 0x1234 is stored as 34 12 00 00. The buffer is not grown, so at + 4 must lie
// within it.
void Put32(ByteBuffer& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t Get32(const ByteBuffer& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The image must already have room for 8 bytes plus the payload. A payload of 9 bytes at 72 ends
// at 89.
void Chunk(ByteBuffer& image, size_t at, const ByteBuffer& payload) {
    Put32(image, at, static_cast<uint32_t>(payload.size()));
    Put32(image, at + 4, ChunkCrc(payload.data(), payload.size()));
    std::copy(payload.begin(), payload.end(), image.begin() + static_cast<ptrdiff_t>(at + 8));
}

// Writes the header field of an image and its root CRC again.
void PatchHeader(ByteBuffer& image, uint32_t field, uint32_t value) {
    // The field is an offset within the header, which starts after the 8 bytes of the root chunk's
    // length and CRC.
    Put32(image, 8 + field, value);
    Put32(image, 4, ChunkCrc(image.data() + 8, kBankHeaderSize));
}

// One entry "a.txt" holding "abc", laid out by hand: root chunk, name tree at 72, entry table at 89,
// index table A at 129, the data at 140.
ByteBuffer HandMadeBank() {
    // The offsets follow from the sizes: 8 + 64 = 72, 72 + 8 + 9 = 89, 89 + 8 + 32 = 129, 129 + 8
    // + 1 = 138, raised to 140 for data aligned to 4, and 3 bytes of data end at 143.
    ByteBuffer image(143, 0);
    ByteBuffer header(kBankHeaderSize, 0);
    memcpy(header.data(), "KNAB", 4);
    header[0x0C] = 5;  // default type
    header[0x0E] = 6;  // default kind
    Put32(header, 0x10, 0x1234);
    Put32(header, 0x20, 1);
    Put32(header, 0x24, 2000);
    Put32(header, 0x28, 89);
    Put32(header, 0x30, 72);
    Put32(header, 0x34, 129);
    Put32(header, 0x3C, 143);
    Chunk(image, 0, header);
    // 0xFC is -4 as a signed byte: an inner node of four characters with one child. The leaf "a"
    // of length 1 follows and 0 ends the tree. The extension comes first, as in the stored names
    // of NameRewriting.
    Chunk(image, 72, ByteBuffer{0xFC, 0x01, '.', 't', 'x', 't', 0x01, 'a', 0x00});
    // One entry takes two records of 16 bytes: its own and a closing one, whose offset is the end
    // of the data.
    ByteBuffer entries(32, 0);
    Put32(entries, 0, 140);
    Put32(entries, 4, 3);
    // The date is packed from the low bits up as second, minute, hour, day, month and years since
    // the header's 2000, so 7 in the top field is 2007 and the whole is 18/01/2007 13:57:15.
    Put32(entries, 8, 15u | (57u << 6) | (13u << 12) | (18u << 17) | (1u << 22) | (7u << 26));
    Put32(entries, 16, 143);
    Chunk(image, 89, entries);
    Chunk(image, 129, ByteBuffer{0x00});
    memcpy(image.data() + 140, "abc", 3);
    return image;
}

// The optional writer supplies settings only and is copied, so the caller's stays as it was. It
// should hold no entries yet, or the indices 0 to 3 that the tests count on would shift.
ByteBuffer SampleBank(BankWriter* tune = nullptr) {
    BankWriter w;
    if (tune) {
        w = *tune;
    }
    // The last two numbers are kind and type. Entries 0, 1 and 3 are of kind 1 and entry 2 is of
    // kind 2, which ForEachEntryMatchesKindAndType relies on.
    w.Add("Cars\\Forge.bnk", "FORGE", 5, 1, 2);
    w.Add("Cars\\Mule.bnk", "MULE", 4, 1, 3);
    w.Add("Boot\\GamePC.ini", "ini", 3, 2, 7, BankDate{2010, 12, 31, 23, 59, 58});
    w.Add("readme", "r", 1, 1, 2);
    ByteBuffer image;
    std::string error;
    // EXPECT and not ASSERT, which would need a function that returns nothing.
    EXPECT_TRUE(w.Build(image, &error)) << error;
    return image;
}

TEST(qvBank, ReadsAHandMadeImage) {
    const ByteBuffer image = HandMadeBank();
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    EXPECT_EQ(bank.GetEntryCount(), 1u);
    EXPECT_EQ(bank.GetHeaderValue(), 0x1234u);
    qvBankEntry e;
    ASSERT_EQ(bank.GetEntry(0, e), QV_BANK_OK);
    EXPECT_STREQ(e.GetName(), "a.txt");
    EXPECT_EQ(e.GetSize(), 3u);
    EXPECT_EQ(e.allocationSize, 3u);
    EXPECT_EQ(memcmp(e.GetData(), "abc", 3), 0);
    EXPECT_EQ(e.GetData() - image.data(), 140);
    EXPECT_EQ(e.type, 5);
    EXPECT_EQ(e.kind, 6);
    EXPECT_STREQ(e.dateText, "18/01/2007 13:57:15");
    EXPECT_EQ(bank.GetEntryByName("A.TXT", e), QV_BANK_OK);
    EXPECT_EQ(e.GetIndex(), 0);
}

TEST(qvBank, WriterProducesTheSameBytes) {
    BankWriter w;
    // These settings leave out the tables the hand-made image lacks and align its data to 4. The
    // two images are then compared whole, so any change of the writer's layout shows here.
    w.withTypeTable = false;
    w.withIndexB = false;
    w.dataAlignment = 4;
    w.defaultType = 5;
    w.defaultKind = 6;
    w.headerValue = 0x1234;
    w.Add("a.txt", "abc", 3);
    ByteBuffer image;
    ASSERT_TRUE(w.Build(image));
    EXPECT_EQ(image, HandMadeBank());
}

TEST(qvBank, ResultCodes) {
    const ByteBuffer good = SampleBank();
    // Each case damages its own copy of the good image and names the code Open must give.
    struct Case {
        const char* what;
        void (*damage)(ByteBuffer&);
        bool checkCrc;
        int openCode;
    } cases[] = {
        {"intact", [](ByteBuffer&) {}, true, QV_BANK_OK},
        {"root payload past the end", [](ByteBuffer& b) { b.resize(40); }, true, QV_BANK_TRUNCATED},
        {"shorter than a header", [](ByteBuffer& b) { b.resize(10); }, true, QV_BANK_TRUNCATED},
        {"sub-table past the end", [](ByteBuffer& b) { PatchHeader(b, QV_BANK_HDR_TYPE_TABLE, static_cast<uint32_t>(b.size()) - 4); }, true, QV_BANK_TRUNCATED},
        {"entry count beyond the tables", [](ByteBuffer& b) { PatchHeader(b, QV_BANK_HDR_COUNT, 1000); }, true, QV_BANK_TRUNCATED},
        // Table B is never read: a writer may leave it empty.
        {"index table B left empty", [](ByteBuffer& b) {
             // The old end is kept before the resize: the new chunk starts there, and with no
             // payload it is just 8 bytes of length and CRC.
             const uint32_t at = static_cast<uint32_t>(b.size());
             b.resize(at + 8);
             Chunk(b, at, ByteBuffer{});
             PatchHeader(b, QV_BANK_HDR_INDEX_B, at); }, true, QV_BANK_OK},
        {"header byte changed", [](ByteBuffer& b) { b[8 + 0x10] ^= 1; }, true, QV_BANK_BAD_CRC},
        {"header byte changed, no CRC check", [](ByteBuffer& b) { b[8 + 0x10] ^= 1; }, false, QV_BANK_OK},
        {"name tree byte changed", [](ByteBuffer& b) { b[Get32(b, 8 + QV_BANK_HDR_NAME_TREE) + 9] ^= 0x20; }, true, QV_BANK_BAD_CRC},
        {"unknown magic", [](ByteBuffer& b) { memcpy(b.data() + 8, "PK\3\4", 4); }, true, QV_BANK_BAD_CRC},
        {"big-endian magic", [](ByteBuffer& b) { memcpy(b.data() + 8, "BANK", 4); }, true, QV_BANK_SWAPPED},
        {"format word", [](ByteBuffer& b) { b[8 + QV_BANK_HDR_FORMAT] = 1; Put32(b, 4, ChunkCrc(b.data() + 8, kBankHeaderSize)); }, true, QV_BANK_BAD_FORMAT},
    };
    // The cases also fix the order of the checks. Both magic cases leave the CRC stale, yet "BANK"
    // is reported as swapped while an unknown magic comes out as a bad CRC. The format case writes
    // the CRC again so that the check gets as far as the format word.
    for (const Case& c : cases) {
        ByteBuffer image = good;
        c.damage(image);
        ScopedLogCapture log(qvFileGetLibrary());
        qvBank bank;
        EXPECT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), c.checkCrc), c.openCode) << c.what;
        EXPECT_EQ(bank.IsOpen(), c.openCode == QV_BANK_OK) << c.what;
        // A message at level 0 must appear exactly when Open fails. The capture is made anew for
        // each case, so earlier messages do not count.
        EXPECT_EQ(log.channel.CountAtLevel(0) > 0, c.openCode != QV_BANK_OK) << c.what;
    }
}

TEST(qvBank, LookupCodes) {
    ByteBuffer image = SampleBank();
    qvBank bank;
    qvBankEntry e;
    EXPECT_EQ(bank.GetEntry(0, e), QV_BANK_NOT_OPEN);
    EXPECT_EQ(bank.GetEntryByName("readme", e), QV_BANK_NOT_OPEN);
    EXPECT_EQ(bank.GetEntryCount(), 0u);
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    EXPECT_EQ(bank.GetEntry(-1, e), QV_BANK_NO_ENTRY);
    EXPECT_EQ(bank.GetEntry(4, e), QV_BANK_NO_ENTRY);
    // A failed lookup also sets the entry's index to -1, which is how iteration finds its end.
    EXPECT_EQ(e.GetIndex(), -1);
    EXPECT_EQ(bank.GetEntryByName("Nope.bnk", e), QV_BANK_NO_ENTRY);

    // Below the header's minimum image size every lookup gives 2.
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()) - 1, true), QV_BANK_OK);
    // Open accepted the image one byte short; the minimum size is held against the lookups and not
    // against Open.
    EXPECT_EQ(bank.GetEntry(0, e), QV_BANK_TRUNCATED);
}

TEST(qvBank, EntryDataPastTheImageIsRefused) {
    ByteBuffer image = SampleBank();
    // The header's offset points at the chunk, so its length and CRC are skipped to reach the
    // first record.
    const uint32_t table = Get32(image, 8 + QV_BANK_HDR_ENTRY_TABLE) + kBankChunkHeaderSize;
    Put32(image, table + kBankEntryRecordSize + 4, 0x7FFFFFFF);  // entry 1's size
    PatchHeader(image, QV_BANK_HDR_MIN_SIZE, 0);
    qvBank bank;
    // The entry table was changed without a new CRC, so the check is off to let the lookup meet
    // the bad size.
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), false), QV_BANK_OK);
    ScopedLogCapture log(qvFileGetLibrary());
    qvBankEntry e;
    EXPECT_EQ(bank.GetEntry(1, e), QV_BANK_TRUNCATED);
    EXPECT_TRUE(log.channel.Contains("runs past the image"));
    // Only the entry with the bad size is refused; its neighbour still reads.
    EXPECT_EQ(bank.GetEntry(0, e), QV_BANK_OK);
}

TEST(qvBank, LookupsByIndexAndName) {
    ByteBuffer image = SampleBank();
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    struct Case {
        const char* search;
        int index;
        const char* name;
        const char* data;
    } cases[] = {
        {"Cars\\Forge.bnk", 0, "Cars\\Forge.bnk", "FORGE"},
        {"forge.BNK", 0, "Cars\\Forge.bnk", "FORGE"},
        {"CARS\\MULE.BNK", 1, "Cars\\Mule.bnk", "MULE"},
        {"GamePC.ini", 2, "Boot\\GamePC.ini", "ini"},
        {"readme", 3, "readme", "r"},
        {"eadme", 3, "readme", "r"},  // the match is on the end of the text
    };
    // A search ignores case and needs only the end of a name, so the folder may be left off:
    // "forge.BNK" finds "Cars\Forge.bnk".
    for (const Case& c : cases) {
        qvBankEntry e;
        ASSERT_EQ(bank.GetEntryByName(c.search, e), QV_BANK_OK) << c.search;
        EXPECT_EQ(e.GetIndex(), c.index) << c.search;
        EXPECT_STREQ(e.GetName(), c.name) << c.search;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.GetData()), e.GetSize()), c.data) << c.search;
    }
    qvBankEntry e;
    ASSERT_EQ(bank.GetEntry(2, e), QV_BANK_OK);
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.type, 7);
    EXPECT_STREQ(e.dateText, "31/12/2010 23:59:58");
    EXPECT_EQ(bank.GetEntryByName("", e), QV_BANK_NO_ENTRY);
}

TEST(qvBank, IterationEndsWithIndexMinusOne) {
    ByteBuffer image = SampleBank();
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    qvBankEntry e;
    int seen = 0;
    // The index, not a return value, ends the loop: after entry 3 there is no entry 4 and the
    // index becomes -1.
    for (bank.GetFirstEntry(e); e.GetIndex() != -1; bank.GetNextEntry(e)) {
        EXPECT_EQ(e.GetIndex(), seen++);
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(e.GetData(), nullptr);
}

TEST(qvBank, NamesNotWantedLeaveNamesEmpty) {
    ByteBuffer image = SampleBank();
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    qvBankEntry e;
    // Set before the lookup, which consults it. The size and the data are still filled in.
    e.namesWanted = 0;
    ASSERT_EQ(bank.GetEntry(0, e), QV_BANK_OK);
    EXPECT_STREQ(e.GetName(), "");
    EXPECT_EQ(e.GetSize(), 5u);
}

TEST(qvBank, MissingTablesFallBack) {
    BankWriter tune;
    tune.withNameTree = false;
    tune.withTypeTable = false;
    tune.defaultKind = 9;
    tune.defaultType = 8;
    ByteBuffer image = SampleBank(&tune);
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    qvBankEntry e;
    ASSERT_EQ(bank.GetEntry(1, e), QV_BANK_OK);
    EXPECT_STREQ(e.GetName(), "");
    // SampleBank gave this entry kind 1 and type 3, but without the type table they are not stored
    // and the header's defaults 9 and 8 take their place.
    EXPECT_EQ(e.kind, 9);
    EXPECT_EQ(e.type, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.GetData()), e.GetSize()), "MULE");
    // Without a name tree nothing can be found by name, though the same entry has just been read
    // by index.
    EXPECT_EQ(bank.GetEntryByName("Cars\\Mule.bnk", e), QV_BANK_NO_ENTRY);
}

TEST(qvBank, IndexWidthFollowsTheEntryCount) {
    // The width follows the count and not the highest index: 256 entries take 2 bytes although
    // their last index, 255, would fit in one.
    EXPECT_EQ(qvBankIndexWidth(255), 1u);
    EXPECT_EQ(qvBankIndexWidth(256), 2u);
    EXPECT_EQ(qvBankIndexWidth(65535), 2u);
    EXPECT_EQ(qvBankIndexWidth(65536), 4u);
    // One count for each width: 255 entries use 1 byte, 256 use 2 and 65536 use 4.
    for (int count : {255, 256, 65536}) {
        BankWriter w;
        w.dataAlignment = 1;
        for (int i = 0; i < count; ++i) {
            const std::string name = "F" + std::to_string(i) + ".dat";
            w.Add(name, name.data(), name.size());
        }
        ByteBuffer image;
        ASSERT_TRUE(w.Build(image));
        qvBank bank;
        ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK) << count;
        qvBankEntry e;
        const int last = count - 1;
        // The last entry has the highest index, and its name is searched with the case turned
        // round. The leading "f" is needed because a match on the end alone would let "54.dat" fit
        // both F54.dat and F254.dat.
        ASSERT_EQ(bank.GetEntryByName(("f" + std::to_string(last) + ".DAT").c_str(), e), QV_BANK_OK) << count;
        EXPECT_EQ(e.GetIndex(), last);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.GetData()), e.GetSize()), "F" + std::to_string(last) + ".dat");
    }
}

TEST(qvBank, MalformedNameTreeIsLoggedAndMisses) {
    ByteBuffer image = SampleBank();
    const uint32_t tree = Get32(image, 8 + QV_BANK_HDR_NAME_TREE) + kBankChunkHeaderSize;
    // The payload length is the first word of the chunk, 8 bytes before the payload. Filling just
    // that many bytes keeps the damage inside the tree.
    const uint32_t length = Get32(image, tree - kBankChunkHeaderSize);
    memset(image.data() + tree, 0x83, length);  // inner nodes whose child counts never end
    qvBank bank;
    // The CRC check is off so that the damaged tree gets past Open and the walk itself has to
    // notice it.
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), false), QV_BANK_OK);
    ScopedLogCapture log(qvFileGetLibrary());
    qvBankEntry e;
    EXPECT_EQ(bank.GetEntryByName("readme", e), QV_BANK_NO_ENTRY);
    EXPECT_TRUE(log.channel.Contains("name tree malformed"));
    // Reading by index does not depend on the tree: the entry is still found and only its name is
    // lost.
    EXPECT_EQ(bank.GetEntry(3, e), QV_BANK_OK);
    EXPECT_STREQ(e.GetName(), "");
}

// Counts whatever entry it is handed, whatever its kind; user must point at an int. The 1 it
// returns ends the rows for that entry but not the walk.
int CountIni(qvBank*, int32_t, qvBankEntry*, void* user) {
    ++*static_cast<int*>(user);
    return 1;
}
// Gives 0 at index 1, which is Mule in SampleBank, and ForEachEntry reports the stop by returning
// false.
int StopAtMule(qvBank*, int32_t index, qvBankEntry*, void*) { return index == 1 ? 0 : 2; }

TEST(qvBank, ForEachEntryMatchesKindAndType) {
    ByteBuffer image = SampleBank();
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    int count = 0;
    // A row is a handler, a kind and a type, where -1 matches any value. The row with a null
    // handler ends the table.
    const qvBank::HandlerRow kindOne[] = {{CountIni, 1, -1}, {CountIni, -1, -1}, {nullptr, 0, 0}};
    EXPECT_TRUE(bank.ForEachEntry(kindOne, &count));
    // Entries 0, 1 and 3 go to the first row and entry 2 to the second, 3 + 1 = 4. If the first
    // row did not end an entry the count would be 7.
    EXPECT_EQ(count, 4);  // the first row ends entries of kind 1; the second takes the rest
    const qvBank::HandlerRow stop[] = {{StopAtMule, -1, -1}, {nullptr, 0, 0}};
    EXPECT_FALSE(bank.ForEachEntry(stop, nullptr));
}

// Texts of 127 characters and more take a second length byte: a leaf 127 + b (up to 254), an inner
// node 128 + b (up to 255). The tree below is laid out by hand, one entry per form.
TEST(qvBank, LongTextsTakeASecondLengthByte) {
    // The lengths lie on both sides of each limit: 126 and 127 for a leaf, 127 and 128 for an
    // inner node, with 254 and 255 as the largest.
    const std::string a(126, 'a'), b(127, 'b'), c(127, 'c'), d(128, 'd'), y(254, 'y'), e(255, 'e');
    const std::string names[] = {a, b, c + "\\x", d + "\\" + y, e + "\\z"};
    ByteBuffer tree;
    auto put = [&tree](std::initializer_list<uint8_t> bytes, const std::string& text) {
        tree.insert(tree.end(), bytes);
        tree.insert(tree.end(), text.begin(), text.end());
    };
    put({0x7E}, a);                     // leaf of 126: one byte
    put({0x7F, 0x00}, b);               // leaf of 127: 127 + 0
    put({0x81, 0x01}, c);               // inner of 127: -127, one child
    put({0x01}, "x");
    put({0x80, 0x00, 0x01}, d);         // inner of 128: -128 then 0, one child
    put({0x7F, 0x7F}, y);               // leaf of 254: 127 + 127
    put({0x80, 0x7F, 0x01}, e);         // inner of 255: -128 then 127, one child
    put({0x01}, "z");
    tree.push_back(0x00);

    // Room for the root chunk is kept at the front but filled last, since its header needs the
    // offsets of the tables appended after it.
    ByteBuffer image(8 + kBankHeaderSize, 0);
    auto append = [&image](const ByteBuffer& payload) {
        const uint32_t at = static_cast<uint32_t>(image.size());
        image.resize(at + 8 + payload.size());
        Chunk(image, at, payload);
        return at;
    };
    // Five entries and the closing record.
    ByteBuffer entries(6 * kBankEntryRecordSize, 0);
    ByteBuffer header(kBankHeaderSize, 0);
    memcpy(header.data(), "KNAB", 4);
    Put32(header, 0x20, 5);
    Put32(header, 0x30, append(tree));
    Put32(header, 0x34, append(ByteBuffer{0, 1, 2, 3, 4}));
    // The table goes in as zeros first, because the data offsets are known only once it has taken
    // its place in the image.
    const uint32_t entryTable = append(entries);
    Put32(header, 0x28, entryTable);
    // The data follows directly, one byte an entry, so entry i lies at the present end plus i.
    // This must run before the bytes are pushed below.
    for (uint32_t i = 0; i <= 5; ++i) {
        Put32(entries, i * kBankEntryRecordSize, static_cast<uint32_t>(image.size()) + i);
        Put32(entries, i * kBankEntryRecordSize + 4, i < 5 ? 1 : 0);
    }
    for (uint32_t i = 0; i < 5; ++i) {
        image.push_back(static_cast<uint8_t>('0' + i));
    }
    // Written a second time over the zeros, which also gives the chunk the CRC of its real
    // records.
    Chunk(image, entryTable, entries);
    // Taken after the data is in, so that the minimum size covers the whole image.
    Put32(header, 0x3C, static_cast<uint32_t>(image.size()));
    Chunk(image, 0, header);

    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    for (int32_t i = 0; i < 5; ++i) {
        qvBankEntry byIndex;
        ASSERT_EQ(bank.GetEntry(i, byIndex), QV_BANK_OK) << i;
        EXPECT_EQ(byIndex.GetName(), names[i]) << i;
        qvBankEntry byName;
        ASSERT_EQ(bank.GetEntryByName(names[i].c_str(), byName), QV_BANK_OK) << i;
        EXPECT_EQ(byName.GetIndex(), i);
        // Each entry's one byte is its own digit, so a wrong offset shows as a wrong character.
        EXPECT_EQ(*byName.GetData(), '0' + i);
    }

    // The writer, given the same names in the same order, must produce the same tree byte for
    // byte.
    BankWriter w;
    for (const std::string& name : names) {
        w.Add(name, "-", 1);
    }
    ByteBuffer written;
    ASSERT_TRUE(w.Build(written));
    const uint32_t writtenTree = Get32(written, 8 + QV_BANK_HDR_NAME_TREE);
    ASSERT_EQ(Get32(written, writtenTree), tree.size());
    EXPECT_EQ(ByteBuffer(written.begin() + writtenTree + 8, written.begin() + writtenTree + 8 + tree.size()), tree);
}

TEST(qvBank, NameRewriting) {
    struct Case {
        const char* name;
        const char* stored;
    } cases[] = {
        {"Cars\\Forge.bnk", "Cars\\.bnk\\Forge"},
        {"a.b.c", ".b.c\\a"},
        {"dir.x\\file", ".x\\dir\\file"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        // Every dot that splits a part adds a backslash, so the stored form can be longer than the
        // name: "a.b.c" has 5 characters and ".b.c\a" has 6.
        char stored[kBankStoredNameSize];
        char restored[kBankNameSize];
        // Each part of the path is split at its first dot and the extension goes in front: "dir.x"
        // becomes ".x\dir", while a part without a dot stays as it is. Restoring must give back
        // the very same name.
        ASSERT_TRUE(qvBankRewriteName(c.name, stored));
        EXPECT_STREQ(stored, c.stored);
        qvBankRestoreName(stored, restored);
        EXPECT_STREQ(restored, c.name);
    }
}

}  // namespace
