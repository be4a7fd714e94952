// The remote log: "logr" records pinned byte by byte, and the local formatting without a console.

#include "ConsoleFixture.h"

namespace {

// 2 days, 3 h, 4 min, 5.25 s: exact in binary, so every time field is known.
constexpr double kFixedTime = 2 * 86400.0 + 3 * 3600.0 + 4 * 60.0 + 5.25;

// Stands in for the application channel: Log reaches the real qvConsoleRemoteLog writer, while the
// overridden clock makes the time fields the same on every run.
class FixedTimeChannel : public qvLogApplicationChannel {
public:
    FixedTimeChannel() { writer = qvConsoleRemoteLog; }
    double GetTime() override { return kFixedTime; }
};

// The application channel swapped for one with a fixed clock.
class ConsoleLogTest : public ConsoleTest {
protected:
    void SetUp() override {
        // The base goes first: it picks the port and sets messageCount to 0, which the message
        // numbers expected below count from.
        ConsoleTest::SetUp();
        previous = g_qvLogApplicationChannel;
        g_qvLogApplicationChannel = &channel;
    }
    void TearDown() override {
        // channel is a member of this fixture and dies with it, so the global pointer has to leave
        // it before the test object is destroyed.
        g_qvLogApplicationChannel = previous;
        ConsoleTest::TearDown();
    }
    FixedTimeChannel channel;
    qvLogChannel* previous = nullptr;
};

// Overwrites in place and never grows the vector: offset plus the value's size must stay within
// bytes.
void Put(std::vector<uint8_t>& bytes, size_t offset, const std::vector<uint8_t>& value) {
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(offset));
}

// Copies no terminator; the zero-filled buffer underneath supplies it along with the field's
// padding.
void PutText(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
}

// Shared by the tests of this file, so each one that reads it clears it first. The lines are
// copied and stay readable after the callback returns.
std::vector<std::string> g_local;
void CollectLocal(const char* text) { g_local.emplace_back(text); }

}  // namespace

// Runs without the fixture, which installs a channel whose writer is set by the test code itself.
TEST(ConsoleLogWriter, IsTheApplicationChannelsWriter) {
    EXPECT_EQ(qvLogGetApplicationChannel().writer, &qvConsoleRemoteLog);
}

TEST_F(ConsoleLogTest, LoggedLineArrivesAsA488ByteRecord) {
    ASSERT_TRUE(Start());
    TestConsole console;
    ASSERT_TRUE(Attach(console));
    // A record carries the count as it stood before its own message: 7 goes out at offset 40 and
    // the counter then reads 8.
    g_qvConsole.messageCount = 7;
    channel.Log(QV_LOG_WARNING, "GameDB", "data/Tables.cpp", 42, "table missing");

    // 8 bytes of length and tag plus the 488-byte record. Starting from zeros makes the comparison
    // cover the padding behind each string too.
    std::vector<uint8_t> expected(496, 0);
    Put(expected, 0, {0xF0, 0x01, 0x00, 0x00});  // 496
    PutText(expected, 4, "logr");
    Put(expected, 8, {0x01, 0, 0, 0});           // warning
    Put(expected, 12, {0xD4, 0x07, 0, 0});       // 2004
    Put(expected, 16, {0x03, 0, 0, 0});
    Put(expected, 20, {0x02, 0, 0, 0});          // days
    Put(expected, 24, {0x03, 0, 0, 0});          // hours
    Put(expected, 28, {0x04, 0, 0, 0});          // minutes
    Put(expected, 32, {0x05, 0, 0, 0});          // seconds
    Put(expected, 36, {0xFA, 0x00, 0, 0});       // 250 ms
    Put(expected, 40, {0x07, 0, 0, 0});          // seven messages before it
    // The text fields have fixed widths: file 128 bytes (44 to 172), then the line number, library
    // 64 (176 to 240), message 256 (240 to 496).
    PutText(expected, 44, "data/Tables.cpp");
    Put(expected, 172, {0x2A, 0, 0, 0});         // line 42
    PutText(expected, 176, "GameDB");
    PutText(expected, 240, "table missing");
    EXPECT_EQ(console.Read(496), expected);
    EXPECT_EQ(g_qvConsole.messageCount, 8u);
}

TEST_F(ConsoleLogTest, AbsentAndLongFieldsAreDefaultedAndCut) {
    ASSERT_TRUE(Start());
    TestConsole console;
    ASSERT_TRUE(Attach(console));
    const std::string longFile(200, 'f');
    const std::string longLibrary(70, 'l');
    std::string longText(300, 't');
    // Index 254 is the last character that survives: 255 characters and a zero fill the 256-byte
    // field. A cut one character earlier would lose the E.
    longText[254] = 'E';
    channel.Log(QV_LOG_DEBUG, longLibrary.c_str(), longFile.c_str(), -1, longText.c_str());
    channel.Log(QV_LOG_ERROR, nullptr, nullptr, 0, nullptr);

    const std::vector<uint8_t> cut = console.Read(496);
    ASSERT_EQ(cut.size(), 496u);
    EXPECT_EQ(std::vector<uint8_t>(cut.begin() + 8, cut.begin() + 12), (std::vector<uint8_t>{3, 0, 0, 0}));
    // Line -1 travels as a 32-bit two's complement value, hence four 0xFF bytes.
    EXPECT_EQ(std::vector<uint8_t>(cut.begin() + 172, cut.begin() + 176), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::string(cut.begin() + 44, cut.begin() + 172), std::string(127, 'f') + '\0');
    EXPECT_EQ(std::string(cut.begin() + 176, cut.begin() + 240), std::string(63, 'l') + '\0');
    EXPECT_EQ(std::string(cut.begin() + 240, cut.end()), longText.substr(0, 255) + '\0');

    const std::vector<uint8_t> absent = console.Read(496);
    ASSERT_EQ(absent.size(), 496u);
    // The cut message before it was number 0.
    EXPECT_EQ(std::vector<uint8_t>(absent.begin() + 40, absent.begin() + 44), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(absent.data() + 44)), "none");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(absent.data() + 176)), "none");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(absent.data() + 240)), "no message");
}

// Start is not called, so the library has no connection and each line goes to localOutput.
TEST_F(ConsoleLogTest, WithoutAConsoleMessagesAreFormattedLocally) {
    g_local.clear();
    g_qvConsole.localOutput = CollectLocal;
    struct Case { int level; const char* expected; };
    // Errors and warnings open with a newline and file(line), info keeps only the library name,
    // and debug is the bare text without a newline.
    const Case cases[] = {
        {QV_LOG_ERROR, "\nsrc/a.cpp(12) [qvFile] Error: 100%d done\n"},
        {QV_LOG_WARNING, "\nsrc/a.cpp(12) [qvFile] Warning: 100%d done\n"},
        {QV_LOG_INFO, "[qvFile] 100%d done\n"},
        {QV_LOG_DEBUG, "100%d done"},  // the text itself, never a format
    };
    for (const Case& c : cases) {
        channel.Log(c.level, "qvFile", "src/a.cpp", 12, "100%d done");
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // said.
        ASSERT_FALSE(g_local.empty());
        EXPECT_EQ(g_local.back(), c.expected);
    }
    EXPECT_EQ(g_qvConsole.messageCount, 4u);
    g_qvConsole.localOutput = nullptr;
    // With no local output the line goes nowhere, yet it still takes a message number.
    channel.Log(QV_LOG_INFO, "qvFile", "", 0, "nowhere");
    EXPECT_EQ(g_local.size(), 4u);
    EXPECT_EQ(g_qvConsole.messageCount, 5u);
}

TEST_F(ConsoleLogTest, FullPoolReportsTheBandwidthShortage) {
    // Two blocks, and a 488-byte record takes one. No Update runs between the three Log calls, so
    // neither block is freed in time for the third.
    ASSERT_TRUE(Start(512, 2, 1));
    TestConsole console;
    ASSERT_TRUE(Attach(console));
    g_local.clear();
    g_qvConsole.localOutput = CollectLocal;
    for (int i = 0; i < 3; ++i) {
        channel.Log(QV_LOG_INFO, "qvFile", "", 0, "line");
    }
    ASSERT_EQ(g_local.size(), 1u);  // two records fit the pool, the third does not
    EXPECT_EQ(g_local[0], "qvConsoleLogger: not enough bandwitdh to send message.\n");
    // The message that found no block is counted as well.
    EXPECT_EQ(g_qvConsole.messageCount, 3u);
    const std::vector<uint8_t> both = console.Read(2 * 496);
    ASSERT_EQ(both.size(), 2u * 496);
    // Low byte of the second record's message number, at offset 40 within that record.
    EXPECT_EQ(both[496 + 40], 1);  // message numbers 0 and 1
}

// The start's listen wait holds every line for a console that may come; what the channel's level mask
// passes is said locally all the same, so an error at start is seen even when no console comes. A
// console taken within the wait reads every held line, and once it is there nothing more is said locally.
TEST_F(ConsoleLogTest, DuringTheListenWaitErrorsAreSaidLocallyAndHeldForTheConsole) {
    qvConsoleSettings& s = g_qvConsole.GetSettings();
    s.port = port;
    // Set up by hand because Start sets the wait to 0. The window must outlast the steps up to the
    // console's connect; TearDown's Term ends what is left of it.
    s.listenWaitMs = 20000;
    block.assign(g_qvConsole.NeededMemory() / 8 + 1, 0);
    s.arenaBase = reinterpret_cast<uint8_t*>(block.data());
    s.arenaSize = g_qvConsole.NeededMemory();
    ASSERT_EQ(g_qvConsole.Initialise(), 0);
    ASSERT_TRUE(g_qvConsole.ReceivesLog()) << "the wait is open";
    g_local.clear();
    g_qvConsole.localOutput = CollectLocal;
    // One bit per level: info is left out, so of the next two lines only the error is said
    // locally.
    channel.levelMask = 1u << QV_LOG_ERROR | 1u << QV_LOG_WARNING;
    channel.gate = qvLogGetApplicationChannel().gate;  // every level for a console, as in the game

    channel.Log(QV_LOG_ERROR, "Game", "frame/App.cpp", 90, "\"[GSAudio]\" failed to initialise");
    channel.Log(QV_LOG_INFO, "Game", "", 0, "a line for the console only");
    ASSERT_EQ(g_local.size(), 1u);
    EXPECT_EQ(g_local[0], "\nframe/App.cpp(90) [Game] Error: \"[GSAudio]\" failed to initialise\n");

    TestConsole console;
    ASSERT_TRUE(console.Connect(port));
    ASSERT_TRUE(PumpUntil([] { return g_qvConsole.IsConnected(); }));
    channel.Log(QV_LOG_ERROR, "Game", "frame/App.cpp", 91, "seen by the console");
    EXPECT_EQ(g_local.size(), 1u) << "a connected console reads the log alone";
    // Read pumps Update until all three records are in: the two held lines first, in the order
    // they were logged, then the one sent after the connect.
    const std::vector<uint8_t> records = console.Read(3 * 496);
    ASSERT_EQ(records.size(), 3u * 496);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data() + 240)), "\"[GSAudio]\" failed to initialise");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data() + 496 + 240)), "a line for the console only");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data() + 2 * 496 + 240)), "seen by the console");
}
