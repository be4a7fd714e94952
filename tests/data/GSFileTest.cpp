/*
 * Exercises the file service from plain loads to the refresh of content packs. A typical test
 * writes files below the base or data folder, describes them in a map, then loads them by name and
 * compares the bytes. Asynchronous loads are started first and completed by WaitPendingLoads on
 * the calling thread, while popups and the steps of a refresh wait for Update. Callbacks and hooks
 * are plain functions without captures, so they report through g_delivery and g_refresh, which a
 * test resets before it uses them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "../support/TestLog.h"
#include "DataTestSupport.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// The defaults describe an uncompressed file at offset 0. That also fits a pack holding a single
// file, as in HighestRevisionWins, where the entry starts at the pack's first byte.
MapWriterEntry Entry(const std::string& name, uint32_t size, uint32_t revision = 0, bool compressed = false,
                     uint32_t offset = 0) {
    MapWriterEntry e;
    e.name = name;
    e.size = size;
    e.revision = revision;
    e.compressed = compressed;
    e.offset = offset;
    return e;
}

class FileService : public FileServiceTest {};

TEST_F(FileService, LoadFileEndsTheDataWithAZero) {
    Write(base + "/notes.txt", "0123456789");
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(files.LoadFile((base + "/notes.txt").c_str(), &buffer, &size));
    EXPECT_EQ(size, 10u);
    // The zero lies past the reported size: ten bytes of data at 0 to 9 and the terminator at 10,
    // so text can be parsed in place.
    EXPECT_EQ(buffer[10], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
    qvMemFree(buffer);

    Write(base + "/empty.txt", "");
    // An empty file fails like a missing one. The pointer still holds the address freed above, so
    // the null below shows that a failed load clears it.
    EXPECT_FALSE(files.LoadFile((base + "/empty.txt").c_str(), &buffer, &size));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_FALSE(files.LoadFile((base + "/missing.txt").c_str(), &buffer, &size));
}

TEST_F(FileService, CallerBuffersMustLeaveTheSlack) {
    Write(base + "/notes.txt", "0123456789");
    // The two buffers lie on either side of the limit: the file's size plus kFileLoadSlack is
    // still refused, and one byte more is accepted. The 0xEE filling shows which bytes the load
    // has touched.
    std::vector<uint8_t> small(10 + kFileLoadSlack, 0xEE);
    std::vector<uint8_t> room(10 + kFileLoadSlack + 1, 0xEE);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(files.LoadFileEx((base + "/notes.txt").c_str(), &out, &size, nullptr, small.data(),
                                  static_cast<uint32_t>(small.size())));
    ASSERT_TRUE(files.LoadFileEx((base + "/notes.txt").c_str(), &out, &size, nullptr, room.data(),
                                 static_cast<uint32_t>(room.size())));
    EXPECT_EQ(out, room.data());
    EXPECT_EQ(room[10], 0xEE);  // no zero in a caller's buffer
}

TEST_F(FileService, DataFolderNamesComeFromTheMapsOnly) {
    Write(DataRoot() + "listed.txt", "listed");
    Write(DataRoot() + "unlisted.txt", "unlisted");
    Write(DataRoot() + "zero.txt", "zero");
    Write(base + "/outside.txt", "outside");
    // Two of the three files in the data folder are listed. Once a map is loaded, a name below
    // that folder exists only if a map has it, even with the file on the disk; names outside the
    // folder go straight to the file system.
    LoadDataMap({Entry("listed.txt", 6), Entry("zero.txt", 0)});
    ASSERT_TRUE(files.AreMapsReady());
    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {DataRoot() + "LISTED.TXT", true},
        {DataRoot() + "unlisted.txt", false},
        {DataRoot() + "zero.txt", true},  // a size of 0 in the map: the file system is asked
        {base + "/outside.txt", true},
    };
    for (const Case& c : cases) {
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(files.LoadFile(c.name.c_str(), &buffer, &size), c.found) << c.name;
        // FileExists must agree with LoadFile in each case, or callers that ask first would be
        // misled.
        EXPECT_EQ(files.FileExists(c.name.c_str()), c.found) << c.name;
        qvMemFree(buffer);
    }
    EXPECT_FALSE(files.FileExists(nullptr));
    EXPECT_FALSE(files.FileExists(""));
}

// A service ended and started again searches no map until one is loaded, as a new one does: the
// data folder's files are read straight from the folder again.
TEST_F(FileService, ARestartedServiceForgetsItsMaps) {
    Write(DataRoot() + "unlisted.txt", "unlisted");
    LoadDataMap({Entry("listed.txt", 6)});
    ASSERT_TRUE(files.AreMapsReady());
    const std::string name = DataRoot() + "unlisted.txt";
    // The file is on the disk but the loaded map does not list it, so it is hidden until the
    // restart below.
    EXPECT_FALSE(files.FileExists(name.c_str()));
    files.Term();
    ASSERT_TRUE(files.Init(nullptr));
    EXPECT_FALSE(files.AreMapsReady());
    EXPECT_TRUE(files.FileExists(name.c_str()));
}

TEST_F(FileService, HighestRevisionWins) {
    // Covers the pack being newer, equal and older. On equal revisions, 5 and 5, the pack wins
    // over the data folder.
    struct Case {
        uint32_t dataRevision;
        uint32_t packRevision;
        const char* expected;
    } cases[] = {{3, 5, "pack"}, {5, 5, "pack"}, {5, 4, "data"}};
    for (const Case& c : cases) {
        Write(DataRoot() + "cars/forge.txt", "data");
        LoadDataMap({Entry("Cars/Forge.txt", 4, c.dataRevision)});
        Write(base + "/pack/ConfigPack.big", "pack");
        Write(base + "/pack/ConfigPack.map", BuildMap({Entry("cars/forge.txt", 4, c.packRevision)}));
        ASSERT_EQ(files.LoadMap(7, 7, nullptr, (base + "/pack/ConfigPack.map").c_str(),
                                (base + "/pack/ConfigPack.big").c_str(), DataRoot().c_str(), true), 7);
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        // The request uses a backslash and capitals, while the file was written with a slash in
        // lower case: names are compared without regard to either.
        ASSERT_TRUE(files.LoadFile((DataRoot() + "Cars\\Forge.txt").c_str(), &buffer, &size)) << c.expected;
        EXPECT_EQ(Text(buffer, size), c.expected);
        qvMemFree(buffer);
        // Map 7 is emptied so that the next pass can load its own revision there; otherwise the
        // pack map of this pass would still take part in the search.
        files.GetMap(7).Empty();
    }
}

TEST_F(FileService, CompressedCopiesAndPackedArchives) {
    const std::string text(70000, 'z');
    ByteBuffer zc;
    ASSERT_TRUE(ZCCompress(text.data(), text.size(), zc));
    Write(DataRoot() + "Scripts/Long.txt.zc", zc);
    // The map lists the stored name with its ".zc" ending but gives the unpacked size, 70000.
    // Callers ask for the plain name and receive unpacked data.
    LoadDataMap({Entry("Scripts/Long.txt.zc", 70000, 0, true)});
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(files.LoadFile((DataRoot() + "scripts/long.txt").c_str(), &buffer, &size));
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(Text(buffer, size), text);
    EXPECT_EQ(buffer[size], 0);
    qvMemFree(buffer);

    BigWriter big;
    ASSERT_TRUE(big.Add("a.txt", "plain bytes", 11, 1, false));
    ASSERT_TRUE(big.Add("b.txt", text.data(), text.size(), 1, true));
    Write(base + "/ConfigZ.big", big.GetPack());
    // The map is built from the writer's own entries, since only the writer knows at which offset
    // and in which form each file went into the pack.
    Write(base + "/ConfigZ.map", BuildMap(big.GetEntries()));
    ASSERT_EQ(files.LoadMap(0, 0, nullptr, (base + "/ConfigZ.map").c_str(), (base + "/ConfigZ.big").c_str(), "", true), 0);
    ASSERT_TRUE(files.LoadFile("A.TXT", &buffer, &size));
    EXPECT_EQ(Text(buffer, size), "plain bytes");
    qvMemFree(buffer);
    // Both kinds of entry are read from one pack, so the second file is found by its offset and
    // unpacked without the reader being told.
    ASSERT_TRUE(files.LoadFile("b.txt", &buffer, &size));
    EXPECT_EQ(Text(buffer, size), text);
    qvMemFree(buffer);
}

TEST_F(FileService, CutCompressedCopyFailsTheLoad) {
    const std::string text(70000, 'z');
    ByteBuffer zc;
    ASSERT_TRUE(ZCCompress(text.data(), text.size(), zc));
    zc.resize(zc.size() - 20);  // the last chunk is cut: the stream ends short of its total
    // A two-byte big-endian chunk length follows the first 8 bytes of the stream. Bytes 0x01 and
    // 0x2C would give 300, and the line below would then keep 8 + 2 + 300 = 310 bytes: a complete
    // first chunk and nothing after it.
    const uint32_t first = (uint32_t{zc[8]} << 8) | zc[9];
    zc.resize(8 + 2 + first);
    Write(DataRoot() + "cut.txt.zc", zc);
    // The map still promises 70000 bytes, so the load has to notice the shortage itself while
    // unpacking.
    LoadDataMap({Entry("cut.txt.zc", 70000, 0, true)});
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(files.LoadFile((DataRoot() + "cut.txt").c_str(), &buffer, &size));
    EXPECT_TRUE(log.channel.Contains("of its 70000 bytes"));
    files.Update(0.0f, 0.0f);  // the popup is raised on the main thread
    EXPECT_TRUE(log.channel.Contains("_Connection lost"));
}

struct Delivery {
    int calls = 0;
    std::thread::id thread;
    uint32_t status = 0;
    int flag = 0;
    uintptr_t user = 0;
};
// Written without a lock, which holds only as long as callbacks run on the thread that waits;
// AsynchronousLoadsCompleteOnTheMainThread checks just that.
Delivery g_delivery;

void Deliver(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    ++g_delivery.calls;
    g_delivery.thread = std::this_thread::get_id();
    g_delivery.status = status->words[0];
    g_delivery.flag = flag;
    // The user data is fetched before ReleaseRequest, because after it the request's slot may
    // serve another load.
    g_delivery.user = GetFileService().GetRequestUserData(request);
    GetFileService().ReleaseRequest(request);
}

TEST_F(FileService, AsynchronousLoadsCompleteOnTheMainThread) {
    g_delivery = Delivery{};
    files.WaitPendingLoads();  // nothing pending: returns at once
    Write(base + "/async.txt", std::string(5000, 'a'));
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(files.LoadFileAsync(nullptr, (base + "/async.txt").c_str(), &buffer, &size, &Deliver, 77, 0));
    // The size is known as soon as the call returns, from looking the file up; the buffer's
    // contents count only after the wait.
    EXPECT_EQ(size, 5000u);
    EXPECT_TRUE(files.HasPendingRequests());
    files.WaitPendingLoads();
    EXPECT_FALSE(files.HasPendingRequests());
    EXPECT_EQ(g_delivery.calls, 1);
    // The read may happen on another thread, but the callback has to arrive on the one that called
    // WaitPendingLoads.
    EXPECT_EQ(g_delivery.thread, std::this_thread::get_id());
    EXPECT_EQ(g_delivery.status, kFileStatusCompleted);
    EXPECT_EQ(g_delivery.flag, 1);
    EXPECT_EQ(g_delivery.user, 77u);
    EXPECT_EQ(Text(buffer, 5000), std::string(5000, 'a'));
    qvMemFree(buffer);
}

TEST_F(FileService, ThirtyThirdPendingLoadIsRefused) {
    g_delivery = Delivery{};
    Write(base + "/a.txt", "abc");
    std::vector<uint8_t*> buffers;
    // Nothing in this loop waits or updates, so no request is completed and released, and each one
    // keeps its slot even if its read is long done. That makes the refusal below independent of
    // the disk's speed.
    for (int i = 0; i < kFileRequestSlots; ++i) {
        uint8_t* buffer = nullptr;
        ASSERT_TRUE(files.LoadFileAsync(nullptr, (base + "/a.txt").c_str(), &buffer, nullptr, &Deliver, i, 0)) << i;
        // The buffer is handed out with the request, so its address can be kept before any data is
        // in it.
        buffers.push_back(buffer);
    }
    uint8_t* extra = nullptr;
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(files.LoadFileAsync(nullptr, (base + "/a.txt").c_str(), &extra, nullptr, &Deliver, 99, 0));
    EXPECT_EQ(extra, nullptr);
    EXPECT_TRUE(log.channel.Contains("kFileRequestSlots=32"));
    files.WaitPendingLoads();
    // The refused request must not be delivered: 32 calls, not 33.
    EXPECT_EQ(g_delivery.calls, kFileRequestSlots);
    for (uint8_t* b : buffers) {
        EXPECT_EQ(Text(b, 3), "abc");
        qvMemFree(b);
    }
}

TEST_F(FileService, AbandonedRequestsGetNoCallback) {
    g_delivery = Delivery{};
    Write(base + "/a.txt", std::string(100000, 'q'));
    std::vector<uint8_t*> buffers;
    // The user value doubles as the key for AbandonRequests, so each request gets a different one.
    for (uintptr_t user = 1; user <= 3; ++user) {
        uint8_t* buffer = nullptr;
        ASSERT_TRUE(files.LoadFileAsync(nullptr, (base + "/a.txt").c_str(), &buffer, nullptr, &Deliver, user, 0));
        buffers.push_back(buffer);
    }
    // The first request may or may not have started by now, so the result of this call is not
    // checked. The third still waits behind the other two.
    files.AbandonRequests(1);  // running or not, it is not delivered
    EXPECT_TRUE(files.AbandonRequests(3));
    files.WaitPendingLoads();
    EXPECT_EQ(g_delivery.calls, 1);
    EXPECT_EQ(g_delivery.user, 2u);
    EXPECT_FALSE(files.HasPendingRequests());
    // Abandoning drops the callback, not the buffer: all three remain the caller's, and they are
    // freed only after the wait, when no read can write into them.
    for (uint8_t* b : buffers) {
        qvMemFree(b);
    }
}

TEST_F(FileService, SaveFileWritesTheWholeBuffer) {
    // The old file is longer than the new data, so a save that only overwrote its start would
    // leave 47 old bytes behind and load as 50.
    Write(base + "/old.sav", std::string(50, 'o'));
    ASSERT_TRUE(files.SaveFile((base + "/old.sav").c_str(), "new", 3));
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(files.LoadFile((base + "/OLD.SAV").c_str(), &buffer, &size));
    EXPECT_EQ(Text(buffer, size), "new");
    qvMemFree(buffer);
}

TEST_F(FileService, StorageRootIsThePerUserFolder) {
    EXPECT_EQ(std::string(qvFileGetStorageRoot()), storage);
    EXPECT_TRUE(std::filesystem::is_directory(storage));
    EXPECT_FALSE(files.IsProfileStorageReady());
    ASSERT_TRUE(qvFileGetProfileManager()->Add("Player"));
    // Storage counts as ready only with a profile selected, since saves and packs lie in folders
    // named after it. Select takes the id derived from the name, not the name.
    qvFileGetProfileManager()->Select(qvFileProfileId("Player"));
    EXPECT_TRUE(files.IsProfileStorageReady());
}

struct RefreshLog {
    int waiting = 0;
    int cleared = 0;
    int listened = 0;
    uint32_t textId = 0;
};
RefreshLog g_refresh;

TEST_F(FileService, ContentRefreshLoadsValidPacks) {
    g_refresh = RefreshLog{};
    // Starts from the hooks in place and replaces four of them, so the others keep working.
    GSFileHooks hooks = GSFile::GetHooks();
    hooks.showWaitingMessage = [](uint32_t id, float) {
        ++g_refresh.waiting;
        g_refresh.textId = id;
        return true;
    };
    hooks.clearDatabaseValues = [] { ++g_refresh.cleared; };
    hooks.refreshListener = [] { ++g_refresh.listened; };
    // The installer's place: a pack with a description is valid.
    hooks.checkContentPack = [](const qvFileStorageItemRecord& pack, bool) {
        qvFileDirectAccess file;
        // Binding the pack comes first, because the name is then looked up inside the pack's own
        // folder. It fails without a selected profile, which the later part of this test relies
        // on.
        return GSFileBindPack(file, pack) && file.Exists("contentdesc.xml");
    };
    GSFile::SetHooks(hooks);

    // The profile is selected before the refresh because the packs are looked for below
    // "marketplace/Player/".
    ASSERT_TRUE(qvFileGetProfileManager()->Add("Player"));
    qvFileGetProfileManager()->Select(qvFileProfileId("Player"));
    Write(DataRoot() + "Cars/Forge.txt", "base");
    // Revision 1 here against 2 in the packs, so a pack that is accepted replaces the base file.
    LoadDataMap({Entry("Cars/Forge.txt", 4, 1)});
    const std::string packs = storage + "marketplace/Player/";
    for (const char* pack : {"CarPack1", "NoDesc"}) {
        BigWriter big;
        // Each pack's file contains the pack's own name, so the loaded text tells which of them
        // was used.
        ASSERT_TRUE(big.Add("Cars/Forge.txt", pack, strlen(pack), 2, true));
        Write(packs + pack + "/CarPack.big", big.GetPack());
        Write(packs + pack + "/CarPack.map", BuildMap(big.GetEntries()));
    }
    // Only CarPack1 gets a description. NoDesc is otherwise built the same way, so its absence
    // afterwards is the work of the check hook alone.
    Write(packs + "CarPack1/contentdesc.xml", "<content/>");

    // The request only sets state 1. The first Update shows the waiting message, clears the
    // database values and moves to 2; the second finishes, calls the listener and returns to 0.
    // The message thus has a frame to appear before the work starts.
    GSFile::RequestContentRefresh();
    EXPECT_EQ(files.GetRefreshState(), 1);
    files.Update(0.0f, 0.0f);
    EXPECT_EQ(files.GetRefreshState(), 2);
    EXPECT_EQ(g_refresh.waiting, 1);
    EXPECT_EQ(g_refresh.textId, kFileRefreshTextId);
    EXPECT_EQ(g_refresh.cleared, 1);
    files.Update(0.0f, 0.0f);
    EXPECT_EQ(files.GetRefreshState(), 0);
    EXPECT_EQ(g_refresh.listened, 1);

    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(files.LoadFile((DataRoot() + "cars/forge.txt").c_str(), &buffer, &size));
    EXPECT_EQ(Text(buffer, size), "CarPack1");
    qvMemFree(buffer);
    EXPECT_FALSE(files.GetMap(kFileMapPackFirst).IsFree());
    EXPECT_STREQ(files.GetMap(kFileMapPackFirst).storage.folderName, "CarPack1");
    // The refused pack must not take up a map either: the one after CarPack1's stays free.
    EXPECT_TRUE(files.GetMap(kFileMapPackFirst + 1).IsFree());

    // Without a selected profile the pack's folder cannot be bound: the loader completes the request
    // without reading and without telling the player.
    g_delivery = Delivery{};
    qvFileGetProfileManager()->Clear();
    ScopedLogCapture quiet(g_gameLibrary);
    buffer = nullptr;
    // The request is accepted because the pack's map is still loaded and knows the file; the
    // trouble shows only when the loader tries to bind the folder.
    ASSERT_TRUE(files.LoadFileAsync(nullptr, (DataRoot() + "cars/forge.txt").c_str(), &buffer, &size, &Deliver, 5, 0));
    files.WaitPendingLoads();
    // Popups are raised by Update, so without this call the check for a missing message would pass
    // even if one were waiting.
    files.Update(0.0f, 0.0f);
    EXPECT_EQ(g_delivery.calls, 1);
    EXPECT_FALSE(quiet.channel.Contains("_Connection lost"));
    qvMemFree(buffer);

    // The pack's medium goes: the read fails and the player is told once.
    ASSERT_TRUE(qvFileGetProfileManager()->Add("Player"));
    qvFileGetProfileManager()->Select(qvFileProfileId("Player"));
    // Only the pack's data goes while its map stays loaded, so the file is still found and the
    // failure comes from the read.
    std::filesystem::remove(packs + "CarPack1/CarPack.big");
    // A fresh capture, so that the message found below can only come from this load.
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(files.LoadFile((DataRoot() + "cars/forge.txt").c_str(), &buffer, &size));
    files.Update(0.0f, 0.0f);
    EXPECT_TRUE(log.channel.Contains("_Connection lost"));
}

}  // namespace
