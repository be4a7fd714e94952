#pragma once
// The sample island's spots by the name of their bank: a house is known by the hashcode of its
// database name, so the spot table cannot find it by its own name.

#include <cstring>

#include "world/CSpot.h"

inline int32_t SampleSpotIndex(const char* bankName) {
    for (int32_t i = 0; i < CSpotTable::GetCount(); ++i) {
        const CSpot* spot = CSpotTable::GetRecord(i);
        if (spot != nullptr && strncmp(spot->bankName, bankName, kSpotNameSize) == 0) {
            return i;
        }
    }
    return -1;
}

inline const CSpot* SampleSpot(const char* bankName) { return CSpotTable::GetRecord(SampleSpotIndex(bankName)); }
