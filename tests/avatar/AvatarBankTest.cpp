// Avatar banks on banks written by our own writers: the material install (at once or as a worker job),
// the typed and keyed lookups, the textured common banks, the one-slot cache, the bank requests of the
// clothing parts, and the bank set the avatar service holds.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "avatar/AvatarBankRequest.h"
#include "avatar/AvatarBankSet.h"
#include "avatar/AvatarItems.h"
#include "avatar/GServiceAvatar.h"
#include "bankwriter/BankWriter.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvSys/qvSysTime.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// Writes small banks into the test data folder, loads them through the avatar bank classes and
// follows their entries, states and user counts. The AvatarBankTest fixture sets up the file
// service, a null renderer and a hook that records each material install. A load finishes at once,
// after files.WaitPendingLoads, or after WaitJobs on a JobApplication, which the two job tests
// create before their bank so that it outlives the bank. The later tests build upwards from the
// single bank to the cache, the requests, the bank set and the service.
class JobApplication : public GApplication {
public:
    JobApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The fields are atomic because the hook may write them on the worker while the test thread reads
// them.
struct InstallRecord {
    std::atomic<int> runs{0};
    std::atomic<int> asJob{0};
    std::atomic<bool> offMainThread{false};
};
// The hook is a plain function without a context argument, so it reaches the running test's record
// through this pointer. It is null between tests, and the hook then records nothing.
InstallRecord* g_record = nullptr;
std::thread::id g_mainThread;

// Counts every install and, separately, those done as a job. offMainThread is only ever set, so
// one install on another thread is enough to turn it on for the rest of the test.
void RecordInstall(const AvatarBnk*, bool asJob) {
    if (g_record) {
        ++g_record->runs;
        g_record->asJob += asJob ? 1 : 0;
        if (std::this_thread::get_id() != g_mainThread) {
            g_record->offMainThread = true;
        }
    }
}

// Only the key varies; the rest is the least the writer is given for a material. Tests that
// install several materials pass different keys.
std::vector<uint8_t> MaterialImage(uint64_t key) {
    MaterialDesc material;
    material.key = key;
    material.layers = {{MaterialSlotDesc{}}};
    std::string error;
    return MaterialBuildImage({material}, &error);
}

std::vector<uint8_t> TextureImage(uint64_t key) {
    TexturePixels pixels;
    pixels.width = pixels.height = 4;
    // 16 is width times height (4 x 4), so a change of the size above needs the same change here.
    pixels.argb.assign(16, 0xFF808080u);
    TextureImageDesc desc;
    desc.key = key;
    std::string error;
    return TextureBuildImage({pixels}, desc, &error);
}

std::vector<uint8_t> GeometryImage() {
    MeshDesc mesh;
    // One triangle: nine floats make three x, y, z corners, which the three indices then use in
    // order.
    mesh.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    mesh.indices = {0, 1, 2};
    return BuildGeometryImage({mesh});
}

class AvatarBankTest : public FileServiceTest {
protected:
    // The base class comes first because the banks are read through its file service. The record
    // pointer is set before the hook, so the hook finds a record from its first call.
    void SetUp() override {
        FileServiceTest::SetUp();
        render.emplace();
        ASSERT_TRUE(render->ready);
        g_mainThread = std::this_thread::get_id();
        g_record = &record;
        SetAvatarBnkInstallHook(&RecordInstall);
    }
    void TearDown() override {
        // The hook goes before the pointer it uses, and the renderer before the file service: the
        // reverse of SetUp.
        SetAvatarBnkInstallHook(nullptr);
        g_record = nullptr;
        render.reset();
        FileServiceTest::TearDown();
    }

    // The type is stored apart from the extension in the name, so a test can make the two
    // disagree, as the WRONG.2DB entry does.
    struct Entry {
        std::string name;
        std::vector<uint8_t> data;
        uint16_t type;
    };
    // A failed ASSERT here returns only from this helper. The test itself carries on, and the
    // missing bank then shows up as a failed load.
    void WriteBank(const std::string& relative, const std::vector<Entry>& entries) {
        BankWriter writer;
        for (const Entry& e : entries) {
            writer.Add(e.name, e.data.data(), e.data.size(), 0, e.type);
        }
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        Write(DataRoot() + relative, image);
    }
    // The bank's single entry is a model whose name ends in _MAT, so each successful load of it
    // installs exactly one material.
    void WriteSmallBank(const std::string& relative) {
        WriteBank(relative, {{"Clothes\\TOP_MAT.2DM", MaterialImage(0x10), kAvatarEntryModel}});
    }
    // The bank name and ".bnk" are appended directly to the folder, so paths passed for loading
    // end in a slash.
    std::string Folder(const std::string& relative) const { return DataRoot() + relative; }

    std::optional<NullRenderLibrary> render;
    InstallRecord record;
};

// A name with nothing left after the cuts still counts as success and gives an empty string. Only
// a buffer that is too small fails: LONGNAME needs 9 bytes with its closing zero and gets 4.
TEST_F(AvatarBankTest, EntryFileNamesDropTheFoldersAndTheExtension) {
    struct Case {
        const char* entry;
        const char* file;
    };
    const Case cases[] = {
        {"Avatar\\Clothes\\TOP_MAT.2DM", "TOP_MAT"},
        {"TOP_MAT.2DM", "TOP_MAT"},  // no backslash: the whole name
        {"A\\.2DM", ""},
        {"ABC", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_TRUE(AvatarEntryFileName(c.entry, out, sizeof out)) << c.entry;
        EXPECT_STREQ(out, c.file) << c.entry;
    }
    char small[4];
    EXPECT_FALSE(AvatarEntryFileName("LONGNAME.2DM", small, sizeof small));
    EXPECT_EQ(AvatarFoldKey("top_mat"), AvatarFoldKey("TOP_MAT"));
}

TEST_F(AvatarBankTest, OnlyMatModelsBecomeMaterialsAndTheSixtyFifthIsIgnored) {
    std::vector<Entry> entries;
    // Neither of these two may use up a material place: PLAIN is a model without the _MAT ending,
    // and NOT_MAT has the ending but is a texture. If either did, M63, the 64th real material,
    // would no longer be found.
    entries.push_back({"Clothes\\PLAIN.2DM", MaterialImage(1), kAvatarEntryModel});
    entries.push_back({"Clothes\\NOT_MAT.2DB", TextureImage(2), kAvatarEntryTexture});
    for (int i = 0; i < 65; ++i) {
        char name[32];
        snprintf(name, sizeof name, "M%02d_MAT.2DM", i);
        entries.push_back({name, MaterialImage(100 + static_cast<uint64_t>(i)), kAvatarEntryModel});
    }
    WriteBank("Avatar/MANY.bnk", entries);
    AvatarBnk bank;
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "MANY", false, false, false));
    ASSERT_TRUE(bank.IsInstalled());
    EXPECT_EQ(bank.state.load(), kAvatarBnkInstalled);
    EXPECT_STREQ(bank.GetBankName(), "MANY");
    EXPECT_EQ(bank.GetMaterialCount(), kAvatarBnkMaterials);
    EXPECT_NE(bank.FindMaterial(AvatarFoldKey("M00_MAT")), nullptr);
    EXPECT_NE(bank.FindMaterial(AvatarFoldKey("m63_mat")), nullptr);
    EXPECT_EQ(bank.FindMaterial(AvatarFoldKey("M64_MAT")), nullptr) << "the 65th material";
    EXPECT_EQ(bank.FindMaterial(AvatarFoldKey("PLAIN")), nullptr);
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.asJob.load(), 0);
    bank.Unload();
    EXPECT_EQ(bank.GetMaterialCount(), 0);
    EXPECT_STREQ(bank.GetBankName(), kAvatarBnkNoName);
    EXPECT_FALSE(bank.IsInstalled());
}

TEST_F(AvatarBankTest, TypedLookupsAnswerOnlyTheirOwnType) {
    // Four arbitrary bytes are enough for the skeleton and object entries, since these lookups
    // only hand back the stored data and its size. Both are called MAN_BODY, so only the type can
    // tell them apart.
    const std::vector<uint8_t> payload = {1, 2, 3, 4};
    WriteBank("Avatar/TYPED.bnk", {
                                      {"Avatar\\MAN_BODY.XSB", payload, kAvatarEntrySkeleton},
                                      {"MAN_BODY.3DD", payload, kAvatarEntryObjects},
                                      {"Geo\\MAN_GEO.3DG", GeometryImage(), kAvatarEntryGeometry},
                                      {"MAN_TEX.2DB", TextureImage(7), kAvatarEntryTexture},
                                      {"WRONG.2DB", payload, kAvatarEntryGeometry},
                                  });
    AvatarBnk bank;
    EXPECT_EQ(bank.FindXsb("MAN_BODY"), nullptr) << "not open";
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "TYPED", false, false, false));
    uint32_t size = 0;
    EXPECT_NE(bank.FindXsb("MAN_BODY", &size), nullptr);
    EXPECT_EQ(size, payload.size());
    EXPECT_NE(bank.Find3dd("MAN_BODY"), nullptr);
    EXPECT_EQ(bank.Find2dm("MAN_BODY"), nullptr);
    EXPECT_NE(bank.Find3dg("MAN_GEO"), nullptr);
    EXPECT_NE(bank.Find2db("MAN_TEX"), nullptr);
    EXPECT_EQ(bank.Find2db("WRONG"), nullptr) << "a .2DB entry of the geometry type";
    // The lookup by folded key must give the same object as the lookup by name, whatever the case
    // of the letters. A key of the wrong type gives null, as the last check shows.
    EXPECT_EQ(bank.FindGeometryByKey(AvatarFoldKey("man_geo")), bank.Find3dg("MAN_GEO"));
    EXPECT_EQ(bank.FindTextureByKey(AvatarFoldKey("MAN_TEX")), bank.Find2db("MAN_TEX"));
    EXPECT_EQ(bank.FindTextureByKey(AvatarFoldKey("MAN_GEO")), nullptr);
}

TEST_F(AvatarBankTest, TexturedBankInstallsTexturesAndGeometryAndFindsTexturesByHash) {
    WriteBank("Avatar/CLOTHES/COMMON_CLOTHES.bnk", {
                                                       {"T1.2DB", TextureImage(0xABC1), kAvatarEntryTexture},
                                                       {"T2.2DB", TextureImage(0xABC2), kAvatarEntryTexture},
                                                       {"G1.3DG", GeometryImage(), kAvatarEntryGeometry},
                                                       {"SHIRT_MAT.2DM", MaterialImage(3), kAvatarEntryModel},
                                                   });
    ScopedLogCapture log(g_gameLibrary);
    AvatarTexturedBnk bank;
    EXPECT_FALSE(bank.AllocateLoadBuffer()) << "a textured bank has no buffer of its own";
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/CLOTHES/").c_str(), "COMMON_CLOTHES", false, false, true));
    EXPECT_EQ(bank.AsTexturedBank(), &bank);
    EXPECT_EQ(bank.textureCount, 2);
    EXPECT_EQ(bank.geometryCount, 1);
    EXPECT_EQ(bank.GetMaterialCount(), 1);
    // The hash searched for is the key written into the texture image, not the entry name. The
    // textures keep the order of the bank, so 0xABC2 is the second one, index 1.
    EXPECT_EQ(bank.FindTextureByHash(0xABC2), &bank.textures[1]);
    EXPECT_EQ(bank.FindTextureByHash(0xDEAD), nullptr);
    EXPECT_TRUE(log.channel.Contains("The 2db ( DEAD ) is not found in bank: COMMON_CLOTHES"));
    bank.Unload();
    EXPECT_EQ(bank.textureCount, 0);
    EXPECT_EQ(bank.geometryCount, 0);
    AvatarBnk plain;
    EXPECT_EQ(plain.AsTexturedBank(), nullptr);
}

TEST_F(AvatarBankTest, AMissingBankIsRefusedAndSaid) {
    ScopedLogCapture log(g_gameLibrary);
    AvatarBnk bank;
    // The missing file is refused by the call itself, although the fourth argument asks for a load
    // through the file service. The caller need not wait to learn of it.
    EXPECT_FALSE(bank.LoadBank(Folder("Avatar/").c_str(), "NOPE", false, true, false));
    EXPECT_TRUE(log.channel.Contains("bank " + Folder("Avatar/") + "NOPE.bnk doesnt exist"));
    EXPECT_EQ(bank.state.load(), kAvatarBnkEmpty);
    EXPECT_STREQ(bank.GetBankName(), kAvatarBnkNoName);
    // Not open: a file that is no bank.
    Write(Folder("Avatar/BAD.bnk"), std::string("not a bank at all, not a bank at all"));
    EXPECT_FALSE(bank.LoadBank(Folder("Avatar/").c_str(), "BAD", false, false, false));
    EXPECT_EQ(bank.state.load(), kAvatarBnkEmpty);
    EXPECT_EQ(bank.data, nullptr);
}

TEST_F(AvatarBankTest, LoadingABankThatIsStillLoadingWaitsForTheFileServiceFirst) {
    WriteSmallBank("Avatar/FIRST.bnk");
    WriteSmallBank("Avatar/SECOND.bnk");
    AvatarBnk bank;
    // With the fourth argument true the call returns while the file is still being read, so the
    // state stays at loading until the file service finishes.
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "FIRST", false, true, false));
    EXPECT_EQ(bank.state.load(), kAvatarBnkLoading);
    // Exactly one install has run when this returns: the first load was completed, and the second
    // is only pending. Had the bank been reset without waiting, the first read could have finished
    // into a bank already set up for SECOND.
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "SECOND", false, true, false));
    EXPECT_EQ(record.runs.load(), 1) << "the first load completed before the bank was reset";
    files.WaitPendingLoads();
    EXPECT_TRUE(bank.IsInstalled());
    EXPECT_STREQ(bank.GetBankName(), "SECOND");
    EXPECT_EQ(record.runs.load(), 2);
}

TEST_F(AvatarBankTest, TheOwnBufferTakesImagesThatFitAndNeverOnceFreed) {
    WriteSmallBank("Avatar/SMALL.bnk");
    // The payload alone already fills the whole load buffer, so the image with its other contents
    // must be larger than the buffer.
    std::vector<uint8_t> big(kAvatarBnkLoadBufferSize, 0x5A);
    WriteBank("Avatar/BIG.bnk", {{"BIG.3DD", big, kAvatarEntryObjects}, {"B_MAT.2DM", MaterialImage(4), kAvatarEntryModel}});
    ScopedLogCapture log(g_gameLibrary);
    AvatarBnk bank;
    ASSERT_TRUE(bank.AllocateLoadBuffer());
    EXPECT_EQ(bank.loadBufferCapacity, kAvatarBnkLoadBufferSize);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bank.loadBuffer) % kAvatarBnkLoadBufferAlignment, 0u);
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "SMALL", false, false, false));
    EXPECT_EQ(bank.data, bank.loadBuffer);

    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "BIG", false, false, false));
    EXPECT_TRUE(bank.IsInstalled());
    EXPECT_NE(bank.data, bank.loadBuffer) << "an image over 512 KiB gets a block of its own";
    EXPECT_TRUE(log.channel.Contains("over the load buffer"));
    EXPECT_EQ(bank.GetMaterialCount(), 1);

    // Puts an image back into the bank's own buffer, so that freeing the buffer next takes away
    // memory the open bank is using. The bank has to close itself then.
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "SMALL", false, false, false));
    const uint8_t* freed = bank.loadBuffer;
    bank.FreeLoadBuffer();
    EXPECT_EQ(bank.loadBufferCapacity, 0u);
    EXPECT_FALSE(bank.IsOpen()) << "the image in the freed buffer went with it";
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "SMALL", false, false, false));
    EXPECT_NE(bank.data, freed);
    EXPECT_TRUE(bank.IsInstalled());
}

// The count stops at zero: two removals after one add still leave 0. If it went to -1, the next
// AddUser would bring it to 0 and a bank in use would look free to the cache.
TEST_F(AvatarBankTest, UsersNeverGoBelowZero) {
    AvatarBnk bank;
    bank.RemoveUser();
    EXPECT_EQ(bank.users, 0);
    bank.AddUser();
    EXPECT_TRUE(bank.HasUsers());
    bank.RemoveUser();
    bank.RemoveUser();
    EXPECT_EQ(bank.users, 0);
    EXPECT_FALSE(bank.HasUsers());
}

TEST_F(AvatarBankTest, TheMaterialInstallRunsAsAJobOnTheWorker) {
    WriteSmallBank("Avatar/JOB.bnk");
    JobApplication app;
    AvatarBnk bank;
    ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "JOB", true, false, false));
    EXPECT_TRUE(bank.IsOpen());
    // The bank's image is already open here, but its materials are not installed. Callers must
    // test IsInstalled, not IsOpen, before they look for a material.
    EXPECT_FALSE(bank.IsInstalled()) << "the job is only queued";
    EXPECT_EQ(bank.state.load(), kAvatarBnkLoading);
    app.WaitJobs(false);
    EXPECT_TRUE(bank.IsInstalled());
    EXPECT_EQ(bank.state.load(), kAvatarBnkInstalled);
    EXPECT_EQ(record.asJob.load(), 1);
    EXPECT_TRUE(record.offMainThread.load());
    EXPECT_EQ(bank.GetMaterialCount(), 1);
}

// The job of a bank unloaded or reloaded while it is queued or running never runs on the reset bank.
TEST_F(AvatarBankTest, UnloadingAndReloadingWithTheJobQueuedRunsClean) {
    WriteSmallBank("Avatar/JOB.bnk");
    JobApplication app;
    AvatarBnk bank;
    // The two conditions repeat every six rounds and mix the cases: round 0 unloads with the job
    // still queued, round 1 dispatches it and then reloads, round 2 reloads with it queued, and
    // round 3 dispatches it and unloads, perhaps while it runs. Many rounds are needed because the
    // timing on the worker varies.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(bank.LoadBank(Folder("Avatar/").c_str(), "JOB", true, false, false)) << i;
        if (i % 2) {
            app.DispatchJob();  // now perhaps running on the worker
        }
        if (i % 3 == 0) {
            bank.Unload();
            EXPECT_FALSE(bank.IsInstallJobQueued());
            EXPECT_EQ(bank.state.load(), kAvatarBnkEmpty);
        }
    }
    app.WaitJobs(false);
    bank.Unload();
    EXPECT_FALSE(bank.IsInstalled());
    EXPECT_EQ(bank.GetMaterialCount(), 0);
}

TEST_F(AvatarBankTest, TheCacheHitsEvictsOnlyWithoutUsersAndReportsFailures) {
    WriteSmallBank("Avatar/CLOTHES/Brand00/ITEM_A.bnk");
    WriteSmallBank("Avatar/CLOTHES/Brand00/ITEM_B.bnk");
    AvatarBankCache cache;
    cache.AllocateBuffers();
    const std::string folder = Folder("Avatar/CLOTHES/Brand00/");
    AvatarBnk* a = nullptr;
    ASSERT_EQ(cache.GetBank("ITEM_A", folder.c_str(), false, false, &a), kAvatarBankReady);
    ASSERT_NE(a, nullptr);
    // Kept to show that the hit below returns the same image, without reading the bank again.
    const uint8_t* image = a->data;
    AvatarBnk* again = nullptr;
    EXPECT_EQ(cache.GetBank("ITEM_A", folder.c_str(), false, false, &again), kAvatarBankReady);
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->data, image);
    EXPECT_EQ(cache.hits, 1u);
    EXPECT_EQ(record.runs.load(), 1) << "no reload on a hit";
    AvatarBnk* other = nullptr;
    // The file on disk is ITEM_A.bnk, so this step also needs a file lookup that ignores case,
    // while the cache's own comparison does not.
    EXPECT_EQ(cache.GetBank("item_a", folder.c_str(), false, false, &other), kAvatarBankReady)
        << "names compare case-sensitively: another load";
    EXPECT_EQ(cache.evictions, 1u);
    EXPECT_EQ(record.runs.load(), 2);

    a = nullptr;
    ASSERT_EQ(cache.GetBank("ITEM_A", folder.c_str(), false, false, &a), kAvatarBankReady);
    EXPECT_EQ(cache.evictions, 2u);
    // A user pins the bank in the only slot. The request for ITEM_B is then refused as busy and
    // gets a null bank, and it succeeds once the user is gone.
    a->AddUser();
    AvatarBnk* b = nullptr;
    EXPECT_EQ(cache.GetBank("ITEM_B", folder.c_str(), false, false, &b), kAvatarBankBusy);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cache.refusals, 1u);
    a->RemoveUser();
    EXPECT_EQ(cache.GetBank("ITEM_B", folder.c_str(), false, false, &b), kAvatarBankReady);
    EXPECT_STREQ(b->GetBankName(), "ITEM_B");
    EXPECT_EQ(cache.GetBank("ITEM_C", folder.c_str(), false, false, &b), kAvatarBankFailed);
    // The pointer still held ITEM_B's bank before this call, so a failed lookup must clear it and
    // not leave the caller with a bank that has been replaced.
    EXPECT_EQ(b, nullptr);
    // Counts hits, loads, the busy refusal and the failure alike: three calls up to item_a, ITEM_A
    // again, ITEM_B twice and ITEM_C make 7.
    EXPECT_EQ(cache.lookups, 7u);
    cache.Release();
}

// Only the name, the brand and the common flag matter to the requests tested here; the other
// fields are fixed filler. The brand is also the folder under CLOTHES in which the bank is looked
// for.
AvatarFixedItem Item(const char* name, const char* brand, uint8_t common) {
    AvatarFixedItemRecord record{name, 300, brand, "label", kAvatarMale, kAvatarVehicleCar, kAvatarLengthLong, 3, 2, common, 0};
    return AvatarFixedItem(record);
}

TEST_F(AvatarBankTest, ARequestGoesThroughItsStatesAndGivesItsBankBack) {
    WriteSmallBank("Avatar/CLOTHES/Brand01/M_TOP_1.bnk");
    AvatarBankSet banks;
    banks.Init();
    const AvatarFixedItem top = Item("M_TOP_1", "Brand01", 0);
    AvatarBankRequest request;
    // The last argument asks for a load through the file service, which makes the loading state
    // visible. The tests that pass false go from pending to ready in one Update.
    request.Request(&top, false, true);
    EXPECT_EQ(request.state, kAvatarRequestPending);
    ASSERT_TRUE(request.Update(banks));
    EXPECT_EQ(request.state, kAvatarRequestLoading);
    ASSERT_NE(request.bank, nullptr);
    // The request adds its user as soon as it gets the bank, before the image has arrived, so the
    // cache cannot give the slot to another item meanwhile.
    EXPECT_EQ(request.bank->users, 1);
    EXPECT_EQ(request.currentItem, &top);
    EXPECT_EQ(request.pendingItem, nullptr);
    ASSERT_TRUE(request.Update(banks));
    EXPECT_EQ(request.state, kAvatarRequestLoading) << "the image is still being read";
    files.WaitPendingLoads();
    ASSERT_TRUE(request.Update(banks));
    EXPECT_EQ(request.state, kAvatarRequestReady);
    // The test plays the part of the code that takes a ready bank. Reset must give the user back
    // from this state too.
    request.state = kAvatarRequestTaken;
    // Reset clears request.bank, so the pointer is copied first. The bank belongs to the cache in
    // the bank set and can still be read until Term.
    AvatarBnk* held = request.bank;
    request.Reset();
    EXPECT_EQ(request.state, kAvatarRequestIdle);
    EXPECT_EQ(request.currentItem, nullptr);
    EXPECT_EQ(request.bank, nullptr);
    EXPECT_EQ(held->users, 0);
    banks.Term();
}

TEST_F(AvatarBankTest, NoItemAndCommonItemsAreReadyWithoutALoad) {
    // Init is left out on purpose: two names that stand for no item and one item with the common
    // flag must become ready without touching the cache.
    AvatarBankSet banks;
    const AvatarFixedItem cases[] = {Item("M_NO_GLOVES", "Brand02", 0), Item("NO_MESH", "Brand02", 0),
                                     Item("M_SHOES_COMMON", "Brand02", 1)};
    for (const AvatarFixedItem& item : cases) {
        AvatarBankRequest request;
        request.Request(&item, false, false);
        EXPECT_TRUE(request.Update(banks)) << item.name;
        EXPECT_EQ(request.state, kAvatarRequestReady) << item.name;
        EXPECT_EQ(request.bank, nullptr) << item.name;
        EXPECT_EQ(request.currentItem, &item) << item.name;
    }
    EXPECT_EQ(banks.cache.lookups, 0u) << "no bank was asked for";
}

TEST_F(AvatarBankTest, AFailedOrBusyBankLoad) {
    WriteSmallBank("Avatar/CLOTHES/Brand01/M_TOP_1.bnk");
    WriteSmallBank("Avatar/CLOTHES/Brand01/M_TOP_2.bnk");
    AvatarBankSet banks;
    banks.Init();
    const AvatarFixedItem missing = Item("M_TOP_9", "Brand01", 0);
    AvatarBankRequest failing;
    failing.Request(&missing, false, false);
    // A failure returns false and drops the item, so the request is idle again and further updates
    // will not retry it. The caller has to call Request once more.
    EXPECT_FALSE(failing.Update(banks));
    EXPECT_EQ(failing.state, kAvatarRequestIdle);
    EXPECT_EQ(failing.pendingItem, nullptr);

    const AvatarFixedItem one = Item("M_TOP_1", "Brand01", 0);
    const AvatarFixedItem two = Item("M_TOP_2", "Brand01", 0);
    AvatarBankRequest first;
    AvatarBankRequest second;
    first.Request(&one, false, false);
    ASSERT_TRUE(first.Update(banks));
    EXPECT_EQ(first.state, kAvatarRequestReady) << "a synchronous load is installed at once";
    second.Request(&two, false, false);
    // Busy is not a failure: Update returns true and the item stays pending, so calling Update
    // again later is all the retry needed. Resetting the first request removes its user, and the
    // next Update can then replace the bank.
    EXPECT_TRUE(second.Update(banks));
    EXPECT_EQ(second.state, kAvatarRequestPending) << "the one slot is busy";
    first.Reset();
    EXPECT_TRUE(second.Update(banks));
    EXPECT_EQ(second.state, kAvatarRequestReady);
    EXPECT_STREQ(second.bank->GetBankName(), "M_TOP_2");
    second.Reset();
    banks.Term();
}

TEST_F(AvatarBankTest, TheBankSetHoldsBothCommonBanksWithAUserEach) {
    WriteSmallBank("Avatar/COMMON_BODIES.bnk");
    WriteSmallBank("Avatar/CLOTHES/COMMON_CLOTHES.bnk");
    AvatarBankSet banks;
    banks.Init();
    ASSERT_NE(banks.GetBodies(), nullptr);
    ASSERT_NE(banks.GetClothes(), nullptr);
    EXPECT_EQ(banks.bodies.users, 1);
    EXPECT_EQ(banks.clothes.users, 1);
    EXPECT_STREQ(banks.GetClothes()->GetBankName(), "COMMON_CLOTHES");
    EXPECT_EQ(banks.cache.slots[0].bank.loadBufferCapacity, kAvatarBnkLoadBufferSize);
    banks.Term();
    // Called twice to show that a repeated Term does no harm: the user counts stay at 0 and the
    // freed buffer is not touched again.
    banks.Term();
    EXPECT_EQ(banks.bodies.users, 0);
    EXPECT_EQ(banks.GetBodies(), nullptr);
    EXPECT_EQ(banks.cache.slots[0].bank.loadBuffer, nullptr);
}

TEST_F(AvatarBankTest, TheServiceStartsWithEveryAvatarBankMissing) {
    GServiceAvatar& service = GetAvatarService();
    // Missing banks do not make Init fail, so callers have to expect null from GetBodies and
    // GetClothes. The item tables are filled all the same.
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.GetBankSet().GetBodies(), nullptr);
    EXPECT_EQ(service.GetBankSet().GetClothes(), nullptr);
    EXPECT_EQ(service.GetCommonClothingTable().count, kAvatarCommonClothingCount) << "the tables come first";
    // The service comes from an accessor and is not built by the test, so each test that starts it
    // must also end it, or its tables and banks would outlive the fixture's file service.
    service.Term();
    EXPECT_EQ(service.GetEyeTable().count, 0);
}

// The two common banks load independently: a missing bodies bank, which would be looked up first,
// must not stop the clothes. Term then gives back the user that the set held on the clothes bank.
TEST_F(AvatarBankTest, TheServiceLoadsTheClothesWithoutTheBodies) {
    WriteSmallBank("Avatar/CLOTHES/COMMON_CLOTHES.bnk");
    GServiceAvatar& service = GetAvatarService();
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.GetBankSet().GetBodies(), nullptr);
    EXPECT_NE(service.GetBankSet().GetClothes(), nullptr);
    EXPECT_EQ(service.GetDefaultConfiguration().GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_GLASSES), 200);
    service.Term();
    EXPECT_EQ(service.GetBankSet().GetClothes(), nullptr);
    EXPECT_EQ(service.GetBankSet().clothes.users, 0);
}

}  // namespace
