/*
 * Hands out cloth pieces from a fixed pool and addresses them by index. CreateCloth takes the
 * first free record and lays its points out as a grid at rest; the setters then change that
 * record, and Release resets it for reuse. An index says nothing about which cloth it was given
 * for, so one kept after Release reaches whichever cloth takes the slot next.
 */
#include "effects/ClothSystem.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

void ClothSystem::Term() {
    for (int32_t i = 0; i < kClothPoolSize; ++i) {
        // Release accepts free slots too, so the whole pool is swept without a check.
        Release(i);
    }
    GService::Term();
}

int32_t ClothSystem::CreateCloth(const qvMathMatrix& m, int32_t columns, float width, int32_t rows, float height,
                                 const void* material, int32_t last) {
    (void)last;
    // Two columns and two rows are the least, since the spacing below divides by columns - 1 and
    // rows - 1. A grid of 8 x 8 makes 64 points and just fits.
    QV_GUARD_RET(g_gameLibrary, columns > 1 && rows > 1 && columns * rows <= kClothMaxPoints, -1,
                 "ClothSystem: a %d x %d grid, kClothMaxPoints=%d", columns, rows, kClothMaxPoints);
    for (int32_t i = 0; i < kClothPoolSize; ++i) {
        ClothRecord& record = records[i];
        if (record.inUse) {
            continue;
        }
        record = ClothRecord{};
        record.inUse = true;
        record.columns = columns;
        record.rows = rows;
        record.material = material;
        record.anchor = m.row[3];
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                // With 8 columns and a width of 7, column 3 lies at u = 3; v runs downwards, so
                // row 0 is the top edge.
                const float u = width * static_cast<float>(c) / static_cast<float>(columns - 1);
                const float v = -height * static_cast<float>(r) / static_cast<float>(rows - 1);
                record.points[r * columns + c].position =
                    qvMathVec(m.row[3].x + u * m.row[0].x + v * m.row[1].x, m.row[3].y + u * m.row[0].y + v * m.row[1].y,
                              m.row[3].z + u * m.row[0].z + v * m.row[1].z, 1.0f);
            }
        }
        return i;
    }
    QV_LOG_WARN(g_gameLibrary, "ClothSystem: kClothPoolSize=%d cloth pieces in use", kClothPoolSize);
    return -1;
}

ClothRecord* ClothSystem::Record(int32_t cloth) {
    // Null for a free or out-of-range index, so the setters quietly ignore the -1 of a failed
    // CreateCloth.
    return cloth >= 0 && cloth < kClothPoolSize && records[cloth].inUse ? &records[cloth] : nullptr;
}

const ClothRecord* ClothSystem::GetRecord(int32_t cloth) const {
    return cloth >= 0 && cloth < kClothPoolSize && records[cloth].inUse ? &records[cloth] : nullptr;
}

void ClothSystem::Pin(int32_t cloth, int32_t point) {
    ClothRecord* record = Record(cloth);
    if (record && point >= 0 && point < record->columns * record->rows) {
        record->points[point].pinned = true;
    }
}

void ClothSystem::SetAnchor(int32_t cloth, const qvMathVec& position) {
    if (ClothRecord* record = Record(cloth)) {
        record->anchor = position;
    }
}

void ClothSystem::SetWind(int32_t cloth, const qvMathVec& wind) {
    if (ClothRecord* record = Record(cloth)) {
        record->wind = wind;
    }
}

void ClothSystem::Release(int32_t cloth) {
    if (cloth >= 0 && cloth < kClothPoolSize) {
        records[cloth] = ClothRecord{};
    }
}

int32_t ClothSystem::GetUsedCount() const {
    int32_t used = 0;
    for (const ClothRecord& record : records) {
        used += record.inUse ? 1 : 0;
    }
    return used;
}
