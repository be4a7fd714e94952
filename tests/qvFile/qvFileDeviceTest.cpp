/*
 * Drives the device layer against real scratch folders: path resolution into the canonical
 * "<PC>C:\DIR\file" form, the way from such names back to files on disk whatever their case, and
 * the operations of qvFileDeviceFile. The fixture starts the file library before a test and ends
 * it afterwards. A file opened without QV_FILE_ACCESS_ASYNC does its work inside the call, while
 * one opened with it queues operations until Step or qvFileProcessCompletions runs them. Handles
 * come from a fixed set of slots in the shared PC device, so several tests check that the count of
 * used slots returns to zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "../support/TestLog.h"
#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileDevicePC.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileSystem.h"

namespace {

class FileDevices : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qvFileLibraryInit(), QV_FILE_INIT_OK); }
    void TearDown() override { qvFileLibraryTerm(); }

    // The canonical device path of a real folder ("/a/b" is "<PC>C:\A\B\").
    static std::string Canonical(const std::string& folder) {
        // The leading '/' of the folder becomes the backslash after the colon, and the closing
        // backslash lets callers append a file name directly: "/tmp/ab" gives "<PC>C:\TMP\AB\".
        std::string out = "<PC>C:";
        for (char c : folder) {
            // toupper takes only unsigned char values and EOF, so a char that may be negative is
            // cast first.
            out += c == '/' ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        return out + "\\";
    }
};

TEST_F(FileDevices, ResolvesPathsAgainstTheCurrentFolder) {
    ASSERT_TRUE(qvFileSetCurrentPath("<PC>C:\\GAME\\"));
    struct Case {
        const char* path;
        bool asFolder;
        const char* expected;  // empty: refused
    } cases[] = {
        {"data/../data/./Cars/forge.bnk", false, "<PC>C:\\GAME\\DATA\\CARS\\forge.bnk"},
        {"/tmp//a.txt", false, "<PC>C:\\TMP\\a.txt"},
        {"C:..\\x", false, "<PC>C:\\x"},
        {"..\\..\\..\\x", false, "<PC>C:\\x"},
        {"Data\\Cars/Forge.BNK", false, "<PC>C:\\GAME\\DATA\\CARS\\Forge.BNK"},
        {"<pc>c:\\Game\\Data", true, "<PC>C:\\GAME\\DATA\\"},
        {"<pc>", true, "<PC>C:\\GAME\\"},
        {"d:relative.txt", false, "<PC>D:\\relative.txt"},
        {nullptr, true, "<PC>C:\\GAME\\"},
        {"<PC>|cdrom0|", false, "<PC>|CDROM0|"},
        {"<PC>|cdrom0|x", false, ""},
        {"<XBOX>a.txt", false, ""},
        {"<PC", false, ""},
    };
    for (const Case& c : cases) {
        char out[kFilePathSize];
        qvFileDevice* device = qvFileResolvePath(out, c.path, c.asFolder);
        // A refused path has to leave an empty string as well as a null device, so a caller that
        // looks only at the buffer sees the refusal too.
        EXPECT_STREQ(out, c.expected) << (c.path ? c.path : "(null)");
        EXPECT_EQ(device != nullptr, c.expected[0] != '\0') << (c.path ? c.path : "(null)");
    }
}

// Going back to the root must drop the folder remembered for the drive; if GAME stayed, "a.txt"
// would resolve to C:\GAME\a.txt.
TEST_F(FileDevices, RootFolderClearsTheDriveEntry) {
    ASSERT_TRUE(qvFileSetCurrentPath("<PC>C:\\GAME\\"));
    ASSERT_TRUE(qvFileSetCurrentPath("<PC>C:\\"));
    char out[kFilePathSize];
    qvFileResolvePath(out, "a.txt", false);
    EXPECT_STREQ(out, "<PC>C:\\a.txt");
}

TEST_F(FileDevices, TooLongPathIsRefused) {
    std::string path(600, 'a');
    // Left uninitialised on purpose: the empty string expected below can only come from the
    // resolver ending the buffer on refusal.
    char out[kFilePathSize];
    EXPECT_EQ(qvFileResolvePath(out, path.c_str(), false), nullptr);
    EXPECT_STREQ(out, "");
}

// Parts that exist take the spelling found on disk, and from the first part that doesn't exist the
// given spelling is kept, as with NewFolder\x.txt. The drive letter is dropped, doubled separators
// merge and a trailing separator stays.
TEST_F(FileDevices, MapsNamesOntoRealFoldersWithoutRegardToCase) {
    ScratchFolder scratch;
    WriteText(scratch / "Data/Cars/Forge.bnk", "0123456789");
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {scratch.path + "\\DATA\\cars\\FORGE.bnk", scratch.path + "/Data/Cars/Forge.bnk"},
        {scratch.path + "/data//CARS\\forge.BNK", scratch.path + "/Data/Cars/Forge.bnk"},
        {"C:" + scratch.path + "\\data\\", scratch.path + "/Data/"},
        {scratch.path + "\\DATA\\NewFolder\\x.txt", scratch.path + "/Data/NewFolder/x.txt"},
    };
    for (const Case& c : cases) {
        char out[kFileSystemPathSize];
        ASSERT_TRUE(qvFileSystemPath(c.path.c_str(), out, sizeof out)) << c.path;
        EXPECT_EQ(std::string(out), c.expected) << c.path;
    }
}

TEST_F(FileDevices, StreamFindsAFileThroughItsCanonicalPath) {
    ScratchFolder scratch;
    WriteText(scratch / "Data/Cars/Forge.bnk", "0123456789");
    qvFileStream stream;
    // Canonical puts the scratch folder itself in upper case, so where the file system tells case
    // apart, its real spelling has to be found again as well as that of Data/Cars.
    ASSERT_TRUE(stream.Open((Canonical(scratch.path) + "data\\cars\\forge.bnk").c_str()));
    EXPECT_EQ(stream.GetSize(), 10u);
    // The stream reports the name in upper case, neither as it was asked for nor as it stands on
    // disk.
    EXPECT_STREQ(stream.info.name, "FORGE.BNK");
    EXPECT_EQ(stream.info.attributes & QV_FILE_ATTR_FOLDER, 0u);
    stream.Close();
    EXPECT_FALSE(stream.Open((Canonical(scratch.path) + "data\\cars\\missing.bnk").c_str()));
}

TEST_F(FileDevices, SynchronousWriteAfterSetFileSize) {
    ScratchFolder scratch;
    const std::string path = Canonical(scratch.path) + "out.bin";
    // Setting the size to 0 first leaves an empty file to open, so the 10 bytes counted at the end
    // are exactly those of the one Write.
    ASSERT_TRUE(qvFileSetFileSize(path.c_str(), 0));
    qvFileDeviceFile file;
    ASSERT_TRUE(file.Open(path.c_str(), QV_FILE_ACCESS_WRITE, 0));
    EXPECT_TRUE(file.Write("0123456789", 10, 0));
    EXPECT_TRUE(file.Close(0));
    EXPECT_EQ(std::filesystem::file_size(scratch / "out.bin"), 10u);
    EXPECT_EQ(qvFileGetPCDevice().UsedHandleSlots(), 0);
}

TEST_F(FileDevices, ThirtyThirdHandleFails) {
    ScratchFolder scratch;
    WriteText(scratch / "a.txt", "abc");
    const std::string path = Canonical(scratch.path) + "a.txt";
    // One record more than there are slots, so the last one has to be refused.
    std::vector<qvFileDeviceFile> files(kFilePCHandleSlots + 1);
    ScopedLogCapture log(qvFileGetLibrary());
    for (int i = 0; i < kFilePCHandleSlots; ++i) {
        ASSERT_TRUE(files[i].Open(path.c_str(), QV_FILE_ACCESS_READ, 0)) << i;
    }
    EXPECT_FALSE(files[kFilePCHandleSlots].Open(path.c_str(), QV_FILE_ACCESS_READ, 0));
    EXPECT_TRUE(log.channel.Contains("kFilePCHandleSlots=32"));
    // Giving back one slot is enough for the refused record to open. The other records are still
    // open at the end of the body; the vector goes before TearDown ends the library.
    EXPECT_TRUE(files[0].Close(0));
    EXPECT_TRUE(files[kFilePCHandleSlots].Open(path.c_str(), QV_FILE_ACCESS_READ, 0));
}

// Opening a record again, or dropping it while a transfer runs, gives its handle slot back.
TEST_F(FileDevices, HandleSlotsComeBackFromReopenedAndAbandonedFiles) {
    ScratchFolder scratch;
    WriteText(scratch / "a.txt", std::string(4096, 'a'));
    const std::string path = Canonical(scratch.path) + "a.txt";
    qvFilePCDevice& pc = qvFileGetPCDevice();
    {
        qvFileDeviceFile file;
        // If a second Open kept the slot of the first, the count would climb and the 33rd round
        // would find no slot left.
        for (int i = 0; i < kFilePCHandleSlots + 1; ++i) {
            ASSERT_TRUE(file.Open(path.c_str(), QV_FILE_ACCESS_READ, 0)) << i;
            EXPECT_EQ(pc.UsedHandleSlots(), 1) << i;
        }
    }
    EXPECT_EQ(pc.UsedHandleSlots(), 0);
    // Declared outside the block so that it outlives the file record, whose read may still be
    // filling it when the record is dropped.
    std::vector<char> buffer(4096, 0);
    {
        qvFileDeviceFile file;
        ASSERT_TRUE(file.Open(path.c_str(), QV_FILE_ACCESS_READ | QV_FILE_ACCESS_ASYNC, 0));
        ASSERT_TRUE(file.Read(buffer.data(), 4096, 0));
        file.Step();  // opened
        file.Step();  // the read is started (it may already have ended)
    }
    EXPECT_EQ(pc.UsedHandleSlots(), 0);
}

struct Completion {
    int type;
    bool result;
};
// The callback is a plain function with no argument for a caller's own data, so its results go to
// a global; tests clear it before they queue anything.
std::vector<Completion> g_completions;

void Record(qvFileDeviceFile*, qvFileOperation* operation, bool result) {
    g_completions.push_back({operation->type, result});
}

TEST_F(FileDevices, AsynchronousReadCompletesThroughItsCallbacks) {
    ScratchFolder scratch;
    std::string text(5000, 'x');
    // The seek to 1000 and the read of 4000 end at byte 4999, so this mark must arrive as
    // buffer[3999]; an offset wrong by one would miss it.
    text[4999] = 'y';
    WriteText(scratch / "big.txt", text);
    const std::string path = Canonical(scratch.path) + "big.txt";
    g_completions.clear();
    std::vector<char> buffer(6144, 0);  // asynchronous reads ask for whole 2048-byte units
    qvFileDeviceFile file;
    ASSERT_TRUE(file.Open(path.c_str(), QV_FILE_ACCESS_READ | QV_FILE_ACCESS_ASYNC, 0, Record));
    ASSERT_TRUE(file.Seek(1000, 0, Record));
    ASSERT_TRUE(file.Read(buffer.data(), 4000, 0, Record));
    ASSERT_TRUE(file.Close(0, Record));
    EXPECT_TRUE(g_completions.empty());  // nothing happens before the queues are stepped
    // No further stepping follows, so this one call has to bring the four operations to their end,
    // in the order they were queued.
    qvFileProcessCompletions(nullptr);
    ASSERT_EQ(g_completions.size(), 4u);
    const int order[] = {QV_FILE_OP_OPEN, QV_FILE_OP_SEEK, QV_FILE_OP_READ, QV_FILE_OP_CLOSE};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_completions[i].type, order[i]);
        EXPECT_TRUE(g_completions[i].result);
    }
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[3999], 'y');
    // 1000 + 4000: the position advances by the bytes asked for, not by the whole units, and
    // closing doesn't reset it.
    EXPECT_EQ(file.position, 5000);
    EXPECT_EQ(qvFileGetPCDevice().UsedHandleSlots(), 0);
}

// An asynchronous Open returns true once it is queued, so a missing file shows only when the queue
// runs. The read behind it is dropped and neither callback is called; the caller learns of it from
// lastResult and failures, which counts 2 for the two queued operations.
TEST_F(FileDevices, FailedOpenDropsTheQueuedOperations) {
    ScratchFolder scratch;
    const std::string path = Canonical(scratch.path) + "missing.txt";
    g_completions.clear();
    char buffer[2048];
    qvFileDeviceFile file;
    ASSERT_TRUE(file.Open(path.c_str(), QV_FILE_ACCESS_READ | QV_FILE_ACCESS_ASYNC, 0, Record));
    ASSERT_TRUE(file.Read(buffer, 10, 0, Record));
    {
        ScopedLogCapture log(qvFileGetLibrary());
        qvFileProcessCompletions(nullptr);
    }
    EXPECT_TRUE(g_completions.empty());
    EXPECT_FALSE(file.lastResult);
    EXPECT_EQ(file.failures, 2);
    EXPECT_FALSE(file.HasWork());
}

TEST_F(FileDevices, QueueHoldsTwentyFourOperations) {
    ScratchFolder scratch;
    WriteText(scratch / "a.txt", "abc");
    const std::string path = Canonical(scratch.path) + "a.txt";
    qvFileDeviceFile file;
    ASSERT_TRUE(file.Open(path.c_str(), QV_FILE_ACCESS_READ | QV_FILE_ACCESS_ASYNC, 0));
    // Starts at 1 because the open already holds one of the 24 places.
    for (int i = 1; i < kFileOperationCapacity; ++i) {
        ASSERT_TRUE(file.Seek(1, 0)) << i;
    }
    ScopedLogCapture log(qvFileGetLibrary());
    EXPECT_FALSE(file.Seek(1, 0));
    EXPECT_TRUE(log.channel.Contains("kFileOperationCapacity=24"));
    qvFileProcessCompletions(nullptr);
    // The seeks are relative: 23 steps of 1 end at 23, although the file has 3 bytes, so the
    // position isn't held to the file's end. Once run, the queue has room for the close.
    EXPECT_EQ(file.position, kFileOperationCapacity - 1);
    EXPECT_TRUE(file.Close(0));
    qvFileProcessCompletions(nullptr);
}

TEST_F(FileDevices, MakeFolderAndDelete) {
    ScratchFolder scratch;
    const std::string folder = Canonical(scratch.path) + "NewFolder";
    EXPECT_TRUE(qvFileMakeFolder(folder.c_str(), false));
    // The second argument decides what an existing folder means: true accepts it, false makes the
    // call fail and log.
    EXPECT_TRUE(qvFileMakeFolder(folder.c_str(), true));
    {
        ScopedLogCapture log(qvFileGetLibrary());
        EXPECT_FALSE(qvFileMakeFolder(folder.c_str(), false));
    }
    // The folder was asked for as "NewFolder", but device paths put folder parts in upper case,
    // and that is how it is created.
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "NEWFOLDER"));
    WriteText(scratch / "gone.txt", "x");
    EXPECT_TRUE(qvFileDeleteFile((Canonical(scratch.path) + "GONE.TXT").c_str()));
    EXPECT_FALSE(std::filesystem::exists(scratch / "gone.txt"));
}

}  // namespace
