#pragma once
// 'MICR': the object that carries the audio listener. Its stored part is the entity's alone; loading
// leaves it switched off (`listening` clear); while switched on, every placement puts the audio
// listener at it (world coordinates, no velocity; front its z row, up its y row).

#include <cstdint>

#include "scenaric/Entity.h"

class SCListener : public Entity {
public:
    const char* GetTypeName() override { return "Actor"; }
    bool Load(SCBankReader& reader) override;
    void SetMatrix(const qvMathMatrix& m, bool world) override;
    void SetPosition(const qvMathVec& position, bool world) override;

    uint8_t listening = 0;

private:
    void PlaceListener();
};
