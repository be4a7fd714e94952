#include "scenaric/Entity.h"

#include <cmath>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCTypeCode.h"

namespace {

uint32_t ReadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void WriteBE32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}
}  // namespace

bool SCMatrixProperty::Get(uint8_t* out) const {
    const float* values = &matrix->row[0].x;
    for (int i = 0; i < 16; ++i) {
        uint32_t bits;
        memcpy(&bits, values + i, 4);
        WriteBE32(out + 4 * i, bits);
    }
    return true;
}

bool SCMatrixProperty::Set(const uint8_t* in) {
    float* values = &matrix->row[0].x;
    for (int i = 0; i < 16; ++i) {
        const uint32_t bits = ReadBE32(in + 4 * i);
        memcpy(values + i, &bits, 4);
    }
    return true;
}

Entity::Entity() {
    qvMathMat44Identity(matrix);
    matrixProperty.matrix = &matrix;
}

bool Entity::IsInGridCell(const SCWorldGrid& grid, int32_t cell) const {
    if (groupSlot == nullptr || !(grid.cellSize > 0.0f)) {
        return false;
    }
    // Rows count down the grid's z axis from row 1, columns along x from 1; both truncated toward zero.
    const float inverse = -1.0f / grid.cellSize;
    const float row = std::trunc((matrix.row[3].z - grid.originZ) * inverse);
    const float column = std::trunc((matrix.row[3].x - grid.originX) * inverse);
    const float at = 1.0f + (1.0f - row) * static_cast<float>(grid.columns) - column;
    return at == static_cast<float>(cell);
}

uint32_t Entity::GetTypeCode() const { return header ? qvSysReadLE32(header) : kSCTypeEntity; }

bool SCIsAvatarType(const Entity* entity) {
    switch (entity->GetTypeCode()) {
        case SCTypeCode("AVPL"):
        case SCTypeCode("AVAT"):
        case SCTypeCode("AVSG"):
        case SCTypeCode("AVHI"):
        case SCTypeCode("AVTR"):
        case SCTypeCode("AVCO"):
            return true;
        default:
            return false;
    }
}

bool Entity::HasSoundSample() const { return soundRef && qvSysReadLE64(soundRef) != 0; }

void Entity::Activate() {
    if (CanActivate() == 1) {
        active = (flags & kSCEntityVisible) != 0;
    }
}

// The particle commands wait for the particles service's emitters; they are not handled yet.
bool Entity::HandleCommand(const char* text, void* argument) {
    (void)text;
    (void)argument;
    return false;
}

void Entity::Start(void* state, void* player) {
    (void)state;
    (void)player;
    if (flags & kSCEntityStarted) {
        return;
    }
    flags |= kSCEntityStarted;
    Activate();
}

void Entity::PlaceFromHeader() {
    if (!header) {
        return;
    }
    const qvMathQuat q(qvSysReadLEFloat(header, kSCHeaderQuatOffset), qvSysReadLEFloat(header, kSCHeaderQuatOffset + 4),
                       qvSysReadLEFloat(header, kSCHeaderQuatOffset + 8),
                       qvSysReadLEFloat(header, kSCHeaderQuatOffset + 12));
    qvMathMatrix m;
    qvMathQuatToMatrix(q, m);
    m.row[3] = qvMathVec(qvSysReadLEFloat(header, kSCHeaderPositionOffset),
                         qvSysReadLEFloat(header, kSCHeaderPositionOffset + 4),
                         qvSysReadLEFloat(header, kSCHeaderPositionOffset + 8), 1.0f);
    SetMatrix(m, true);
}

void Entity::LoadPhysics() { PlaceFromHeader(); }

void Entity::ResolveReferences(SCBank* bank) { (void)bank; }

void Entity::Register(MngActor* manager, Entity* templ_) {
    (void)templ_;
    if (manager && !SCIsAvatarType(this)) {
        manager->AddInstance(this);
    }
}

void Entity::Unregister(MngActor* manager) { (void)manager; }

bool Entity::Load(SCBankReader& reader) {
    const uint32_t version = SCGetCurrentBankVersion();
    if (version >= kSCVersionPhysicsWord) {
        uint32_t noPhysics = 0;
        if (!reader.ReadU32(noPhysics)) {
            return false;
        }
        if (noPhysics == 0) {
            physicsDesc = reader.Take(kSCPhysicsDescSize);
            if (!physicsDesc) {
                return false;
            }
        }
    }
    if (version >= kSCVersionSoundRef) {
        soundRef = reader.Take(kSCReferenceKeySize);
        if (!soundRef) {
            return false;
        }
    }
    return true;
}

void Entity::SetMatrix(const qvMathMatrix& m, bool world) {
    matrixIsLocal = world ? 0 : 1;
    matrix = m;
}

void Entity::SetPosition(const qvMathVec& position, bool world) {
    matrixIsLocal = world ? 0 : 1;
    matrix.row[3] = position;
}

void Entity::CopyTo(MngActor* manager, Entity* instance) {
    (void)manager;
    instance->name = name;
    instance->header = header;
    instance->templ = this;
    instance->physicsDesc = physicsDesc;
    instance->soundRef = soundRef;
}

int32_t Entity::QueryProperty(int32_t index, int32_t request, void* data) {
    if (request == kSCPropertyCount) {
        return 1;
    }
    if (index != 0) {
        return 0;
    }
    switch (request) {
        case kSCPropertySet:
            return matrixProperty.Set(static_cast<const uint8_t*>(data)) ? 1 : 0;
        case kSCPropertyGet:
            return matrixProperty.Get(static_cast<uint8_t*>(data)) ? 1 : 0;
        case kSCPropertySize:
            return static_cast<int32_t>(matrixProperty.GetSize());
        case 4:
        case 5:
        case 6:
            *static_cast<int32_t*>(data) = 0;
            return 1;
        case kSCPropertyObject:
            *static_cast<SCMatrixProperty**>(data) = &matrixProperty;
            return 1;
        case kSCPropertyValueType:
            return kSCPropertyMatrixValueType;
        default:
            return 0;
    }
}

// Request 12 answers 0 for the matrix property, so only a null object is found.
int32_t Entity::FindProperty(const void* property) {
    const int32_t count = QueryProperty(0, kSCPropertyCount, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        if (property == nullptr) {
            return i;
        }
    }
    return -1;
}
