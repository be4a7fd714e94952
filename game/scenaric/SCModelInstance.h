#pragma once
// A named model a scenaric bank places without any scenaric object. The record is read from the bank's
// model-instance table: the model's name (pointing into the bank image), padded to 4 bytes; from format
// version 17 a count of 8-byte items, the second of which is the key of the model's geometry bank.
// Once its bank is installed, the record gets a render instance hierarchy from the bank's instance set,
// made from the hashcode of its name, placed at the record's matrix less the world origin.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class SCBank;
class SCBankReader;
class qvRenderInstanceNode;
class qvRenderInstanceSet;

constexpr uint32_t kSCModelInstanceItemsVersion = 17;
constexpr uint32_t kSCModelInstanceGeometryItem = 1;

struct SCModelInstance {
    const char* name = nullptr;
    qvRenderInstanceNode* hierarchy = nullptr;  // null until made, or when the bank lacks the model
    SCBank* bank = nullptr;
    qvMathMatrix matrix = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    uint64_t geometryKey = 0;

    // Reads one record of a bank of that version; false when the element ends before the record does.
    bool Read(SCBankReader& reader, uint32_t version);
    // Makes the hierarchy of the model named like the record; the record takes its root's matrix and
    // is placed at `origin`. Without such a model the record has no hierarchy.
    void Create(qvRenderInstanceSet& set, const qvMathVec& origin);
    // The record's matrix into the hierarchy's root, its translation less the world origin.
    void Place(const qvMathVec& origin);
    // The hierarchy goes back to the instance set.
    void Free(qvRenderInstanceSet& set);
};
