#pragma once
// The stored form of a script text kept inside a program: the first byte as it is, then every further
// byte XOR the plain byte before it; no key. The game unscrambles its built-in scripts with it and the
// data tools write them with it.

#include <cstdint>

inline void qvScriptScramble(uint8_t* text, uint32_t length) {
    for (uint32_t i = length; i > 1; --i) {
        text[i - 1] ^= text[i - 2];
    }
}

inline void qvScriptUnscramble(uint8_t* text, uint32_t length) {
    for (uint32_t i = 1; i < length; ++i) {
        text[i] ^= text[i - 1];
    }
}
