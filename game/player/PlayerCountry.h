#pragma once
// The player's country number, which the player record keeps and the online services read: the user's
// locale territory mapped through our table of territories to its telephone code.

#include <cstdint>

// 0 when the locale names no territory we know. Computed once per run.
int32_t GetCountryNumber();
// The mapping itself, of a locale text such as "fr_FR.UTF-8".
int32_t CountryNumberOfLocale(const char* locale);
