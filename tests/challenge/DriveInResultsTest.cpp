// The drive-in's record as the user database answers it: the answers read into the record (lists cut to
// its tables), the best run's times for the checkpoints component, and the record's variables on the
// results for each record answer, a driver's name and the failures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameMechFixture.h"
#include "challenge/CDriveInResults.h"
#include "challenge/CSpeedComponent.h"
#include "data/GServiceDatabase.h"
#include "online/CActionListDatabase.h"
#include "online/DatabaseTexts.h"
#include "online/DriveInRecord.h"

namespace {

// The action list, the drive-in record, the hooks and the player's units are all shared by the
// process, so they are put back before and after each test. Answers travel through the real action
// list to the listener, which passes them on to CDriveInResults.
class DriveInResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CActionListDatabase::Reset();
        // The listener is a member of this fixture, so the shared pointer has to be set anew for
        // each test.
        CActionListDatabase::listener = &listener;
        GetDriveInRecord() = CDriveInRecord{};
        CDriveInResults::hooks = CDriveInHooks{};
        GetPlayerDataService().options.units = 0;
        asked.clear();
    }
    void TearDown() override {
        CActionListDatabase::Reset();
        GetDriveInRecord() = CDriveInRecord{};
        CDriveInResults::hooks = CDriveInHooks{};
        GetPlayerDataService().options.units = 0;
    }

    // Hears the answers and hands them to the results as the mission mode does.
    struct Listener : CDatabaseListener {
        void OnAnswer(uint16_t id, uint8_t result, int) override {
            // 77 and 1234 stand for the local player and his car; they turn up in the record when
            // his own run is the best.
            CDriveInResults::OnAnswer(id, result, GetDriveInRecord(), hud, checkpoints, 77, 1234);
        }
        void OnFailure(uint16_t id, int) override { CDriveInResults::OnFailure(id, hud); }
        // Both targets start as null and a test sets only the one it looks at, so the results must
        // cope with either missing.
        CChallengeHud* hud = nullptr;
        CCheckpointsComponent* checkpoints = nullptr;
    };
    // The hook is a plain function pointer without a context, which is why this method and the
    // list it fills are static.
    static void Ask(uint32_t driver) { asked.push_back(driver); }

    // An answer of that id, completed: the result byte then the words.
    static void Answer(uint16_t id, uint8_t result, const std::vector<uint32_t>& words) {
        // The item lives only for this call. The answer must be fully handled before
        // OnActionComplete returns, and the tests read the outcome straight afterwards.
        CActionItem item;
        item.begin_write(id);
        item.answer.begin_write(id);
        item.answer.push_byte(result);
        for (uint32_t word : words) {
            item.answer.push_uint(word);
        }
        CActionListDatabase::OnActionComplete(&item);
    }

    Listener listener;
    RecordingHud hud;
    static std::vector<uint32_t> asked;
};
std::vector<uint32_t> DriveInResultsTest::asked;

// The last slot always takes the total. With twelve slots and twelve times the twelfth time gives
// way to 9000; with four slots and two times the gap is filled with 0. With no slots there is
// nowhere to put even the total.
TEST_F(DriveInResultsTest, TheBestRunsTimesGoToEachCheckpointWithTheTotalLast) {
    CCheckpointsComponent checkpoints(nullptr);
    listener.checkpoints = &checkpoints;
    const struct {
        const char* name;
        size_t slots;
        uint32_t sent;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"twelve checkpoints, twelve times", 12, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 9000}},
        {"fewer times than checkpoints", 4, 2, {1, 2, 0, 9000}},
        {"no checkpoint: nothing written", 0, 5, {}},
    };
    for (const auto& c : cases) {
        checkpoints.bestSplits.assign(c.slots, 0u);
        // The answer is laid out as the number of times, the times themselves, then the total.
        std::vector<uint32_t> words{c.sent};
        for (uint32_t i = 1; i <= c.sent; ++i) {
            words.push_back(i);
        }
        words.push_back(9000);
        Answer(kDbACustomChallengeRequestCp.id, 1, words);
        EXPECT_EQ(checkpoints.bestSplits, c.expected) << c.name;
    }

    // A list longer than the record's table is read whole and kept cut to it.
    std::vector<uint32_t> words{150};
    for (uint32_t i = 1; i <= 150; ++i) {
        words.push_back(i);
    }
    words.push_back(777);
    Answer(kDbACustomChallengeRequestCp.id, 1, words);
    EXPECT_EQ(GetDriveInRecord().timeCount, kDriveInTimesMost);
    // Time i is stored at index i - 1, so a last value of 99 means that the table holds 99
    // entries.
    EXPECT_EQ(GetDriveInRecord().times[kDriveInTimesMost - 1], 99u);
    // The total follows all 150 times, so the surplus ones must still be read past; stopping at
    // the table's end would take 100 for the total.
    EXPECT_EQ(GetDriveInRecord().totalTime, 777u);
    // A count beyond what the answer holds damages it: the record stays.
    Answer(kDbACustomChallengeRequestCp.id, 1, {1000, 5, 6});
    EXPECT_EQ(GetDriveInRecord().totalTime, 777u);
}

// Speeds are stored in thousandths of a metre per second: 27.778 * 3.6 gives 100.00 km/h, and
// dividing that by 1.609 gives 62.15. Without the speed flag the same kind of number is shown as a
// time.
TEST_F(DriveInResultsTest, ScoresShowInThePlayersUnitsOrAsTimes) {
    char text[64];
    CDriveInResults::FormatScore(text, sizeof text, 27778, kDriveInScoreSpeed);
    EXPECT_EQ(std::string(text), std::string("100.00 ") + CSpeedComponent::UnitText());
    GetPlayerDataService().options.units = kUnitsImperial;
    CDriveInResults::FormatScore(text, sizeof text, 27778, kDriveInScoreSpeed);
    EXPECT_EQ(std::string(text), std::string("62.15 ") + CSpeedComponent::UnitText());
    char time[64];
    GServiceDatabase::FormatTime(time, sizeof time, 12345);
    CDriveInResults::FormatScore(text, sizeof text, 12345, 0);
    EXPECT_STREQ(text, time);
}

TEST_F(DriveInResultsTest, RecordAnswersSetTheRetryTheMessageAndTheRecord) {
    listener.hud = &hud;
    CDriveInResults::hooks.requestDriverName = &Ask;
    // Result 1 means the player's run is the record, so the sent words give way to 77, 1234 and
    // the new score. Otherwise the words are score, driver and, for a driver other than 0, the
    // car. The last row sends no car, and its 9 is left over from the row before, so the order of
    // the rows matters.
    const struct {
        const char* name;
        uint16_t id;
        uint8_t result;
        std::vector<uint32_t> words;  // the server's record
        const char* retry;
        uint32_t bestDriver;
        uint32_t bestCar;
        uint32_t bestScore;
    } cases[] = {
        {"the player's run is the record", kDbACustomChallengeSetTime.id, 1, {5000, 3, 9, 0}, "1", 77, 1234, 4200},
        {"the record stands", kDbACustomChallengeSetTime.id, 2, {5000, 3, 9, 0}, "0", 3, 9, 5000},
        {"any other answer", kDbACustomChallengeSetCp.id, 0, {6000, 0}, "1", 0, 9, 6000},
    };
    for (const auto& c : cases) {
        // Only the HUD and the list of questions start afresh for each row; the record is carried
        // over.
        hud = RecordingHud{};
        asked.clear();
        GetDriveInRecord().newScore = 4200;
        Answer(c.id, c.result, c.words);
        const CDriveInRecord& record = GetDriveInRecord();
        EXPECT_EQ(hud.Var("/:IsRetry"), c.retry) << c.name;
        EXPECT_NE(hud.Var("/:msg_drive_in"), "<unset>") << c.name;
        EXPECT_EQ(record.bestDriverId, c.bestDriver) << c.name;
        EXPECT_EQ(record.bestCarId, c.bestCar) << c.name;
        EXPECT_EQ(record.bestScore, c.bestScore) << c.name;
        if (c.bestDriver == 0) {
            EXPECT_EQ(hud.Var("/:best_driver"), "--") << c.name;
            // Driver 0 means that nobody holds the record, so dashes are shown at once and no name
            // is requested.
            EXPECT_TRUE(asked.empty()) << c.name;
        } else {
            EXPECT_EQ(asked, std::vector<uint32_t>{c.bestDriver}) << "the driver's name is asked: " << c.name;
        }
        char time[64];
        GServiceDatabase::FormatTime(time, sizeof time, static_cast<int32_t>(c.bestScore));
        EXPECT_EQ(hud.Var("/:best_score"), time) << c.name;
        EXPECT_NE(hud.Var("/:best_car"), "<unset>") << c.name;
    }
}

TEST_F(DriveInResultsTest, TheDriversNameArrivesCutToItsFieldAndFailuresShowDashes) {
    listener.hud = &hud;
    // Built by hand because the helper above can only append numbers, while this answer carries a
    // string between them.
    CActionItem infos;
    infos.begin_write(kDbRGetDriverInfos.id);
    infos.answer.begin_write(kDbAGetDriverInfos.id);
    infos.answer.push_byte(1);
    infos.answer.push_uint(3);
    infos.answer.push_string(std::string(60, 'n').c_str());
    infos.answer.push_uint(0);
    infos.answer.push_longlong(0);
    CActionListDatabase::OnActionComplete(&infos);
    // The 60 characters sent are cut to the 32 that the field shows.
    EXPECT_EQ(hud.Var("/:best_driver"), std::string(32, 'n'));

    // A failure blanks only what its answer would have filled: the name alone, the whole record,
    // or nothing on the HUD for the checkpoint times.
    const struct {
        const char* name;
        uint16_t id;
        const char* driver;
        const char* score;
    } cases[] = {
        {"the driver's name", kDbRGetDriverInfos.id, "--", "<unset>"},
        {"a record answer", kDbACustomChallengeSetTime.id, "--", "--"},
        {"the checkpoint times", kDbACustomChallengeRequestCp.id, "<unset>", "<unset>"},
    };
    for (const auto& c : cases) {
        hud = RecordingHud{};
        CDriveInResults::OnFailure(c.id, &hud);
        EXPECT_EQ(hud.Var("/:best_driver"), c.driver) << c.name;
        EXPECT_EQ(hud.Var("/:best_score"), c.score) << c.name;
    }
    // A damaged record answer is a failed one.
    hud = RecordingHud{};
    // The answer ends after the score, before the driver. Its result byte of 1 would normally set
    // IsRetry, but a record that cannot be read completely is treated as a failure, so the dashes
    // appear and IsRetry is never written.
    Answer(kDbACustomChallengeSetTime.id, 1, {5000});
    EXPECT_EQ(hud.Var("/:best_car"), "--");
    EXPECT_EQ(hud.Var("/:IsRetry"), "<unset>");
}

}  // namespace
