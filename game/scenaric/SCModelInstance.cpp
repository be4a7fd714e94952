/*
 * Reads a placed model's record from a bank, then builds, moves and releases its render hierarchy.
 * Create keeps the root's initial matrix as the placement, and Place works out the root's matrix
 * from that copy for a given origin.
 */
#include "scenaric/SCModelInstance.h"

#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "scenaric/SCBankReader.h"

namespace {
constexpr size_t kItemSize = 8;
}

bool SCModelInstance::Read(SCBankReader& reader, uint32_t version) {
    name = reader.TakeText();
    if (!name) {
        return false;
    }
    if (version < kSCModelInstanceItemsVersion) {
        return true;
    }
    uint32_t count = 0;
    // Dividing the remaining bytes by 8 avoids an overflowing product and ensures that the
    // unchecked reads below have their bytes.
    if (!reader.ReadU32(count) || count > reader.Remaining() / kItemSize) {
        reader.failed = true;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t item = 0;
        reader.ReadU64(item);
        if (i == kSCModelInstanceGeometryItem) {
            geometryKey = item;
        }
    }
    return true;
}

void SCModelInstance::Create(qvRenderInstanceSet& set, const qvMathVec& origin) {
    hierarchy = name ? set.CreateHierarchy(qvRenderHashName(name)) : nullptr;
    if (!hierarchy || !hierarchy->instance) {
        return;
    }
    matrix = hierarchy->instance->matrix;
    Place(origin);
}

void SCModelInstance::Place(const qvMathVec& origin) {
    if (!hierarchy || !hierarchy->instance) {
        return;
    }
    qvRenderInstance* root = hierarchy->instance;
    // Starting from the stored matrix keeps origins from adding up: x 1000 gives 100 for origin
    // 900, then 50 for origin 950.
    root->matrix = matrix;
    root->matrix[3].x -= origin.x;
    root->matrix[3].y -= origin.y;
    root->matrix[3].z -= origin.z;
    root->matrix[3].w = 1.0f;
    root->UpdateFromMatrix();
}

void SCModelInstance::Free(qvRenderInstanceSet& set) {
    if (hierarchy) {
        set.FreeHierarchy(hierarchy);
    }
    hierarchy = nullptr;
}
