// The radial blur's mask bank: two texture entries load and are found by name; one or three fail the
// load (a third entry is never attached), a bank without its masks' names answers no mask, and an
// unloaded bank answers none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "effects/RadialBlurBank.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// Builds a 2x2 texture of one repeated pixel value and stores the name's hash in its description;
// the tests read that hash back as the bitmap's key. A failed build is reported through EXPECT, so
// the caller carries on with an empty image.
std::vector<uint8_t> Mask(const char* name) {
    std::string error;
    std::vector<uint8_t> image = TextureBuildImage({TexturePixels{2, 2, std::vector<uint32_t>(4, 0x80FFFFFFu)}},
                                                   TextureImageDesc{qvRenderHashName(name), 1}, &error);
    EXPECT_FALSE(image.empty()) << error;
    return image;
}

// Packs one mask per name, then one more texture under kind 0. With that extra entry in the bank,
// a loader that ignored the kind would count one too many: the "two" case would hold three and be
// refused.
ByteBuffer Bank(const std::vector<const char*>& names) {
    BankWriter writer;
    for (const char* name : names) {
        const std::vector<uint8_t> image = Mask(name);
        writer.Add(name, image.data(), image.size(), kRadialBlurBankKind, kRadialBlurTextureType);
    }
    const std::vector<uint8_t> other = Mask("other kind");
    writer.Add("other kind", other.data(), other.size(), 0, kRadialBlurTextureType);  // not a mask entry
    ByteBuffer image;
    std::string error;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

TEST(RadialBlurBank, LoadsExactlyTwoTextureEntries) {
    const struct {
        const char* what;
        std::vector<const char*> names;
        bool loads;
    } cases[] = {
        {"none", {}, false},
        {"one", {"rblurmask"}, false},
        {"two", {"rblurmask", "rblurmaskmap"}, true},
        {"three", {"rblurmask", "rblurmaskmap", "third"}, false},
        {"five", {"a", "b", "c", "d", "e"}, false},
    };
    for (const auto& c : cases) {
        ByteBuffer image = Bank(c.names);
        CRadialBlurBank bank;
        EXPECT_EQ(bank.LoadImage(image.data(), static_cast<uint32_t>(image.size())), c.loads) << c.what;
        EXPECT_EQ(bank.IsLoaded(), c.loads) << c.what;
        // The count is kept even when the load is refused: the "five" case reports 5, and the
        // entry of kind 0 is not part of it.
        EXPECT_EQ(bank.entryCount, c.names.size()) << c.what;
        if (!c.loads) {
            // This matters most for the "one" case, whose single entry does bear the name that
            // index 0 looks for.
            EXPECT_EQ(bank.Find(0), nullptr) << c.what;
        }
        bank.Unload();
    }
}

TEST(RadialBlurBank, FindsEachMaskByItsName) {
    ByteBuffer image = Bank({"rblurmaskmap", "rblurmask"});  // in either order
    CRadialBlurBank bank;
    ASSERT_TRUE(bank.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    // The index picks a name and not a position: 0 is "rblurmask" although it was added second.
    qvRenderTexture* world = bank.Find(0);
    qvRenderTexture* cockpit = bank.Find(1);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(cockpit, nullptr);
    EXPECT_EQ(qvRenderBitmap::Key(world->bitmap), qvRenderHashName("rblurmask"));
    EXPECT_EQ(qvRenderBitmap::Key(cockpit->bitmap), qvRenderHashName("rblurmaskmap"));
    // 2 and -1 lie just outside the two valid indices on either side.
    EXPECT_EQ(bank.Find(2), nullptr);
    EXPECT_EQ(bank.Find(-1), nullptr);
    bank.Unload();
    EXPECT_EQ(bank.Find(0), nullptr) << "an unloaded bank has no mask";
}

TEST(RadialBlurBank, TwoTexturesOfOtherNamesLoadButGiveNoMask) {
    ByteBuffer image = Bank({"first", "second"});
    CRadialBlurBank bank;
    // Loading checks the number of entries and not their names. The mismatch shows only in Find,
    // so its result can be null on a loaded bank too.
    ASSERT_TRUE(bank.LoadImage(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(bank.Find(0), nullptr);
    EXPECT_EQ(bank.Find(1), nullptr);
    bank.Unload();
}

}  // namespace
