#pragma once
// A list of references stored as a count N and N 64-bit hashcodes: the first is held apart, the other
// N - 1 stay in place in the bank data until they are resolved to objects. A count of 0 means none.

#include <cstdint>
#include <vector>

class Entity;
class SCBank;
class SCBankReader;

class SCReferenceList {
public:
    bool Load(SCBankReader& reader);  // false when the hashcodes are not all there
    // The owning bank's objects first, then every loaded bank; a hashcode of 0 is none.
    void Resolve(const SCBank* bank);
    void CopyTo(SCReferenceList& other) const;

    uint32_t count = 0;
    uint64_t firstKey = 0;
    const uint8_t* keys = nullptr;  // the other count - 1 hashcodes in the bank data
    Entity* first = nullptr;
    std::vector<Entity*> others;
};
