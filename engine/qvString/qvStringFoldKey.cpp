/*
 * Folds a name into eight wrapping byte sums; a null name leaves them all zero, and a ninth
 * character adds onto byte 0.
 */
#include <cctype>

#include "qvString/qvString.h"

void qvStringFoldKey8(const char* name, uint8_t key[kStringFoldKeySize]) {
    for (int i = 0; i < kStringFoldKeySize; ++i) {
        key[i] = 0;
    }
    for (int i = 0; name && name[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        key[i % kStringFoldKeySize] = static_cast<uint8_t>(key[i % kStringFoldKeySize] + std::toupper(c));
    }
}
