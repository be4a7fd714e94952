// The player-data service's accessors: account texts, the options record, the online notification,
// the free-ride auto-connect test, the hardcore switch and the current-car look-ups.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "player/GServicePlayerData.h"

namespace {

// Keeps the arguments per listener, so a test can tell who was notified and how often.
class Ear : public CListener {
public:
    void OnNotify(int32_t argument) override { heard.push_back(argument); }
    std::vector<int32_t> heard;
};

// Each test gets its own initialised service. The hooks are set through the class and not the
// object, so they would outlast the service, and TearDown clears them to keep one test's readers
// out of the next.
class PlayerDataAccess : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<GServicePlayerData>();
        ASSERT_TRUE(service->Init(nullptr));
    }
    void TearDown() override { GServicePlayerData::SetHooks({}); }
    std::unique_ptr<GServicePlayerData> service;
};

// One text given to a setter and the number of its characters that must remain.
struct TextCase {
    const char* field;
    size_t length;   // of the text given
    size_t kept;
};

class PlayerDataText : public PlayerDataAccess, public ::testing::WithParamInterface<TextCase> {};

TEST_P(PlayerDataText, AnAccountTextKeepsItsFieldLessOne) {
    const TextCase& c = GetParam();
    std::string text;
    for (size_t i = 0; i < c.length; ++i) {
        // The letters run on from a to z and repeat, so a text cut at the wrong place or shifted
        // does not compare equal.
        text += static_cast<char>('a' + i % 26);
    }
    const char* stored = nullptr;
    if (strcmp(c.field, "nickname") == 0) {
        service->SetNickname(text.c_str());
        stored = service->options.nickname;
    } else if (strcmp(c.field, "email") == 0) {
        service->SetEmail(text.c_str());
        stored = service->options.email;
    } else {
        service->SetPassword(text.c_str());
        stored = service->options.password;
    }
    EXPECT_EQ(std::string(stored), text.substr(0, c.kept));
}

// Nickname and password keep at most 31 characters and the email 51. A nickname of 31 is the
// longest that survives whole, and 32 is the first length to lose a character. The password of
// length 0 checks that an empty text is stored as empty.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerDataText,
                         ::testing::Values(TextCase{"nickname", 40, 31}, TextCase{"nickname", 31, 31},
                                           TextCase{"nickname", 32, 31}, TextCase{"nickname", 5, 5},
                                           TextCase{"email", 60, 51}, TextCase{"email", 51, 51},
                                           TextCase{"password", 32, 31}, TextCase{"password", 0, 0}));

TEST_F(PlayerDataAccess, ALongNicknameDoesNotSpillIntoTheEmail) {
    service->SetEmail("e@x");
    // Longer than the nickname field, with the email already set, so an unbounded copy could show
    // up as a changed email.
    service->SetNickname(std::string(40, 'n').c_str());
    EXPECT_STREQ(service->options.email, "e@x");
    // A null pointer is accepted and clears the nickname.
    service->SetNickname(nullptr);
    EXPECT_STREQ(service->options.nickname, "");
}

TEST_F(PlayerDataAccess, GetOptionsCopiesTheWholeRecord) {
    // Fills every byte of the record, padding included, with one pattern, so that a copy that
    // leaves out a part differs from it.
    memset(static_cast<void*>(&service->options), 0xA5, sizeof service->options);
    // Marks the last option flag with a value of its own. Finding it in the copy at the start of
    // onlineOptions plus the flag count less one ties GetOptionFlags to that place in the record.
    service->GetOptionFlags()[kOptionFlagCount - 1] = 0x3C;
    auto copy = std::make_unique<GPlayerOptions>();
    service->GetOptions(copy.get());
    EXPECT_EQ(memcmp(copy.get(), &service->options, kPlayerOptionsSize), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(copy.get())[offsetof(GPlayerOptions, onlineOptions) + kOptionFlagCount - 1],
              0x3C);
    // The last and the first byte are checked by value too, to show that the copy reaches both
    // ends.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(copy.get())[kPlayerOptionsSize - 1], 0xA5);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(copy.get())[0], 0xA5);
}

TEST_F(PlayerDataAccess, SetOnlineNotifiesOnlyOnAChange) {
    Ear a;
    Ear b;
    ASSERT_TRUE(service->AddListener(&a));  // the player is not ready: no greeting
    ASSERT_TRUE(service->AddListener(&b));
    ASSERT_TRUE(a.heard.empty());
    // The service starts offline, so this sets what is already there and nobody is told.
    service->SetOnline(false);
    EXPECT_TRUE(a.heard.empty());
    service->SetOnline(true);
    EXPECT_EQ(a.heard, std::vector<int32_t>{0});
    EXPECT_EQ(b.heard, std::vector<int32_t>{0});
    // Setting the same state again leaves the single notification from before.
    service->SetOnline(true);
    EXPECT_EQ(a.heard.size(), 1u);
    EXPECT_TRUE(service->online);
}

// HasValue needs a ready profile and no open save request. It is the same question a notifier asks
// when a listener joins, so from then on a newcomer is greeted with 0.
TEST_F(PlayerDataAccess, TheServiceHasAValueOnceThePlayerIsReady) {
    EXPECT_FALSE(service->HasValue());
    service->GetPlayer()->profileReady = true;
    // The profile is ready but a save request is open, and this alone makes the answer false.
    service->GetPlayer()->saveRequest = 1;
    EXPECT_FALSE(service->HasValue());
    service->GetPlayer()->saveRequest = 0;
    EXPECT_TRUE(service->HasValue());
    Ear late;
    ASSERT_TRUE(service->AddListener(&late));
    EXPECT_EQ(late.heard, std::vector<int32_t>{0});
}

// The inputs of one auto-connect decision. The row "all hold" passes, and each other row names the
// condition that is meant to stop it.
struct AutoConnectCase {
    const char* what;
    bool online;
    bool setting;
    bool backToLogin;
    int32_t connection;
    uint8_t flag0;
    bool expected;
};

// The values behind the hooks. The lambdas capture nothing and read these when they are called, so
// the test may set them after SetHooks as long as it does so before asking.
bool g_setting = false;
bool g_backToLogin = false;
int32_t g_connection = 0;

class PlayerDataAutoConnect : public PlayerDataAccess, public ::testing::WithParamInterface<AutoConnectCase> {};

TEST_P(PlayerDataAutoConnect, EveryConditionMustHold) {
    const AutoConnectCase& c = GetParam();
    GPlayerDataHooks hooks;
    hooks.autoConnectFreeRide = [] { return g_setting; };
    hooks.backToLogin = [] { return g_backToLogin; };
    hooks.onlineConnection = [] { return g_connection; };
    GServicePlayerData::SetHooks(hooks);
    service->online = c.online;
    g_setting = c.setting;
    g_backToLogin = c.backToLogin;
    g_connection = c.connection;
    service->GetOptionFlags()[0] = c.flag0;
    EXPECT_EQ(service->CanAutoConnectFreeRide(), c.expected) << c.what;
}

// Four conditions must be true: online, the setting, a connection other than 0 and flag 0. The
// fifth, back to login, must be false, so the row in which everything reads true is refused.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerDataAutoConnect,
                         ::testing::Values(AutoConnectCase{"all hold", true, true, false, 5, 1, true},
                                           AutoConnectCase{"offline", false, true, false, 5, 1, false},
                                           AutoConnectCase{"setting off", true, false, false, 5, 1, false},
                                           AutoConnectCase{"back to login", true, true, true, 5, 1, false},
                                           AutoConnectCase{"no connection", true, true, false, 0, 1, false},
                                           AutoConnectCase{"flag 0 clear", true, true, false, -1, 0, false}));

// No hooks are set here. The service's own conditions are met, yet the answer is false: an absent
// reader counts as a condition that does not hold.
TEST_F(PlayerDataAccess, AutoConnectNeedsItsReaders) {
    service->online = true;
    service->GetOptionFlags()[0] = 1;
    EXPECT_FALSE(service->CanAutoConnectFreeRide());
}

// What the bind hook received last and how often it ran.
MngAchievements* g_bound = nullptr;
int g_bindCount = 0;

TEST_F(PlayerDataAccess, HardcoreModeOnBindsTheAchievements) {
    GPlayerDataHooks hooks;
    hooks.bindAchievements = [](MngAchievements* flags) {
        g_bound = flags;
        ++g_bindCount;
    };
    GServicePlayerData::SetHooks(hooks);
    // The counter is global and keeps its value when the test is repeated in one process, so it
    // starts from 0 here.
    g_bindCount = 0;
    // Switching the mode off, even when it is off already, must not bind anything.
    service->SetHardcoreMode(false);
    EXPECT_FALSE(service->hardcoreMode);
    EXPECT_EQ(g_bindCount, 0);
    service->SetHardcoreMode(true);
    EXPECT_TRUE(service->hardcoreMode);
    EXPECT_EQ(g_bindCount, 1);
    // The hook gets the service's own flags, not a copy, so the pointer is compared.
    EXPECT_EQ(g_bound, service->GetUnlockFlags());
}

struct CurrentCarCase {
    uint16_t index;
    bool used;
    bool found;
};

class PlayerDataCurrentCar : public PlayerDataAccess, public ::testing::WithParamInterface<CurrentCarCase> {};

TEST_P(PlayerDataCurrentCar, OnlyAUsedSlotIsTheCurrentCar) {
    const CurrentCarCase& c = GetParam();
    CPlayerCarSlot& slot = service->GetGarage()->places[c.index].slot;
    // The state is written in both cases, so the result does not depend on how Init leaves the
    // garage.
    slot.state = c.used ? 0 : kGarageSlotStateFree;
    service->GetPlayerRecord()->currentCarIndex = c.index;
    // The address is compared: the look-up returns the slot inside the garage, or null when that
    // slot is free.
    EXPECT_EQ(service->GetCurrentCarSlotIfUsed(), c.found ? &slot : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerDataCurrentCar,
                         ::testing::Values(CurrentCarCase{0, true, true}, CurrentCarCase{0, false, false},
                                           CurrentCarCase{640, true, true}, CurrentCarCase{17, false, false}));

TEST_F(PlayerDataAccess, ACurrentCarIndexPastTheGarageIsRefused) {
    ScopedLogCapture capture(g_gameLibrary);
    // The count itself is the first index outside the garage, so a check that allowed equality
    // would read past the end.
    service->GetPlayerRecord()->currentCarIndex = kGarageSlotCount;
    EXPECT_EQ(service->GetCurrentCarSlotIfUsed(), nullptr);
    EXPECT_TRUE(capture.channel.Contains("kGarageSlotCount"));
}

struct SelectCase {
    uint32_t wantedId;
    uint16_t expectedIndex;
};

class PlayerDataSelect : public PlayerDataAccess, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(PlayerDataSelect, TheFirstSlotWithTheIdBecomesTheCurrentCar) {
    CPlayerGarage& garage = *service->GetGarage();
    for (int32_t i = 0; i < kGarageSlotCount; ++i) {
        // Gives every slot a serial of its own, so that slot i carries 1000 + i and the expected
        // index can be read off the wanted id.
        garage.places[i].slot.serial = 1000 + i;
    }
    garage.places[600].slot.serial = 1005;  // a later twin of place 5
    // A start index that no case expects, so a result of 0 shows that the index was really
    // written.
    service->GetPlayerRecord()->currentCarIndex = 77;
    Ear ear;
    ASSERT_TRUE(service->GetPlayerRecord()->AddListener(&ear));
    ear.heard.clear();  // the record greets a newcomer

    // A separate object with nothing but the serial set, so the match cannot be made by address.
    CPlayerCarSlot wanted;
    wanted.serial = static_cast<int32_t>(GetParam().wantedId);
    service->SelectCarSlot(&wanted);
    EXPECT_EQ(service->GetPlayerRecord()->currentCarIndex, GetParam().expectedIndex);
    EXPECT_EQ(ear.heard, std::vector<int32_t>{0});
}

// 1005 is carried by slots 5 and 600, and the lower one wins. 99 is carried by none, and the
// selection then falls back to slot 0 instead of staying at 77. The listener is told once in each
// case.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerDataSelect,
                         ::testing::Values(SelectCase{1005, 5}, SelectCase{1640, 640}, SelectCase{1000, 0},
                                           SelectCase{99, 0}));  // no slot carries it

// Uses no fixture, since that would call Init first. Without a player the getters answer null or
// false and the frame calls return, with at least one error in the log.
TEST(PlayerDataBeforeInit, GettersAndFrameCallsNeedNoPlayer) {
    ScopedLogCapture capture(g_gameLibrary);
    auto service = std::make_unique<GServicePlayerData>();
    EXPECT_EQ(service->GetAvatarData(), nullptr);
    EXPECT_EQ(service->GetGarage(), nullptr);
    EXPECT_EQ(service->GetCurrentCarSlotIfUsed(), nullptr);
    EXPECT_FALSE(service->HasValue());
    EXPECT_FALSE(service->SellCar(3));
    service->Start();
    service->Update(0.1f, 1.0f);
    service->Draw();
    EXPECT_GT(capture.channel.CountAtLevel(QV_LOG_ERROR), 0);

    // The calls made too early must not spoil the service: it still initialises, and the getters
    // then lead into the player object.
    ASSERT_TRUE(service->Init(nullptr));
    EXPECT_EQ(service->playerToSave, service->playerObject);
    EXPECT_EQ(service->GetAvatarData(), service->GetPlayer()->GetBoughtClothes());
    EXPECT_EQ(service->GetValues(), &service->GetPlayer()->statistics);
}

}  // namespace
