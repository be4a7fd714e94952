// The database table texts and their parser: the header, value widths and signs, decimal commas,
// the language texts (8-bit and UTF-16), linking, and texts that must be refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "data/dbTable.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// Default for both text builders, so a table and its language text agree on the name unless a test
// passes another. The log tests spell the name out in their expected messages, so those must
// change along with it.
constexpr const char* kName = "MRV_Test";

// Builds a complete table text in the order the header parser expects. The field and item counts
// come from the vectors, so they match what follows; a test that needs a wrong count edits the
// finished string. One field "{A} d" and one row "1;" give "// Fields: 1", "{MRV_Test} 7001", "{A}
// d", "// items: 1" and "1;".
std::string TableText(const std::vector<std::string>& fields, const std::vector<std::string>& rows, int categories = 1,
                      const char* name = kName, int64_t id = 7001) {
    std::string text = std::string("// ") + name + ".db\n// Version: 3,1\n// Categories: " + std::to_string(categories) +
                       "\n// Fields: " + std::to_string(fields.size()) + "\n{" + name + "} " + std::to_string(id) + "\n";
    for (const std::string& field : fields) {
        text += field + "\n";
    }
    text += "// items: " + std::to_string(rows.size()) + "\n";
    for (const std::string& row : rows) {
        text += row + "\n";
    }
    return text;
}

// Puts the naming line and one filler line before the entries. The entries are appended as they
// are, so the caller supplies the line feeds, and an empty string gives a text with no entries.
ByteBuffer Language(const std::string& entries, const char* name = kName) {
    const std::string text = std::string("// ") + name + ".us\n// texts\n" + entries;
    return ByteBuffer(text.begin(), text.end());
}

// One table parsed with its texts, as the service does it.
struct Parsed {
    // Runs the three stages in order, each only if the one before succeeded. The table is opened
    // on the member copies of both texts, not on the arguments, so the buffers last as long as the
    // descriptor even when the arguments are temporaries.
    Parsed(const std::string& text, const ByteBuffer& language, int32_t rowSize = 64, const char* name = kName)
        : source(text), languageText(language) {
        header = dbOpenTable(table, name, "DataBase", source.data(), static_cast<uint32_t>(source.size()),
                             languageText.data(), static_cast<uint32_t>(languageText.size()));
        texts = header && dbParseTexts(heap, table, list);
        // The 0xEE fill makes bytes the parser never touched differ from bytes it cleared, which
        // the tests for zeroed rows rely on. The extra byte keeps the buffer non-empty when there
        // are no rows or the header was refused.
        rows.assign(static_cast<size_t>(table.itemCount) * rowSize + 1, 0xEE);
        // Set even after a failed stage, because Row() steps by table.rowSize and linking works on
        // copies of this descriptor.
        table.rows = rows.data();
        table.rowSize = rowSize;
        parsed = texts && dbParse(table, rows.data(), rowSize, list);
    }
    // The destructor body runs before the members are destroyed, so the list is released while the
    // heap it was filled from still exists.
    ~Parsed() { list.Release(); }
    const uint8_t* Row(int i) const { return rows.data() + static_cast<size_t>(i) * table.rowSize; }

    std::string source;
    ByteBuffer languageText;
    qvMemHeap heap;
    dbTable table;
    dbStringList list;
    std::vector<uint8_t> rows;
    // Each flag implies the ones before it, so a test can tell where a text was refused: header
    // true with parsed false means the header was accepted and a later stage failed.
    bool header = false;
    bool texts = false;
    bool parsed = false;
};

// Ids 11 and 12 are the ones the rows below use for their `h` and `u` values; any other id counts
// as missing in tests that use these texts.
const ByteBuffer kTexts = Language("{first} 11\n{second} 12\n");

}  // namespace

// The type letters are kept in field order, while table ids are packed by reference: `r` and `l`
// are the third and fourth fields but fill slots 0 and 1. A table without rows still parses
// successfully.
TEST(DatabaseTable, HeaderIsReadIntoTheDescriptor) {
    Parsed p(TableText({"{Id} x", "{Name} h", "{Link} r 7002", "{Text} l 7003", "{Count} d"}, {}), kTexts);
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.table.version[0], 3);
    EXPECT_EQ(p.table.version[1], 1);
    EXPECT_EQ(p.table.categoryCount, 1);
    EXPECT_EQ(p.table.fieldCount, 5);
    EXPECT_EQ(p.table.tableId, 7001u);
    EXPECT_STREQ(p.table.fieldTypes, "xhrld");
    EXPECT_EQ(p.table.referenceTableIds[0], 7002u);
    EXPECT_EQ(p.table.referenceTableIds[1], 7003u);
    EXPECT_EQ(p.table.itemCount, 0);
    EXPECT_STREQ(p.table.folder, "DataBase");
}

// The first line names the table and its extension; both are read without regard to case.
TEST(DatabaseTable, TheTitleLineIgnoresLetterCase) {
    const std::string good = TableText({"{A} d"}, {"5;"});
    for (const char* title : {"// MRV_Test.db", "// MRV_Test.DB", "// mrv_test.Db", "// MRV_TEST.dB"}) {
        SCOPED_TRACE(title);
        // Replaces only the title line: the kept part starts at the first line feed, so the rest
        // of the valid text follows unchanged.
        const std::string text = title + good.substr(good.find('\n'));
        Parsed p(text, kTexts);
        EXPECT_TRUE(p.parsed);
        EXPECT_EQ(p.table.tableId, 7001u);
        int32_t value = 0;
        memcpy(&value, p.Row(0), sizeof value);
        EXPECT_EQ(value, 5);
    }
}

// Offsets follow from the widths, with no padding: `c` takes 1 byte, the six 4-byte types fill 1
// to 24, `h`, `u` and `x` take 8 each from 25, `s` takes 24 from 49, and `l` and `r` take 8 each
// from 73. Changing one width moves every later offset.
TEST(DatabaseTable, ValuesArePackedByTheirWidths) {
    // c b d i t f p h u x s l r, and g which takes no room and reads nothing.
    Parsed p(TableText({"{C} c", "{B} b", "{D} d", "{I} i", "{T} t", "{F} f", "{P} p", "{H} h", "{U} u", "{X} x",
                        "{S} s", "{G} g", "{L} l 1", "{R} r 2"},
                       {"Q;-1;+7;2147483647;4294967295;0,5;-2.25;11;12;18446744073709551615;abc;9;10;"}),
             kTexts, 128);
    ASSERT_TRUE(p.parsed);
    const uint8_t* row = p.Row(0);
    EXPECT_EQ(row[0], 'Q');
    EXPECT_EQ(dbReadI32(row, 1), -1);
    EXPECT_EQ(dbReadI32(row, 5), 7);
    EXPECT_EQ(dbReadI32(row, 9), 2147483647);
    // 4294967295 is 2^32 - 1, so its 32 bits read back as a signed number are -1.
    EXPECT_EQ(dbReadI32(row, 13), -1);  // 32-bit arithmetic wraps
    EXPECT_EQ(dbReadF32(row, 17), 0.5f);
    EXPECT_EQ(dbReadF32(row, 21), -2.25f);
    EXPECT_STREQ(dbReadRef<const char>(row, 25), "first");
    EXPECT_STREQ(dbReadRef<const char>(row, 33), "second");
    // The largest 64-bit value has 20 digits and must come through without loss.
    EXPECT_EQ(dbReadU64(row, 41), UINT64_MAX);
    EXPECT_EQ(memcmp(row + 49, "abc\0", 4), 0);
    EXPECT_EQ(dbReadU64(row, 73), 9u);   // `l` and `r` keep their ids until linked
    EXPECT_EQ(dbReadU64(row, 81), 10u);
    // 1 + 6*4 + 3*8 + 24 + 2*8 = 89; `g` adds nothing.
    EXPECT_EQ(dbRowWidth(p.table), 89);
    EXPECT_EQ(row[89], 0);  // the rest of the row is cleared
}

// An `x` value accepts a sign but drops it, so "-5" gives 5, while `d` keeps it. Floats take a
// comma or a point, and digits may be absent on one side of it.
TEST(DatabaseTable, SignsAndDecimalSeparators) {
    // Only the expectation that fits the type letter is compared; the other one stays 0 and is not
    // looked at.
    struct Case {
        const char* type;
        const char* value;
        float asFloat;
        int64_t asInteger;
    };
    const Case cases[] = {
        {"x", "-5", 0, 5}, {"d", "-5", 0, -5}, {"d", "+12", 0, 12}, {"x", "+5", 0, 5},
        {"f", "1,5", 1.5f, 0}, {"f", "2.", 2.0f, 0}, {"f", "-0.25", -0.25f, 0}, {"f", ".5", 0.5f, 0},
        {"p", "+3", 3.0f, 0}, {"f", "100", 100.0f, 0},
    };
    for (const Case& c : cases) {
        Parsed p(TableText({std::string("{V} ") + c.type}, {std::string(c.value) + ";"}), kTexts);
        ASSERT_TRUE(p.parsed) << c.type << " " << c.value;
        if (c.type[0] == 'f' || c.type[0] == 'p') {
            // Exact comparison works because the chosen values, such as 1.5 and -0.25, have exact
            // binary forms.
            EXPECT_EQ(dbReadF32(p.Row(0), 0), c.asFloat) << c.value;
        } else if (c.type[0] == 'x') {
            EXPECT_EQ(dbReadU64(p.Row(0), 0), static_cast<uint64_t>(c.asInteger)) << c.value;
        } else {
            EXPECT_EQ(dbReadI32(p.Row(0), 0), c.asInteger) << c.value;
        }
    }
}

TEST(DatabaseTable, OddValuesThatStillRead) {
    // An empty `c` value reads its ";"; a `g` field reads nothing, so the next field reads the same
    // value; values after the last field are ignored; a 23-character text fits with its zero.
    const std::string text23(23, 'z');
    // The fields land at offset 0 for `c`, 1 for `d` and 5 for `s`, since `g` takes no room.
    Parsed p(TableText({"{C} c", "{G} g", "{D} d", "{S} s"}, {";5;" + text23 + ";extra;values;", "A;6;b;"}), kTexts);
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.Row(0)[0], ';');
    EXPECT_EQ(dbReadI32(p.Row(0), 1), 5);
    // Compares 24 bytes, so the closing zero in the last byte of the field is checked too.
    EXPECT_EQ(memcmp(p.Row(0) + 5, (text23 + '\0').data(), 24), 0);
    EXPECT_EQ(p.Row(1)[0], 'A');
    EXPECT_EQ(dbReadI32(p.Row(1), 1), 6);
}

TEST(DatabaseTable, CarriageReturnsBeforeLineFeedsAreIgnored) {
    std::string text = TableText({"{Id} x", "{Ref} r 7002", "{Name} h"}, {"1;5;11;", "2;6;12;"});
    ByteBuffer language = kTexts;
    // The insertion pushes the line feed to at + 1, so the search resumes at at + 2; starting any
    // earlier would find the same line feed again and never end.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.insert(at, 1, '\r');
    }
    for (size_t at = 0; at < language.size(); ++at) {
        if (language[at] == '\n') {
            // The post-increment steps onto the moved line feed and the loop's own increment steps
            // past it, so each line feed gets one carriage return.
            language.insert(language.begin() + static_cast<std::ptrdiff_t>(at++), '\r');
        }
    }
    Parsed p(text, language);
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.table.referenceTableIds[0], 7002u);
    EXPECT_EQ(dbReadU64(p.Row(1), 8), 6u);
    EXPECT_STREQ(dbReadRef<const char>(p.Row(1), 16), "second");
}

// Each case has a valid header and valid language texts, so the refusal must come from reading the
// rows. The 24-character text fails because its closing zero would need a 25th byte.
TEST(DatabaseTable, UnreadableRowsFailTheParse) {
    struct Case {
        const char* fields;
        const char* rows;
    };
    const Case cases[] = {
        {"{S} s", "abc;\n;"},                          // an empty text
        {"{S} s", "123456789012345678901234;"},        // 24 characters
        {"{D} d", "12"},                               // no ";": not read into the next line
        {"{D} d", ";"},                                // an empty number
        {"{D} d", "1x2;"},                             // not a number
        {"{F} f", "1.2.3;"},
        {"{X} x", "-;"},
        {"{H} h", "99;"},                              // no text 99 in the table's list
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        std::string all = c.rows;
        // Splits the case at line feeds so that TableText counts the rows properly: "abc;\n;"
        // becomes two rows and "// items: 2". Without the split the header would announce one item
        // for two lines.
        for (size_t at = 0; at != std::string::npos;) {
            const size_t next = all.find('\n', at);
            rows.push_back(all.substr(at, next == std::string::npos ? next : next - at));
            at = next == std::string::npos ? next : next + 1;
        }
        // A fresh capture for each case, so a message logged by an earlier case cannot satisfy the
        // check below.
        ScopedLogCapture log(dbGetLibrary());
        Parsed p(TableText({c.fields}, rows), kTexts);
        EXPECT_TRUE(p.header) << c.rows;
        EXPECT_FALSE(p.parsed) << c.rows;
        EXPECT_FALSE(log.channel.lines.empty()) << c.rows;
    }
    ScopedLogCapture log(dbGetLibrary());
    Parsed missing(TableText({"{H} h"}, {"99;"}), kTexts);
    EXPECT_TRUE(log.channel.Contains("PARSING Error:Ref 99 not found in List \"MRV_Test\""));
}

// The fields sit at offsets 0, 8 and 16. The untouched number in the second row and the key in the
// third read as 0 rather than the 0xEE fill, so rows are cleared even when the parse never reaches
// them.
TEST(DatabaseTable, AMissingTextIdStopsTheParseAfterItsRow) {
    // The row with the missing id keeps the id and its earlier values; the rows before it stay
    // parsed, the fields after it in that row and the rows after it are not read.
    ScopedLogCapture log(dbGetLibrary());
    Parsed p(TableText({"{Id} x", "{Name} h", "{N} d"}, {"1;11;5;", "2;99;6;", "3;12;7;"}), kTexts);
    EXPECT_TRUE(p.texts);
    EXPECT_FALSE(p.parsed);
    EXPECT_EQ(dbReadU64(p.Row(0), 0), 1u);
    EXPECT_STREQ(dbReadRef<const char>(p.Row(0), 8), "first");
    EXPECT_EQ(dbReadI32(p.Row(0), 16), 5);
    EXPECT_EQ(dbReadU64(p.Row(1), 0), 2u);
    EXPECT_EQ(dbReadU64(p.Row(1), 8), 99u);
    EXPECT_EQ(dbReadI32(p.Row(1), 16), 0);
    EXPECT_EQ(dbReadU64(p.Row(2), 0), 0u);
}

// Two `x` fields and one `s` need 8 + 8 + 24 = 40 bytes, so a row size of 39 is refused and
// exactly 40 is accepted.
TEST(DatabaseTable, FieldsWiderThanTheRowAreRefused) {
    ScopedLogCapture log(dbGetLibrary());
    Parsed p(TableText({"{A} x", "{B} x", "{C} s"}, {"1;2;abc;"}), kTexts, 39);
    EXPECT_FALSE(p.parsed);
    Parsed fits(TableText({"{A} x", "{B} x", "{C} s"}, {"1;2;abc;"}), kTexts, 40);
    EXPECT_TRUE(fits.parsed);
}

// Most cases damage one part of a valid text by replacing it in a copy, so each refusal has a
// single cause. The replace lengths must match the searched text: "// Version: 3,1" is 15
// characters and "items: 1" is 8.
TEST(DatabaseTable, BadHeadersAreRefusedAndKeepNothing) {
    std::string manyFields;
    std::vector<std::string> fields257(257, "{F} d");
    std::vector<std::string> references24(24, "{R} r 5");
    const std::string good = TableText({"{A} d"}, {"1;"});
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"another table", TableText({"{A} d"}, {"1;"}, 1, "MRV_Other")},
        {"no version", std::string(good).replace(good.find("// Version: 3,1"), 15, "// Versio: 3,1")},
        {"a version without its comma", std::string(good).replace(good.find("3,1"), 3, "3 1")},
        {"257 fields", TableText(fields257, {})},
        {"24 references", TableText(references24, {})},
        {"a field without a letter", TableText({"{A}"}, {})},
        {"a reference name with a blank", TableText({"{My Ref} r 5"}, {})},
        {"a reference without a table id", TableText({"{R} r"}, {})},
        {"more rows than lines", std::string(good).replace(good.find("items: 1"), 8, "items: 90")},
        {"a negative item count", std::string(good).replace(good.find("items: 1"), 8, "items: -1")},
        {"no items line", good.substr(0, good.find("// items"))},
        {"an empty text", ""},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log(dbGetLibrary());
        Parsed p(c.text, kTexts);
        EXPECT_FALSE(p.header) << c.what;
        // A refused header must leave no pointers to the caller's buffers in the descriptor.
        EXPECT_EQ(p.table.tableText, nullptr) << c.what;
        EXPECT_EQ(p.table.languageText, nullptr) << c.what;
        // Parsed sizes its row buffer from this count even after a refusal. A leftover -1 would
        // turn into an enormous size there.
        EXPECT_EQ(p.table.itemCount, 0) << c.what;
    }
    // The accepted side of the reference limit: 23 references of 8 bytes fill a row of 184 bytes
    // exactly, so the row size is not what decides.
    Parsed references23(TableText(std::vector<std::string>(23, "{R} r 5"), {}), kTexts, 184);
    EXPECT_TRUE(references23.parsed);
}

// Even a table with 0 categories and no text fields is refused without a language text. One that
// names the table but holds no entries is enough, and gives an empty list.
TEST(DatabaseTable, EveryTableNeedsALanguageTextNamingIt) {
    const std::string noTexts = TableText({"{A} d"}, {"4;"}, 0);
    ScopedLogCapture log(dbGetLibrary());
    EXPECT_FALSE(Parsed(noTexts, ByteBuffer{}).header);
    EXPECT_FALSE(Parsed(noTexts, Language("", "MRV_Other")).header);
    Parsed p(noTexts, Language(""));
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.list.count, 0);
    EXPECT_EQ(dbReadI32(p.Row(0), 0), 4);
    // The name is compared without regard to case.
    EXPECT_TRUE(Parsed(noTexts, Language("", "mrv_TEST")).parsed);
}

// A backslash or a slash followed by "n" becomes a blank and a line feed, so the length stays the
// same. Byte 0x92 becomes a plain apostrophe. Entries may share a line, as ids 123 and 5 do.
TEST(DatabaseTable, LanguageTextsRewriteTheirLineBreaks) {
    Parsed p(TableText({"{A} h"}, {"123;"}),
             Language("{Hello\\nWorld} 123 {a/nb} 5\n{it\x92s} 6\n{} 7\n{no id}\n{x}:42abc\n"));
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.list.count, 6);
    EXPECT_STREQ(dbFindText(p.list, 123), "Hello \nWorld");
    EXPECT_STREQ(dbFindText(p.list, 5), "a \nb");
    EXPECT_STREQ(dbFindText(p.list, 6), "it's");
    EXPECT_STREQ(dbFindText(p.list, 7), "");
    EXPECT_STREQ(dbFindText(p.list, 0), "no id");  // no digits after the separator: id 0
    // A colon serves as the separator as well as a blank does, and the id ends at the first
    // character that is not a digit: ":42abc" gives 42.
    EXPECT_STREQ(dbFindText(p.list, 42), "x");
    EXPECT_STREQ(dbReadRef<const char>(p.Row(0), 0), "Hello \nWorld");
    // The scan counted the buffer exactly: 13 bytes for the first text.
    EXPECT_EQ(p.table.languageSize, 13 + 5 + 5 + 1 + 6 + 2);
}

// The later duplicate is not an error; the lookup simply stops at the earlier entry.
TEST(DatabaseTable, TheFirstOfTwoTextsWithOneIdWins) {
    Parsed p(TableText({"{A} h"}, {"9;"}), Language("{one} 9 {two} 9\n"));
    ASSERT_TRUE(p.parsed);
    EXPECT_STREQ(dbReadRef<const char>(p.Row(0), 0), "one");
}

TEST(DatabaseTable, Utf16LanguageTextsBecomeUtf8) {
    // "é" (2 bytes in UTF-8), "€" (3 bytes) and a surrogate pair, which is dropped.
    ByteBuffer utf16;
    ASSERT_TRUE(EncodeLanguageText(std::string("// ") + kName + ".fr\n// textes\n{Caf\xC3\xA9 \xE2\x82\xAC\\n} 77\n", true, utf16));
    // The last line feed takes two bytes in UTF-16, hence end() - 2. The pair is stored low byte
    // first: 0xD83D, then 0xDE00.
    utf16.insert(utf16.end() - 2, {0x3D, 0xD8, 0x00, 0xDE});  // U+1F600 before the last line feed, outside braces
    // An entry whose only content is a surrogate pair, written by hand in low-byte-first units. It
    // must yield an empty text under id 8, and the id must be read although no line feed ends the
    // buffer.
    const std::vector<uint8_t> pair = {'{', 0, 0x3D, 0xD8, 0x00, 0xDE, '}', 0, ' ', 0, '8', 0};
    utf16.insert(utf16.end(), pair.begin(), pair.end());
    Parsed p(TableText({"{A} h"}, {"77;"}), utf16);
    ASSERT_TRUE(p.parsed);
    EXPECT_TRUE(p.table.flags & kDbLanguageUtf16);
    // The line break is rewritten here just as in 8-bit texts, and the accented letter and the
    // euro sign come out as two and three bytes.
    EXPECT_STREQ(dbFindText(p.list, 77), "Caf\xC3\xA9 \xE2\x82\xAC \n");
    EXPECT_STREQ(dbFindText(p.list, 8), "");
}

TEST(DatabaseTable, LongTextsAreKeptWhole) {
    const std::string longText(20000, 'L');
    Parsed p(TableText({"{A} h"}, {"1;"}), Language("{" + longText + "} 1\n"));
    ASSERT_TRUE(p.parsed);
    // Comparing whole strings checks the length as well as the content, so a shortened text would
    // fail.
    EXPECT_EQ(std::string(dbFindText(p.list, 1)), longText);
}

// When the first line ends right after the name, the line below it is skipped as well. An entry
// placed there would be lost, so a brace in it makes the open fail; Language() puts "// texts"
// there for this reason.
TEST(DatabaseTable, BracesInTheSkippedLinesAreRefused) {
    ScopedLogCapture log(dbGetLibrary());
    const std::string table = TableText({"{A} d"}, {"1;"});
    EXPECT_FALSE(Parsed(table, ByteBuffer{'/', '/', ' ', 'M', 'R', 'V', '_', 'T', 'e', 's', 't', '.', 'u', 's', '\n',
                                          '{', 'x', '}', ' ', '1', '\n'})
                     .header);
    // Here the brace stands in the rest of the naming line, which is skipped too, so the valid
    // entry below does not save the text.
    const std::string firstLine = std::string("// ") + kName + ".us {x} 1\n{y} 2\n";
    EXPECT_FALSE(Parsed(table, ByteBuffer(firstLine.begin(), firstLine.end())).header);
    // A first line that goes on after the name skips only the rest of itself.
    const std::string goesOn = std::string("// ") + kName + ".us texts\n{y} 2\n";
    Parsed p(table, ByteBuffer(goesOn.begin(), goesOn.end()));
    ASSERT_TRUE(p.parsed);
    EXPECT_STREQ(dbFindText(p.list, 2), "y");
}

// Linking replaces the stored ids in place: an `r` field becomes a pointer to the row with that
// key in the named table, and an `l` field a pointer to a text in that table's list.
TEST(DatabaseTable, ReferencesLinkToRowsAndTexts) {
    Parsed cars(TableText({"{Id} x", "{Brand} r 7002", "{Label} l 7002"}, {"1;20;11;", "2;21;12;", "3;20;12;"}), kTexts);
    Parsed brands(TableText({"{Id} x", "{Name} h"}, {"20;11;", "21;12;", "20;12;"}, 1, "MRV_Brand", 7002),
                  Language("{first} 11\n{second} 12\n", "MRV_Brand"), 64, "MRV_Brand");
    ASSERT_TRUE(cars.parsed);
    ASSERT_TRUE(brands.parsed);
    // Both arrays use the same index for a table and its list. The descriptors are copies that
    // still point at the row buffers of the Parsed objects, so the links show up through
    // cars.Row().
    dbTable tables[2] = {cars.table, brands.table};
    dbStringList lists[2] = {cars.list, brands.list};
    ASSERT_TRUE(dbFillExternals(0, lists, tables, 2));
    EXPECT_EQ(dbReadRef<const uint8_t>(cars.Row(0), 8), brands.Row(0));  // the first of two rows with key 20
    EXPECT_EQ(dbReadRef<const uint8_t>(cars.Row(1), 8), brands.Row(1));
    EXPECT_EQ(dbReadRef<const uint8_t>(cars.Row(2), 8), brands.Row(0));
    EXPECT_STREQ(dbReadRef<const char>(cars.Row(1), 16), "second");
    EXPECT_EQ(dbFindTableById(tables, 2, 7002), 1);
    EXPECT_EQ(dbFindTableById(tables, 2, 1), -1);
}

// The second car has two bad references, brand 99 and label 98. Both are reported, the call
// returns false, and the third row is linked all the same.
TEST(DatabaseTable, LinkErrorsAreReportedAndTheWalkGoesOn) {
    Parsed cars(TableText({"{Id} x", "{Brand} r 7002", "{Label} l 7002"}, {"1;20;11;", "2;99;98;", "3;20;12;"}), kTexts);
    Parsed brands(TableText({"{Id} x"}, {"20;"}, 1, "MRV_Brand", 7002), Language("{first} 11\n{second} 12\n", "MRV_Brand"),
                  64, "MRV_Brand");
    dbTable tables[2] = {cars.table, brands.table};
    dbStringList lists[2] = {cars.list, brands.list};
    ScopedLogCapture log(dbGetLibrary());
    EXPECT_FALSE(dbFillExternals(0, lists, tables, 2));
    // Column and row are counted from 1: the brand is the second field of the second row. The list
    // number in the next message is an array index counted from 0, so #1 is the brands.
    EXPECT_TRUE(log.channel.Contains("\t-->Bdd error on MRV_Test col 2 lig 2"));
    EXPECT_TRUE(log.channel.Contains("-->Error:Reference (98) to External List (#1) wasn't found !"));
    EXPECT_EQ(dbReadRef<const uint8_t>(cars.Row(2), 8), brands.Row(0));  // rows after the error are linked
    EXPECT_EQ(dbReadU64(cars.Row(1), 8), 99u);                            // a missing key keeps its value

    // No table in the array has the id 7999, so linking fails before a row key could be matched.
    Parsed orphan(TableText({"{Brand} r 7999"}, {"20;"}), kTexts);
    dbTable alone[1] = {orphan.table};
    dbStringList aloneLists[1] = {orphan.list};
    EXPECT_FALSE(dbFillExternals(0, aloneLists, alone, 1));
}

// Random damage to a valid table and language text: every parse ends, cleanly, under the sanitizers.
TEST(DatabaseTable, DamagedTextsNeverReadOutOfBounds) {
    // The `r` field names the table's own id, 7001, so a surviving table can be linked in an array
    // that holds nothing else.
    const std::string table = TableText({"{Id} x", "{Name} h", "{F} f", "{S} s", "{C} c", "{R} r 7001"},
                                        {"1;11;1,5;abc;Q;1;", "2;12;-2;defg;R;2;"});
    const ByteBuffer language = Language("{first} 11\n{sec\\nond} 12\n");
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Drops the low 8 bits, which repeat after short periods in a generator that works modulo
        // 2^32 and would make the small remainders below follow a pattern.
        return seed >> 8;
    };
    // Mostly characters with a meaning to the parsers, such as separators, braces, line ends,
    // signs and the parts of a line break, so that edits hit the parsing rules more often than
    // random bytes would.
    const char noise[] = {';', '{', '}', '\n', '\r', ' ', '/', '\\', 'n', '-', '.', ',', '0', '9', '\0', '\x92', 'x'};
    ScopedLogCapture log(dbGetLibrary());
    for (int round = 0; round < 3000; ++round) {
        std::string t = table;
        ByteBuffer l = language;
        const int edits = 1 + next() % 4;
        for (int e = 0; e < edits; ++e) {
            const bool inTable = next() % 3 != 0;
            const size_t size = inTable ? t.size() : l.size();
            // An earlier edit may have cut this text down to nothing, and the remainder by size
            // below would then divide by zero.
            if (size == 0) {
                continue;
            }
            const size_t at = next() % size;
            const char c = noise[next() % sizeof noise];
            switch (next() % 3) {
            case 0:
                // The void casts give both branches one type, as the conditional operator
                // requires.
                inTable ? void(t[at] = c) : void(l[at] = static_cast<uint8_t>(c));
                break;
            case 1:
                // string::erase stops at the end by itself, but the iterator range must be limited
                // to size by hand.
                inTable ? void(t.erase(at, 1 + next() % 8)) : void(l.erase(l.begin() + at, l.begin() + std::min(size, at + 1 + next() % 8)));
                break;
            default:
                inTable ? void(t.resize(at)) : void(l.resize(at));
                break;
            }
        }
        Parsed p(t, l);
        // Linking reads keys and follows row pointers, so it runs only on tables whose rows were
        // parsed completely. Its result is ignored, since damage may well have broken a reference.
        if (p.parsed) {
            dbTable tables[1] = {p.table};
            dbStringList lists[1] = {p.list};
            dbFillExternals(0, lists, tables, 1);
        }
    }
}
