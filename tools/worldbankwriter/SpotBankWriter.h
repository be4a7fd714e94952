#pragma once
// Writer of a spot's own bank ("Level\<level>\Spots\<name>.bnk"): its scenaric content, stored as the
// caller gives it, and object banks (kind 5, type 0) holding the spot's logos.

#include <cstdint>
#include <string>
#include <vector>

#include "worldbankwriter/WorldBankWriter.h"

constexpr uint32_t kSpotWriterBlock = 0x380000;     // the block the game reads a spot bank into
constexpr uint64_t kSpotWriterLogoKey = 0xB0F1234B0F123473ull;

struct SpotBankSpec {
    std::vector<WorldBankEntry> content;  // scenaric content entries, as they stand
    int32_t logos = 0;                    // object banks of one logo object each (a 4 x 2 unit board)
};

// False (with the reason) when the bank would not fit the game's block.
bool BuildSpotContentBank(const SpotBankSpec& spec, ByteBuffer& out, std::string* error = nullptr);
