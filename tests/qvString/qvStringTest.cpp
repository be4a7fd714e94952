/*
 * Tests the bounded copy and compare helpers and the conversions between UTF-16, UTF-8 and
 * Latin-1. Most tests walk a table of cases and make one call per row. Where a call writes output,
 * the buffer is first filled with a marker value, so the test can check what was written and that
 * the element after it was left alone. The converters take the room in the output first and a
 * source count last, where -1 means up to the terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvString/qvString.h"

namespace {

// Takes the length from the count, so zero bytes inside the buffer survive the comparison. The
// count must not be negative, since the cast would turn it into a huge size.
std::string Bytes(const char* data, int count) { return std::string(data, static_cast<size_t>(count)); }

}  // namespace

TEST(qvString, Descriptor) {
    EXPECT_STREQ(g_qvString.name, "qvString");
    EXPECT_EQ(g_qvString.version[0], 1);
    EXPECT_EQ(g_qvString.version[1], 1);
    EXPECT_EQ(g_qvString.version[2], 0);
    EXPECT_STREQ(g_qvString.buildDate, "Dec 14 2006");
    EXPECT_STREQ(g_qvString.buildTime, "12:43:11");
    EXPECT_TRUE(g_qvString.Init());
    EXPECT_TRUE(g_qvString.initialised);
    g_qvString.Term();
    EXPECT_FALSE(g_qvString.initialised);
}

TEST(qvString, CopyNStopsAtCountOrTerminator) {
    struct Case {
        const char* source;
        int n;
        int copied;
    };
    // A negative count copies nothing, just as zero does.
    const Case cases[] = {{"abcdef", 3, 3}, {"ab", 5, 2}, {"abc", 0, 0}, {"", 4, 0}, {"abc", -1, 0}};
    for (const Case& c : cases) {
        char out[8];
        memset(out, '#', sizeof out);
        EXPECT_EQ(qvStringCopyN(c.source, out, c.n), c.copied) << c.source << "/" << c.n;
        EXPECT_EQ(Bytes(out, c.copied), std::string(c.source).substr(0, static_cast<size_t>(c.copied)));
        EXPECT_EQ(out[c.copied], '#') << "no terminator is written";
    }
}

TEST(qvString, CompareN) {
    struct Case {
        const char* text;
        const char* prefix;
        int n;
        int result;
    };
    // Unlike strncmp, two equal texts that both end before n do not compare as 0: "ab" against
    // "ab" with n 5 gives -1. With n 0 the texts are not looked at, so even "x" and "y" give 0.
    const Case cases[] = {
        {"abcdef", "abc", 3, 0}, {"ab", "ab", 5, -1}, {"abd", "abc", 3, 1}, {"abc", "abd", 3, 1},
        {"ab", "abc", 3, -1},    {"abc", "ab", 3, 1}, {"", "", 0, 0},       {"x", "y", 0, 0},
        {"", "a", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvStringCompareN(c.text, c.prefix, c.n), c.result) << c.text << " vs " << c.prefix << "/" << c.n;
    }
}

TEST(qvString, Utf16ToUtf8) {
    struct Case {
        std::vector<uint16_t> source;  // zero-terminated
        int room;
        int count;
        std::string bytes;  // what is written, terminator included
    };
    // The room must hold the terminator too, unless the count ends the conversion first. In room
    // 4, "a" takes 1 byte and the euro 3: with count -1 the euro is dropped and 2 bytes are
    // written, with count 2 all 4 bytes fit.
    const Case cases[] = {
        {{0x41, 0}, 8, -1, std::string("A\0", 2)},
        {{0x20AC, 0}, 8, -1, std::string("\xE2\x82\xAC\0", 4)},
        {{0xE9, 0x7FF, 0x800, 0}, 16, -1, std::string("\xC3\xA9\xDF\xBF\xE0\xA0\x80\0", 8)},
        {{0x61, 0xD800, 0xDFFF, 0x62, 0}, 8, -1, std::string("ab\0", 3)},  // surrogates give nothing
        {{0x61, 0x62, 0x63, 0}, 8, 2, "ab"},                  // count reached: no terminator
        {{0x61, 0}, 8, 5, std::string("a\0", 2)},             // source ended before count
        {{0x61, 0}, 0, -1, ""},                               // no room: nothing
        {{0x61, 0x20AC, 0}, 4, -1, std::string("a\0", 2)},    // the euro would leave no room for the end
        {{0x61, 0x20AC, 0}, 5, -1, std::string("a\xE2\x82\xAC\0", 5)},
        {{0x61, 0x20AC, 0x62, 0}, 4, 2, "a\xE2\x82\xAC"},     // exact fit without terminator
    };
    for (const Case& c : cases) {
        char out[32];
        memset(out, '#', sizeof out);
        const int written = qvStringUtf16ToUtf8(c.room, c.source.data(), out, c.count);
        EXPECT_EQ(Bytes(out, written), c.bytes) << "room " << c.room << " count " << c.count;
        EXPECT_EQ(out[written], '#');
    }
}

TEST(qvString, Utf8ToUtf16) {
    struct Case {
        const char* source;
        int room;
        int count;
        // Can differ from the number of units written: when the room runs out it is room + 1, so
        // the units are listed separately.
        int result;
        std::vector<uint16_t> units;  // what is written
    };
    const Case cases[] = {
        {"a\xC3\xA9", 8, -1, 3, {0x61, 0xE9, 0}},
        {"\xE2\x82\xAC", 8, -1, 2, {0x20AC, 0}},
        {"a\xF0\x9F\x98\x80z", 8, -1, 2, {0x61, 0}},  // a four-byte sequence ends the conversion
        {"a\x80z", 8, -1, 2, {0x61, 0}},               // so does a stray continuation byte
        {"\xC3", 8, -1, 1, {0}},                       // a sequence cut by the terminator is not read on
        {"a\xE2\x82", 8, -1, 2, {0x61, 0}},
        {"abcd", 8, 2, 2, {0x61, 0x62}},               // count reached: no terminator
        {"ab", 8, 5, 3, {0x61, 0x62, 0}},
        {"abc", 3, -1, 4, {0x61, 0x62, 0x63}},         // room reached: room + 1, no terminator
        {"abc", 0, -1, 0, {}},
    };
    for (const Case& c : cases) {
        uint16_t out[16];
        std::fill(std::begin(out), std::end(out), 0xFFFF);
        EXPECT_EQ(qvStringUtf8ToUtf16(c.room, c.source, out, c.count), c.result) << c.source;
        EXPECT_EQ(std::vector<uint16_t>(out, out + c.units.size()), c.units) << c.source;
        EXPECT_EQ(out[c.units.size()], 0xFFFF) << c.source;
    }
}

TEST(qvString, Latin1ToUtf8) {
    struct Case {
        const char* source;
        int room;
        int count;
        std::string bytes;
    };
    // Characters from 0x80 up take two bytes, so two of them fill room 4 and leave nothing for the
    // terminator; the second is dropped and 3 bytes are written. A negative room writes nothing.
    const Case cases[] = {
        {"\xE9", 8, -1, std::string("\xC3\xA9\0", 3)},
        {"a\xFF\x80", 8, -1, std::string("a\xC3\xBF\xC2\x80\0", 6)},
        {"abc", 8, 2, "ab"},
        {"\xE9\xE9", 4, -1, std::string("\xC3\xA9\0", 3)},  // the second would not fit with its end
        {"abc", -5, -1, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        memset(out, '#', sizeof out);
        const int written = qvStringLatin1ToUtf8(c.room, c.source, out, c.count);
        EXPECT_EQ(Bytes(out, written), c.bytes) << c.source;
        EXPECT_EQ(out[written], '#');
    }
}

TEST(qvString, CutTextsAreLogged) {
    ScopedLogCapture capture(g_qvString);
    char out[4];
    // Six characters and a terminator need 7 bytes; in 4 bytes, three characters and the
    // terminator are kept and one warning is logged.
    qvStringLatin1ToUtf8(sizeof out, "abcdef", out, -1);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_WARNING), 1);
    EXPECT_TRUE(capture.channel.Contains("room 4 too small"));
}

TEST(qvString, Utf8LengthAndSize) {
    struct LengthCase {
        const char* text;
        int characters;
    };
    // A cut sequence counts as one character, so "a" and a lone lead byte give 2. The bytes of a
    // four-byte sequence are counted one by one, giving 4.
    const LengthCase lengths[] = {
        {"", 0}, {"a\xC3\xA9", 2}, {"\xE2\x82\xAC!", 2}, {"\xF0\x9F\x98\x80", 4}, {"a\xC3", 2}, {"\xE2\x82", 1},
    };
    for (const LengthCase& c : lengths) {
        EXPECT_EQ(qvStringUtf8Length(c.text), c.characters) << c.text;
    }
    struct SizeCase {
        uint16_t unit;
        int bytes;
    };
    // Surrogates are sized at 1 byte although the conversion above writes nothing for them, so a
    // sum of these sizes can exceed the bytes written.
    const SizeCase sizes[] = {{0x00, 1},   {0x7F, 1},   {0x80, 2},   {0x7FF, 2},   {0x800, 3},
                              {0xD7FF, 3}, {0xD800, 1}, {0xDFFF, 1}, {0xE000, 3},  {0xFFFF, 3}};
    for (const SizeCase& c : sizes) {
        EXPECT_EQ(qvStringUtf8Size(c.unit), c.bytes) << std::hex << c.unit;
    }
}
