// The birds' bank: each kind finds its model by name, a model of the birds' family is made ready for
// the batch (its option bytes cleared, then 1, 1, 0, 1; its first slot wrapping; the shaders it gets
// show on GL), and banks that
// are not whole are refused with nothing kept.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "birdswriter/BirdsBankWriter.h"
#include "cars/Birds.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderMaterial.h"

namespace {

// Offset in the object block's body where its option bytes start. The tests read bytes 56 to 59 as
// the flags and expect bytes 60 to 63 to be clear.
constexpr uint32_t kOptionFlags = 56;

// A bank image in memory of the global heap, 16-byte aligned, as the file service hands banks over.
class BankImage {
public:
    // An empty bank still gets a 16-byte allocation, so `data` points at real memory while `size`
    // stays 0. The loader is then refused on the size it is given, and the destructor has a block
    // to free as usual.
    explicit BankImage(const std::vector<uint8_t>& bytes) : size(static_cast<uint32_t>(bytes.size())) {
        data = static_cast<uint8_t*>(qvMemAllocAligned(size ? size : 16, 16));
        if (size) {
            memcpy(data, bytes.data(), size);
        }
    }
    ~BankImage() { qvMemFree(data); }
    // The destructor frees `data`, so a copy would free the same block twice.
    BankImage(const BankImage&) = delete;
    BankImage& operator=(const BankImage&) = delete;
    uint8_t* data;
    uint32_t size;
};

class BirdsBankTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    // The birds go first, while the renderer is still up and the bank bytes are still held. The
    // images are freed later, when the fixture's members are destroyed.
    void TearDown() override {
        birds.UnloadGroup();
        RenderNullTest::TearDown();
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. When the writer
    // fails, its message is reported and the empty vector is passed on.
    static std::vector<uint8_t> Bank(const BirdsBankDesc& desc) {
        std::string error;
        std::vector<uint8_t> bytes = BuildBirdsBank(desc, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        return bytes;
    }
    // Kept until the birds are unloaded: the bank is read in place.
    BankImage& Image(const std::vector<uint8_t>& bytes) {
        // Holding the images by pointer keeps their addresses fixed as the vector grows, so a
        // reference returned earlier stays valid when a test adds a second bank.
        images.push_back(std::make_unique<BankImage>(bytes));
        return *images.back();
    }
    // Declared before `birds`, since members are destroyed in reverse order and the bank memory
    // must outlast the birds that read it.
    std::vector<std::unique_ptr<BankImage>> images;
    Birds birds;
};

TEST_F(BirdsBankTest, EachKindFindsItsModelMadeReadyForTheBatch) {
    BankImage& image = Image(Bank(BirdsBankDesc{}));
    ASSERT_TRUE(birds.LoadModels(image.data, image.size));
    EXPECT_EQ(birds.textureImages, 1);
    EXPECT_EQ(birds.modelImages, 1);
    EXPECT_EQ(birds.memoryBytes, image.size) << "the memory report counts the bank's image";
    for (int32_t t = 0; t < kBirdTypeCount; ++t) {
        SCOPED_TRACE(kBirdTypes[t].name);
        const qvRenderModel& model = birds.GetModel(t);
        ASSERT_TRUE(model.Valid());
        const qvRenderObject block = model.GetObject(0);
        ASSERT_TRUE(block.Valid());
        EXPECT_EQ(block.Family(), MakeKey(kBirdsMaterialKeyLow, kBirdsMaterialKeyHigh));
        const uint8_t flags[4] = {block.body[kOptionFlags], block.body[kOptionFlags + 1], block.body[kOptionFlags + 2],
                                  block.body[kOptionFlags + 3]};
        // Compared as vectors so that a failure prints all four bytes together.
        EXPECT_EQ(std::vector<uint8_t>(flags, flags + 4), (std::vector<uint8_t>{1, 1, 0, 1}));
        for (uint32_t b = kOptionFlags + 4; b < kOptionFlags + 8; ++b) {
            EXPECT_EQ(block.body[b], 0) << "option byte " << b;
        }
        const uint8_t* layer = block.GetMesh(0);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer[kLayerSlots + kSlotSampling + 2], 1);
        EXPECT_EQ(layer[kLayerSlots + kSlotSampling + 3], 1);
        EXPECT_NE(model.GetMeshLayer(0, 0), nullptr) << "the bank's texture is not linked into the model";
    }
    // The bank image is still held by the fixture here, so the zero counts and the invalid model
    // come from the unload itself.
    birds.UnloadModels();
    EXPECT_EQ(birds.textureImages, 0);
    EXPECT_EQ(birds.modelImages, 0);
    EXPECT_EQ(birds.memoryBytes, 0u);
    EXPECT_FALSE(birds.GetModel(0).Valid());
}

TEST_F(BirdsBankTest, AMissingKindOrAnotherFamilyIsLeftAsItIs) {
    // Two kinds are named, so kind 0 has nothing to find, and both halves of the family key are
    // replaced so that the models found are not of the birds' family.
    BirdsBankDesc desc;
    desc.models = {"PIGEON", "MOUETTE"};
    desc.family[0] = 0x12345678u;
    desc.family[1] = 0x9ABCDEF0u;
    BankImage& image = Image(Bank(desc));
    ASSERT_TRUE(birds.LoadModels(image.data, image.size));
    EXPECT_FALSE(birds.GetModel(0).Valid()) << "no FAUCON in the bank";
    ASSERT_TRUE(birds.GetModel(1).Valid());
    ASSERT_TRUE(birds.GetModel(2).Valid());
    const qvRenderObject block = birds.GetModel(1).GetObject(0);
    ASSERT_TRUE(block.Valid());
    // For the birds' own family this byte becomes 1, so a 0 shows that the preparation was skipped
    // while the model itself stayed usable.
    EXPECT_EQ(block.body[kOptionFlags], 0) << "a model of another family keeps its flags";
}

TEST_F(BirdsBankTest, BanksThatAreNotWholeAreRefusedWithNothingKept) {
    const std::vector<uint8_t> whole = Bank(BirdsBankDesc{});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    // As long as the whole bank, so its contents and not its length must cause the refusal.
    std::vector<uint8_t> noise(whole.size(), 0x5A);
    const Case cases[] = {{"empty", {}}, {"truncated", truncated}, {"not a bank", noise}};
    // The same birds take the three banks in turn, so anything kept from one refusal would show up
    // in the counts of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BankImage& image = Image(c.bytes);
        EXPECT_FALSE(birds.LoadModels(image.data, image.size));
        EXPECT_EQ(birds.textureImages, 0);
        EXPECT_EQ(birds.modelImages, 0);
        EXPECT_FALSE(birds.GetModel(1).Valid());
    }
}

TEST_F(BirdsBankTest, ABankWithoutItsMaterialImageIsRefusedAndGivesBackItsTextures) {
    BirdsBankDesc desc;
    // The bank is built with its models left out, so loading gets as far as it can without them.
    // All counts must then be back at zero, textures included.
    desc.withModels = false;
    BankImage& image = Image(Bank(desc));
    EXPECT_FALSE(birds.LoadModels(image.data, image.size));
    EXPECT_EQ(birds.textureImages, 0);
    EXPECT_EQ(birds.modelImages, 0);
    EXPECT_EQ(birds.memoryBytes, 0u);
    // The same birds load a whole bank afterwards.
    BankImage& whole = Image(Bank(BirdsBankDesc{}));
    // Loading again into the same object shows that the refusal left no state behind that blocks a
    // later load.
    EXPECT_TRUE(birds.LoadModels(whole.data, whole.size));
    EXPECT_TRUE(birds.GetModel(4).Valid());
}

}  // namespace
