#include "challenge/CParticipantRef.h"

#include <gtest/gtest.h>

#include "cars/CarState.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "scenaric/GServiceScenaric.h"

namespace {

// The local player (999) through the scenaric player car and the player data; any other reference
// names nobody here, index 20 above all.
TEST(CParticipantRefTest, LocalPlayerAndTheOthers) {
    GServiceScenaric& scenaric = GetScenaricService();
    CarState* const previous = scenaric.playerCarState;
    CarState car;
    car.carId = 117;
    scenaric.playerCarState = &car;
    const struct {
        CParticipantRef ref;
        bool hasCar;
        int32_t carId;
    } cases[] = {
        {{false, kParticipantLocalPlayer}, true, 117},
        {{false, 0}, false, 0},
        {{false, 15}, false, 0},
        {{false, 20}, false, 0},
        {{false, -1}, false, 0},
        {{true, 0}, false, -1},
        {{true, kParticipantLocalPlayer}, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ref.GetCarState() != nullptr, c.hasCar) << c.ref.bot << " " << c.ref.index;
        EXPECT_EQ(c.ref.GetCarId(), c.carId) << c.ref.bot << " " << c.ref.index;
        char name[kParticipantNameSize] = "junk";
        c.ref.GetName(name);
        if (!c.hasCar) {
            EXPECT_STREQ(name, "") << c.ref.bot << " " << c.ref.index;
            EXPECT_EQ(c.ref.GetCarPackId(), 0u);
        }
    }
    scenaric.playerCarState = previous;
}

}  // namespace
