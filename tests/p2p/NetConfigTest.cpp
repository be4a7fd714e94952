// The online tuning table: its defaults and four parsed forms, the configuration document, the "@"
// commands, and the link statistics' round-trip figures and rates.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "p2p/CP2PLinkStats.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetServiceHandlerAction.h"
#include "xmldoc/XmlDoc.h"

namespace {

// Checks the tuning table returned by GetNetConfig() and the arithmetic of the link statistics.
// The table and the two reliable-call globals are shared by the whole process, so the fixture puts
// them back to known values before and after each of its tests. Documents take the real path:
// Parse writes the text to a temporary file, XmlDocLoad reads it, Load copies it into the table
// and the test releases the document. The LinkStats tests need no fixture, since each builds its
// own object and passes the time in as an argument.
class NetConfigTest : public ::testing::Test {
protected:
    // Retries start at 5 so that the 3 expected after a load can only have been written by that
    // load.
    void SetUp() override {
        GetNetConfig().Reset();
        g_qvNetActionInterval = 1000;
        g_qvNetActionRetries = 5;
    }
    void TearDown() override {
        GetNetConfig().Reset();
        g_qvNetActionInterval = 1000;
        g_qvNetActionRetries = 5;
        // A test that never called Parse has no file here; the failed removal is simply ignored.
        std::remove(path.c_str());
    }
    // Binary mode keeps the bytes exactly as given. The caller owns the returned document and must
    // hand it to XmlDocRelease.
    XmlDocument* Parse(const std::string& text) {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        XmlParseError error{};
        return XmlDocLoad(path.c_str(), &error);
    }
    std::string path = testing::TempDir() + "netconfig_test.xml";
};

// The two name checks catch a table whose rows have slipped against the enum constants; the values
// below would then belong to other keys.
TEST_F(NetConfigTest, DefaultsAndParsedForms) {
    const NETCONFIG& config = GetNetConfig();
    EXPECT_STREQ(config[QOS_BANDWIDTH_RETIME_MINIMAL].name, "QOS_BANDWIDTH_RETIME_MINIMAL");
    EXPECT_STREQ(config[BAZAAR_ACTIVE].name, "BAZAAR_ACTIVE");
    EXPECT_EQ(config.Int(P2P_TIMEOUT), 5000u);
    EXPECT_EQ(config.Int(P2P_INITIALTIMEOUT), 30000u);
    EXPECT_EQ(config.Int(DENSITY_SPOTS_DT), 30000u);
    EXPECT_FLOAT_EQ(config.Float(DENSITY_MAP_DT), 10.0f);
    EXPECT_FLOAT_EQ(config.Float(DENSITY_PLAYERS_DT), 8.0f);
    EXPECT_EQ(config.Byte(P2PFR_ACTIVE), 1);
    EXPECT_EQ(config.Int(GR_DELAY_CARDEALER), 1800000u);

    struct Case {
        const char* text;
        uint32_t intValue;
        float floatValue;
        int16_t shortValue;
        uint8_t byteValue;
    };
    // One text yields four independent forms. "300" keeps its low byte, 300 - 256 = 44; "-1" wraps
    // to 0xFFFFFFFF and 255; "0.200" stops at the point as an integer and gives 0. Leading blanks
    // are skipped, trailing letters are ignored, and text without digits gives zero.
    const Case cases[] = {
        {"0.200", 0, 0.2f, 0, 0},      {"abc", 0, 0.0f, 0, 0},           {"300", 300, 300.0f, 300, 44},
        {"-1", 0xFFFFFFFFu, -1.0f, -1, 255}, {" 12x", 12, 12.0f, 12, 12}, {"3.0", 3, 3.0f, 3, 3},
        {"", 0, 0.0f, 0, 0},
    };
    // The "C" numeric form holds whatever the process locale says a decimal point is.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string the pointer refers to.
    const std::string saved = before ? before : "C";
    // Under a decimal comma a locale-dependent parse would stop at the point and read "0.200" as
    // 0. Where this locale is not installed the call changes nothing and the cases run under the
    // current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetConfigEntry entry;
        entry.Parse(c.text);
        EXPECT_EQ(entry.intValue, c.intValue);
        EXPECT_FLOAT_EQ(entry.floatValue, c.floatValue);
        EXPECT_EQ(entry.shortValue, c.shortValue);
        EXPECT_EQ(entry.byteValue, c.byteValue);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The unknown key is passed over without making the load fail. The document names no retry count,
// yet the global must still move from the fixture's 5 to 3, because a load writes both
// reliable-call defaults.
TEST_F(NetConfigTest, DocumentValuesAndActionDefaults) {
    XmlDocument* doc = Parse(
        "<config><NETCONFIG>"
        "<P2P_TIMEOUT value=\"7000\"/>"
        "<CORRECTION_DT value=\"0.5\"/>"
        "<P2PFR_ACTIVE value=\"\"/>"
        "<P2PFR_ALLOW_STRICT/>"
        "<QVNET_DEFAULT_TIMEOUT value=\"1500\"/>"
        "<UNKNOWN_KEY value=\"1\"/>"
        "</NETCONFIG></config>");
    ASSERT_NE(doc, nullptr);
    NETCONFIG& config = GetNetConfig();
    EXPECT_TRUE(config.Load(doc));
    // Released before the values are checked, so the table must not depend on the document's
    // memory.
    XmlDocRelease(doc);
    EXPECT_EQ(config.Int(P2P_TIMEOUT), 7000u);
    EXPECT_FLOAT_EQ(config.Float(CORRECTION_DT), 0.5f);
    EXPECT_EQ(config.Byte(P2PFR_ACTIVE), 1);        // an empty value leaves the entry
    EXPECT_EQ(config.Byte(P2PFR_ALLOW_STRICT), 1);  // no value at all too
    // The reliable-call defaults follow the document after a load.
    EXPECT_EQ(g_qvNetActionInterval, 1500u);
    EXPECT_EQ(g_qvNetActionRetries, 3u);
}

// A P2P_TIMEOUT under another parent element must not be picked up. A failed load also leaves the
// reliable-call globals alone: the interval stays at the fixture's 1000.
TEST_F(NetConfigTest, DocumentWithoutNetConfigKeepsTheDefaults) {
    XmlDocument* doc = Parse("<config><OTHER><P2P_TIMEOUT value=\"7000\"/></OTHER></config>");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(GetNetConfig().Load(doc));
    XmlDocRelease(doc);
    EXPECT_EQ(GetNetConfig().Int(P2P_TIMEOUT), 5000u);
    EXPECT_EQ(g_qvNetActionInterval, 1000u);
    EXPECT_FALSE(GetNetConfig().Load(nullptr));
}

// IsCommand judges the form alone, while ApplyCommand also needs a known key, hence the case that
// is a command but is not applied. A key of 32 characters is already too long to count as a
// command.
TEST_F(NetConfigTest, AtCommands) {
    NETCONFIG& config = GetNetConfig();
    struct Case {
        const char* text;
        bool command;
        bool applied;
    };
    const std::string longKey = "@" + std::string(32, 'K') + "=1";
    const Case cases[] = {
        {"@P2PFR_ACTIVE=0", true, true},
        {"@NO_SUCH_KEY=3", true, false},
        {"P2PFR_ACTIVE=0", false, false},
        {"@P2PFR_ACTIVE", false, false},
        {longKey.c_str(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NETCONFIG::IsCommand(c.text), c.command);
        EXPECT_EQ(config.ApplyCommand(c.text), c.applied);
    }
    EXPECT_EQ(config.Byte(P2PFR_ACTIVE), 0);
    EXPECT_TRUE(config.SetValue("P2P_TIMEOUT", "1234"));
    EXPECT_EQ(config.Int(P2P_TIMEOUT), 1234u);
    // A prefix of a real name must not match it.
    EXPECT_FALSE(config.SetValue("P2P_TIMEOU", "1"));
}

// With x = 0.08 the square figure is 15 * 0.0064 / 16 = 0.006, and the spread is its root, about
// 0.0775, which is 0.968 times x.
TEST(LinkStats, SixteenEqualRoundTripSamplesGiveFifteenSixteenthsOfTheSquare) {
    const double x = 0.08;
    double samples[kRoundTripSamples] = {};
    samples[3] = x;  // one sample: the empty ones count as it
    float mean = 0.0f, square = 0.0f, spread = 0.0f;
    CP2PSeriesFigures(samples, 3, &mean, &square, &spread);
    EXPECT_FLOAT_EQ(mean, static_cast<float>(x));
    EXPECT_FLOAT_EQ(square, static_cast<float>(15.0 * x * x / 16.0));
    EXPECT_NEAR(spread, 0.968 * x, 0.001 * x);
}

TEST(LinkStats, RoundTripAnswerMeasuresThePendingRequest) {
    CP2PLinkStats stats;
    stats.Reset(1000);
    // The first steps walk the targets; the own slot 0 is skipped and target 1 is asked.
    int asked = -1;
    double t = 10.0;
    // The bound ends the walk after one step per target, so a target that is never asked fails the
    // assertion instead of looping forever.
    for (int i = 0; i < kLinkTargets && asked != 1; ++i) {
        asked = stats.Step(t, 0, 1000);
    }
    ASSERT_EQ(asked, 1);
    const uint8_t pending = stats.roundTrips[1].pendingId;
    // A wrong id must also leave the request pending, since the right id is still accepted just
    // after.
    EXPECT_FALSE(stats.OnRoundTripAnswer(1, static_cast<uint8_t>(pending + 1), 5.0f, 5.01f, 10.1));
    // Clocks 5 s apart, 100 ms there and back, 10 ms spent at the target.
    ASSERT_TRUE(stats.OnRoundTripAnswer(1, pending, 5.045f, 5.055f, 10.1));
    const CP2PRoundTrip& record = stats.roundTrips[1];
    // The round trip as the records keep it: (t4 - t1) - (t2 - t3).
    EXPECT_NEAR(record.tripMean, 0.11, 1e-4);
    // The offset is the mean of both directions: ((5.045 - 10.0) + (5.055 - 10.1)) / 2 = -5.0.
    EXPECT_NEAR(record.offsetMean, -5.0, 1e-3);
    EXPECT_FALSE(stats.OnRoundTripAnswer(16, pending, 0.0f, 0.0f, 1.0));
    EXPECT_FALSE(stats.OnRoundTripAnswer(-1, pending, 0.0f, 0.0f, 1.0));
    // Within a second of the answer the target is not asked again.
    for (int i = 0; i < kLinkTargets; ++i) {
        EXPECT_NE(stats.Step(10.5, 0, 1500), 1);
    }
}

// The 400 and 600 bytes fall in the second from 5.0 to 6.0, giving 1000 per second, and their
// arrivals lie 5.5 - 5.2 = 0.3 s apart. At 9.0 just four seconds have passed since the first
// marks, so the long rate is still 0; at 10.0 it becomes 1000 / 5 = 200.
TEST(LinkStats, RatesOverOneAndFiveSeconds) {
    CP2PLinkStats stats;
    stats.Reset(0);
    stats.Step(5.0, 0, 0);  // the first marks
    stats.OnReceived(400, 5.2);
    stats.OnReceived(600, 5.5);
    stats.OnSent(250);
    stats.Step(6.0, 0, 0);
    EXPECT_FLOAT_EQ(stats.second.inRate, 1000.0f);
    EXPECT_FLOAT_EQ(stats.second.outRate, 250.0f);
    EXPECT_NEAR(stats.arrivals[0], 0.3, 1e-9);
    stats.Step(9.0, 0, 0);
    EXPECT_FLOAT_EQ(stats.fiveSeconds.inRate, 0.0f);
    stats.Step(10.0, 0, 0);
    EXPECT_FLOAT_EQ(stats.fiveSeconds.inRate, 200.0f);
    EXPECT_FLOAT_EQ(stats.second.inRate, 0.0f);
}

}  // namespace
