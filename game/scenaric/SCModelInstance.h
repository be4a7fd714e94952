#pragma once
// A named model a scenaric bank places without any scenaric object. The record is read from the bank's
// model-instance table: the model's name (pointing into the bank image), padded to 4 bytes; from format
// version 17 a count of 8-byte items, the second of which is the key of the model's geometry bank.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class SCBank;
class SCBankReader;

constexpr uint32_t kSCModelInstanceItemsVersion = 17;
constexpr uint32_t kSCModelInstanceGeometryItem = 1;

struct SCModelInstance {
    const char* name = nullptr;
    SCBank* bank = nullptr;
    qvMathMatrix matrix = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    uint64_t geometryKey = 0;

    // Reads one record of a bank of that version; false when the element ends before the record does.
    bool Read(SCBankReader& reader, uint32_t version);
};
