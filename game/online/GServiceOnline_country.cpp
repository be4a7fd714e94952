// The player's country index for the online services: the country number (a telephone code) of the
// player's locale mapped through the services' table.

#include "online/GServiceOnline.h"
#include "player/PlayerCountry.h"

namespace {

// The online services' country index of each dialling code they know.
struct CountryIndex {
    int32_t code;
    int32_t index;
};

constexpr CountryIndex kCountryIndices[] = {
    {1, 103}, {2, 16}, {7, 88}, {20, 30}, {27, 109}, {30, 37}, {31, 74}, {32, 8},
    {33, 34}, {34, 31}, {36, 42}, {39, 50}, {40, 87}, {41, 18}, {43, 5}, {44, 35},
    {45, 25}, {46, 90}, {47, 75}, {48, 82}, {49, 24}, {51, 79}, {52, 71}, {54, 4},
    {55, 13}, {56, 19}, {57, 21}, {58, 106}, {60, 72}, {61, 6}, {62, 43}, {63, 80},
    {64, 76}, {65, 91}, {66, 97}, {81, 53}, {82, 56}, {84, 107}, {86, 20}, {90, 99},
    {91, 46}, {92, 81}, {212, 65}, {213, 27}, {216, 98}, {218, 64}, {254, 54}, {263, 110},
    {298, 33}, {351, 84}, {352, 62}, {353, 44}, {354, 49}, {355, 2}, {358, 32}, {359, 9},
    {370, 61}, {371, 63}, {372, 29}, {374, 3}, {375, 14}, {380, 102}, {385, 41}, {386, 92},
    {389, 67}, {420, 23}, {421, 93}, {501, 15}, {502, 38}, {503, 95}, {504, 40}, {505, 73},
    {506, 22}, {507, 78}, {591, 12}, {593, 28}, {595, 85}, {598, 104}, {673, 11}, {852, 39},
    {853, 69}, {886, 101}, {960, 70}, {961, 59}, {962, 52}, {963, 96}, {964, 47}, {965, 57},
    {966, 89}, {967, 108}, {968, 77}, {971, 1}, {972, 45}, {973, 10}, {974, 86}, {976, 68},
    {981, 48}, {994, 7}, {995, 36}, {996, 55},
};

}  // namespace

int32_t GServiceOnline::CountryIndexOfCode(int32_t diallingCode) {
    for (const CountryIndex& entry : kCountryIndices) {
        if (entry.code == diallingCode) {
            return entry.index;
        }
    }
    return 0;
}

int32_t GServiceOnline::GetCountryIndex() {
    static const int32_t index = CountryIndexOfCode(GetCountryNumber());
    return index;
}
