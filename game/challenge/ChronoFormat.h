#pragma once
// The race time texts that the challenge components, the game mechanics and the results screens share.
// Each writes into the caller's buffer (32 characters are enough) and answers it; a null buffer answers
// null and writes nothing.

#include <cstdint>

constexpr int32_t kChronoTextSize = 32;
// What stands where a time does not exist (a failed run, a player who has not finished).
constexpr const char* kChronoNone = "--'--\"--";

// A time in hundredths of a second: "M'SS\"HH", minutes not padded.
char* FormatChrono(char* buffer, uint32_t hundredths);
// A time in seconds, truncated to whole milliseconds: "MMM'SS\"HH" with the minutes padded to three
// characters with blanks; exactly 0 gives "0'00\"00".
char* FormatChronoSeconds(char* buffer, float seconds);
// A signed difference in hundredths: "- " or "+ ", then "S\"HH" under one minute, else "M'SS\"HH".
char* FormatChronoGap(char* buffer, int32_t hundredths);
