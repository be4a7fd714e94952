/*
 * Checks the system information functions under conditions the tests set up: the language from the
 * locale variables, the user folder from XDG_DATA_HOME or HOME, the instance lock across two
 * processes, and the memory figures from text as well as from the machine. Tests that depend on
 * the environment change it through ScopedEnv objects, which undo their changes in reverse order
 * at the end of their scope. BuildFolder reads XDG_DATA_HOME itself, so each test calls it before
 * replacing that variable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sys/SysInfo.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; string
    // literals do.
    ScopedEnv(const char* name_, const char* value) : name(name_) {
        const char* old = getenv(name);
        hadValue = old != nullptr;
        // Copied at once, because the text getenv points to may not survive the setenv or unsetenv
        // below.
        previous = old ? old : "";
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Objects on one variable may nest: a second LC_ALL gives way to the first one's value, and
    // that one to the value from before the test.
    ~ScopedEnv() {
        if (hadValue) {
            setenv(name, previous.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    // Tells a variable that was unset from one set to "", since previous is empty in both cases.
    bool hadValue;
    std::string previous;
};

// A folder inside the build tree (CTest's XDG_DATA_HOME), or the working folder.
std::string BuildFolder(const std::string& leaf) {
    const char* base = getenv("XDG_DATA_HOME");
    char cwd[kSysPathSize];
    // A relative or missing XDG_DATA_HOME is passed over for the working folder, and "." serves
    // when getcwd fails, for example on a path longer than the buffer.
    std::string root = base && base[0] == '/' ? base : (getcwd(cwd, sizeof cwd) ? cwd : ".");
    return root + "/" + leaf;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct LocaleCase {
    const char* locale;
    int32_t language;
};
// GoogleTest finds this by its name and prints a failing case by its locale instead of its raw
// bytes.
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << "locale_" << c.locale; }

class SysLanguageTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SysLanguageTest, MapsLocaleToLanguageId) {
    EXPECT_EQ(SysLanguageFromLocale(GetParam().locale), GetParam().language) << GetParam().locale;
}

// The encoding, an "@" modifier and the letter case must not matter: "DE_at" is 4 like
// "de_DE.UTF-8". Chinese depends on the territory, with TW giving 8 and the others 12, the same as
// an unknown language. "deutsch_DE" shows that the language part has to match whole, not just by
// its first two letters.
INSTANTIATE_TEST_SUITE_P(
    Locales, SysLanguageTest,
    ::testing::Values(LocaleCase{"ja_JP.UTF-8", 0}, LocaleCase{"en_US.UTF-8", 1}, LocaleCase{"en", 1},
                      LocaleCase{"fr_CA", 2}, LocaleCase{"es_ES@euro", 3}, LocaleCase{"de_DE.UTF-8", 4},
                      LocaleCase{"DE_at", 4}, LocaleCase{"it_IT", 5}, LocaleCase{"nl_BE", 6},
                      LocaleCase{"pt_BR.UTF-8", 7}, LocaleCase{"zh_TW.UTF-8", 8}, LocaleCase{"zh_CN.UTF-8", 12},
                      LocaleCase{"zh_HK", 12}, LocaleCase{"zh", 12}, LocaleCase{"ko_KR", 9},
                      LocaleCase{"ru_RU.KOI8-R", 10}, LocaleCase{"pl_PL", 11}, LocaleCase{"sv_SE", 12},
                      LocaleCase{"C", 12}, LocaleCase{"POSIX", 12}, LocaleCase{"", 12},
                      LocaleCase{"deutsch_DE", 12}));

TEST(SysLanguage, NullLocaleIsOther) { EXPECT_EQ(SysLanguageFromLocale(nullptr), kSysLanguageOther); }

TEST(SysLanguage, LcAllWinsOverLcMessagesAndLang) {
    ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
    ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "it_IT.UTF-8");
    EXPECT_EQ(SysGetLanguage(), kSysLanguageFrench);
    // Each object from here on takes one more variable out of play while the earlier ones stay in
    // force. An empty LC_ALL has to count as unset, which lets LC_MESSAGES decide.
    ScopedEnv emptyAll("LC_ALL", "");
    EXPECT_EQ(SysGetLanguage(), kSysLanguageGerman);
    ScopedEnv noMessages("LC_MESSAGES", nullptr);
    EXPECT_EQ(SysGetLanguage(), kSysLanguageItalian);
    ScopedEnv noLang("LANG", nullptr);
    EXPECT_EQ(SysGetLanguage(), kSysLanguageOther);
}

TEST(SysUserFolder, IsMadeUnderXdgDataHome) {
    // Two levels deep, so that on a first run the call has to make the parents as well as its own
    // folder.
    const std::string base = BuildFolder("userfolder-xdg/nested");
    ScopedEnv xdg("XDG_DATA_HOME", base.c_str());
    char path[kSysPathSize];
    ASSERT_TRUE(SysGetUserFolder(path, sizeof path));
    EXPECT_EQ(std::string(path), base + "/Marovane");
    EXPECT_TRUE(IsFolder(path));
}

TEST(SysUserFolder, RelativeOrMissingXdgFallsBackToHome) {
    const std::string home = BuildFolder("userfolder-home");
    ScopedEnv homeEnv("HOME", home.c_str());
    char path[kSysPathSize];
    // The cast gives the null the same type as the literals; a bare nullptr would keep the list's
    // element type from being deduced.
    for (const char* xdg : {"relative/data", "", static_cast<const char*>(nullptr)}) {
        ScopedEnv xdgEnv("XDG_DATA_HOME", xdg);
        ASSERT_TRUE(SysGetUserFolder(path, sizeof path));
        EXPECT_EQ(std::string(path), home + "/.local/share/Marovane");
        EXPECT_TRUE(IsFolder(path));
    }
}

TEST(SysUserFolder, RefusesAPathThatDoesNotFit) {
    const std::string base = BuildFolder("userfolder-short");
    ScopedEnv xdg("XDG_DATA_HOME", base.c_str());
    // "/userfolder-short" alone has 17 characters, so the path cannot fit in 16 bytes wherever the
    // build folder lies.
    char path[16];
    EXPECT_FALSE(SysGetUserFolder(path, sizeof path));
    EXPECT_STREQ(path, "");
    // One character longer than a full-size buffer even before the program's own folder is added.
    const std::string tooLong = "/" + std::string(kSysPathSize, 'x');
    ScopedEnv longXdg("XDG_DATA_HOME", tooLong.c_str());
    char big[kSysPathSize];
    EXPECT_FALSE(SysGetUserFolder(big, sizeof big));
}

TEST(SysInstanceLock, SecondAcquireFromAnotherProcessAnswersAlreadyExists) {
    // The lock is held until the process ends, so every run of this test takes a name of its own.
    static int run = 0;
    const std::string name = "MarovaneLockTest" + std::to_string(++run);
    // The temporary string lives until the end of this statement, and that is enough because
    // setenv copies the value.
    ScopedEnv xdg("XDG_DATA_HOME", BuildFolder("instance-lock").c_str());
    ASSERT_EQ(SysAcquireInstanceLock(name.c_str()), kSysInstanceAcquired);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child answers through its exit code, since a failed expectation in it would not
        // reach the parent's results. _exit also keeps it from running the test program's own exit
        // handlers. The second name shows that the refusal belongs to the name, not to the
        // process.
        const SysInstanceResult taken = SysAcquireInstanceLock(name.c_str());
        const SysInstanceResult other = SysAcquireInstanceLock("MarovaneOtherLock");
        _exit(taken == kSysInstanceAlreadyExists && other == kSysInstanceAcquired ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The process that holds the lock is refused as well when it asks again.
    EXPECT_EQ(SysAcquireInstanceLock(name.c_str()), kSysInstanceAlreadyExists);
}

TEST(SysInstanceLock, FailsWithoutAName) { EXPECT_EQ(SysAcquireInstanceLock(""), kSysInstanceFailed); }

TEST(SysMemory, ParsesTotalAndAvailable) {
    const char* text =
        "MemTotal:       16314912 kB\n"
        "MemFree:         1000000 kB\n"
        "MemAvailable:    9012344 kB\n"
        "Buffers:          123456 kB\n";
    SysMemoryStatus status;
    ASSERT_TRUE(SysParseMemInfo(text, &status));
    // The text counts in units of 1024 bytes. The total comes to 16,706,469,888 bytes, more than
    // 32 bits hold, hence the 64-bit literals.
    EXPECT_EQ(status.totalPhysical, 16314912ull * 1024);
    EXPECT_EQ(status.availablePhysical, 9012344ull * 1024);
}

TEST(SysMemory, FallsBackToFreeAndRefusesWithoutTotal) {
    SysMemoryStatus status;
    ASSERT_TRUE(SysParseMemInfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n", &status));
    EXPECT_EQ(status.availablePhysical, 1024ull * 1024);
    // Sevens are put in so that the last check can tell an untouched result from a cleared one.
    status = SysMemoryStatus{7, 7};
    EXPECT_FALSE(SysParseMemInfo("MemFree: 1024 kB\nSwapTotal: 2 kB\n", &status));
    EXPECT_FALSE(SysParseMemInfo("MemTotal: kB\n", &status));
    // The label has to match from the start of the line; finding "MemTotal:" further in is not
    // enough.
    EXPECT_FALSE(SysParseMemInfo("XMemTotal: 5 kB\n", &status));
    EXPECT_EQ(status.totalPhysical, 7u);  // untouched on failure
}

TEST(SysMemory, ReadsThisMachine) {
    SysMemoryStatus status;
    ASSERT_TRUE(SysGetMemoryStatus(&status));
    EXPECT_GT(status.totalPhysical, 0u);
    // The real figures differ by machine, so only their relation can be checked.
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
}

}  // namespace
