/*
 * Exercises the boot bank and the bank holder against small images built in memory and written to
 * the test's folders. The boot tests go through the shared GetBootDatas() object: its bank is
 * requested, completes while the file service is waited for, and then answers lookups by file
 * name, alone or in competition with loose files. The holder tests use GSBankFile directly for
 * synchronous, asynchronous and copied images, including damaged and cut ones. The boot object and
 * g_bootDataFirst outlive a single test, so the fixture sets them up and puts them back around
 * each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "DataTestSupport.h"
#include "data/GSBankFile.h"
#include "data/GSBootDatas.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// The last two numbers of an entry are the pair that FindFirst and its relatives search by. Two
// entries share 1, 2 and one has 3, 4, so the tests can step through a pair with a successor and a
// pair without one.
ByteBuffer MakeBank() {
    BankWriter w;
    w.Add("Scripts\\GamePC.ini", "[BOOT]", 6, 1, 2);
    w.Add("Scripts\\Audio.ini", "[AUDIO]", 7, 1, 2);
    w.Add("Tables\\Cars.txt", "cars", 4, 3, 4);
    ByteBuffer image;
    EXPECT_TRUE(w.Build(image));
    return image;
}

class BootData : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        // Set here as well as in TearDown, because TheSwitchOrdersBankAndFiles changes this global
        // from case to case.
        g_bootDataFirst = true;
        Write(DataRoot() + "Boot/Datas.bnk", MakeBank());
        // Init requests nothing by itself: a test can still remove or replace the bank before it
        // calls LoadBootBank.
        boot.Init(nullptr);
    }
    void TearDown() override {
        boot.Term();
        g_bootDataFirst = true;
        FileServiceTest::TearDown();
    }
    void LoadBoot() {
        boot.LoadBootBank();
        // The request is asynchronous and the bank is opened by its completion, so IsOpen means
        // nothing before this wait.
        files.WaitPendingLoads();
        ASSERT_TRUE(boot.bootBank.IsOpen());
    }

    GSBootDatas& boot = GetBootDatas();
};

TEST_F(BootData, FilesByTheirFileName) {
    uint32_t size = 99;
    // The size starts at 99 to show that a failed lookup writes 0 to it and does not leave the old
    // value.
    EXPECT_EQ(boot.GetFile("GamePC.ini", &size), nullptr);  // not requested yet
    EXPECT_EQ(size, 0u);
    LoadBoot();
    EXPECT_TRUE(boot.requested);
    // Only the part after the last separator counts, with either slash and in any case:
    // "C:\x\y\gamepc.INI" finds the entry stored as "Scripts\GamePC.ini".
    for (const char* name : {"GamePC.ini", "Data/Scripts/GamePC.ini", "C:\\x\\y\\gamepc.INI", "any\\folder/GAMEPC.ini"}) {
        const uint8_t* data = boot.GetFile(name, &size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "[BOOT]") << name;
    }
    // Nothing follows the last separator here, so there is no file name to match, although entries
    // do lie under that folder.
    EXPECT_EQ(boot.GetFile("Scripts/", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(boot.GetFile("Missing.ini", nullptr), nullptr);
    EXPECT_TRUE(boot.HasFile("audio.ini"));
    boot.Term();
    EXPECT_EQ(boot.GetFile("GamePC.ini", &size), nullptr);
}

TEST_F(BootData, LoadedOnce) {
    boot.LoadBootBank();
    EXPECT_TRUE(files.HasPendingRequests());
    // Called again while the first request is still pending, which is the moment when a second
    // load could be started over the first.
    boot.LoadBootBank();
    files.WaitPendingLoads();
    EXPECT_TRUE(boot.bootBank.IsOpen());
    int requestsTaken = 0;
    for (int i = 0; i < kFileRequestSlots; ++i) {
        uint8_t* probe = nullptr;
        const bool queued = files.LoadFileAsync(nullptr, (DataRoot() + "Boot/Datas.bnk").c_str(), &probe, nullptr,
                                                nullptr, 0, 0);
        requestsTaken += queued ? 1 : 0;
        // The wait comes before the free because the read writes into the probe buffer until it
        // has completed.
        files.WaitPendingLoads();
        qvMemFree(probe);
    }
    EXPECT_EQ(requestsTaken, kFileRequestSlots);  // nothing was left holding a slot
}

TEST_F(BootData, MissingOrDamagedBankAnswersNothing) {
    std::filesystem::remove(DataRoot() + "Boot/Datas.bnk");
    boot.LoadBootBank();
    // With no file to load, the request does not count as made, so the later call in this test can
    // still load the bank once it exists.
    EXPECT_FALSE(boot.requested);
    ByteBuffer damaged = MakeBank();
    // XOR with 0xFF changes the byte whatever its value was, so the image always differs from a
    // good one.
    damaged[20] ^= 0xFF;
    Write(DataRoot() + "Boot/Datas.bnk", damaged);
    ScopedLogCapture log(qvFileGetLibrary());
    boot.LoadBootBank();
    files.WaitPendingLoads();
    // The damaged file was found and read, so the request counts as made even though the bank did
    // not open.
    EXPECT_TRUE(boot.requested);
    EXPECT_FALSE(boot.bootBank.IsOpen());
    EXPECT_EQ(boot.GetFile("GamePC.ini", nullptr), nullptr);
}

TEST_F(BootData, TheSwitchOrdersBankAndFiles) {
    LoadBoot();
    Write(base + "/Scripts/GamePC.ini", "[DISK]");
    Write(base + "/Scripts/OnDisk.ini", "[ONLY]");
    const std::string both = base + "/Scripts/GamePC.ini";
    // The cases cover a name present in both places, in the bank alone, on the disk alone and in
    // neither. With bootOnly the disk is not tried: OnDisk.ini gives BOOT_DATA_NONE with it and
    // "[ONLY]" without it.
    struct Case {
        bool bootFirst;
        std::string name;
        bool bootOnly;
        int32_t source;
        const char* text;
    } cases[] = {
        {true, both, false, BOOT_DATA_FROM_BANK, "[BOOT]"},
        {false, both, false, BOOT_DATA_FROM_FILES, "[DISK]"},
        {false, base + "/Scripts/Audio.ini", false, BOOT_DATA_FROM_BANK, "[AUDIO]"},
        {true, base + "/Scripts/OnDisk.ini", true, BOOT_DATA_NONE, nullptr},
        {true, base + "/Scripts/OnDisk.ini", false, BOOT_DATA_FROM_FILES, "[ONLY]"},
        {true, base + "/Scripts/Nowhere.ini", false, BOOT_DATA_NONE, nullptr},
    };
    for (const Case& c : cases) {
        g_bootDataFirst = c.bootFirst;
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(boot.LoadFileBootFirst(c.name.c_str(), &buffer, &size, c.bootOnly), c.source) << c.name;
        if (c.text) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size), c.text) << c.name;
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
        // Only data read from files is a heap buffer for the caller to free, with a zero after its
        // last byte. A bank answer is left alone.
        if (c.source == BOOT_DATA_FROM_FILES) {
            EXPECT_EQ(buffer[size], 0);
            qvMemFree(buffer);
        }
    }
}

class BankHolder : public FileServiceTest {};

TEST_F(BankHolder, DamagedBankLoadsButStaysClosed) {
    ByteBuffer damaged = MakeBank();
    damaged[20] ^= 0xFF;
    Write(base + "/damaged.bnk", damaged);
    GSBankFile holder;
    ScopedLogCapture log(qvFileGetLibrary());
    // Load reports whether the file was read, not whether it is a usable bank; IsOpen and
    // openFailed tell the latter.
    EXPECT_TRUE(holder.Load((base + "/damaged.bnk").c_str()));
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_EQ(holder.openFailed, 1);
    uint32_t size = 5;
    EXPECT_EQ(holder.FindFirst(1, 2, &size), nullptr);
    EXPECT_EQ(size, 0u);
    GSBankFile missing;
    EXPECT_FALSE(missing.Load((base + "/missing.bnk").c_str()));

    // A copy of a good holder's image replaces the damaged one, which is freed.
    Write(base + "/good.bnk", MakeBank());
    GSBankFile good;
    ASSERT_TRUE(good.Load((base + "/good.bnk").c_str()));
    // CopyFrom works in memory given by the caller, which must hold the source's whole image,
    // hence good.size bytes. The holder then points into this vector and notOwned marks the memory
    // as not its own to free.
    std::vector<uint8_t> copy(good.size);
    ASSERT_TRUE(holder.CopyFrom(good, copy.data()));
    EXPECT_EQ(holder.data, copy.data());
    EXPECT_EQ(holder.notOwned, 1);
    EXPECT_EQ(holder.Open(), QV_BANK_OK);
    EXPECT_TRUE(holder.IsOpen());
}

// A bank cut anywhere short of its end opens no more: either its chunks run past the cut, or its
// header says it is longer, and then none of its entries could be read. Each refusal is logged.
TEST_F(BankHolder, ABankCutShortIsRefusedAndSaid) {
    const ByteBuffer whole = MakeBank();
    // The condition lets the length go down to kBankHeaderSize itself, so the shortest image tried
    // is a header with nothing behind it.
    for (size_t length = whole.size(); length + 1 > kBankHeaderSize; --length) {
        SCOPED_TRACE(length);
        // A vector of its own for each length, so that the rest of the whole bank does not lie in
        // memory right after the cut.
        ByteBuffer image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        GSBankFile holder;
        holder.data = image.data();
        // The image belongs to the vector, so the holder must not free it.
        holder.notOwned = 1;
        holder.size = static_cast<uint32_t>(image.size());
        ScopedLogCapture fileLog(qvFileGetLibrary());
        ScopedLogCapture gameLog(g_gameLibrary);
        const int code = holder.Open();
        if (length == whole.size()) {
            EXPECT_EQ(code, QV_BANK_OK);
            EXPECT_NE(holder.FindFirst(3, 4, nullptr), nullptr);
            continue;
        }
        EXPECT_EQ(code, QV_BANK_TRUNCATED);
        EXPECT_FALSE(holder.IsOpen());
        // Either library may be the one that logs the refusal, so both channels are added up: one
        // error in total, neither silence nor a double report.
        EXPECT_EQ(fileLog.channel.CountAtLevel(QV_LOG_ERROR) + gameLog.channel.CountAtLevel(QV_LOG_ERROR), 1);
    }
}

TEST_F(BankHolder, EntriesByKindAndType) {
    Write(base + "/good.bnk", MakeBank());
    GSBankFile holder;
    ASSERT_TRUE(holder.Load((base + "/good.bnk").c_str()));
    ASSERT_TRUE(holder.IsOpen());
    uint32_t size = 0;
    const uint8_t* first = holder.FindFirst(1, 2, &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), size), "[BOOT]");
    EXPECT_STREQ(holder.GetCurrentName(), "Scripts\\GamePC.ini");
    // FindNext goes on from the position that FindFirst left in the holder. Once past the last
    // match it keeps answering null and does not start over.
    const uint8_t* second = holder.FindNext(1, 2, &size);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), size), "[AUDIO]");
    EXPECT_EQ(holder.FindNext(1, 2, &size), nullptr);
    EXPECT_EQ(holder.FindNext(1, 2, &size), nullptr);

    // The third number is a zero-based index among the entries of the same pair: 1, 2 has two
    // entries, so index 1 exists and index 2 does not.
    EXPECT_TRUE(holder.HasEntry(1, 2, 1));
    EXPECT_FALSE(holder.HasEntry(1, 2, 2));
    EXPECT_EQ(holder.GetEntrySize(3, 4, 0), 4u);
    // Given no buffer, the copy is allocated and becomes the caller's to free with qvMemFree.
    uint8_t* copy = holder.CopyEntryData(3, 4, 0, nullptr, &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), size), "cars");
    qvMemFree(copy);

    std::vector<uint8_t> image(holder.size);
    GSBankFile other;
    ASSERT_TRUE(other.CopyFrom(holder, image.data()));
    EXPECT_EQ(other.Open(), QV_BANK_OK);
    EXPECT_NE(other.GetEntryData(3, 4, 0, &size), nullptr);
    other.Unload();
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(BankHolder, AsynchronousLoadOpensOnCompletion) {
    Write(base + "/good.bnk", MakeBank());
    GSBankFile holder;
    ASSERT_TRUE(holder.LoadAsync((base + "/good.bnk").c_str(), nullptr, true));
    // Still closed even if the read is already done, since the completion that opens the bank runs
    // in the wait below.
    EXPECT_FALSE(holder.IsOpen());
    files.WaitPendingLoads();
    EXPECT_TRUE(holder.IsOpen());
    EXPECT_FALSE(files.HasPendingRequests());
}

}  // namespace

namespace {

// A holder unloaded while its asynchronous load is in flight (waiting behind another, or being read)
// frees its image only once no read can write into it, is never opened by the late completion, and
// loads again.
TEST_F(BankHolder, AnUnloadDuringAnAsynchronousLoadLeavesNothingBehind) {
    std::vector<uint8_t> big = MakeBank();
    // The bank is padded to 8 MiB so that the read is likely still under way at the Unload. The
    // padding does not stop it from opening, as the first holder shows, so a holder that stays
    // closed owes that to the Unload.
    big.resize(8u << 20, 0x11);
    Write(base + "/big.bnk", big);
    Write(base + "/good.bnk", MakeBank());
    for (const bool behindAnother : {false, true}) {
        SCOPED_TRACE(behindAnother ? "waiting behind another load" : "being read");
        GSBankFile first;
        if (behindAnother) {
            ASSERT_TRUE(first.LoadAsync((base + "/big.bnk").c_str(), nullptr, true));
        }
        GSBankFile holder;
        ASSERT_TRUE(holder.LoadAsync((base + "/big.bnk").c_str(), nullptr, true));
        holder.Unload();
        EXPECT_EQ(holder.data, nullptr);
        files.WaitPendingLoads();
        EXPECT_FALSE(holder.IsOpen()) << "the late completion opened nothing";
        EXPECT_FALSE(files.HasPendingRequests());
        // In the first pass this holder was never loaded and must be closed; in the second it must
        // open although the load queued behind it was dropped.
        EXPECT_EQ(first.IsOpen(), behindAnother) << "the other load completed";
        ASSERT_TRUE(holder.LoadAsync((base + "/good.bnk").c_str(), nullptr, true));
        files.WaitPendingLoads();
        EXPECT_TRUE(holder.IsOpen());
    }
}

}  // namespace
