/*
 * Exercises the message store's byte format, its error flag and buffer limits, the CRC functions
 * that turn a text into a message id, and the network log hook. Several tests push values into one
 * store, copy its image out, hand the copy to a second store as an external buffer and pop the
 * values again. The image carries no type marks, so the pops have to follow the order of the
 * pushes. The fixture collects log lines in a shared list that is emptied before each of its
 * tests, so a failure can be checked by its text as well as by the flag.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qvStore/NetLog.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreCRC.h"

namespace {

std::vector<std::string> g_netLog;

// Catches the network log for one test.
class StoreTest : public ::testing::Test {
protected:
    // The list is emptied before the hook goes in, so a test sees its own lines alone. The lambda
    // captures nothing and reaches the list as a global.
    void SetUp() override {
        g_netLog.clear();
        SetLogHook([](const char* text) { g_netLog.emplace_back(text); });
    }
    // Without this the hook would outlive the fixture and keep filling the list during later
    // tests.
    void TearDown() override { SetLogHook(nullptr); }
};

// Copies size bytes, not capacity bytes, so spare room in the buffer stays out of comparisons. The
// copy is independent of the store's later writes.
std::vector<uint8_t> Image(const qvStore& store) { return std::vector<uint8_t>(store.data, store.data + store.size); }

// Matches a fragment anywhere in a line, so a test can name just the fixed part of a message.
bool Logged(const std::string& fragment) {
    for (const std::string& line : g_netLog) {
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(StoreTest, ValuesAreWrittenBigEndianAfterTheId) {
    qvStore store;
    // The id goes into the buffer at once, which is why size and position are 2 before the first
    // push.
    store.begin_write(0x1234);
    EXPECT_EQ(store.size, 2);
    EXPECT_EQ(store.position, 2);
    store.push_byte(0xAB);
    store.push_short(-2);
    store.push_ushort(0xBEEF);
    // 1000000 is 0x000F4240, so its two's complement is 0xFFF0BDC0, written high byte first.
    store.push_int(-1000000);
    store.push_uint(0xDEADBEEF);
    store.push_float(1.5f);
    store.push_string("KMAP");
    store.push_string("");
    store.end();
    const std::vector<uint8_t> expected = {
        0x12, 0x34,                               // id
        0xAB,                                     // byte
        0xFF, 0xFE,                               // short -2
        0xBE, 0xEF,                               // ushort
        0xFF, 0xF0, 0xBD, 0xC0,                   // int -1000000
        0xDE, 0xAD, 0xBE, 0xEF,                   // uint
        0x3F, 0xC0, 0x00, 0x00,                   // float 1.5
        0x00, 0x04, 'K', 'M', 'A', 'P',           // string: 16-bit length, no terminator
        0x00, 0x00,                               // empty string
    };
    EXPECT_EQ(Image(store), expected);
    EXPECT_EQ(store.has_error(), 0);
}

TEST_F(StoreTest, RoundTripThroughAnExternalBuffer) {
    qvStore writer;
    writer.begin_write(0x0E9C);
    writer.push_byte(7);
    writer.push_short(-12345);
    writer.push_ushort(65535);
    writer.push_int(INT32_MIN);
    writer.push_uint(4000000000u);
    writer.push_float(-0.25f);
    writer.push_float(INFINITY);
    writer.push_string("player one");

    std::vector<uint8_t> received = Image(writer);
    qvStore reader;
    // The store works on the caller's bytes in place, so received has to live as long as reader is
    // in use. The id is already taken from the first two bytes here, before a begin_read call.
    reader.set_external_buffer(received.data(), static_cast<int>(received.size()));
    EXPECT_EQ(reader.id, 0x0E9C);
    EXPECT_EQ(reader.begin_read_id(0x0E9C), 0);
    EXPECT_EQ(reader.pop_byte(), 7);
    EXPECT_EQ(reader.pop_short(), -12345);
    EXPECT_EQ(reader.pop_ushort(), 65535);
    EXPECT_EQ(reader.pop_int(), INT32_MIN);
    EXPECT_EQ(reader.pop_uint(), 4000000000u);
    EXPECT_EQ(reader.pop_float(), -0.25f);
    EXPECT_EQ(reader.pop_float(), INFINITY);
    char name[32];
    // The limit counts text bytes without the terminator, so a 32-byte array allows 31. The result
    // is the length of the text, 10.
    EXPECT_EQ(reader.pop_string_noalloc(name, 31), 10);
    EXPECT_STREQ(name, "player one");
    EXPECT_FALSE(reader.can_read());
    EXPECT_EQ(reader.has_error(), 0);
    EXPECT_TRUE(g_netLog.empty());
}

TEST_F(StoreTest, StringPopsCutToTheBufferAndSkipTheRest) {
    qvStore writer;
    writer.begin_write(1);
    writer.push_string("ACCELERATE");
    writer.push_string(std::string("ab\0cd", 5).c_str());  // only "ab" goes in: texts end at zero
    writer.push_ushort(0x0102);
    std::vector<uint8_t> image = Image(writer);
    // A zero inside the bytes of a string cuts the text, and reading goes on after its full length.
    image.insert(image.end(), {0x00, 0x03, 'x', 0x00, 'y', 0x00, 0x00, 0xCC});

    qvStore reader;
    reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
    char text[8];
    memset(text, '#', sizeof text);
    // The length in the image is 10. Five bytes are copied, the terminator goes to text[5], and
    // "ERATE" is skipped so that the next pop starts at the next length.
    EXPECT_EQ(reader.pop_string_noalloc(text, 5), 5);
    EXPECT_STREQ(text, "ACCEL");
    EXPECT_EQ(reader.pop_string_noalloc(text, 5), 2);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(reader.pop_ushort(), 0x0102);
    // The count comes from the length in the image, 3, and not from the visible text, which ends
    // after "x".
    EXPECT_EQ(reader.pop_string_noalloc(text, 5), 3);
    EXPECT_STREQ(text, "x");
    // Refilled with '#' so that zeros found afterwards must come from the pop. Six are checked:
    // the limit of 5 and the terminator.
    memset(text, '#', sizeof text);
    EXPECT_EQ(reader.pop_string_noalloc(text, 5), 0);  // empty: max bytes of zeros
    EXPECT_EQ(std::string(text, 6), std::string(6, '\0'));
    EXPECT_EQ(reader.pop_byte(), 0xCC);
    EXPECT_EQ(reader.has_error(), 0);
}

TEST_F(StoreTest, ErrorFlagIsStickyUntilANewMessage) {
    qvStore writer;
    writer.begin_write(0x4242);
    writer.push_ushort(9);
    std::vector<uint8_t> image = Image(writer);

    qvStore reader;
    reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
    EXPECT_EQ(reader.begin_read_id(0x4243), -1);  // wrong id
    EXPECT_EQ(reader.id, 0x4242);                  // the id read is kept
    EXPECT_EQ(reader.has_error(), -1);
    // The bytes 0x00 0x09 are there, yet the pop gives 0 because the flag set by the wrong id
    // blocks it.
    EXPECT_EQ(reader.pop_ushort(), 0);
    EXPECT_EQ(reader.pop_float(), 0.0f);
    char text[4] = "old";
    EXPECT_EQ(reader.pop_string_noalloc(text, 3), 0);
    // A failed string pop still ends the caller's text at its first byte, so "old" doesn't remain
    // visible.
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(Logged("pop_float()=>file "));
    EXPECT_TRUE(Logged("pop_ushort()=>file "));

    // Reading starts again at the front of the image, so the value refused above can now be
    // popped.
    EXPECT_EQ(reader.begin_read_id(0x4242), 0);  // a new read clears the flag
    EXPECT_EQ(reader.pop_ushort(), 9);
    EXPECT_EQ(reader.pop_byte(), 0);  // past the end
    EXPECT_EQ(reader.has_error(), -1);
    EXPECT_EQ(reader.pop_byte(), 0);

    writer.set_position(5);  // outside the image: the writer fails and stays failed
    EXPECT_EQ(writer.has_error(), -1);
    // The image stays at 4 bytes, the id and one ushort, because a store in error takes no push.
    writer.push_uint(1);
    EXPECT_EQ(writer.size, 4);
    writer.begin_write(0x0001);
    EXPECT_EQ(writer.has_error(), 0);
}

TEST_F(StoreTest, ValuesRunningPastTheEndFail) {
    struct Case {
        std::vector<uint8_t> image;
        int which;  // 0 ushort, 1 uint, 2 float, 3 string
    };
    // Each image starts with the id 0x0001, and the bytes after it are one or more short of what
    // the pop needs. The uint case, for example, has 3 bytes where 4 are needed.
    const Case cases[] = {
        {{0x00, 0x01, 0xAA}, 0},
        {{0x00, 0x01, 0xAA, 0xBB, 0xCC}, 1},
        {{0x00, 0x01, 0xAA, 0xBB}, 2},
        {{0x00, 0x01, 0x00, 0x05, 'a', 'b'}, 3},  // the length promises more than there is
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = c.image;
        qvStore reader;
        reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
        // The old text shows that the failing string pop empties the buffer and doesn't just leave
        // it alone.
        char text[8] = "keep";
        switch (c.which) {
        case 0: EXPECT_EQ(reader.pop_ushort(), 0); break;
        case 1: EXPECT_EQ(reader.pop_uint(), 0u); break;
        case 2: EXPECT_EQ(reader.pop_float(), 0.0f); break;
        default:
            EXPECT_EQ(reader.pop_string_noalloc(text, 7), 0);
            EXPECT_STREQ(text, "");
            break;
        }
        EXPECT_EQ(reader.has_error(), -1) << c.which;
    }
}

TEST_F(StoreTest, ExternalBufferHoldsOneByteLessThanItsCapacity) {
    uint8_t buffer[8];
    qvStore store;
    store.set_external_buffer(buffer, sizeof buffer);
    store.begin_write(0x0A0B);
    store.push_uint(0x01020304);
    store.push_byte(5);  // 7 bytes
    EXPECT_EQ(store.has_error(), 0);
    // The size after a push has to stay below the capacity. With 8 bytes, 7 is the most, and the
    // refused byte leaves size and contents as they were.
    store.push_byte(6);  // would reach 8
    EXPECT_EQ(store.has_error(), -1);
    EXPECT_EQ(store.size, 7);
    EXPECT_TRUE(Logged("m_external_buffer too small (8 bytes)"));
    const uint8_t expected[] = {0x0A, 0x0B, 0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(memcmp(buffer, expected, sizeof expected), 0);

    // One byte can't hold an id, so setting the buffer yields id 0, and begin_write fails under
    // the same limit.
    uint8_t tiny[1] = {0x77};
    qvStore small;
    small.set_external_buffer(tiny, 1);
    EXPECT_EQ(small.id, 0);
    small.begin_write(0xFFFF);  // no room for the id: refused, nothing written
    EXPECT_EQ(small.has_error(), -1);
    EXPECT_EQ(tiny[0], 0x77);
}

TEST_F(StoreTest, OwnedBufferGrowsAndKeepsItsImage) {
    qvStore store;
    store.begin_write(0x0102);
    EXPECT_EQ(store.capacity, 4);
    for (int i = 0; i < 300; ++i) {
        store.push_uint(static_cast<uint32_t>(i));
    }
    EXPECT_EQ(store.size, 2 + 300 * 4);
    EXPECT_GE(store.capacity, store.size);
    // The same store can be read after writing: this moves the position back behind the id without
    // touching the image, even though the buffer has grown in between.
    EXPECT_EQ(store.begin_read_id(0x0102), 0);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(store.pop_uint(), static_cast<uint32_t>(i));
    }
    store.begin_write(0x0304);  // rewritten in place
    EXPECT_EQ(Image(store), (std::vector<uint8_t>{0x03, 0x04}));
    // For an owned buffer, clear lets go of the memory itself, and data becomes null.
    store.clear();
    EXPECT_EQ(store.data, nullptr);
    EXPECT_EQ(store.size, 0);
    EXPECT_FALSE(store.can_read());

    // A buffer that keeps no image (an empty one copied in): reading finds nothing, and a value
    // pushed afterwards lands inside the buffer.
    store.begin_write(0x0506);
    const qvStore empty;
    // The begin_write above has given the store a buffer. The copy takes size down to 0, so there
    // is a buffer but no id in it.
    store.CopyFrom(empty);
    EXPECT_EQ(store.size, 0);
    EXPECT_EQ(store.begin_read(), 0);
    EXPECT_EQ(store.id, 0);
    EXPECT_FALSE(store.can_read());
    // The push must leave position and size equal and within the capacity, although no begin_write
    // came before it.
    store.push_uint(0x0708090A);
    EXPECT_FALSE(store.has_error());
    EXPECT_LE(store.position, store.capacity);
    EXPECT_EQ(store.position, store.size);
}

TEST(qvStoreCRC, IdsFoldTheStandardCrc32) {
    const char* const texts[] = {
        "abc",
        "News::e_notifynews()",
        "IFontDesc1.1",
        "qvNetServiceHandlerAction",
        "a b\tc\r\n",
        "",
    };
    for (const char* text : texts) {
        // zlib's crc32 serves as the independent reference for the store's own function.
        const uLong zlibCrc = crc32(0L, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(strlen(text)));
        const uint32_t expectedCrc = static_cast<uint32_t>(zlibCrc);
        EXPECT_EQ(qvStoreCRC32Str(text), expectedCrc) << text;
        // The 16-bit id is the high half of the CRC xored with the low half. For "abc", 0x3524 ^
        // 0x41C2 gives 0x74E6.
        EXPECT_EQ(qvStoreCRC16Str(text), static_cast<uint16_t>((expectedCrc ^ (expectedCrc >> 16)) & 0xFFFF)) << text;
        EXPECT_EQ(qvStoreCRC16(text, static_cast<int>(strlen(text))), qvStoreCRC16Str(text)) << text;
    }
    EXPECT_EQ(qvStoreCRC32Str("abc"), 0x352441C2u);
    EXPECT_EQ(qvStoreCRC16Str("abc"), 0x74E6);
    EXPECT_EQ(qvStoreCRC32Str("News::e_notifynews()"), 0x5FF95165u);
    EXPECT_EQ(qvStoreCRC16Str("News::e_notifynews()"), 0x0E9C);
    // A length of zero or less gives 0 and reads no text.
    EXPECT_EQ(qvStoreCRC32("abc", 0), 0u);
    EXPECT_EQ(qvStoreCRC32("abc", -1), 0u);
}

TEST(NetLog, GoesToTheHookOnly) {
    // The result is false with or without a hook, so it tells nothing about whether the text was
    // delivered.
    EXPECT_FALSE(NetLogPrintf("dropped %d", 1));
    // Static storage lets the lambda below use the string without a capture.
    static std::string seen;
    SetLogHook([](const char* text) { seen = text; });
    EXPECT_FALSE(NetLogPrintf("rev %d of %s", 3, "map"));
    EXPECT_EQ(seen, "rev 3 of map");
    // 3000 characters don't fit the log's buffer. The text is cut to kNetLogBuffer - 1, which
    // leaves room for the terminator.
    const std::string longText(3000, 'z');
    NetLogPrintf("%s", longText.c_str());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kNetLogBuffer - 1));
    SetLogHook(nullptr);
    EXPECT_EQ(g_qvNetProtocolVersion, 1);
}
