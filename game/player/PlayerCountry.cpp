// The player's country from the user's locale: its territory (the two letters after "_") is looked
// up in a table of the territories the online services know, giving the country's telephone code,
// which is the services' country number.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "player/PlayerCountry.h"

namespace {

struct Territory {
    const char* code;
    int32_t number;
};

constexpr Territory kTerritories[] = {
    {"US", 1},  {"CA", 1},  {"RU", 7},   {"NL", 31},  {"BE", 32},  {"FR", 33}, {"ES", 34}, {"PT", 351},
    {"IT", 39}, {"CH", 41}, {"AT", 43},  {"GB", 44},  {"DK", 45},  {"SE", 46}, {"NO", 47}, {"PL", 48},
    {"DE", 49}, {"MX", 52}, {"BR", 55},  {"AU", 61},  {"NZ", 64},  {"JP", 81}, {"KR", 82}, {"CN", 86},
    {"IE", 353}, {"FI", 358}, {"LU", 352}, {"CZ", 420}, {"GR", 30}, {"HU", 36}, {"TR", 90}, {"IN", 91},
};

}  // namespace

int32_t CountryNumberOfLocale(const char* locale) {
    const char* underscore = locale ? strchr(locale, '_') : nullptr;
    if (!underscore || strlen(underscore + 1) < 2) {
        return 0;
    }
    for (const Territory& territory : kTerritories) {
        if (strncasecmp(underscore + 1, territory.code, 2) == 0) {
            return territory.number;
        }
    }
    return 0;
}

int32_t GetCountryNumber() {
    static const int32_t number = [] {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = getenv(variable);
            if (value && value[0] != '\0') {
                return CountryNumberOfLocale(value);
            }
        }
        return 0;
    }();
    return number;
}
