// Resource images made by the builder: stored bytes, accepted kinds and versions, the install and
// uninstall walks, relocation bounds, hostile images, index lookups and texture animations.

#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderTexAnim.h"
#include "resimagebuilder/ResImageBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string TagText(const uint8_t* chunk) { return std::string(reinterpret_cast<const char*>(chunk), 4); }

// A handle that records every install and uninstall and fails the install of one tag.
class RecordingImage : public qvRenderResource {
public:
    // The event is stored before the result is decided, so a chunk whose install fails still
    // appears in the list. The base version is not called, so the walk is tested without any
    // device work.
    bool InstallChunk(uint8_t* chunk) override {
        events.push_back("+" + TagText(chunk));
        return qvSysReadLE32(chunk) != failTag;
    }
    void UninstallChunk(uint8_t* chunk) override { events.push_back("-" + TagText(chunk)); }

    std::vector<std::string> events;
    uint32_t failTag = 0;
};

// A chunk of 16 header bytes and one 4-byte value, 20 in all. With no children begun, its child
// offset equals its size.
void Leaf(ResImageBuilder& b, const char* tag, uint32_t value) {
    b.BeginChunk(ResImageTag(tag));
    b.AppendU32(value);
    b.EndChunk();
}

// LAYA { LAY. { SUB. }, LAY. }, PARA { PAR. }, MATA { HASH, MAT., MAT. } and the relocation list.
Bytes MaterialImage(uint16_t major = 1, uint16_t minor = 0) {
    ResImageBuilder b(major, minor, ResImageTag(".2DM"));
    b.BeginChunk(ResImageTag("LAYA"));
    b.BeginChildren();
    b.BeginChunk(ResImageTag("LAY."));
    b.AppendU32(1);
    b.BeginChildren();
    Leaf(b, "SUB.", 0);
    b.EndChunk();
    Leaf(b, "LAY.", 2);
    b.EndChunk();
    b.BeginChunk(ResImageTag("PARA"));
    b.BeginChildren();
    Leaf(b, "PAR.", 3);
    b.EndChunk();
    b.BeginChunk(ResImageTag("MATA"));
    b.BeginChildren();
    // The index is written first in the container, yet its entries name chunks that do not exist
    // yet, so room is reserved now and filled once both positions are known.
    const uint32_t index = b.ReserveIndex(ResImageTag("HASH"), 2);
    b.BeginChunk(ResImageTag("MAT."));
    // Writes a placeholder and returns where the field lies, noting it for the relocation list. As
    // the field opens the chunk's body, 16 bytes back is the chunk's start.
    const uint32_t first = b.AppendOffset(0);
    b.EndChunk();
    const uint32_t firstChunk = first - 16;
    const uint32_t secondChunk = b.Position();
    Leaf(b, "MAT.", 5);
    b.PatchU32(first, index);
    // Handed over with "b" before "a"; NamedMaterialsAreFoundThroughTheIndex expects them back in
    // key order, 0x41 before 0x42.
    b.FillIndex(index, {{qvRenderHashSum("b", 1), secondChunk}, {qvRenderHashSum("a", 1), firstChunk}});
    b.EndChunk();
    return b.Finish();
}

TEST(ResourceImageTest, TheBuilderWritesTheStoredLayout) {
    ResImageBuilder b(2, 0, ResImageTag(".2DB"));
    b.BeginChunk(ResImageTag("TEST"));
    // The value 16 is written into the field, and the field's own position, 16 + 16 = 32 or 0x20,
    // goes into the list. The whole image is 16 + 20 + 20 = 56 or 0x38 bytes.
    b.AppendOffset(16);
    b.EndChunk();
    const Bytes image = b.Finish();
    const Bytes expected = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, '.', '2', 'D', 'B',  // root
        'T', 'E', 'S', 'T', 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // chunk
        0x10, 0x00, 0x00, 0x00,                                                                      // offset
        'R', 'E', 'A', 'L', 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // list
        0x20, 0x00, 0x00, 0x00,                                                                      // entry
    };
    EXPECT_EQ(image, expected);
}

TEST(ResourceImageTest, AChildOffsetEqualToTheSizeMeansNoChildren) {
    ResImageBuilder b(1, 0, 0);
    b.BeginChunk(ResImageTag("PAR1"));
    b.BeginChildren();  // children right after the header: offset 16
    Leaf(b, "KID1", 0);
    b.EndChunk();
    Leaf(b, "PAR2", 0);  // offset = size
    const Bytes image = b.Finish();
    EXPECT_EQ(qvSysReadLE32(image.data() + 16 + kRenderChunkChild), 16u);
    // PAR1 is 16 + 20 = 36 bytes long with its child, so PAR2 starts at 16 + 36 = 52. Its child
    // offset of 20 is its size, and a walk that did not take that as empty would look for a child
    // at 72, the image's end.
    EXPECT_EQ(qvSysReadLE32(image.data() + 16 + 36 + kRenderChunkChild), 20u);
    ResImageBuffer buffer(image);
    RecordingImage handle;
    ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
    EXPECT_TRUE(handle.Install());
    // The image holds no offsets, so the builder adds no REAL list and none shows up here.
    EXPECT_EQ(handle.events, (std::vector<std::string>{"+PAR1", "+KID1", "+PAR2"}));
}

TEST(ResourceImageTest, InstallGoesParentsBeforeChildrenInImageOrder) {
    const Bytes image = MaterialImage();
    // The 5 shifts the data off its 16-byte alignment, so Attach has to find the image's start
    // itself.
    ResImageBuffer buffer(image, 5);
    RecordingImage handle;
    ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
    EXPECT_EQ(handle.Root(), buffer.Image()) << "the image starts at the next 16-byte boundary";
    ASSERT_TRUE(handle.Install());
    EXPECT_EQ(handle.events, (std::vector<std::string>{"+LAYA", "+LAY.", "+SUB.", "+LAY.", "+PARA", "+PAR.",
                                                       "+MATA", "+HASH", "+MAT.", "+MAT.", "+REAL"}));
    EXPECT_TRUE(handle.Installed());
    // The installed mark is kept in the image itself, not only in the handle, and Unload must take
    // it back out.
    EXPECT_EQ(qvSysReadLE32(buffer.Image() + kRenderRootFlags), kRenderRootInstalled);

    handle.events.clear();
    // Uninstall visits chunks in the same order as install, parents first, not in reverse. Code
    // that uninstalls a child can therefore not count on its parent still being set up.
    handle.Unload();
    EXPECT_EQ(handle.events, (std::vector<std::string>{"-LAYA", "-LAY.", "-SUB.", "-LAY.", "-PARA", "-PAR.",
                                                       "-MATA", "-HASH", "-MAT.", "-MAT.", "-REAL"}));
    EXPECT_EQ(handle.Root(), nullptr);
    EXPECT_EQ(qvSysReadLE32(buffer.Image() + kRenderRootFlags), 0u);
}

// An image whose stated size ends inside a chunk is installed up to there. The buffer ends with the cut
// image, so any read past the stated size is caught by the address sanitizer.
TEST(ResourceImageTest, AnImageEndingInsideAChunkIsTakenUpToThere) {
    // PAR1 { KID1 } at 16 (36 bytes), PAR2 at 52 (20 bytes), PAR3 at 72 (20 bytes): 92 bytes.
    struct Case {
        uint32_t cut;
        std::vector<std::string> events;
    };
    // A chunk is taken only if all of it lies before the cut. With a cut at 80, PAR2 ends at 72
    // and stays while PAR3 would need 92; at 60 PAR2 is lost as well; at 40 PAR1, which ends at
    // 52, goes together with its child.
    const Case cases[] = {
        {92, {"PAR1", "KID1", "PAR2", "PAR3"}},  // the whole image
        {80, {"PAR1", "KID1", "PAR2"}},          // inside PAR3's body
        {60, {"PAR1", "KID1"}},                  // inside PAR2's header
        {52, {"PAR1", "KID1"}},                  // at PAR2's start
        {40, {}},                                // inside PAR1, past its child's start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        ResImageBuilder b(1, 0, 0);
        b.BeginChunk(ResImageTag("PAR1"));
        b.BeginChildren();
        Leaf(b, "KID1", 0);
        b.EndChunk();
        Leaf(b, "PAR2", 0);
        Leaf(b, "PAR3", 0);
        b.cutAt = c.cut;
        const Bytes image = b.Finish();
        ASSERT_EQ(image.size(), c.cut);
        ASSERT_EQ(qvSysReadLE32(image.data() + kRenderRootSize), c.cut);
        ResImageBuffer buffer(image);
        RecordingImage handle;
        ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
        EXPECT_TRUE(handle.Install());
        EXPECT_TRUE(handle.Installed());
        std::vector<std::string> installed;
        std::vector<std::string> uninstalled;
        // Uninstall must visit exactly the chunks that were installed; visiting a dropped one
        // would undo work never done and read past the buffer.
        for (const std::string& name : c.events) {
            installed.push_back("+" + name);
            uninstalled.push_back("-" + name);
        }
        EXPECT_EQ(handle.events, installed);
        handle.events.clear();
        handle.Unload();
        EXPECT_EQ(handle.events, uninstalled);
    }
}

TEST(ResourceImageTest, AFailedInstallStopsItsLevelOnly) {
    struct Case {
        const char* failing;
        bool result;
        std::vector<std::string> events;
    };
    // The result depends only on the top level. When the first LAY. fails, SUB. and the second
    // LAY. are skipped, but LAYA itself succeeded, so Install returns true. REAL is a top-level
    // chunk, so its failure counts although it is last.
    const Case cases[] = {
        // At the top level: the chunk's children are still walked, the next top-level chunk is not.
        {"PARA", false, {"+LAYA", "+LAY.", "+SUB.", "+LAY.", "+PARA", "+PAR."}},
        // Below it: the failing chunk's children and later siblings are skipped, the rest goes on.
        {"LAY.", true, {"+LAYA", "+LAY.", "+PARA", "+PAR.", "+MATA", "+HASH", "+MAT.", "+MAT.", "+REAL"}},
        {"REAL", false, {"+LAYA", "+LAY.", "+SUB.", "+LAY.", "+PARA", "+PAR.", "+MATA", "+HASH", "+MAT.", "+MAT.",
                         "+REAL"}},
    };
    const Bytes image = MaterialImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ResImageBuffer buffer(image);
        RecordingImage handle;
        handle.failTag = ResImageTag(c.failing);
        ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
        EXPECT_EQ(handle.Install(), c.result);
        EXPECT_EQ(handle.events, c.events);
        EXPECT_EQ(handle.Installed(), c.result);
        // Also refused after a failed attempt: a handle whose Installed() is false still cannot
        // try again without a new load.
        EXPECT_FALSE(handle.Install()) << "an image is installed once per load";
    }
}

// Root 16 bytes, a 32-byte "DATA" chunk whose field at 32 holds an offset, and one relocation list of
// one entry: 68 bytes.
Bytes RelocatedImage(uint32_t entry, uint32_t fieldValue) {
    ResImageBuilder b(1, 0, 0);
    b.BeginChunk(ResImageTag("DATA"));
    b.AppendU32(fieldValue);
    b.AppendZeros(12);
    b.EndChunk();
    // Puts the entry into the list as given, without regard to where an offset was written, so bad
    // entries can be tried.
    b.AddRelocation(entry);
    return b.Finish();
}

TEST(ResourceImageTest, RelocationEntriesMustNameOffsetsInsideTheImage) {
    constexpr uint32_t kSize = 68;
    struct Case {
        uint32_t entry;
        uint32_t fieldValue;
        bool accepted;
        uint32_t applied;
    };
    // An entry is accepted when its 4-byte field ends by 68 and the value there is below 68. Entry
    // 64 fits since 64 + 4 = 68, entry 65 does not. For 0xFFFFFFFD a 32-bit sum gives 1, which a
    // check on the sum alone would let through.
    const Case cases[] = {
        {0, 16, true, 0},                // a zero entry changes nothing
        {32, 16, true, 1},
        {32, kSize - 1, true, 1},        // the last byte of the image
        {32, kSize, false, 0},           // the field points one past the image
        {kSize - 4, 0, true, 1},         // the last field of the image (the entry itself: 64)
        {kSize - 3, 0, false, 0},        // a field running one byte past the end
        {kSize, 0, false, 0},
        {0xFFFFFFFFu, 0, false, 0},
        {0xFFFFFFFDu, 0, false, 0},      // would wrap a 32-bit sum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " -> " << c.fieldValue);
        const Bytes image = RelocatedImage(c.entry, c.fieldValue);
        ASSERT_EQ(image.size(), kSize);
        ResImageBuffer buffer(image);
        RecordingImage handle;
        ScopedLogCapture log(qvRenderGetLibrary());
        ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
        EXPECT_EQ(handle.Install(), c.accepted);
        EXPECT_EQ(handle.RelocationCount(), c.applied);
        // Entries are checked before the first chunk is handed out, so a bad list leaves nothing
        // to undo.
        EXPECT_EQ(handle.events.empty(), !c.accepted) << "a refused image installs nothing";
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR) > 0, !c.accepted);
        handle.Unload();
    }
}

TEST(ResourceImageTest, ARelocationListCountsItsEntriesModulo65536) {
    ResImageBuilder b(1, 0, 0);
    // The builder's own list is turned off, because this test writes an oversized REAL chunk by
    // hand.
    b.withRelocations = false;
    b.BeginChunk(ResImageTag("DATA"));
    b.AppendU32(16);
    b.EndChunk();
    b.BeginChunk(ResImageTag("REAL"));
    // 16 bytes of root and 16 of chunk header put the DATA value at 32. With 65537 entries the
    // count is 65537 - 65536 = 1, so this is the only one applied.
    b.AppendU32(32);  // the field above
    for (uint32_t i = 0; i < 65536; ++i) {
        b.AppendU32(0xFFFFFFF0u);  // never looked at: 65537 entries count as 1
    }
    b.EndChunk();
    const Bytes image = b.Finish();
    ResImageBuffer buffer(image);
    qvRenderResource handle;
    ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
    EXPECT_TRUE(handle.Install());
    EXPECT_EQ(handle.RelocationCount(), 1u);
}

TEST(ResourceImageTest, HostileImagesAreRefusedBeforeAnythingIsInstalled) {
    const Bytes sound = RelocatedImage(32, 16);  // DATA at 16 (size 32), REAL at 48
    struct Case {
        const char* name;
        uint32_t at;
        uint32_t value;
    };
    // Each case overwrites one size or offset. The root size of 69 is one more than the 68 bytes
    // there are; a child offset of 20 puts a child at 36, where only 12 bytes are left before DATA
    // ends at 48, too few for a header.
    const Case cases[] = {
        {"root size past the buffer", kRenderRootSize, 69},
        {"root size below its header", kRenderRootSize, 8},
        {"chunk size 0", 16 + kRenderChunkSize, 0},
        {"chunk size below a header", 16 + kRenderChunkSize, 8},
        {"child offset 0: the chunk itself", 16 + kRenderChunkChild, 0},
        {"child offset inside the header", 16 + kRenderChunkChild, 8},
        {"child running past its parent", 16 + kRenderChunkChild, 20},  // a child of 16 (the offset) at 36
        {"relocation list size below a header", 48 + kRenderChunkSize, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = sound;
        qvSysWriteLE32(image.data() + c.at, c.value);
        ResImageBuffer buffer(image);
        RecordingImage handle;
        ScopedLogCapture log(qvRenderGetLibrary());
        // Attach accepts these images; the sizes inside are checked only by Install, so code
        // holding an attached handle must not rely on them yet.
        ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
        EXPECT_FALSE(handle.Install());
        EXPECT_TRUE(handle.events.empty());
        EXPECT_GT(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
        handle.Unload();
        EXPECT_TRUE(handle.events.empty()) << "nothing of a refused image is walked";
        EXPECT_EQ(handle.Root(), nullptr);
    }
}

TEST(ResourceImageTest, ChunksNestedTooDeeplyAreRefused) {
    ResImageBuilder b(1, 0, 0);
    // One level more than the limit. The loop never ends a chunk, so each NEST lies inside the one
    // before.
    for (int i = 0; i < kRenderMaxChunkDepth + 1; ++i) {
        b.BeginChunk(ResImageTag("NEST"));
        b.BeginChildren();
    }
    Leaf(b, "LAST", 0);
    const Bytes image = b.Finish();
    ResImageBuffer buffer(image);
    RecordingImage handle;
    ScopedLogCapture log(qvRenderGetLibrary());
    ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
    EXPECT_FALSE(handle.Install());
    EXPECT_TRUE(log.channel.Contains("kRenderMaxChunkDepth (32)"));
    EXPECT_TRUE(handle.events.empty());
}

TEST(ResourceImageTest, ABufferTooShortForAHeaderIsNotAttached) {
    const Bytes image(15, 0);
    ResImageBuffer buffer(image);
    qvRenderResource handle;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(handle.Attach(buffer.Data(), buffer.Size()));
    EXPECT_FALSE(handle.Attach(nullptr, 64));
    qvRenderMaterialBank bank;
    EXPECT_FALSE(qvRenderResource::Load2DM(bank, nullptr, 64));
    EXPECT_EQ(bank.Root(), nullptr);
}

// The bitmap chunk is 16 bytes of header, 48 of record and 16 of texels (2 x 2 at 4 bytes), so the
// whole image is 96 bytes. The fields have fixed places, so their order here must not change.
Bytes TextureImage(uint16_t major, uint16_t minor, uint32_t kind, uint32_t flags) {
    ResImageBuilder b(major, minor, kind);
    b.BeginChunk(ResImageTag("BMAP"));
    b.AppendU64(0xCDCDCDCD);  // hashcode
    b.AppendU16(2);           // width
    b.AppendU16(2);           // height
    b.AppendU16(1);           // depth
    b.AppendU8(1);            // mip levels
    b.AppendU8(204);
    b.AppendU32(flags);
    b.AppendZeros(8);
    b.AppendU32(31);          // A8R8G8B8
    b.AppendZeros(16);
    b.AppendZeros(16);        // 2 x 2 texels
    b.EndChunk();
    return b.Finish();
}

using ResourceKindTest = RenderNullTest;

TEST_F(ResourceKindTest, TextureImagesLoadOnlyAsVersion2Point0) {
    struct Case {
        uint16_t major;
        uint16_t minor;
        uint32_t kind;
        bool loads;
        bool attached;
    };
    // A wrong version leaves the handle without an image, while a wrong kind fails with the image
    // attached. A caller cannot read failure from Root() alone; the bitmap pointer and Installed()
    // tell.
    const Case cases[] = {
        {2, 0, kRenderKindTextures, true, true},
        {2, 1, kRenderKindTextures, false, false},
        {1, 0, kRenderKindTextures, false, false},
        {2, 0, kRenderKindMaterials, false, true},  // another kind stays attached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        // Flags of 0 make a texture that needs nothing from the device at install, so this test
        // runs without Start.
        const Bytes image = TextureImage(c.major, c.minor, c.kind, 0);
        ResImageBuffer buffer(image);
        qvRenderTexture handle;
        ScopedLogCapture log(qvRenderGetLibrary());
        EXPECT_EQ(qvRenderResource::Load2DB(handle, buffer.Data(), buffer.Size()), c.loads);
        EXPECT_EQ(handle.Root() != nullptr, c.attached);
        EXPECT_EQ(handle.bitmap != nullptr, c.loads);
        EXPECT_EQ(handle.Installed(), c.loads);
        EXPECT_FALSE(qvRenderResource::Load2DB(handle, nullptr, 64));
        EXPECT_EQ(handle.Root() != nullptr, c.attached) << "a null buffer leaves the handle as it was";
    }
}

TEST_F(ResourceKindTest, MaterialImagesLoadInAnyVersionAndKeepTheirContainers) {
    for (uint16_t major : {0, 1, 7}) {
        const Bytes image = MaterialImage(major, 3);
        ResImageBuffer buffer(image);
        qvRenderMaterialBank bank;
        ASSERT_TRUE(qvRenderResource::Load2DM(bank, buffer.Data(), buffer.Size()));
        // The bank remembers a pointer to each container when it is installed. The pointers lead
        // into the buffer, so the buffer must outlive the bank's use.
        EXPECT_EQ(TagText(bank.layers), "LAYA");
        EXPECT_EQ(TagText(bank.parameters), "PARA");
        EXPECT_EQ(TagText(bank.materials), "MATA");
        EXPECT_EQ(TagText(bank.index), "HASH");
        bank.Unload();
    }
    const Bytes textures = TextureImage(2, 0, kRenderKindTextures, 0);
    ResImageBuffer buffer(textures);
    qvRenderMaterialBank bank;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(qvRenderResource::Load2DM(bank, buffer.Data(), buffer.Size()));
    EXPECT_NE(bank.Root(), nullptr);
}

TEST_F(ResourceKindTest, MaterialsAreHandedToTheRendererOnInstallAndUninstall) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Static, because the lambdas below capture nothing; cleared by hand, because statics keep
    // their contents when the test is repeated in one process.
    static std::vector<uint32_t> registered;
    static std::vector<uint32_t> unregistered;
    registered.clear();
    unregistered.clear();
    Renderer().ops.materialSetup = [](const qvRenderResource&, uint8_t* record) {
        registered.push_back(qvSysReadLE32(record));
    };
    Renderer().ops.materialCacheClear = [](const qvRenderResource&, uint8_t* record) {
        unregistered.push_back(qvSysReadLE32(record));
    };
    const Bytes image = MaterialImage();
    ResImageBuffer buffer(image);
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, buffer.Data(), buffer.Size()));
    ASSERT_EQ(registered.size(), 2u);
    // Only the second record is compared with a number: the first begins with an offset field,
    // which points at the index.
    EXPECT_EQ(registered[1], 5u) << "the record is the chunk's body";
    bank.Unload();
    EXPECT_EQ(unregistered, registered);
}

TEST_F(ResourceKindTest, NamedMaterialsAreFoundThroughTheIndex) {
    qvRenderGetLibrary().config.nameHash = true;
    const Bytes image = MaterialImage();
    ResImageBuffer buffer(image);
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, buffer.Data(), buffer.Size()));
    EXPECT_EQ(bank.GetEntryCount(), 2);
    // Lookups answer with the chunk's body, not its header, which is why the value 5 can be read
    // straight from it and KeyOf below needs the header size taken off.
    const uint8_t* a = bank.FindEntryByName("a");
    const uint8_t* b = bank.FindEntryByName("B");  // the summed form ignores case
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(qvSysReadLE32(b), 5u);
    EXPECT_EQ(bank.FindEntryByName("c"), nullptr);
    // Entries in key order: "A" (0x41) before "B" (0x42).
    EXPECT_EQ(bank.GetEntryData(0), a);
    EXPECT_EQ(bank.GetEntryData(1), b);
    EXPECT_EQ(bank.GetEntryData(2), nullptr);
    EXPECT_EQ(bank.GetEntryData(-1), nullptr);
    EXPECT_EQ(bank.KeyOf(bank.materials, b - kRenderChunkHeaderSize), qvRenderHashSum("b", 1));
    EXPECT_EQ(bank.KeyOf(bank.materials, bank.materials), 0u);
    // The offset field of "a" names the index chunk, resolved through the image.
    EXPECT_EQ(bank.Resolve(qvSysReadLE32(a), kRenderChunkHeaderSize), bank.index);
}

TEST_F(ResourceKindTest, AnEmptyIndexOrAContainerWithoutChildrenFindsNothing) {
    ResImageBuilder b(1, 0, ResImageTag(".2DM"));
    b.BeginChunk(ResImageTag("MATA"));
    b.BeginChildren();
    // MATA gets an index with no entries, and PARA has no children and so no index at all. Both
    // lookups must end in null.
    b.ReserveIndex(ResImageTag("HASH"), 0);
    b.EndChunk();
    Leaf(b, "PARA", 0);
    const Bytes image = b.Finish();
    ResImageBuffer buffer(image);
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, buffer.Data(), buffer.Size()));
    EXPECT_EQ(bank.GetEntryCount(), 0);
    EXPECT_EQ(bank.FindEntry(bank.materials, 0), nullptr);
    EXPECT_EQ(bank.FindEntry(bank.parameters, 0), nullptr);
    EXPECT_EQ(bank.GetEntryData(0), nullptr);
}

TEST_F(ResourceKindTest, TexturesMadeAtInstallAreRegisteredAndReleased) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    static int created = 0;
    static int released = 0;
    static bool succeed = true;
    created = released = 0;
    Renderer().ops.createTexture = [](uint8_t*) {
        ++created;
        return succeed;
    };
    Renderer().ops.releaseTexture = [](uint8_t*) { ++released; };
    qvRenderDeviceRegistry& textures = Renderer().registries[kRenderRegistryTextures];

    const Bytes plain = TextureImage(2, 0, kRenderKindTextures, 0x400);
    ResImageBuffer plainBuffer(plain);
    qvRenderTexture plainHandle;
    ASSERT_TRUE(qvRenderResource::Load2DB(plainHandle, plainBuffer.Data(), plainBuffer.Size()));
    EXPECT_EQ(created, 0) << "a plain texture is made when first bound";
    EXPECT_EQ(textures.Count(), 0u);

    const Bytes dynamic = TextureImage(2, 0, kRenderKindTextures, 0x100);
    ResImageBuffer dynamicBuffer(dynamic);
    qvRenderTexture dynamicHandle;
    ASSERT_TRUE(qvRenderResource::Load2DB(dynamicHandle, dynamicBuffer.Data(), dynamicBuffer.Size()));
    EXPECT_EQ(created, 1);
    // The registry is keyed by the pointer into the image, so the entry has to go before the
    // buffer does; Unload sees to that.
    EXPECT_TRUE(textures.Find(dynamicHandle.bitmap));
    dynamicHandle.Unload();
    EXPECT_EQ(textures.Count(), 0u);
    plainHandle.Unload();
    // Both unloads call the release, also the one for the plain texture that was never created, so
    // a release function has to accept a bitmap without a device texture.
    EXPECT_EQ(released, 2);

    // From here on creation fails, so the install and the load fail too. Unlike an image of the
    // wrong kind, this one is detached, and nothing may stay in the registry.
    succeed = false;
    const Bytes target = TextureImage(2, 0, kRenderKindTextures, 0x200);
    ResImageBuffer targetBuffer(target);
    qvRenderTexture targetHandle;
    EXPECT_FALSE(qvRenderResource::Load2DB(targetHandle, targetBuffer.Data(), targetBuffer.Size()));
    EXPECT_EQ(targetHandle.Root(), nullptr) << "a failed install detaches a texture image";
    EXPECT_EQ(targetHandle.bitmap, nullptr) << "the handle keeps no pointer into the image it was refused";
    EXPECT_EQ(textures.Count(), 0u);
    succeed = true;
}

Bytes GeometryImage(uint16_t major) {
    ResImageBuilder b(major, 0, 0);
    b.BeginChunk(ResImageTag("GEOA"));
    b.BeginChildren();
    Leaf(b, "PRIM", 1);
    Leaf(b, "PRIM", 2);
    b.EndChunk();
    return b.Finish();
}

TEST_F(ResourceKindTest, GeometryImagesInstallOnlyAsVersion3) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderDeviceRegistry& primitives = Renderer().registries[kRenderRegistryPrimitives];
    const Bytes old = GeometryImage(2);
    ResImageBuffer oldBuffer(old);
    qvRenderGeometryBank oldBank;
    // An old version loads without being installed and still returns true, so callers need
    // Installed() to know whether the geometry can be used.
    EXPECT_TRUE(qvRenderResource::LoadGeometry(oldBank, oldBuffer.Data(), oldBuffer.Size()));
    EXPECT_FALSE(oldBank.Installed());
    EXPECT_EQ(oldBank.geometry, nullptr);
    EXPECT_EQ(primitives.Count(), 0u);

    const Bytes current = GeometryImage(3);
    ResImageBuffer buffer(current);
    qvRenderGeometryBank bank;
    ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size()));
    EXPECT_EQ(TagText(bank.geometry), "GEOA");
    EXPECT_EQ(primitives.Count(), 2u);
    qvRenderResource::UnloadAndMark(bank);
    EXPECT_EQ(primitives.Count(), 0u);
    // The pointer is set to the dead link, not to null, so a null test does not detect an unloaded
    // bank.
    EXPECT_EQ(bank.geometry, qvRenderDeadLink());
    oldBank.Unload();
}

TEST_F(ResourceKindTest, ObjectBanksKeepTheirFourContainersUntilUnloaded) {
    ResImageBuilder b(1, 0, 0);
    for (const char* tag : {"MBNA", "OBJA", "INSA", "HIEA"}) {
        b.BeginChunk(ResImageTag(tag));
        b.BeginChildren();
        b.ReserveIndex(ResImageTag("HASH"), 0);
        b.EndChunk();
    }
    const Bytes image = b.Finish();
    ResImageBuffer buffer(image);
    qvRenderObjectBank bank;
    ASSERT_TRUE(qvRenderResource::LoadObjects(bank, buffer.Data(), buffer.Size()));
    EXPECT_EQ(TagText(bank.meshBanks), "MBNA");
    EXPECT_EQ(TagText(bank.hierarchies), "HIEA");
    qvRenderResource::UnloadObjects(bank);
    EXPECT_EQ(bank.objects, qvRenderDeadLink());
    EXPECT_EQ(bank.instances, qvRenderDeadLink());
    EXPECT_EQ(bank.GetEntryCount(), 0);
}

// The loaders take an image that ends inside its last chunk: what lies before the cut is installed.
TEST_F(ResourceKindTest, LoadersTakeAnImageEndingInsideItsLastChunk) {
    ResImageBuilder texture(2, 0, kRenderKindTextures);
    const Bytes whole = TextureImage(2, 0, kRenderKindTextures, 0);
    texture.Append(whole.data() + 16, whole.size() - 16);  // the texture's "BMAP" chunk as it stands
    texture.BeginChunk(ResImageTag("TAIL"));
    texture.AppendZeros(32);
    texture.EndChunk();
    // The first 96 bytes end with the bitmap chunk, so 24 more keep TAIL's 16-byte header and 8 of
    // its 32 body bytes.
    texture.cutAt = static_cast<uint32_t>(whole.size()) + 24;
    const Bytes textureImage = texture.Finish();
    ResImageBuffer textureBuffer(textureImage);
    qvRenderTexture textureHandle;
    EXPECT_TRUE(qvRenderResource::Load2DB(textureHandle, textureBuffer.Data(), textureBuffer.Size()));
    EXPECT_EQ(TagText(textureHandle.bitmap), "BMAP");
    EXPECT_TRUE(textureHandle.Installed());
    textureHandle.Unload();

    ResImageBuilder bank(1, 0, 0);
    for (const char* tag : {"MBNA", "OBJA", "TAIL"}) {
        bank.BeginChunk(ResImageTag(tag));
        bank.BeginChildren();
        bank.ReserveIndex(ResImageTag("HASH"), 0);
        bank.EndChunk();
    }
    // Root 16, two whole containers of 32 (a header and an empty index each), then 20 bytes of
    // TAIL: its header and the start of its child's. The cut is at 100.
    bank.cutAt = 16 + 32 + 32 + 20;
    const Bytes bankImage = bank.Finish();
    ResImageBuffer bankBuffer(bankImage);
    qvRenderObjectBank objects;
    EXPECT_TRUE(qvRenderResource::LoadObjects(objects, bankBuffer.Data(), bankBuffer.Size()));
    EXPECT_EQ(TagText(objects.meshBanks), "MBNA");
    EXPECT_EQ(TagText(objects.objects), "OBJA");
    EXPECT_TRUE(objects.Installed());
    qvRenderResource::UnloadObjects(objects);
}

Bytes Body(size_t size) { return Bytes(size, 0xAB); }

TEST(TexAnimTest, AnimationImagesLoadWithBothRecordsAndVersion1Point1) {
    struct Case {
        const char* name;
        Bytes image;
        bool loads;
    };
    auto image = [](uint32_t version, bool withData, bool withEnd, const char* extraTag) {
        TexAnimWriter w;
        w.Header(version, 0x1122334455667788ull);
        if (withData) {
            w.Record(ResImageTag("DATA"), Body(12));
        }
        if (extraTag) {
            w.Record(ResImageTag(extraTag), Body(4));
        }
        if (withEnd) {
            w.End();
        }
        return w.Bytes();
    };
    Bytes truncatedHeader = image(kRenderTexAnimVersion, true, false, nullptr);
    truncatedHeader.insert(truncatedHeader.end(), {'D', 'A', 'T'});
    Bytes overlong = image(kRenderTexAnimVersion, true, false, nullptr);
    // The ANM! record takes 8 + 16 = 24 bytes, so DATA starts at 24 and its size lies at 28. The
    // image has just 12 body bytes behind it.
    qvSysWriteLE32(overlong.data() + 24 + 4, 13);  // DATA's body said one byte longer than the image
    Bytes hugeSize = image(kRenderTexAnimVersion, true, false, nullptr);
    // Offset 4 is the size of the first record, whose body starts at 8: 8 + 0xFFFFFFF8 is 0 in 32
    // bits, which would look like an end inside the image.
    qvSysWriteLE32(hugeSize.data() + 4, 0xFFFFFFF8u);  // would wrap a 32-bit end
    // Laid out by hand: the run may end with the end tag alone, its size never read.
    Bytes endTagAlone = {'A', 'N', 'M', '!', 16, 0, 0, 0, 0xCD, 0xCC, 0x8C, 0x3F, 0, 0, 0, 0,
                         0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 'D', 'A', 'T', 'A', 12, 0, 0, 0};
    endTagAlone.insert(endTagAlone.end(), 12, 0xAB);
    endTagAlone.insert(endTagAlone.end(), {'E', 'O', 'F', '!'});
    // The ANM! body holds the version alone, 4 bytes instead of 16, so reading the hashcode would
    // run on into the DATA record.
    TexAnimWriter shortHeader;
    shortHeader.Record(ResImageTag("ANM!"), {0xCD, 0xCC, 0x8C, 0x3F});
    shortHeader.Record(ResImageTag("DATA"), Body(4));
    // The end record is optional, since reaching the given size ends the run as well. 0x3F800000
    // is 1.0 as a 32-bit float; the accepted version is 1.1.
    const Case cases[] = {
        {"ANM! DATA EOF!", image(kRenderTexAnimVersion, true, true, nullptr), true},
        {"ending at the given size", image(kRenderTexAnimVersion, true, false, nullptr), true},
        {"the end tag alone", endTagAlone, true},
        {"version 1.0", image(0x3F800000, true, true, nullptr), false},
        {"no DATA", image(kRenderTexAnimVersion, false, true, nullptr), false},
        {"an unknown record", image(kRenderTexAnimVersion, true, true, "XTRA"), false},
        {"a header cut short", truncatedHeader, false},
        {"a body past the end", overlong, false},
        {"a size that wraps", hugeSize, false},
        {"ANM! without its hashcode", shortHeader.Bytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResImageBuffer buffer(c.image);
        qvRenderTexAnim animation;
        ScopedLogCapture log(qvRenderGetLibrary());
        EXPECT_EQ(animation.Load(buffer.Image(), static_cast<uint32_t>(c.image.size())), c.loads);
        // A failed load leaves both pointers null, even when the ANM! record had been read before
        // the bad one.
        EXPECT_EQ(animation.animation != nullptr, c.loads);
        EXPECT_EQ(animation.data != nullptr, c.loads);
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR) > 0, !c.loads);
        if (c.loads) {
            EXPECT_EQ(animation.Key(), 0x1122334455667788ull);
            EXPECT_EQ(animation.dataSize, 12u);
        }
    }
    qvRenderTexAnim kept;
    uint8_t marker = 0;
    kept.data = &marker;
    EXPECT_FALSE(kept.Load(nullptr, 16));
    EXPECT_EQ(kept.data, &marker) << "a null buffer leaves the handle as it was";
}

}  // namespace

namespace {

// Writes a header straight into the bytes, with no check, so tests can lay chunks over each other
// or past the end. The caller makes sure that the 16 bytes exist.
void PutHeader(Bytes& image, uint32_t at, const char* tag, uint32_t size, uint32_t child) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<uint8_t>(tag[i]);
    }
    qvSysWriteLE32(image.data() + at + kRenderChunkSize, size);
    qvSysWriteLE32(image.data() + at + kRenderChunkChild, child);
}

// The bytes start as zeros, so a null kind leaves the kind 0. Only the low byte of the version is
// written, so it must stay below 256.
Bytes RootOf(uint32_t size, uint16_t major, const char* kind) {
    Bytes image(size, 0);
    image[0] = static_cast<uint8_t>(major);
    qvSysWriteLE32(image.data() + kRenderRootSize, size);
    for (int i = 0; kind && i < 4; ++i) {
        image[kRenderRootKind + i] = static_cast<uint8_t>(kind[i]);
    }
    return image;
}

}  // namespace

// A "PRIM" chunk whose child starts inside its record: the record's run-time fields would be that
// child's header. No buffers are made for it, and unloading leaves the child as it was and ends.
TEST_F(ResourceKindTest, APrimitiveRecordOverAChildIsNeverWrittenInto) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    constexpr uint32_t kPrimSize = 300;
    constexpr uint32_t kChildAt = 132;  // its size field lies where the record keeps its vertex buffer
    Bytes image = RootOf(kRenderRootHeaderSize + kPrimSize, 3, nullptr);
    PutHeader(image, kRenderRootHeaderSize, "PRIM", kPrimSize, kChildAt);
    // PRIM covers 16 to 316, the rest of the image. Its child starts at 16 + 132 = 148 and is 300
    // - 132 = 168 bytes long, so it ends with its parent; a child offset equal to its size gives
    // it no children.
    PutHeader(image, kRenderRootHeaderSize + kChildAt, "XXXX", kPrimSize - kChildAt, kPrimSize - kChildAt);
    ResImageBuffer buffer(image);
    qvRenderGeometryBank bank;
    ScopedLogCapture log(qvRenderGetLibrary());
    // The load succeeds although the primitive is passed over; the log message is the only sign,
    // together with the empty registry.
    ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size()));
    uint8_t* child = buffer.Image() + kRenderRootHeaderSize + kChildAt;
    EXPECT_TRUE(log.channel.Contains("overlaps its record"));
    bank.Unload();
    // If unloading took this field for the record's vertex buffer, it would change it; it must
    // still read 168.
    EXPECT_EQ(qvSysReadLE32(child + kRenderChunkSize), kPrimSize - kChildAt);
    EXPECT_EQ(TagText(child), "XXXX");
    EXPECT_EQ(Renderer().registries[kRenderRegistryPrimitives].Count(), 0u);
}

// The walks advance by whole chunk headers at least: a size that drops to 0 after the check (an
// uninstall that writes into a chunk) ends that level's walk instead of looping.
TEST_F(ResourceKindTest, AChunkSizeZeroedAfterTheCheckEndsTheWalk) {
    class Zeroing : public RecordingImage {
    public:
        void UninstallChunk(uint8_t* chunk) override {
            RecordingImage::UninstallChunk(chunk);
            if (TagText(chunk) == "OUT.") {
                // Runs during the walk, after OUT. was visited and before its children are, which
                // is when the walk reads this size again.
                qvSysWriteLE32(chunk + kRenderChunkHeaderSize + kRenderChunkSize, 0);  // its first child's size
            }
        }
    };
    // OUT. fills the 64 bytes after the root with its own header and three children of 16, so the
    // check at install finds nothing wrong.
    Bytes image = RootOf(16 + 64, 1, nullptr);
    PutHeader(image, 16, "OUT.", 64, 16);
    PutHeader(image, 32, "IN.1", 16, 16);
    PutHeader(image, 48, "IN.2", 16, 16);
    PutHeader(image, 64, "IN.3", 16, 16);
    ResImageBuffer buffer(image);
    Zeroing handle;
    ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
    ASSERT_TRUE(handle.Install());
    handle.events.clear();
    ScopedLogCapture log(qvRenderGetLibrary());
    handle.Unload();
    // IN.1 is not visited itself, and IN.2 and IN.3 cannot be reached, because the way to them
    // goes through IN.1's size.
    EXPECT_EQ(handle.events, std::vector<std::string>({"-OUT."}));
    EXPECT_TRUE(log.channel.Contains("now says 0 bytes"));
}

// An index entry that names no chunk of data (a bare header, here at the image's very end; a "chunk"
// inside the root header; one inside a last chunk left out because the image ends inside it) answers
// nothing: no pointer past or beside the image's chunks.
TEST_F(ResourceKindTest, AnEntryOfNoChunkOfDataHasNoData) {
    enum class Tail { None, Chunk, LeftOut };
    struct Case {
        Tail tail;       // what follows the index's container
        uint32_t value;  // the entry's offset
    };
    // At 64 lies a header without a body, ending at the image's end or followed by another chunk's
    // header, which must not be given out as data. 4 and 11 lie inside the 16-byte root, and 72
    // lies in a chunk that the walk leaves out.
    for (const Case c : {Case{Tail::None, 64}, Case{Tail::Chunk, 64}, Case{Tail::None, 4}, Case{Tail::None, 11},
                         Case{Tail::LeftOut, 72}}) {
        SCOPED_TRACE(testing::Message() << "tail " << static_cast<int>(c.tail) << ", entry at " << c.value);
        Bytes image = RootOf(c.tail == Tail::None ? 80 : 96, 1, ".2DM");
        PutHeader(image, 16, "MATA", 48, 16);
        PutHeader(image, 32, "HASH", 32, 32);
        // The index body starts at 48: an 8-byte key, then the offset at 56. HASH is 32 bytes, a
        // header and one entry of 16, so the count is 1.
        qvSysWriteLE32(image.data() + 48, 0x1234);
        qvSysWriteLE32(image.data() + 56, c.value);
        if (c.tail == Tail::LeftOut) {
            PutHeader(image, 64, "ZZZZ", 48, 8);  // runs past the image's 96 bytes
            // This chunk ends at 72 + 24 = 96, exactly the image's end, so a check of bounds alone
            // would accept it. Only its place inside the dropped chunk rules it out.
            PutHeader(image, 72, "YYYY", 24, 24);
        } else {
            PutHeader(image, 64, "ZZZZ", 16, 16);
        }
        if (c.tail == Tail::Chunk) {
            PutHeader(image, 80, "YYYY", 16, 16);
        }
        ResImageBuffer buffer(image);
        qvRenderMaterialBank bank;
        ASSERT_TRUE(qvRenderResource::Load2DM(bank, buffer.Data(), buffer.Size()));
        ASSERT_EQ(bank.GetEntryCount(), 1);
        EXPECT_EQ(bank.GetEntryData(0), nullptr);
        bank.Unload();
    }
}
