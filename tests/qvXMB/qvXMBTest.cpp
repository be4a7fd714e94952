/*
 * Builds small binary trees with the writer, opens them through the node handle and compares what
 * is read with what was written, in little-endian and big-endian form. Opening works on the
 * caller's bytes: it checks the image, turns a big-endian one into little-endian in place and
 * gives a handle that points into the buffer, so the buffer must outlive the handle. A refused
 * image gives the empty handle, recognised by a null GetRawData. Later tests damage good images by
 * a word, a byte or a cut, to check that offsets, counts and references are bounded before they
 * are followed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "../support/TestLog.h"
#include "qvXMB/qvXMB.h"
#include "xmbwriter/XMBWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed write is reported with EXPECT because ASSERT needs a function returning void; the
// caller then goes on with whatever the image holds.
Bytes Write(XMBWriter& w, bool big) {
    Bytes image;
    EXPECT_TRUE(w.Write(image, big)) << w.Error();
    return image;
}

// Root "R" { a: SINT32 1, s: STRING "hi" }, the smallest image with a value and a text.
XMBWriter SmallTree() {
    // Root returns a handle that the next calls take as the parent. Members are stored in the
    // order of the calls, so a gets offset 0 and s offset 4 in the root's data.
    XMBWriter w;
    const int root = w.Root("R");
    w.Int(root, "a", XMB_SINT32, 1);
    w.Text(root, "s", "hi");
    return w;
}

// The header takes 28 bytes, so the string pool starts at 0x1C; its 8 bytes put the type table at
// 0x24. Three 8-byte type records and two 8-byte member entries, 40 bytes in all, put the data
// pool at 0x4C. Type indices count 4-byte words: index 4 is byte 16 of the table, the root's
// record. A member entry holds the name's offset in the string pool, then the type index.
const Bytes kSmallLittle = {
    'X', 'M', 'B', 'F', 0, 0, 0, 0,                  // magic, unused word
    0x1C, 0, 0, 0, 0x24, 0, 0, 0, 0x4C, 0, 0, 0,     // string pool, type table, data pool
    0, 0, 0, 0, 4, 0, 0, 0,                          // root name "R", root type index 4
    'R', 0, 'a', 0, 's', 0, 0, 0,                    // string pool, padded to a word
    0x04, 0x00, 0x02, 0x00, 0, 0, 0, 0,              // type 0: SINT32, size 4
    0x0C, 0x00, 0x02, 0x00, 0, 0, 0, 0,              // type 2: STRING, size 4
    0x20, 0x00, 0x04, 0x00, 0, 0, 0, 0,              // type 4: OBJECT, 2 members, size 8
    2, 0, 0, 0, 0, 0, 0, 0,                          //   "a" of type 0
    4, 0, 0, 0, 2, 0, 0, 0,                          //   "s" of type 2
    1, 0, 0, 0, 8, 0, 0, 0, 'h', 'i', 0,             // data: a = 1, s at 8, "hi"
};

// The same tree with the bytes of its numbers reversed, while the characters stay in order.
// Reversing a member entry as one 64-bit value also swaps its halves: name 4, type 2 is stored as
// 2, then 4.
const Bytes kSmallBig = {
    'X', 'M', 'B', 'F', 0, 0, 0, 0,
    0, 0, 0, 0x1C, 0, 0, 0, 0x24, 0, 0, 0, 0x4C,
    0, 0, 0, 0, 0, 0, 0, 4,
    'R', 0, 'a', 0, 's', 0, 0, 0,
    0x00, 0x02, 0x00, 0x04, 0, 0, 0, 0,
    0x00, 0x02, 0x00, 0x0C, 0, 0, 0, 0,
    0x00, 0x04, 0x00, 0x20, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 2,                          // member entries are reversed as 64-bit values
    0, 0, 0, 2, 0, 0, 0, 4,
    0, 0, 0, 1, 0, 0, 0, 8, 'h', 'i', 0,
};

// Visits everything reachable, the way a careless reader would; ASan catches any read outside.
size_t ReadEverything(const qvXMBNode& node, int depth = 0) {
    size_t visited = 1;
    (void)node.GetInt();
    (void)node.GetFloat();
    (void)node.GetBool();
    // An array's data is a block of elements, not characters, so texts inside an array are
    // measured when the loop below reaches each element as a node of its own. A null text has no
    // data to measure.
    if (node.GetValueCode() == XMB_STRING && node.GetData() && !node.IsArray()) {
        visited += strlen(static_cast<const char*>(node.GetData()));
    }
    // A second bound besides the one applied on opening: should a loop of references get through,
    // the walk ends here instead of exhausting the stack.
    if (depth > 300) {
        return visited;
    }
    for (uint32_t i = 0; node.IsArray() && i < node.GetCount(); ++i) {
        visited += ReadEverything(node.GetElement(static_cast<int>(i)), depth + 1);
    }
    for (int m = 0; m < node.GetChildCount(); ++m) {
        // Each child is read twice, by index here and by name further down, so both ways of
        // finding a member run over the damaged tables.
        const qvXMBNode child = node.GetChild(m);
        visited += strlen(child.GetName());
        visited += ReadEverything(child, depth + 1);
        (void)node.GetString(child.GetName(), nullptr);
        (void)node.GetInt(child.GetName(), 0);
        (void)node.GetFloat(child.GetName(), 0.0f);
        (void)node.GetBool(child.GetName(), false);
    }
    return visited;
}

// Takes the image by non-const reference because opening may reverse its bytes in place. The node
// points into the vector, which must neither be resized nor destroyed while the node is in use.
qvXMBNode OpenCopy(Bytes& image) { return qvXMBNode::Open(image.data(), image.size()); }

TEST(qvXMBWriter, SmallImageHasExactBytesInBothOrders) {
    XMBWriter little = SmallTree();
    XMBWriter big = SmallTree();
    EXPECT_EQ(Write(little, false), kSmallLittle);
    EXPECT_EQ(Write(big, true), kSmallBig);
}

TEST(qvXMBNode, OpensTheSmallImageInEitherOrder) {
    for (const Bytes& stored : {kSmallLittle, kSmallBig}) {
        // The loop variable is const, and opening may write to the bytes, so each round works on
        // its own copy.
        Bytes image = stored;
        const qvXMBNode root = OpenCopy(image);
        EXPECT_STREQ(root.GetName(), "R");
        EXPECT_EQ(root.GetInt("a", -1), 1);
        EXPECT_STREQ(root.GetString("s", "none"), "hi");
        EXPECT_EQ(image, kSmallLittle);  // a big-endian image becomes its little-endian twin in place
    }
}

TEST(qvXMBNode, SecondOpenOfAConvertedImageDoesNotConvertAgain) {
    Bytes image = kSmallBig;
    // The returned handle is dropped; this call is made for its effect on the bytes. Were the
    // second open to reverse them once more, both the value of a and the comparison below would
    // fail.
    OpenCopy(image);
    const qvXMBNode again = OpenCopy(image);
    EXPECT_EQ(again.GetInt("a", -1), 1);
    EXPECT_EQ(image, kSmallLittle);
}

TEST(qvXMBNode, ImageWithoutMagicIsTheEmptyHandle) {
    ScopedLogCapture log(qvXMBGetLibrary());
    Bytes image = kSmallLittle;
    image[0] = 'Y';
    const qvXMBNode root = OpenCopy(image);
    EXPECT_STREQ(root.GetName(), "Empty");
    EXPECT_EQ(root.GetRawData(), nullptr);
    // Lookups on the empty handle give the empty handle again, by name or by index, so a chain of
    // calls needs no check between its steps and ends in the caller's default.
    EXPECT_EQ(root.GetChild("a").GetRawData(), nullptr);
    EXPECT_EQ(root.GetChild(0).GetRawData(), nullptr);
    EXPECT_STREQ(root.GetString("s", "default"), "default");
    EXPECT_EQ(root.GetInt("a", 7), 7);
    EXPECT_TRUE(log.channel.Contains("not an XMB image"));
    // A null pointer is refused even when the size passed with it is not zero.
    EXPECT_EQ(qvXMBNode::Open(nullptr, 100).GetRawData(), nullptr);
}

// One value of every code, arrays of values, texts, objects and virtual objects.
struct TypedTree {
    // The member values are picked so that a wrong conversion shows. The 64-bit ones have a low
    // half of zero: -(2^40) must read as 0 through GetInt, and 2^32 must still count as true.
    // ExpectTypedValues holds the matching expectations, so the two have to be changed together.
    XMBWriter w;
    TypedTree() {
        const int root = w.Root("Config");
        w.Int(root, "flag", XMB_BOOL, 1);
        w.Int(root, "s8", XMB_SINT8, -5);
        w.Int(root, "s16", XMB_SINT16, -300);
        w.Int(root, "s32", XMB_SINT32, -70000);
        w.Int(root, "s64", XMB_SINT64, -(int64_t(1) << 40));
        w.Int(root, "u8", XMB_UINT8, 200);
        w.Int(root, "u16", XMB_UINT16, 60000);
        w.Int(root, "u32", XMB_UINT32, 0xFFFFFFFF);
        w.Int(root, "u64", XMB_UINT64, int64_t(0x100000000));
        w.Real(root, "f", XMB_FLOAT, -2.7);
        w.Real(root, "d", XMB_DOUBLE, 4294967297.0);
        w.Real(root, "nan", XMB_FLOAT, std::numeric_limits<double>::quiet_NaN());
        w.Text(root, "name", "engine");
        // A text that is present but null, as against a member that does not exist; the reader
        // tells the two apart.
        w.Text(root, "none", nullptr);
        const int gears = w.Array(root, "gears", XMB_FLOAT);
        for (double r : {3.5, 2.0, 1.25}) {
            w.Real(gears, nullptr, XMB_FLOAT, r);
        }
        const int tags = w.Array(root, "tags", XMB_STRING);
        w.Text(tags, nullptr, "a");
        w.Text(tags, nullptr, nullptr);
        w.Text(tags, nullptr, "ccc");
        const int wheels = w.Array(root, "wheels", XMB_OBJECT);
        for (int i = 0; i < 2; ++i) {
            const int wheel = w.Object(wheels, nullptr);
            w.Int(wheel, "index", XMB_UINT16, i);
            w.Real(wheel, "radius", XMB_DOUBLE, 0.5 + i);
        }
        const int body = w.Object(root, "body");
        w.Int(body, "mass", XMB_SINT32, 1200);
        const int inner = w.Object(body, "inner");
        w.Text(inner, "label", "deep");
        const int shape = w.Virtual(root, "shape");
        w.Real(shape, "width", XMB_FLOAT, 1.5);
        w.Text(shape, "kind", "box");
        const int parts = w.Array(root, "parts", XMB_VIRTUAL);
        const int part = w.Virtual(parts, nullptr);
        w.Int(part, "id", XMB_SINT64, 77);
        w.Array(root, "empty", XMB_OBJECT);
    }
};

void ExpectTypedValues(const qvXMBNode& root) {
    EXPECT_TRUE(root.GetBool("flag", false));
    EXPECT_EQ(root.GetInt("s8", 0), -5);
    EXPECT_EQ(root.GetInt("s16", 0), -300);
    EXPECT_EQ(root.GetInt("s32", 0), -70000);
    EXPECT_EQ(root.GetChild("s64").GetFloat(), -1099511627776.0f);
    EXPECT_EQ(root.GetInt("s64", 1), 0);  // low 32 bits
    EXPECT_EQ(root.GetInt("u8", 0), 200);
    EXPECT_EQ(root.GetInt("u16", 0), 60000);
    // A float cannot hold 4294967295, so both sides round to 4294967296. The test still tells
    // unsigned from signed, since a signed reading would give -1.
    EXPECT_EQ(root.GetFloat("u32", 0), 4294967295.0f);
    EXPECT_TRUE(root.GetBool("u64", false));  // only the high half is set
    // The conversion cuts towards zero: -2.7 becomes -2, where rounding down would give -3.
    EXPECT_EQ(root.GetInt("f", 0), -2);
    EXPECT_FLOAT_EQ(root.GetFloat("f", 0), -2.7f);
    // The stored 4294967297 is 2^32 + 1; its low 32 bits are 1, so the value is not clamped to the
    // largest int.
    EXPECT_EQ(root.GetInt("d", 0), 1);
    // NaN is not equal to zero, and a value counts as true when it differs from zero.
    EXPECT_TRUE(root.GetBool("nan", false));
    EXPECT_STREQ(root.GetString("name", nullptr), "engine");
    // The default stands in for a missing member, not for a null text: none exists, so its null
    // comes back, while the lookup of missing below gives the default.
    EXPECT_EQ(root.GetString("none", "default"), nullptr);
    EXPECT_STREQ(root.GetString("missing", "default"), "default");

    const qvXMBNode gears = root.GetChild("gears");
    ASSERT_TRUE(gears.IsArray());
    ASSERT_EQ(gears.GetCount(), 3u);
    EXPECT_EQ(gears.GetElement(1).GetFloat(), 2.0f);
    EXPECT_EQ(gears.GetElement(3).GetRawData(), nullptr);
    EXPECT_EQ(root.GetFloat("gears", 9.0f), 9.0f);  // an array reads as the default

    const qvXMBNode tags = root.GetChild("tags");
    EXPECT_STREQ(static_cast<const char*>(tags.GetElement(0).GetData()), "a");
    EXPECT_EQ(tags.GetElement(1).GetData(), nullptr);
    EXPECT_STREQ(static_cast<const char*>(tags.GetElement(2).GetData()), "ccc");

    const qvXMBNode wheels = root.GetChild("wheels");
    ASSERT_EQ(wheels.GetCount(), 2u);
    EXPECT_EQ(wheels.GetElement(1).GetInt("index", -1), 1);
    EXPECT_EQ(wheels.GetElement(1).GetChild("radius").GetFloat(), 1.5f);

    EXPECT_EQ(root.GetChild("body").GetInt("mass", 0), 1200);
    EXPECT_STREQ(root.GetChild("body").GetChild("inner").GetString("label", nullptr), "deep");

    const qvXMBNode shape = root.GetChild("shape");
    // A virtual object reports the code of a plain object, so readers need no separate case for
    // it.
    EXPECT_EQ(shape.GetValueCode(), static_cast<uint32_t>(XMB_OBJECT));
    EXPECT_EQ(shape.GetFloat("width", 0), 1.5f);
    EXPECT_STREQ(shape.GetString("kind", nullptr), "box");
    EXPECT_EQ(root.GetChild("parts").GetCount(), 1u);
    EXPECT_EQ(root.GetChild("empty").GetCount(), 0u);
    EXPECT_EQ(root.GetChild("empty").GetElement(0).GetRawData(), nullptr);
}

TEST(qvXMBNode, TypedValuesReadTheSameFromBothByteOrders) {
    TypedTree little;
    TypedTree big;
    Bytes littleImage = Write(little.w, false);
    Bytes bigImage = Write(big.w, true);
    // Guards the test itself: if the writer ignored the byte order, the conversion would not be
    // exercised and the rest would still pass.
    ASSERT_NE(littleImage, bigImage);
    const Bytes littleStored = littleImage;
    ExpectTypedValues(OpenCopy(littleImage));
    ExpectTypedValues(OpenCopy(bigImage));
    EXPECT_EQ(bigImage, littleStored);
}

TEST(qvXMBNode, MemberOffsetsFollowTheLayoutRule) {
    XMBWriter w;
    const int root = w.Root("R");
    w.Int(root, "A", XMB_SINT32, 1);
    w.Array(root, "B", XMB_UINT8);
    w.Text(root, "C", "c");
    w.Real(root, "D", XMB_FLOAT, 4.0);
    Bytes image = Write(w, false);
    const qvXMBNode r = OpenCopy(image);
    // A takes bytes 0 to 3, the array B a count and an offset in 4 to 11, and the text C an offset
    // in 12 to 15, so D starts at 16. An array costs 8 bytes in its parent whatever its element
    // type.
    EXPECT_EQ(r.GetChild("D").GetRawData() - r.GetRawData(), 16);
    EXPECT_EQ(r.GetChild(3).GetFloat(), 4.0f);
}

TEST(qvXMBNode, CachedLookupsMatchFreshHandles) {
    XMBWriter w;
    const int root = w.Root("R");
    const char* names[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6"};
    for (int i = 0; i < 7; ++i) {
        // Members of 4 and 2 bytes alternate, so an offset summed over the wrong members does not
        // land on the right one by chance.
        if (i % 2) {
            w.Text(root, names[i], names[i]);
        } else {
            w.Int(root, names[i], XMB_SINT16, i * 10);
        }
    }
    Bytes image = Write(w, false);
    const qvXMBNode cached = OpenCopy(image);
    // The order goes forward, backward and to an index seen before, because one handle serves all
    // the lookups and an earlier one must not change the result of a later one. Each fresh handle
    // starts without that history.
    for (int index : {3, 5, 2, 6, 0, 6}) {
        const qvXMBNode fresh = OpenCopy(image);
        EXPECT_EQ(cached.GetChild(index).GetRawData(), fresh.GetChild(index).GetRawData()) << index;
        EXPECT_STREQ(cached.GetChild(index).GetName(), names[index]);
    }
    for (const char* name : {"m4", "m1", "m6", "m0", "m5"}) {
        const qvXMBNode fresh = OpenCopy(image);
        EXPECT_EQ(cached.GetChild(name).GetRawData(), fresh.GetChild(name).GetRawData()) << name;
    }
    EXPECT_EQ(cached.FindChildIndex("nope"), -1);
    const qvXMBNode copy = cached;
    EXPECT_EQ(copy.GetInt("m2", -1), 20);
}

// Valid images in forms a writer may choose: each reads back value by value in both byte orders,
// except shared data, which cannot change byte order and is refused there, the image left as it came.
TEST(qvXMBNode, UnusualValidImagesReadBackValueByValue) {
    // One unusual form: build fills an empty writer and check reads the opened root. When
    // convertible is false, the little-endian image must still open and only the big-endian one is
    // refused.
    struct Case {
        const char* what;
        std::function<void(XMBWriter&)> build;
        std::function<void(const qvXMBNode&)> check;
        bool convertible;
    };
    const Case cases[] = {
        {"a spare word after the type table",
         [](XMBWriter& w) {
             // The assignment replaces the whole writer, so the flag has to be set after it or it
             // would be overwritten.
             w = TypedTree().w;
             w.spareTableWord = true;
         },
         ExpectTypedValues, true},
        {"objects declared larger than their members",
         [](XMBWriter& w) {
             const int root = w.Root("R");
             const int items = w.Array(root, "items", XMB_OBJECT);
             for (int i = 0; i < 3; ++i) {
                 const int item = w.Object(items, nullptr);
                 w.Int(item, "a", XMB_SINT32, 10 + i);
                 w.Int(item, "b", XMB_SINT64, -(int64_t(1) << 33) - i);
                 w.Int(item, "c", XMB_UINT8, 200 + i);  // 13 bytes of members
                 w.Pad(item, 3);                        // declared as 16
             }
             const int inner = w.Object(root, "inner");
             w.Int(inner, "x", XMB_UINT16, 0xBEEF);
             w.Pad(inner, 6);
             w.Real(root, "tail", XMB_FLOAT, 2.5);
         },
         [](const qvXMBNode& root) {
             const qvXMBNode items = root.GetChild("items");
             ASSERT_EQ(items.GetCount(), 3u);
             // The distance between elements is the declared size, 16, not the 13 bytes the
             // members take. A reader that summed the members would find element 1 three bytes
             // early.
             EXPECT_EQ(items.GetElement(1).GetRawData() - items.GetElement(0).GetRawData(), 16);
             for (int i = 0; i < 3; ++i) {
                 const qvXMBNode item = items.GetElement(i);
                 EXPECT_EQ(item.GetInt("a", -1), 10 + i);
                 EXPECT_EQ(item.GetChild("b").GetFloat(), static_cast<float>(-(int64_t(1) << 33) - i));
                 EXPECT_EQ(item.GetInt("c", -1), 200 + i);
             }
             EXPECT_EQ(root.GetChild("inner").GetInt("x", -1), 0xBEEF);
             // tail comes after the count and offset of items (8 bytes) and after inner, whose
             // 2-byte x is padded by 6 to 8 bytes.
             EXPECT_EQ(root.GetChild("tail").GetRawData() - root.GetRawData(), 8 + 8);
             EXPECT_EQ(root.GetFloat("tail", 0), 2.5f);
         },
         true},
        {"arrays sharing one data block",
         [](XMBWriter& w) {
             const int root = w.Root("R");
             const int gears = w.Array(root, "gears", XMB_FLOAT);
             for (double g : {3.5, 2.0, 1.25}) {
                 w.Real(gears, nullptr, XMB_FLOAT, g);
             }
             const int wheels = w.Array(root, "wheels", XMB_OBJECT);
             for (const char* name : {"front", "rear"}) {
                 w.Text(w.Object(wheels, nullptr), "name", name);
             }
             w.SharedArray(root, "ratios", gears);
             w.SharedArray(root, "spares", wheels);
         },
         [](const qvXMBNode& root) {
             const qvXMBNode ratios = root.GetChild("ratios");
             ASSERT_EQ(ratios.GetCount(), 3u);
             // Equal addresses show that the block is stored once and referenced twice. This is
             // why it cannot be converted: reversing it once for each reference would undo the
             // first reversal.
             EXPECT_EQ(ratios.GetRawData(), root.GetChild("gears").GetRawData());
             EXPECT_EQ(ratios.GetElement(2).GetFloat(), 1.25f);
             const qvXMBNode spares = root.GetChild("spares");
             ASSERT_EQ(spares.GetCount(), 2u);
             EXPECT_STREQ(spares.GetElement(0).GetString("name", nullptr), "front");
             EXPECT_STREQ(spares.GetElement(1).GetString("name", nullptr), "rear");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool big : {false, true}) {
            XMBWriter w;
            c.build(w);
            Bytes image = Write(w, big);
            const Bytes stored = image;
            ScopedLogCapture log(qvXMBGetLibrary());
            const qvXMBNode root = OpenCopy(image);
            if (big && !c.convertible) {
                EXPECT_EQ(root.GetRawData(), nullptr);
                EXPECT_TRUE(log.channel.Contains("shared data cannot be converted"));
                // The refusal must come before the first byte is changed; otherwise the caller
                // would be left with a half-converted image.
                EXPECT_EQ(image, stored);
                continue;
            }
            ASSERT_NE(root.GetRawData(), nullptr) << (big ? "big" : "little") << ": "
                                                  << (log.channel.lines.empty() ? "" : log.channel.lines[0].text);
            c.check(root);
        }
    }
}

// Each level holds two objects whose arrays share one block: the tree referenced is 2^30 times
// larger than the image, so opening it would never end; it is refused once the walk passes its bound.
TEST(qvXMBNode, DataSharedWithoutBoundIsRefused) {
    XMBWriter w;
    int parent = w.Root("R");
    const char* nextName = "next";
    int array = w.Array(parent, nextName, XMB_OBJECT);
    for (int level = 0; level < 30; ++level) {
        const int first = w.Object(array, nullptr);
        const int second = w.Object(array, nullptr);
        const int firstArray = w.Array(first, nextName, XMB_OBJECT);
        // Both objects carry the same member name and type, as the elements of one array must.
        // Since both lead to firstArray, each level doubles the ways down: 2 after one level, 4
        // after two, 2^30 after all thirty, although each level adds only two objects to the
        // image.
        w.SharedArray(second, nextName, firstArray);
        array = firstArray;
    }
    w.Int(w.Object(array, nullptr), "leaf", XMB_SINT32, 1);
    Bytes image = Write(w, false);
    ScopedLogCapture log(qvXMBGetLibrary());
    EXPECT_EQ(OpenCopy(image).GetRawData(), nullptr);
    EXPECT_TRUE(log.channel.Contains("kXMBMaxDataReuse (64)"));
}

TEST(qvXMBWriter, RefusesTreesItCannotStore) {
    XMBWriter mixed;
    const int root = mixed.Root("R");
    const int list = mixed.Array(root, "list", XMB_OBJECT);
    mixed.Int(mixed.Object(list, nullptr), "a", XMB_SINT32, 1);
    // Same member name but another type: the elements of an array share one type record, so these
    // two cannot be stored together.
    mixed.Real(mixed.Object(list, nullptr), "a", XMB_FLOAT, 1);
    Bytes image;
    EXPECT_FALSE(mixed.Write(image, false));
    EXPECT_NE(mixed.Error().find("differ"), std::string::npos);

    XMBWriter wide;
    const int r = wide.Root("R");
    // The loop includes its bound, which makes one member more than the limit allows.
    for (uint32_t i = 0; i <= kXMBMaxMembers; ++i) {
        wide.Int(r, ("m" + std::to_string(i)).c_str(), XMB_UINT8, 0);
    }
    EXPECT_FALSE(wide.Write(image, false));
    EXPECT_NE(wide.Error().find("kXMBMaxMembers"), std::string::npos);

    XMBWriter wrong;
    const int w = wrong.Root("R");
    // Here the mistake is refused by the call itself, before any Write: a real with an integer
    // code, then an integer put into an array of floats.
    EXPECT_EQ(wrong.Real(w, "x", XMB_SINT32, 1.0), XMBWriter::kInvalid);
    EXPECT_EQ(wrong.Int(wrong.Array(w, "a", XMB_FLOAT), nullptr, XMB_SINT32, 1), XMBWriter::kInvalid);
}

// Writes the lowest byte first, so it suits little-endian images only: 0x00040060 becomes 60 00 04
// 00. The caller makes sure that at + 4 lies within the image.
void PutWord(Bytes& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Images that lie about their offsets, counts and indices are refused with a logged reason.
TEST(qvXMBNode, HostileImagesAreRefused) {
    // Where the data pool of kSmallLittle begins; pool + 4 is the offset of the text s. The value
    // 200 put there points far past the 11 bytes the pool holds.
    const size_t pool = 0x4C;
    // Each row overwrites one word of kSmallLittle. Words 0x0C to 0x18 belong to the header; 0x24,
    // 0x2C and 0x34 begin the type records of a, s and R; 0x40 is the type index of member a. For
    // instance, 0x00040060 at 0x34 claims 6 members: 48 bytes from 0x3C, where the table ends at
    // 0x4C. These positions must follow any change to the small image.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* logged;
    } cases[] = {
        {"data pool past the end", 0x10, 0x1000, "outside the image"},
        {"type table after data pool", 0x0C, 0x50, "outside the image"},
        {"root type outside table", 0x18, 99, "type index outside"},
        {"root name unterminated", 0x14, 0x40, "not terminated"},
        {"member count past table", 0x34, 0x00040060, "runs past"},
        {"member type outside table", 0x40, 0x3000, "type index outside"},
        {"text offset past pool", pool + 4, 200, "not terminated"},
        {"object smaller than its members", 0x24, 0x00040004, "object size smaller"},
        {"leaf size lies", 0x24, 0x00020005, "does not match"},
        {"unknown value code", 0x2C, 0x0002000E, "unknown value code"},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log(qvXMBGetLibrary());
        Bytes image = kSmallLittle;
        PutWord(image, c.at, c.value);
        EXPECT_EQ(OpenCopy(image).GetRawData(), nullptr) << c.what;
        EXPECT_TRUE(log.channel.Contains(c.logged)) << c.what << ": " << (log.channel.lines.empty() ? "" : log.channel.lines[0].text);
    }
}

// Root "R" { a: SINT32[] }, laid out by hand: an empty array whose element offset names nothing.
TEST(qvXMBNode, EmptyArrayMayNameAnyElementOffset) {
    // The top bit of a member's type word, the byte 0x80 here, marks an array of that type. With a
    // count of 0 no element is read, so an offset of 0xFFFFFFFF is not a reason to refuse the
    // image.
    Bytes image = {
        'X', 'M', 'B', 'F', 0, 0, 0, 0,
        0x1C, 0, 0, 0, 0x20, 0, 0, 0, 0x38, 0, 0, 0,     // string pool, type table, data pool
        0, 0, 0, 0, 2, 0, 0, 0,                          // root name "R", root type index 2
        'R', 0, 'a', 0,
        0x04, 0x00, 0x02, 0x00, 0, 0, 0, 0,              // type 0: SINT32, size 4
        0x10, 0x00, 0x04, 0x00, 0, 0, 0, 0,              // type 2: OBJECT, 1 member, size 8
        2, 0, 0, 0, 0, 0, 0, 0x80,                       //   "a": array of type 0
        0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,              // data: 0 elements at an offset never read
    };
    const qvXMBNode root = OpenCopy(image);
    ASSERT_STREQ(root.GetName(), "R");
    const qvXMBNode a = root.GetChild("a");
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetElement(0).GetRawData(), nullptr);
    EXPECT_EQ(root.GetInt("a", 7), 7);
}

TEST(qvXMBNode, HugeArrayCountIsRefused) {
    for (bool emptyElements : {false, true}) {
        XMBWriter w;
        const int root = w.Root("R");
        const int a = w.Array(root, "a", emptyElements ? XMB_OBJECT : XMB_SINT32);
        if (emptyElements) {
            w.Object(a, nullptr);  // elements without data: the count alone would loop a reader
        } else {
            w.Int(a, nullptr, XMB_SINT32, 5);
        }
        Bytes image = Write(w, false);
        const size_t pool = image.size() - (emptyElements ? 8 : 12);  // root data (count, offset), elements
        // With 4-byte elements this count asks for 2^32 bytes, which is 0 in 32-bit arithmetic, so
        // the product must be formed in a wider type. With empty elements the product is 0 at any
        // width, and the count has to be checked against the image size by itself.
        PutWord(image, pool, 0x40000000);
        ScopedLogCapture log(qvXMBGetLibrary());
        EXPECT_EQ(OpenCopy(image).GetRawData(), nullptr);
        EXPECT_TRUE(log.channel.Contains(emptyElements ? "array count larger than the image" : "array outside the data pool"));
    }
}

TEST(qvXMBNode, VirtualObjectNamingItselfIsRefused) {
    // Converting would reverse the looping object again and again; read in place it nests without end.
    const struct {
        bool big;
        const char* logged;
    } cases[] = {{false, "nesting deeper than kXMBMaxDepth"}, {true, "more data referenced"}};
    for (const auto& c : cases) {
        XMBWriter w;
        const int root = w.Root("R");
        const int v = w.Virtual(root, "v");
        w.Int(w.Virtual(v, "again"), "x", XMB_SINT32, 1);
        Bytes image = Write(w, c.big);
        // Point the inner virtual member back at the outer object: a loop of references.
        const size_t poolStart = image.size() - 8 - 8 - 4;  // root data, v's object, again's object
        // The outer object's type index is read back from the root's data rather than assumed. Its
        // lowest byte comes first in a little-endian word and fourth in a big-endian one; reading
        // that byte alone is enough while the index is below 256.
        const size_t low = c.big ? poolStart + 3 : poolStart;
        const uint32_t outerType = image[low];
        // The root's data is one 8-byte reference, a type index and an offset, so the outer object
        // starts at offset 8. The inner reference lies at the start of that object, which is why
        // the loop below writes at poolStart + 8 and + 12.
        const uint32_t outerObject = 8;
        for (int i = 0; i < 4; ++i) {
            // In big-endian order the highest byte goes first: byte 0 takes a shift of 24, byte 3
            // a shift of 0.
            const int shift = 8 * (c.big ? 3 - i : i);
            image[poolStart + 8 + i] = static_cast<uint8_t>(outerType >> shift);
            image[poolStart + 12 + i] = static_cast<uint8_t>(outerObject >> shift);
        }
        ScopedLogCapture log(qvXMBGetLibrary());
        EXPECT_EQ(OpenCopy(image).GetRawData(), nullptr) << c.big;
        EXPECT_TRUE(log.channel.Contains(c.logged)) << c.big;
    }
}

// Every truncation and every single-byte change either opens to an image that reads inside its
// bounds or is refused; none of them reads outside the buffer (checked by the address sanitizer).
TEST(qvXMBNode, DamagedImagesNeverReadOutside) {
    ScopedLogCapture log(qvXMBGetLibrary());
    TypedTree tree;
    for (bool big : {false, true}) {
        const Bytes stored = Write(tree.w, big);
        for (size_t n = 0; n < stored.size(); ++n) {
            // The vector is built with just n bytes, so a read past the cut leaves the allocation
            // and the sanitizer can see it. A cut image with its full buffer behind it would hide
            // such a read.
            Bytes cut(stored.begin(), stored.begin() + n);
            EXPECT_EQ(OpenCopy(cut).GetRawData(), nullptr) << "prefix " << n;
        }
        for (size_t at = 0; at < stored.size(); ++at) {
            // The extremes push an offset or count to zero, to a large positive value or to one
            // with the top bit set, while flipping the lowest bit gives a near miss. One of the
            // first three may equal the stored byte; the flipped one differs from it.
            for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF), uint8_t(stored[at] ^ 0x01)}) {
                Bytes image = stored;
                image[at] = value;
                const qvXMBNode root = OpenCopy(image);
                // Some changes leave a valid image, such as another letter in a text, so opening
                // is allowed here. What opens must then survive a full read.
                if (root.GetRawData()) {
                    ReadEverything(root);
                }
            }
        }
    }
}

}  // namespace
