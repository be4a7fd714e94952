#pragma once
// 'CPNJ': names a non-player character (a zero-terminated text in the bank image) for the cinematic
// actors.

#include "scenaric/Entity.h"

class SCPnj : public Entity {
public:
    const char* GetTypeName() override { return "pnj"; }
    // The entity's part, then the text, padded to 4 bytes; false when the text does not end in the
    // element.
    bool Load(SCBankReader& reader) override;

    const char* text = nullptr;
};
