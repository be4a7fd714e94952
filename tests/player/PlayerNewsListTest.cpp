// The news records: reset, body texts, adding with the language filter and eviction, and the save
// section with its cut texts and the screen words it does not carry.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "player/CPlayerNewsList.h"
#include "player/PlayerStore.h"

namespace {

CPlayerNews Shown(int32_t id, const char* language = "us") {
    CPlayerNews r;
    r.type = 1;
    r.layout = 2;
    r.language = NewsLanguageWord(language);
    r.params[0] = id;
    return r;
}

TEST(PlayerNewsList, ARecordWrittenAndReadBackKeepsItsFieldsButNotTheScreenWords) {
    auto list = std::make_unique<CPlayerNewsList>();
    CPlayerNews& r = list->records[5];
    r = Shown(9);
    r.type = 0x1F4;  // saved as its low byte
    r.date = 12345;
    strcpy(r.title, "Rare car");
    CPlayerNewsList::SetBody(r, "A Runabout waits at the dealer.");
    strcpy(r.rankingNames + 16, "second");
    r.highlightedRank = 2;
    r.unlockId = 0x0102030405060708ull;
    r.params[1] = -7;
    r.params[2] = 70000;
    memcpy(r.clubName, "0123456789ABCDEF", kNewsClubNameSize);  // a full field, no terminator
    strcpy(r.clubDescription, "Night drivers");
    r.flagA = 5;
    r.answered = 1;
    r.screen[0] = 77;
    r.screen[1] = 88;
    qvStore store;
    list->Write(store);
    ASSERT_EQ(store.has_error(), 0);

    auto back = std::make_unique<CPlayerNewsList>();
    store.set_position(0);
    ASSERT_TRUE(back->Read(store));
    const CPlayerNews& b = back->records[5];
    EXPECT_EQ(b.type, 0xF4);
    EXPECT_EQ(b.layout, 2);
    EXPECT_EQ(b.date, 12345);
    EXPECT_STREQ(b.title, "Rare car");
    EXPECT_STREQ(b.body, "A Runabout waits at the dealer.");
    EXPECT_STREQ(b.rankingNames + 16, "second");
    EXPECT_EQ(b.highlightedRank, 2);
    EXPECT_EQ(b.unlockId, 0x0102030405060708ull);
    EXPECT_EQ(b.params[1], -7);
    EXPECT_EQ(b.params[2], 70000);
    EXPECT_EQ(memcmp(b.clubName, "0123456789ABCDEF", kNewsClubNameSize), 0);
    EXPECT_STREQ(b.clubDescription, "Night drivers");
    EXPECT_EQ(b.flagA, 1);
    EXPECT_EQ(b.answered, 1);
    EXPECT_EQ(b.language, NewsLanguageWord("us"));
    EXPECT_EQ(b.screen[0], 0);
    EXPECT_EQ(b.screen[1], 0);
    EXPECT_EQ(back->records[0].highlightedRank, -1);
}

TEST(PlayerNewsList, ABodyLongerThanItsFieldIsCutOnRead) {
    // One record by hand: every counted buffer full, the body without a terminator.
    qvStore store;
    const std::string body(kNewsBodySize, 'x');
    for (int32_t i = 0; i < kNewsRecords; ++i) {
        store.push_byte(1);
        store.push_byte(1);
        PlayerStorePushBuffer(store, std::string(kNewsTitleSize, 't').data(), kNewsTitleSize);
        PlayerStorePushBuffer(store, body.data(), kNewsBodySize);
        PlayerStorePushBuffer(store, std::string(kNewsRankingSize + 10, 'r').data(), kNewsRankingSize + 10);
        store.push_int(-1);
        PlayerStorePush64(store, 0);
        store.push_ushort(0);
        for (int32_t p = 0; p < kNewsParams; ++p) {
            store.push_uint(0);
        }
        PlayerStorePushBuffer(store, "club", 4);
        PlayerStorePushBuffer(store, "", 0);
        store.push_byte(2);  // only 1 counts as set
        store.push_byte(1);
        store.push_uint(0x7573);
        store.push_int(0);  // a marker that is not 0xC103: not compared
    }
    auto list = std::make_unique<CPlayerNewsList>();
    store.set_position(0);
    ASSERT_TRUE(list->Read(store));
    EXPECT_EQ(strlen(list->records[0].body), static_cast<size_t>(kNewsBodySize - 1));
    EXPECT_EQ(strlen(list->records[63].title), static_cast<size_t>(kNewsTitleSize - 1));
    EXPECT_EQ(strlen(list->records[63].rankingNames), static_cast<size_t>(kNewsRankingSize - 1));
    EXPECT_EQ(list->records[63].flagA, 0);
    EXPECT_EQ(list->records[63].answered, 1);

    qvStore cut;
    cut.set_external_buffer(store.data, store.size / 2);
    cut.set_position(0);
    EXPECT_FALSE(list->Read(cut));
}

TEST(PlayerNewsList, AddingKeepsShownRecordsInFrontAndAFullListDropsTheOldest) {
    auto list = std::make_unique<CPlayerNewsList>();
    list->AddNews(Shown(1), "us");
    list->AddNews(Shown(2, "ko"), "us");  // not shown to this player: kept, the next goes past it
    EXPECT_EQ(list->CountShown("us"), 1);
    EXPECT_EQ(list->CountShown("ko"), 2);
    list->AddNews(Shown(3), "us");
    EXPECT_EQ(list->records[1].params[0], 2);
    EXPECT_EQ(list->records[2].params[0], 3);
    list->ResetAll();
    for (int32_t id = 0; id < kNewsRecords; ++id) {
        list->AddNews(Shown(id, "fr"), "us");
    }
    EXPECT_EQ(list->CountShown("us"), kNewsRecords);
    list->AddNews(Shown(100), "us");
    EXPECT_EQ(list->records[0].params[0], 1);
    EXPECT_EQ(list->records[63].params[0], 100);
    CPlayerNews unknown = Shown(5, "zz");
    list->records[3] = unknown;
    EXPECT_EQ(list->CountShown("us"), 3);
}

TEST(PlayerNewsList, RemovingMovesTheLaterPlacesDown) {
    auto list = std::make_unique<CPlayerNewsList>();
    list->AddNews(Shown(1), "us");
    list->AddNews(Shown(2, "ko"), "us");
    list->AddNews(Shown(3), "us");
    EXPECT_EQ(list->GetShown(1, "us"), 2);  // the "ko" record is not the player's
    EXPECT_EQ(list->GetShown(5, "us"), 0);
    list->RemoveNews(0, "us");
    EXPECT_EQ(list->records[0].params[0], 2);
    EXPECT_EQ(list->records[1].params[0], 3);
    EXPECT_EQ(list->CountUsed(), 2);
    list->RemoveNews(0, "us");  // the first free-or-shown place is past the "ko" record
    EXPECT_EQ(list->records[0].params[0], 2);
    EXPECT_EQ(list->CountUsed(), 1);
}

TEST(PlayerNewsList, FormatBodyWaitsForTheLocaliser) {
    CPlayerNews r;
    CPlayerNewsList::SetBody(r, "kept");
    const int32_t args[2] = {4, 5};
    CPlayerNewsList::FormatBody(r, 5485604, args, 2);
    EXPECT_STREQ(r.body, "kept");
}

}  // namespace

namespace {

// The unlock table as the tests give it: entry 0 a car dealer, entry 1 another kind, none beyond.
int32_t UnlockKindOf(int32_t index) { return index == 0 ? kUnlockKindCarDealer : index == 1 ? 4 : -1; }

}  // namespace

// The notice carries only its body, by the kind of the unlock table's entry, and takes the place after
// the shown records.
TEST(PlayerNewsList, UnlockNewsBodyFollowsTheEntryKind) {
    const struct {
        NewsUnlockKindReader reader;
        int32_t index;
        const char* body;
    } cases[] = {
        {&UnlockKindOf, 0, kUnlockNewsCarDealerBody},
        {&UnlockKindOf, 1, kUnlockNewsOtherBody},
        {&UnlockKindOf, 7, kUnlockNewsOtherBody},
        {nullptr, 0, kUnlockNewsOtherBody},
    };
    for (const auto& c : cases) {
        auto list = std::make_unique<CPlayerNewsList>();
        list->records[0] = Shown(1);
        list->records[1] = Shown(2);
        CPlayerNewsList::unlockKind = c.reader;
        list->PostUnlockNews(c.index, "us");
        const CPlayerNews& posted = list->records[2];
        EXPECT_STREQ(posted.body, c.body) << c.index;
        EXPECT_EQ(posted.layout, 0);
        EXPECT_EQ(posted.type, 0);
        EXPECT_EQ(posted.language, 0);
        EXPECT_EQ(posted.title[0], '\0');
        EXPECT_EQ(list->records[1].params[0], 2);  // the shown records stay
    }
    CPlayerNewsList::unlockKind = nullptr;
    // The texts are UTF-8.
    EXPECT_STREQ(kUnlockNewsCarDealerBody, "_Vous avez débloqué un nouveau car dealer, super !!");
    EXPECT_STREQ(kUnlockNewsOtherBody, "_Vous avez débloqué un truc, pas mal !!");
}
