/*
 * Table-driven checks of wildcard matching, path texts, file queries and program starts. Most
 * tests walk an array of inputs with expected results and append the input to the failure message,
 * so a new case is one more row. The path functions write into buffers owned by the caller, or
 * change them in place, and report by return value whether the result fitted. The file test works
 * on real files inside a scratch folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FileTestSupport.h"
#include "qvFile/qvFileNative.h"
#include "qvFile/qvPath.h"
#include "qvFile/qvWildcard.h"

namespace {

TEST(qvWildcard, MatchesLikeFnmatch) {
    struct Case {
        const char* pattern;
        const char* text;
        int flags;
        int expected;
    } cases[] = {
        {"*.xml", ".hidden.xml", 1, 1},
        {"*.xml", ".hidden.xml", 0, 0},
        {"a/*", "a/b/c", 2, 1},
        {"a/*", "a/b/c", 0, 0},
        {"a/.*", "a/.b", 3, 0},
        {"a/*", "a/.b", 3, 1},
        {"[a-c]?.bnk", "b1.bnk", 0, 0},
        {"[!a-c]?.bnk", "b1.bnk", 0, 1},
        {"[^a-c]?.bnk", "d1.bnk", 0, 0},
        {"\\*", "*", 0, 0},
        {"\\*", "\\*", 4, 0},
        {"\\*", "x", 0, 1},
        {"*", "anything", 8, 0},
        {"*", "anything", 16, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvWildcardMatch(c.pattern, c.text, c.flags), c.expected) << c.pattern << " " << c.text << " " << c.flags;
    }
}

// Flag 8 makes the comparison ignore case. Empty entries between semicolons are passed over and
// match nothing, so an empty list fails for the name given.
TEST(qvWildcard, ListsOfPatterns) {
    EXPECT_TRUE(qvWildcardMatchList("*.XML;*.XMB", 8, "anim.xml"));
    EXPECT_FALSE(qvWildcardMatchList("*.XML;*.XMB", 0, "anim.xml"));
    EXPECT_TRUE(qvWildcardMatchList(";;*.xmb;", 0, "a.xmb"));
    EXPECT_FALSE(qvWildcardMatchList("", 0, "a.xmb"));
}

// The folder keeps its closing separator, and a drive colon ends a folder too, so "C:file" splits
// into "C:" and "file". The extension is looked for in the whole path, not just in the file name:
// "data/anim.v2/run" gives ".v2/run".
TEST(qvPath, Texts) {
    struct Case {
        const char* path;
        bool relative;
        const char* fileName;
        const char* extension;
        const char* folder;
        const char* nameOf;
    } cases[] = {
        {"C:\\data\\cars\\forge.bnk", false, "forge.bnk", ".bnk", "C:\\data\\cars\\", "forge.bnk"},
        {"data/anim.v2/run", true, "run", ".v2/run", "data/anim.v2/", "run"},
        {"/abs/x.txt", false, "x.txt", ".txt", "/abs/", "x.txt"},
        {"C:file", false, "file", "", "C:", "file"},
        {"plain", true, "plain", "", "", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvPathIsRelative(c.path), c.relative) << c.path;
        EXPECT_STREQ(qvPathFileName(c.path), c.fileName) << c.path;
        EXPECT_STREQ(qvPathExtension(c.path), c.extension) << c.path;
        char out[kPathMax];
        ASSERT_TRUE(qvPathFolder(out, sizeof out, c.path));
        EXPECT_STREQ(out, c.folder) << c.path;
        ASSERT_TRUE(qvPathFileNameOf(out, sizeof out, c.path));
        EXPECT_STREQ(out, c.nameOf) << c.path;
    }
}

TEST(qvPath, Compositions) {
    char out[kPathMax];
    // Only the file name of the second path is used, and the missing separator is put in between.
    ASSERT_TRUE(qvPathInFolder(out, sizeof out, "D:\\out", "C:\\a\\b.txt"));
    EXPECT_STREQ(out, "D:\\out\\b.txt");
    ASSERT_TRUE(qvPathWithFileName(out, sizeof out, "C:\\a\\b.txt", "c.dat"));
    EXPECT_STREQ(out, "C:\\a\\c.dat");
    char path[kPathMax] = "C:\\a\\b.txt";
    ASSERT_TRUE(qvPathWithExtension(path, sizeof path, ".xmb"));
    EXPECT_STREQ(path, "C:\\a\\b.xmb");
    char small[8];
    // "D:\out\b.txt" needs 13 bytes with its terminator. The call fails on 8 and leaves an empty
    // text, not a shortened one.
    EXPECT_FALSE(qvPathInFolder(small, sizeof small, "D:\\out", "C:\\a\\b.txt"));
    EXPECT_STREQ(small, "");

    // A bare drive gets no separator, since "C:\" would mean another place than "C:". A path that
    // already ends in one gets no second, and an empty path stays empty.
    struct Separator {
        const char* path;
        const char* added;
        const char* trimmed;
    } separators[] = {{"C:", "C:", "C:"}, {"C:\\data", "C:\\data\\", "C:\\data"}, {"a/", "a/", "a"}, {"", "", ""}};
    for (const Separator& s : separators) {
        char text[kPathMax];
        strcpy(text, s.path);
        ASSERT_TRUE(qvPathAddSeparator(text, sizeof text));
        EXPECT_STREQ(text, s.added);
        // The first call may have lengthened the text, so trimming starts again from the original.
        strcpy(text, s.path);
        qvPathTrimSeparator(text);
        EXPECT_STREQ(text, s.trimmed);
    }
}

// A ".." cancels the named folder before it and stays when there is none: in "../a/../../b" the
// second ".." removes "a" and the third is kept, which gives "../../b".
TEST(qvPath, NormaliseAndReplace) {
    struct Case {
        const char* path;
        const char* normal;
    } cases[] = {
        {"a/b/../c", "a/c"},
        {"a\\.\\b\\.\\c.txt", "a\\b\\c.txt"},
        {"C:\\x\\y\\..\\..\\z", "C:\\z"},
        {"../a/../../b", "../../b"},
        {"/a/./b/..", "/a/"},
    };
    for (const Case& c : cases) {
        char text[kPathMax];
        strcpy(text, c.path);
        qvPathNormalise(text);
        EXPECT_STREQ(text, c.normal) << c.path;
    }
    char text[kPathMax] = "Data/Cars/Forge.BNK";
    qvPathToLowerBackslash(text);
    EXPECT_STREQ(text, "data\\cars\\forge.bnk");
    char replaced[kPathMax] = "Data/Cars/Forge.bnk";
    // With true the search ignores case and the kind of slash, and the whole path comes out in
    // lower case with backslashes, not just the replaced part.
    EXPECT_TRUE(qvPathReplaceEx(replaced, sizeof replaced, "DATA/cars", "pack", true));
    EXPECT_STREQ(replaced, "pack\\forge.bnk");
    EXPECT_FALSE(qvPathReplaceEx(replaced, sizeof replaced, "absent", "x", false));
    char room[12] = "abc";
    EXPECT_TRUE(qvPathReplace(room, sizeof room, "b", "BBBB"));
    EXPECT_STREQ(room, "aBBBBc");
    // The result would need 14 characters and a terminator in 12 bytes, so the call fails and the
    // text stays as it was.
    EXPECT_FALSE(qvPathReplace(room, sizeof room, "B", "123456789"));
    EXPECT_STREQ(room, "aBBBBc");
}

TEST(qvFileNative, FilesAndTimes) {
    ScratchFolder scratch;
    WriteText(scratch / "a.txt", "hello");
    WriteText(scratch / "b.txt", "world!");
    EXPECT_TRUE(qvFileExistsNative((scratch.path + "\\A.TXT").c_str()));
    EXPECT_FALSE(qvFileExistsNative((scratch.path + "/none").c_str()));
    uint32_t size = 0;
    // The caller owns the returned block and must free it. The size counts the file's bytes alone.
    void* all = qvFileReadAllNative((scratch / "b.txt").c_str(), &size);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(memcmp(all, "world!", 6), 0);
    free(all);
    EXPECT_EQ(qvFileReadAllNative((scratch / "none").c_str(), &size), nullptr);

    ASSERT_TRUE(qvFileCopyTime((scratch / "a.txt").c_str(), (scratch / "b.txt").c_str()));
    EXPECT_EQ(qvFileCompareTimes((scratch / "a.txt").c_str(), (scratch / "b.txt").c_str()), 0);
    // The time is set explicitly, so the order does not depend on how finely the file system
    // records two quick writes.
    std::filesystem::last_write_time(scratch / "b.txt",
                                      std::filesystem::last_write_time(scratch / "a.txt") + std::chrono::seconds(5));
    EXPECT_EQ(qvFileCompareTimes((scratch / "a.txt").c_str(), (scratch / "b.txt").c_str()), -1);
    EXPECT_EQ(qvFileCompareTimes((scratch / "b.txt").c_str(), (scratch / "a.txt").c_str()), 1);
    // A missing file counts as older than an existing one, on either side.
    EXPECT_EQ(qvFileCompareTimes((scratch / "a.txt").c_str(), (scratch / "none").c_str()), 1);
    EXPECT_EQ(qvFileCompareTimes((scratch / "none").c_str(), (scratch / "a.txt").c_str()), -1);
}

// The result is the program's exit code if it ends within the wait. A command that cannot start
// gives 0, so 0 alone does not prove that anything ran.
TEST(qvFileNative, RunProgram) {
    struct Case {
        const char* commandLine;
        uint32_t wait;
        int code;
    } cases[] = {
        {"sh -c \"exit 7\"", 10000, 7},                  // quotes group a word
        {"/bin/sh   -c   \"exit   3\"", 10000, 3},         // a program named by its path
        {"sleep 1", 0, kRunProgramStillActive},           // not ended yet
        {"exit 7", 10000, 0},                             // no shell: there is no program "exit"
        {"/no/such/program", 10000, 0},                   // cannot start
        {"   ", 10000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvRunProgram(c.commandLine, c.wait), c.code) << c.commandLine;
    }
}

}  // namespace
