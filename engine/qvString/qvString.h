#pragma once
// Bounded copying and comparison of byte texts, and the conversions between UTF-8, UTF-16 and
// Latin-1 used by the user interface, the localised texts and the game database. Nothing allocates.

#include <cstdint>

#include "qvSys/qvSysLibrary.h"

class qvString : public qvLibrary {
public:
    qvString();
    bool Init() override;
    void Term() override;
};

extern qvString g_qvString;

constexpr int kStringWholeText = -1;  // a count that reads the source up to its terminator

// Copies up to n characters, stopping at the source's terminator; writes no terminator.
int qvStringCopyN(const char* source, char* destination, int n);
// 0 when the first n characters are equal; otherwise 1 when the text still has a character where the
// comparison stopped, -1 when it had ended (so two equal texts shorter than n give -1).
int qvStringCompareN(const char* text, const char* prefix, int n);

// The conversions read count source characters, or up to the terminator with kStringWholeText, and
// never write past room (bytes or units of the destination); room <= 0 writes nothing and gives 0.
// The UTF-8 writers stop before a character that would not fit whole with its terminator, log it,
// and return the bytes written, terminator included. A terminator is written when the whole text
// was asked for or the source ended before count.
int qvStringUtf16ToUtf8(int room, const uint16_t* source, char* destination, int count);
int qvStringLatin1ToUtf8(int room, const char* source, char* destination, int count);
// Returns the units written, terminator included; when the units reach room it stops there without a
// terminator and returns room + 1. A four-byte or stray continuation lead ends the conversion.
int qvStringUtf8ToUtf16(int room, const char* source, uint16_t* destination, int count);

// Characters of a UTF-8 text: two- and three-byte leads count one character each, any other byte one.
int qvStringUtf8Length(const char* text);
// UTF-8 bytes of one UTF-16 unit (a lone surrogate counts 1).
int qvStringUtf8Size(uint16_t unit);

constexpr int kStringFoldKeySize = 8;
// A short key of a name: each character, upper-cased, is added (mod 256) into byte i mod 8 of key.
void qvStringFoldKey8(const char* name, uint8_t key[kStringFoldKeySize]);
