/*
 * Reads and changes numbers that stay enciphered in memory, one 8-byte XTEA block at a time. A
 * read deciphers the block into a local buffer, and a write enciphers a full buffer back over it;
 * integer additions are handed to dbAddCipheredValue. The single cell picks its words by number,
 * while the area finds the block from a field's address. Bind has to run before an area is used,
 * since a size of 0 refuses every field.
 */
#include "player/CCipherArea.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvFile/qvXtea.h"
#include "qvSys/qvSysLog.h"

namespace {

// Lowest byte first, whatever the machine: the bytes 2C 01 00 00 give 300.
uint32_t LoadWord(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreWord(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t WordPosition(int32_t word) { return word == 0 ? 0u : 4u; }

}  // namespace

void CCipherCell::Clear() {
    // The zeros have to go through the cipher, because every getter deciphers the bytes before
    // using them.
    const uint8_t zero[kCipherCellSize] = {};
    qvXteaEncipherBlock(zero, kXteaValueKey, bytes);
}

void CCipherCell::Decipher(uint8_t (&plain)[kCipherCellSize]) const { qvXteaDecipherBlock(bytes, kXteaValueKey, plain); }

void CCipherCell::Encipher(const uint8_t (&plain)[kCipherCellSize]) { qvXteaEncipherBlock(plain, kXteaValueKey, bytes); }

uint32_t CCipherCell::GetWord(int32_t word) const {
    uint8_t plain[kCipherCellSize];
    Decipher(plain);
    return LoadWord(plain + WordPosition(word));
}

float CCipherCell::GetFloat(int32_t word) const { return BitsFloat(GetWord(word)); }

uint64_t CCipherCell::Get64() const {
    uint8_t plain[kCipherCellSize];
    Decipher(plain);
    return uint64_t{LoadWord(plain)} | uint64_t{LoadWord(plain + 4)} << 32;
}

double CCipherCell::GetDouble() const {
    const uint64_t bits = Get64();
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void CCipherCell::SetWord(int32_t word, uint32_t value) {
    uint8_t plain[kCipherCellSize];
    // The cipher mixes all 8 bytes, so the other word has to be deciphered too and enciphered
    // again beside the new one.
    Decipher(plain);
    StoreWord(plain + WordPosition(word), value);
    Encipher(plain);
}

void CCipherCell::SetFloat(int32_t word, float value) { SetWord(word, FloatBits(value)); }

void CCipherCell::Set64(uint64_t value) {
    uint8_t plain[kCipherCellSize];
    StoreWord(plain, static_cast<uint32_t>(value));
    StoreWord(plain + 4, static_cast<uint32_t>(value >> 32));
    Encipher(plain);
}

void CCipherCell::SetDouble(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    Set64(bits);
}

void CCipherCell::AddInt(int32_t word, int32_t amount) {
    dbAddCipheredValue(qvXteaBufferRecord{bytes, kCipherCellSize}, bytes + WordPosition(word),
                       static_cast<uint32_t>(amount));
}

void CCipherCell::AddFloat(int32_t word, float amount) {
    uint8_t plain[kCipherCellSize];
    Decipher(plain);
    const uint32_t at = WordPosition(word);
    StoreWord(plain + at, FloatBits(BitsFloat(LoadWord(plain + at)) + amount));
    Encipher(plain);
}

uint32_t CCipherCell::StoredWord(int32_t word) const { return LoadWord(bytes + WordPosition(word)); }

// Takes cipher text as it is. Both words of a saved cell must be back in place before a getter
// runs, since a half-replaced block deciphers to neither value.
void CCipherCell::SetStoredWord(int32_t word, uint32_t value) { StoreWord(bytes + WordPosition(word), value); }

void CCipherArea::Bind(const void* area, uint32_t areaSize) {
    baseOffset = static_cast<int32_t>(static_cast<const uint8_t*>(area) - reinterpret_cast<const uint8_t*>(this));
    // Only whole cells count: 20 bytes give a size of 16, and a field in the last 4 is refused.
    size = areaSize / kCipherCellSize * kCipherCellSize;
}

// Splits a field's address into its cell and its place there: offset 12 gives the cell at offset 8
// and position 4. Outside the area it returns null and leaves the position as it was, so callers
// test the pointer first.
uint8_t* CCipherArea::CellOf(const void* field, uint32_t* position) const {
    const uint8_t* base = Base();
    const uint8_t* at = static_cast<const uint8_t*>(field);
    QV_GUARD_RET(g_gameLibrary, at >= base && at < base + size, nullptr,
                 "CCipherArea: a field outside its %u-byte area", size);
    const uint32_t offset = static_cast<uint32_t>(at - base);
    *position = offset % kCipherCellSize;
    return const_cast<uint8_t*>(base) + (offset - *position);
}

int32_t CCipherArea::GetInt(const void* field) const {
    uint32_t position = 0;
    const uint8_t* cell = CellOf(field, &position);
    // A word starting past byte 4 would run over the end of the 8-byte buffer, so it reads as 0.
    if (!cell || position > 4) {
        return 0;
    }
    uint8_t plain[kCipherCellSize];
    qvXteaDecipherBlock(cell, kXteaValueKey, plain);
    return static_cast<int32_t>(LoadWord(plain + position));
}

float CCipherArea::GetFloat(const void* field) const { return BitsFloat(static_cast<uint32_t>(GetInt(field))); }

// Takes the whole cell and ignores the position, so a 64-bit field has to start on a cell
// boundary.
double CCipherArea::GetDouble(const void* field) const {
    uint32_t position = 0;
    const uint8_t* cell = CellOf(field, &position);
    if (!cell) {
        return 0.0;
    }
    uint8_t plain[kCipherCellSize];
    qvXteaDecipherBlock(cell, kXteaValueKey, plain);
    double value;
    memcpy(&value, plain, sizeof value);
    return value;
}

void CCipherArea::SetInt(void* field, int32_t value) {
    uint32_t position = 0;
    uint8_t* cell = CellOf(field, &position);
    if (!cell || position > 4) {
        return;
    }
    uint8_t plain[kCipherCellSize];
    qvXteaDecipherBlock(cell, kXteaValueKey, plain);
    StoreWord(plain + position, static_cast<uint32_t>(value));
    qvXteaEncipherBlock(plain, kXteaValueKey, cell);
}

void CCipherArea::SetFloat(void* field, float value) { SetInt(field, static_cast<int32_t>(FloatBits(value))); }

void CCipherArea::SetInt64(void* field, uint64_t value) {
    uint32_t position = 0;
    uint8_t* cell = CellOf(field, &position);
    if (!cell) {
        return;
    }
    uint8_t plain[kCipherCellSize];
    // Both words are replaced, so the old contents need no deciphering first.
    StoreWord(plain, static_cast<uint32_t>(value));
    StoreWord(plain + 4, static_cast<uint32_t>(value >> 32));
    qvXteaEncipherBlock(plain, kXteaValueKey, cell);
}

void CCipherArea::AddInt(void* field, int32_t amount) {
    uint32_t position = 0;
    if (CellOf(field, &position)) {
        dbAddCipheredValue(qvXteaBufferRecord{Base(), size}, static_cast<uint8_t*>(field),
                           static_cast<uint32_t>(amount));
    }
}

// A field outside the area changes nothing: the read gives 0 and the write returns early.
void CCipherArea::AddFloat(void* field, float amount) { SetFloat(field, GetFloat(field) + amount); }

void CCipherArea::AddDouble(void* field, double amount) {
    const double sum = GetDouble(field) + amount;
    uint64_t bits;
    memcpy(&bits, &sum, sizeof bits);
    SetInt64(field, bits);
}

// Turns the whole area into plain bytes in place. Until EncipherAll has run, the getters above
// would decipher plain data and return wrong values, so the two calls belong in pairs.
void CCipherArea::DecipherAll() { qvXteaDecipherBuffer(size, Base()); }
void CCipherArea::EncipherAll() { qvXteaEncipherBuffer(size, Base()); }
