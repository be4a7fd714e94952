// The store's wider values, its allocating and object pops, its files, its fixed forms and the id bank.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreBank.h"
#include "qvStore/qvStoreCRC.h"

namespace storevalues {

std::vector<std::string> g_lines;

// Catches the log like the fixture of the basic store tests, and also empties the id bank on both
// sides of a test. The bank is reached through static calls and shared by the whole process, so
// entries would otherwise carry over.
class StoreValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogHook([](const char* text) { g_lines.emplace_back(text); });
        qvStoreBank::Reset();
    }
    void TearDown() override {
        SetLogHook(nullptr);
        qvStoreBank::Reset();
    }
    static bool Logged(const std::string& fragment) {
        for (const std::string& line : g_lines) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static std::vector<uint8_t> Image(const qvStore& store) {
        return std::vector<uint8_t>(store.data, store.data + store.size);
    }
    // A file name of this test's own in the scratch folder.
    static std::string ScratchFile(const char* suffix) {
        // The name joins the running test's name and the process id, so tests running at the same
        // time in separate processes don't write to the same file.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        return (std::filesystem::temp_directory_path() /
                (std::string("store_") + info->name() + "_" + std::to_string(getpid()) + suffix))
            .string();
    }
};

// Deleter for memory handed out by pop_string and pop_buffer, which has to go back through
// qvMemFree and not delete. Taking void* lets it serve both char and uint8_t pointers.
struct HeapText {
    void operator()(void* p) const { qvMemFree(p); }
};

}  // namespace storevalues

using storevalues::HeapText;
using storevalues::StoreValuesTest;
using storevalues::g_lines;

TEST_F(StoreValuesTest, WideValuesAreBigEndianAndReadBack) {
    qvStore store;
    store.begin_write(0xA1B2);
    // A long can be 8 bytes on the platform but takes 4 in the image. Popping 0xFFFFFFFE has to
    // give -2 again, so the sign must be extended on the way back.
    store.push_long(-2);
    store.push_ulong(0x01020304u);
    store.push_longlong(-3);
    store.push_ulonglong(0x0102030405060708ull);
    store.push_double(1.5);
    const std::vector<uint8_t> expected = {
        0xA1, 0xB2,                                      // id
        0xFF, 0xFF, 0xFF, 0xFE,                          // long: 4 bytes on the wire
        0x01, 0x02, 0x03, 0x04,                          // ulong
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD,  // longlong
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // ulonglong
        0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // double 1.5
    };
    EXPECT_EQ(Image(store), expected);
    // Goes back to just behind the id, not to byte 0, so the next pop gets the first pushed value.
    EXPECT_EQ(store.rewind(), 0);
    EXPECT_EQ(store.pop_long(), -2);
    EXPECT_EQ(store.pop_ulong(), 0x01020304u);
    EXPECT_EQ(store.pop_longlong(), -3);
    EXPECT_EQ(store.pop_ulonglong(), 0x0102030405060708ull);
    EXPECT_EQ(store.pop_double(), 1.5);
    EXPECT_FALSE(store.can_read());
    EXPECT_EQ(store.has_error(), 0);
    EXPECT_EQ(qvStoreGetByteOrder(), kStoreByteOrderBigEndian);
}

// The id is the folded CRC of the whole text, and only those 16 bits are stored and compared.
TEST_F(StoreValuesTest, NamedMessagesCarryTheIdOfTheirText) {
    qvStore store;
    store.begin_write_name("News::e_notifynews()");
    EXPECT_EQ(Image(store), (std::vector<uint8_t>{0x0E, 0x9C}));
    // This other text folds to the same id, 0x0E9C, so the read succeeds. A matching id doesn't
    // prove that the names are equal.
    EXPECT_EQ(store.begin_read_name("Ranking::r_read_stats_global_around(byte,int,int,filters)"), 0);
    // One added space changes the CRC, and with it the id, so names must match to the character.
    EXPECT_EQ(store.begin_read_name("News::e_notifynews() "), -1);
    EXPECT_EQ(store.id, 0x0E9C);
}

TEST_F(StoreValuesTest, EmptyStringsAndBuffers) {
    qvStore store;
    store.begin_write(1);
    store.push_string("");
    // A null pointer is accepted with length 0. Only the 16-bit length goes into the image.
    store.push_buffer(nullptr, 0);
    store.push_buffer("xyz", 3);
    EXPECT_EQ(Image(store), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'x', 'y', 'z'}));
    store.rewind();
    int length = -1;
    // An empty string still comes back as an allocated text that the caller must free, so null
    // from pop_string means failure.
    std::unique_ptr<char, HeapText> text(store.pop_string(&length));
    ASSERT_NE(text, nullptr);  // a new empty text
    EXPECT_STREQ(text.get(), "");
    EXPECT_EQ(length, 0);
    length = -1;
    // Unlike pop_string, an empty buffer gives null without an error. A caller tells it from a
    // failure by has_error or the length.
    EXPECT_EQ(store.pop_buffer(&length), nullptr);  // a zero length is none
    EXPECT_EQ(length, 0);
    std::unique_ptr<uint8_t, HeapText> bytes(store.pop_buffer(&length));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(memcmp(bytes.get(), "xyz", 3), 0);
    EXPECT_EQ(store.has_error(), 0);
}

TEST_F(StoreValuesTest, AStringWithAnInnerZeroIsCutAndReadingGoesOnAfterIt) {
    // The id 0x0007, a string of length 5 with a zero in the middle, then the ushort 0x1234.
    std::vector<uint8_t> image = {0x00, 0x07, 0x00, 0x05, 'a', 'b', 0x00, 'c', 'd', 0x12, 0x34};
    qvStore reader;
    reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
    int length = 0;
    std::unique_ptr<char, HeapText> text(reader.pop_string(&length));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "ab");
    // The reported length is the one in the image, 5, while the visible text has 2 characters.
    // Code that needs the visible length has to measure it.
    EXPECT_EQ(length, 5);
    // Six bytes are the length 5 plus the terminator. The 'c' and 'd' behind the inner zero don't
    // reach the caller.
    EXPECT_EQ(memcmp(text.get(), "ab\0\0\0\0", 6), 0);  // the rest is zero-filled
    EXPECT_EQ(reader.pop_ushort(), 0x1234);
    EXPECT_EQ(reader.has_error(), 0);
}

TEST_F(StoreValuesTest, BufferPopsCopyWhatFitsAndSkipTheRest) {
    std::vector<uint8_t> image = {0x00, 0x07, 0x00, 0x04, 1, 2, 3, 4, 0x00, 0x00, 0x55};
    qvStore reader;
    reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
    // One byte larger than the limit passed below. The last 9 has to survive, which shows that a
    // buffer pop adds no terminator.
    uint8_t dest[4] = {9, 9, 9, 9};
    EXPECT_EQ(reader.pop_buffer_noalloc(dest, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{1, 2, 3, 9}));
    // The 4 left over from the first buffer has been skipped. Otherwise the length would be read
    // from 0x04 0x00 instead of 0x00 0x00.
    EXPECT_EQ(reader.pop_buffer_noalloc(dest, 3), 0);  // zero length
    EXPECT_EQ(reader.pop_byte(), 0x55);
    EXPECT_EQ(reader.has_error(), 0);
}

TEST_F(StoreValuesTest, ObjectsCarryAnotherStoresWholeImage) {
    qvStore inner;
    inner.begin_write(0xBEEF);
    qvStore outer;
    outer.begin_write(0x0001);
    outer.push_object(inner);  // a begun message: length 2 and its id
    // The first push copied the image, so growing inner now leaves the 2-byte object already in
    // outer unchanged.
    inner.push_uint(0x0A0B0C0D);
    outer.push_object(inner);
    outer.push_byte(0x77);
    // An object is a 16-bit length followed by the other store's full image with its id. The
    // second one has length 6: 2 bytes of id and 4 of uint.
    EXPECT_EQ(Image(outer), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x02, 0xBE, 0xEF, 0x00, 0x06, 0xBE, 0xEF, 0x0A,
                                                  0x0B, 0x0C, 0x0D, 0x77}));

    // Each object pop reads the same image.
    for (int kind = 0; kind < 5; ++kind) {
        outer.rewind();
        // A fresh target in each round, so no round can pass on what an earlier one left behind.
        qvStoreSmall target;
        std::unique_ptr<qvStore> owned;
        qvStore* got = nullptr;
        // The view is a new store that the caller deletes. Deleting it leaves outer's bytes
        // intact, as the pops that follow rely on them.
        delete outer.pop_object_view();  // the empty message first
        switch (kind) {
        case 0: got = outer.pop_object(target); break;
        // The caller owns this store too, so it goes into the unique_ptr. The pops that fill
        // target return a pointer to it, which must not be deleted.
        case 1: owned.reset(outer.pop_object_alloc()); got = owned.get(); break;
        case 2: got = outer.pop_object_noalloc(target); break;
        case 3: owned.reset(outer.pop_object_view()); got = owned.get(); break;
        default:
            // This form answers 0 or -1 instead of a pointer, so got is set by hand.
            ASSERT_EQ(outer.pop_buffer_into_store(target), 0);
            got = &target;
            break;
        }
        ASSERT_NE(got, nullptr) << kind;
        EXPECT_EQ(got->id, 0xBEEF) << kind;
        EXPECT_EQ(got->size, 6) << kind;
        // The result is ready for reading: its id is taken and the position stands behind it, so
        // no begin_read is needed before the first pop.
        EXPECT_EQ(got->position, 2) << kind;
        EXPECT_EQ(got->pop_uint(), 0x0A0B0C0Du) << kind;
        EXPECT_EQ(got->has_error(), 0) << kind;
        // Whichever way the object was taken, outer must stand right behind it, at the 0x77.
        EXPECT_EQ(outer.pop_byte(), 0x77) << kind;
        EXPECT_EQ(outer.has_error(), 0) << kind;
    }
    // Outer has been read to its end, so this pop yields null, and deleting null does nothing.
    delete outer.pop_object_view();
}

TEST_F(StoreValuesTest, AnObjectTooBigForTheTargetIsSkippedWhole) {
    qvStore inner;
    inner.begin_write(0x1111);
    // Makes an image of 2 + 100 * 4 = 402 bytes, well over the 255 that the small store can hold.
    for (int i = 0; i < 100; ++i) {
        inner.push_uint(static_cast<uint32_t>(i));
    }
    qvStore outer;
    outer.begin_write(2);
    outer.push_object(inner);
    outer.push_ushort(0x4242);

    qvStoreSmall small;  // 256 bytes: holds 255
    outer.rewind();
    // The object is refused, but outer still moves past all 402 bytes. That keeps the next value
    // readable.
    EXPECT_EQ(outer.pop_object_noalloc(small), nullptr);
    EXPECT_EQ(outer.pop_ushort(), 0x4242);
    outer.rewind();
    EXPECT_EQ(outer.pop_object(small), nullptr);
    // The error belongs to the target that was too small. The source had all its bytes, so outer's
    // own flag stays clear.
    EXPECT_EQ(small.has_error(), -1);
    EXPECT_EQ(outer.pop_ushort(), 0x4242);
    EXPECT_EQ(outer.has_error(), 0);
}

// Every pop whose bytes run past the received image fails like a pop at the end: error 255, the value
// 0 or none, the log line, and nothing read beyond the data (the sanitizers watch the heap copies).
TEST_F(StoreValuesTest, PopsThatDoNotFitTheBytesLeftFail) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;  // after the id
        int pop;
    };
    // Names the pop that a case runs. The last value, kObjectView, is handled by the default
    // branch of the switch.
    enum { kUint, kLonglong, kDouble, kString, kStringNoalloc, kBuffer, kBufferNoalloc, kIntoStore, kObject,
           kObjectAlloc, kObjectNoalloc, kObjectView };
    // Two kinds of failure are mixed here. Some lengths promise more than is left, such as 9 with
    // 2 bytes remaining. Others fit the data but give an object of 1 byte, too short for its
    // 2-byte id.
    const Case cases[] = {
        {"4-byte value with 2 left", {0xAA, 0xBB}, kUint},
        {"8-byte value with 7 left", {1, 2, 3, 4, 5, 6, 7}, kLonglong},
        {"double with 4 left", {1, 2, 3, 4}, kDouble},
        {"string length past the data", {0x00, 0x09, 'a', 'b'}, kString},
        {"string length past the data (noalloc)", {0x00, 0x09, 'a', 'b'}, kStringNoalloc},
        {"buffer length past the data", {0x00, 0x03, 1, 2}, kBuffer},
        {"buffer length past the data (noalloc)", {0xFF, 0xFF, 1}, kBufferNoalloc},
        {"object past the data", {0x00, 0x04, 0xBE, 0xEF, 1}, kIntoStore},
        {"object shorter than its id", {0x00, 0x01, 0xBE}, kObject},
        {"object shorter than its id (alloc)", {0x00, 0x01, 0xBE}, kObjectAlloc},
        {"object shorter than its id (noalloc)", {0x00, 0x01, 0xBE}, kObjectNoalloc},
        {"object shorter than its id (view)", {0x00, 0x01, 0xBE}, kObjectView},
        {"object length past the data (view)", {0x01, 0x00, 0xBE, 0xEF}, kObjectView},
        {"a lone length byte", {0x00}, kString},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        // The image sits exactly at the end of its heap block.
        const size_t bytes = 2 + c.body.size();
        std::unique_ptr<uint8_t[]> image(new uint8_t[bytes]);
        image[0] = 0x00;
        image[1] = 0x01;
        memcpy(image.get() + 2, c.body.data(), c.body.size());
        qvStore reader;
        reader.set_external_buffer(image.get(), static_cast<int>(bytes));
        qvStoreSmall target;
        target.begin_write(0x5555);
        char text[8] = "keep";
        uint8_t dest[8] = {};
        bool none = true;
        switch (c.pop) {
        case kUint: none = reader.pop_uint() == 0; break;
        case kLonglong: none = reader.pop_longlong() == 0; break;
        case kDouble: none = reader.pop_double() == 0.0; break;
        // The length pointer is optional, and null is accepted when the caller doesn't need the
        // length.
        case kString: none = reader.pop_string(nullptr) == nullptr; break;
        case kStringNoalloc: none = reader.pop_string_noalloc(text, 7) == 0 && text[0] == '\0'; break;
        case kBuffer: none = reader.pop_buffer(nullptr) == nullptr; break;
        case kBufferNoalloc: none = reader.pop_buffer_noalloc(dest, 8) == 0; break;
        case kIntoStore: none = reader.pop_buffer_into_store(target) == -1; break;
        case kObject: none = reader.pop_object(target) == nullptr; break;
        case kObjectAlloc: none = reader.pop_object_alloc() == nullptr; break;
        case kObjectNoalloc: none = reader.pop_object_noalloc(target) == nullptr; break;
        default: none = reader.pop_object_view() == nullptr; break;
        }
        EXPECT_TRUE(none) << c.what;
        EXPECT_EQ(reader.has_error(), -1) << c.what;
        // The fragment leaves out the method's name, so one check serves all the pops in the
        // table.
        EXPECT_TRUE(Logged("()=>file ")) << c.what;
        // The flag blocks this pop even where the image still has unread bytes, as with the 7
        // bytes of the longlong case.
        EXPECT_EQ(reader.pop_byte(), 0) << c.what;  // sticky
    }
}

TEST_F(StoreValuesTest, AWrongIdMakesEveryLaterPopAnswerNothing) {
    qvStore writer;
    writer.begin_write(0x1234);
    writer.push_string("abc");
    writer.push_buffer("de", 2);
    writer.push_double(2.0);
    qvStore reader;
    std::vector<uint8_t> image = Image(writer);
    reader.set_external_buffer(image.data(), static_cast<int>(image.size()));
    EXPECT_EQ(reader.begin_read_id(0x4321), -1);
    EXPECT_EQ(reader.id, 0x1234);
    // The values behind the id are intact, but the flag makes pointer pops give null and number
    // pops give 0.
    EXPECT_EQ(reader.pop_string(nullptr), nullptr);
    EXPECT_EQ(reader.pop_buffer(nullptr), nullptr);
    EXPECT_EQ(reader.pop_double(), 0.0);
    EXPECT_EQ(reader.pop_object_view(), nullptr);
    EXPECT_EQ(reader.rewind(), 0);  // the id read is the store's own now
}

TEST_F(StoreValuesTest, ADatagramStoreHolds1399Bytes) {
    qvStoreDatagram store;
    EXPECT_EQ(store.capacity, 1400);
    EXPECT_EQ(store.size, 0);
    // The buffer is part of the object, yet the store treats it as external. It therefore has a
    // fixed capacity and the limit of one byte less.
    EXPECT_TRUE(store.external);
    store.begin_write(0x0102);
    std::vector<uint8_t> body(1395, 0xAB);
    store.push_buffer(body.data(), static_cast<int>(body.size()));  // 2 + 2 + 1395 = 1399
    EXPECT_EQ(store.size, 1399);
    EXPECT_EQ(store.has_error(), 0);
    // The size would reach 1400, the full capacity, so the byte is refused and the 1399 before it
    // stay.
    store.push_byte(1);
    EXPECT_EQ(store.has_error(), -1);
    EXPECT_EQ(store.size, 1399);
    EXPECT_TRUE(Logged("m_external_buffer too small (1400 bytes)"));

    qvStoreSmall small;
    EXPECT_EQ(small.capacity, 256);
    // Compare an owned buffer, where clear leaves data null. Here the memory belongs to the object
    // and can be written again at once.
    small.clear();  // an inline buffer is kept by clear
    EXPECT_EQ(small.capacity, 256);
    EXPECT_NE(small.data, nullptr);
}

TEST_F(StoreValuesTest, LongerThan65535BytesCannotBePushed) {
    std::vector<uint8_t> big(65536, 0x11);
    qvStore store;
    store.begin_write(3);
    // The length field has 16 bits, so 65535 is the highest value it can carry.
    store.push_buffer(big.data(), 65535);  // the most a length can tell
    EXPECT_EQ(store.has_error(), 0);
    EXPECT_EQ(store.size, 2 + 2 + 65535);

    store.begin_write(3);
    // Cut to 16 bits, 65536 would become 0 and the reader would take the data for further values.
    // The push is refused before its length is written.
    store.push_buffer(big.data(), 65536);
    EXPECT_EQ(store.has_error(), -1);
    EXPECT_EQ(store.size, 2);  // nothing written, no wrapped length
    EXPECT_TRUE(Logged("push_buffer"));

    qvStore inner;
    inner.begin_write(4);
    // The image is 2 bytes of id, 2 of length and 65532 of data. That is one byte more than an
    // object's length field can tell.
    inner.push_buffer(big.data(), 65532);  // an image of 65536 bytes
    ASSERT_EQ(inner.size, 65536);
    store.begin_write(3);
    // An object is measured by its whole image, so it hits the limit although the buffer inside it
    // was short enough to push.
    store.push_object(inner);
    EXPECT_EQ(store.has_error(), -1);
    EXPECT_EQ(store.size, 2);
}

TEST_F(StoreValuesTest, CopyFromKeepsWhatTheTargetCanHold) {
    qvStore image;
    image.begin_write(0x3030);
    std::vector<uint8_t> body(296, 0x5A);
    image.push_buffer(body.data(), static_cast<int>(body.size()));  // 300 bytes
    ASSERT_EQ(image.size, 300);
    image.rewind();
    // Pops the buffer's own length, 296, just to move the position from 2 to 4. The copy below can
    // then show that the position is carried over.
    image.pop_ushort();

    qvStoreSmall small;
    // 300 bytes don't fit, so the first 255 are kept and the flag is set. The id survives since it
    // stands at the front, but callers have to check has_error before using the rest.
    small.CopyFrom(image);
    EXPECT_EQ(small.size, 255);  // capacity minus one
    EXPECT_EQ(small.has_error(), -1);
    EXPECT_EQ(small.id, 0x3030);
    EXPECT_EQ(memcmp(small.data, image.data, 255), 0);

    qvStoreDatagram datagram;
    datagram.CopyFrom(image);
    EXPECT_EQ(datagram.size, 300);
    // The position comes along with the bytes, so reading goes on in the copy where it stood in
    // the source.
    EXPECT_EQ(datagram.position, 4);
    EXPECT_EQ(datagram.has_error(), 0);
    EXPECT_EQ(Image(datagram), Image(image));

    qvStore owned;  // an owned buffer grows to the image
    owned.CopyFrom(image);
    EXPECT_EQ(Image(owned), Image(image));
    EXPECT_EQ(owned.has_error(), 0);
}

TEST_F(StoreValuesTest, FilesHoldTheImageAlone) {
    const std::string path = ScratchFile(".bin");
    qvStore writer;
    writer.begin_write(0xCAFE);
    writer.push_uint(7);
    writer.push_string("ok");
    ASSERT_EQ(writer.save_to_file(path.c_str()), 0);
    // 2 bytes of id, 4 of uint, 2 of string length and 2 of text. The file has no header or
    // padding.
    EXPECT_EQ(std::filesystem::file_size(path), 10u);

    qvStore reader;
    // Loading also reads the id and puts the position behind it, so the values can be popped
    // directly.
    ASSERT_EQ(reader.load_from_file(path.c_str()), 0);
    EXPECT_EQ(Image(reader), Image(writer));
    EXPECT_EQ(reader.id, 0xCAFE);
    EXPECT_EQ(reader.position, 2);
    EXPECT_EQ(reader.pop_uint(), 7u);

    qvStore missing;
    EXPECT_EQ(missing.load_from_file((path + ".none").c_str()), -1);
    EXPECT_EQ(missing.size, 0);

    // A file too short for its own id.
    FILE* file = fopen(path.c_str(), "wb");
    // An assert and not an expect, because the calls below would work on a null file.
    ASSERT_NE(file, nullptr);
    fputc(0xCA, file);
    fclose(file);
    qvStore shortStore;
    // One byte can't hold the 2-byte id. The load fails and leaves the store with no buffer and no
    // size, as if it had not been used.
    EXPECT_EQ(shortStore.load_from_file(path.c_str()), -1);
    EXPECT_EQ(shortStore.size, 0);
    EXPECT_EQ(shortStore.data, nullptr);

    // A datagram store cannot take a file of its own size.
    std::vector<uint8_t> big(1400, 0);
    file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(big.data(), 1, big.size(), file);
    fclose(file);
    qvStoreDatagram datagram;
    // The limit is the one for pushes: 1400 bytes of capacity take 1399, so this file is one byte
    // too long.
    EXPECT_EQ(datagram.load_from_file(path.c_str()), -1);
    std::filesystem::remove(path);
}

TEST_F(StoreValuesTest, BankKeepsOneNamePerId) {
    EXPECT_TRUE(qvStoreBank::RegisterWellknownCRC(0x2FE9, "FIRST"));
    EXPECT_TRUE(Logged("qvStoreBank::RegisterWellknownCRC(0x2FE9,FIRST) Done"));
    // A known id is renamed in its entry. The call still succeeds, a warning is logged and the
    // count stays at 1.
    EXPECT_TRUE(qvStoreBank::RegisterWellknownCRC(0x2FE9, "CRC_R_CALLACTION"));
    EXPECT_TRUE(Logged("**WARNING** in qvStoreBank::RegisterWellknownCRC(0x2FE9,CRC_R_CALLACTION) => Already existing , updating"));
    EXPECT_EQ(qvStoreBank::Count(), 1);
    // Asserted first because the next line reads through the pointer.
    ASSERT_NE(qvStoreBank::Find(0x2FE9), nullptr);
    EXPECT_STREQ(qvStoreBank::Find(0x2FE9)->name, "CRC_R_CALLACTION");

    // Emptied so that the dump can be compared as a complete list, with no lines from the
    // registrations.
    g_lines.clear();
    qvStoreBank::Dump();
    const std::vector<std::string> dump = {
        "======qvStoreBank::Dump()===========================================",
        "CRC=0x2FE9   Name=CRC_R_CALLACTION  Reader=NO",
        std::string(68, '='),
    };
    EXPECT_EQ(g_lines, dump);

    g_lines.clear();
    EXPECT_TRUE(qvStoreBank::UnregisterWellknownCRC(0x2FE9));
    // The log line carries the name the entry had last, not the one it was first registered with.
    EXPECT_EQ(g_lines, std::vector<std::string>{"qvStoreBank::UnregisterWellknownCRC(0x2FE9,CRC_R_CALLACTION) Done"});
    EXPECT_EQ(qvStoreBank::Find(0x2FE9), nullptr);
    g_lines.clear();
    // Removing an unknown id answers false and logs nothing, so the result is the caller's only
    // sign.
    EXPECT_FALSE(qvStoreBank::UnregisterWellknownCRC(0x2FE9));
    EXPECT_TRUE(g_lines.empty());
    qvStoreBank::Dump();
    EXPECT_EQ(g_lines.size(), 2u);  // no entry between the rules
}

TEST_F(StoreValuesTest, AFullBankRefusesSilently) {
    // Ids start at 1 because 0 can't be registered. All entries share the name "N", since only the
    // id has to be unique.
    for (int i = 1; i <= kStoreBankEntries; ++i) {
        ASSERT_TRUE(qvStoreBank::RegisterWellknownCRC(static_cast<uint16_t>(i), "N"));
    }
    g_lines.clear();
    // A full bank gives no log line, so a caller that ignores the result won't learn that the name
    // is absent.
    EXPECT_FALSE(qvStoreBank::RegisterWellknownCRC(0x7777, "ONE_TOO_MANY"));
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(qvStoreBank::Find(0x7777), nullptr);
    // Renaming reuses the entry of id 5 and needs no free one, so it works in a full bank.
    EXPECT_TRUE(qvStoreBank::RegisterWellknownCRC(5, "AGAIN"));  // a known id is still renamed
    EXPECT_FALSE(qvStoreBank::RegisterWellknownCRC(0, "FREE"));  // 0 marks a free entry
    EXPECT_EQ(qvStoreBank::Find(0), nullptr);
}
