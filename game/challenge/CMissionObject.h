#pragma once
// A scenaric object made for a mission image without a bank behind it (the data tools, tests and the
// launches of a trial run from a text source): its own type descriptor, its world matrix and, for a
// checkpoint ("CHPT"), the checkpoint actor's index property (id 1, 4 big-endian bytes, of the matrix's
// value type).

#include <cstdint>

#include "scenaric/Entity.h"

class CMissionObject : public Entity {
public:
    explicit CMissionObject(uint32_t typeCode);
    CMissionObject(const CMissionObject&) = delete;
    CMissionObject& operator=(const CMissionObject&) = delete;

    const char* GetTypeName() override { return "MissionObject"; }
    int32_t QueryProperty(int32_t index, int32_t request, void* data) override;
    bool IsCheckpoint() const;

    int32_t checkpointIndex = -1;

private:
    uint8_t ownHeader[kSCHeaderMinSize] = {};
};
