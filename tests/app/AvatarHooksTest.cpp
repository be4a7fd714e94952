// The avatar items' bought flags live in the player's bought-clothes store: one big-endian word per item
// id after the store's message id; without a player nothing is bought.

#include <gtest/gtest.h>

#include "app/GServiceHooks.h"
#include "avatar/AvatarItems.h"
#include "player/GServicePlayerData.h"

namespace {

class BoughtItem : public AvatarFixedItem {
public:
    explicit BoughtItem(uint16_t itemId) { id = itemId; }
    bool IsBought() const override { return AvatarClothingItem::IsBought(); }
    bool IsColourBought(int32_t colour) const override { return AvatarClothingItem::IsColourBought(colour); }
};

TEST(AvatarHooksTest, BoughtFlagsAreThePlayersStoreWords) {
    GServicePlayerData& players = GetPlayerDataService();
    players.Term();
    InstallAvatarHooks();
    const BoughtItem item(300);
    EXPECT_FALSE(item.IsBought()) << "no player";
    MarkBought(item);

    ASSERT_TRUE(players.Init(nullptr));
    CBoughtClothes* clothes = players.GetAvatarData();
    ASSERT_NE(clothes, nullptr);
    EXPECT_FALSE(item.IsBought());
    MarkColourBought(item, 9);
    EXPECT_EQ(clothes->store[2 + 600], 0x02);
    EXPECT_EQ(clothes->store[2 + 601], 0x00);
    EXPECT_TRUE(item.IsColourBought(9));
    EXPECT_FALSE(item.IsColourBought(0));
    clothes->store[2 + 2 * 5 + 1] = 0x01;  // item 5, colour 0, written by a save
    EXPECT_TRUE(BoughtItem(5).IsColourBought(0));
    EXPECT_FALSE(BoughtItem(5).IsColourBought(1));
    const BoughtItem last(2047), past(2048);
    MarkBought(last);
    EXPECT_EQ(clothes->store[4096], 0xFF);
    EXPECT_EQ(clothes->store[4097], 0xFF);
    MarkBought(past);
    EXPECT_FALSE(past.IsBought()) << "an id past the store has no word";

    players.Term();
    SetAvatarBoughtFlags({});
}

}  // namespace
