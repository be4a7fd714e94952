/*
 * Decodes a placement image into render entries, each with its own instance, and indexes them by
 * tile cell. CheckPlacementImage first establishes that all groups lie inside the image, which
 * lets Fill read records without further size tests. Fill lays out the cell ranges from the
 * image's counts and appends the entries; SortCells then orders the cells, and Rebase moves
 * everything when the world origin shifts. Cells hold positions in the entry vector, so removing
 * or reordering single entries would break them.
 */
#include "world/RenderList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "world/WorldCommon.h"

namespace {

// Assembled from bytes, so the reads need no alignment and do not depend on the host's byte order.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
float ReadFloat(const uint8_t* p) {
    const uint32_t bits = Read32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

int32_t CheckPlacementImage(const uint8_t* image, uint32_t size) {
    // The size test comes first so that the magic and version reads stay inside the buffer.
    if (image == nullptr || size < kPlacementHeaderSize || std::memcmp(image + 12, ".PMI", 4) != 0 ||
        Read16(image) != kPlacementMajor || Read16(image + 2) != kPlacementMinor) {
        return 0;
    }
    // The 409 one-byte counts start at offset 48 and end at 457, inside the 464-byte header. Their
    // sum is limited because Fill turns them into ranges of cellIndex, and a larger sum would let
    // it write past that array.
    uint32_t room = 0;
    for (int32_t c = 0; c < kTileCells; ++c) {
        room += image[kPlacementCountsOffset + c];
    }
    if (room > kRenderListEntries) {
        QV_LOG_ERR(g_gameLibrary, "RenderList::Fill: the cells count %u entries, kRenderListEntries=%d", room,
                   kRenderListEntries);
        return -1;
    }
    const uint32_t groups = Read32(image + 32);
    uint64_t at = kPlacementHeaderSize;
    for (uint32_t g = 0; g < groups; ++g) {
        if (at + kPlacementGroupHeaderSize > size) {
            QV_LOG_ERR(g_gameLibrary, "RenderList::Fill: group %u of %u starts past the image (%u bytes)", g, groups,
                       size);
            return -1;
        }
        const uint8_t* header = image + at;
        // Ten instances with 8 extra bytes span 10 * (32 + 8) = 400 bytes, so the next group
        // starts 432 bytes on, header included. The 64-bit sum cannot wrap past the size test.
        const uint64_t span = static_cast<uint64_t>(Read16(header + 24)) *
                              (kPlacementInstanceSize + static_cast<uint64_t>(Read16(header + 26)));
        at += kPlacementGroupHeaderSize + span;
        if (at > size) {
            QV_LOG_ERR(g_gameLibrary, "RenderList::Fill: group %u of %u runs past the image (%u bytes)", g, groups,
                       size);
            return -1;
        }
    }
    return 1;
}

void RenderList::Init(int32_t listKind) {
    kind = listKind;
    if (kind == kRenderListUniform || kind == kRenderListScaled) {
        // Room for the full cap means push_back does not reallocate later, so entry addresses hold
        // while the list is filled; PlacedCollisionSink uses them as owner ids.
        entries.reserve(kRenderListEntries);
    }
    entryCount = 0;
    std::memset(cellCount, 0, sizeof cellCount);
    std::memset(cellRoom, 0, sizeof cellRoom);
}

void RenderList::Clear(PlacementObjects* objects) {
    // With a null argument the entries are dropped but their instances are not freed.
    if (objects != nullptr) {
        for (RenderEntry& e : entries) {
            if (e.instance != nullptr) {
                objects->FreeInstance(e.instance);
            }
        }
    }
    entries.clear();
    entryCount = 0;
    std::memset(cellCount, 0, sizeof cellCount);
    std::memset(cellRoom, 0, sizeof cellRoom);
}

int32_t RenderList::Fill(const uint8_t* image, uint32_t size, const qvMathVec& sectorOrigin,
                         const qvMathVec& worldOrigin, PlacementObjects& objects, BoundsIndex* bounds) {
    Clear(&objects);
    if (CheckPlacementImage(image, size) != 1) {
        return 0;
    }
    // Running sum of the counts: 3, 0, 2 give the starts 0, 3, 3. The checked total of at most
    // 4000 fits 16 bits.
    uint16_t startAt = 0;
    for (int32_t c = 0; c < kTileCells; ++c) {
        cellStart[c] = startAt;
        cellRoom[c] = image[kPlacementCountsOffset + c];
        startAt = static_cast<uint16_t>(startAt + cellRoom[c]);
    }
    const float yMin = ReadFloat(image + 36);
    const float yMax = ReadFloat(image + 40);
    // Spreads the height range over 65535 steps: from 10 to 75.535 a step is 0.001, so a raw 1000
    // decodes to 11.
    const float heightStep = (yMax - yMin) * (1.0f / 65535.0f);
    const uint32_t groups = Read32(image + 32);
    bool cellOverflowLogged = false;
    uint32_t at = kPlacementHeaderSize;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t* header = image + at;
        const uint64_t key = static_cast<uint64_t>(Read32(header + 16)) | static_cast<uint64_t>(Read32(header + 20)) << 32;
        const uint32_t count = Read16(header + 24);
        const uint32_t extraSize = Read16(header + 26);
        const uint8_t mode = header[30];
        const uint32_t stride = kPlacementInstanceSize + extraSize;
        at += kPlacementGroupHeaderSize;
        // Taken from the header alone, so the next group is found even when this one is skipped or
        // the list is full.
        const uint32_t groupEnd = at + count * stride;
        const PlacementObject* object = mode == kPlacementSkip0 || mode == kPlacementSkip2 ? nullptr : objects.Find(key);
        if (object == nullptr) {
            at = groupEnd;
            continue;
        }
        for (uint32_t i = 0; i < count && entryCount < kRenderListEntries; ++i) {
            const uint8_t* r = image + at + i * stride;
            // Raw 0 decodes to -128 and 65535 to about 896, relative to the sector origin added
            // below.
            const float x = DecodePlacementCoordinate(Read16(r));
            const float y = static_cast<float>(Read16(r + 2)) * heightStep + yMin;
            const float z = DecodePlacementCoordinate(Read16(r + 4));
            const float sx = static_cast<float>(Read16(r + 6)) * kPlacementScaleStep;
            const float sy = static_cast<float>(Read16(r + 8)) * kPlacementScaleStep;
            const float sz = static_cast<float>(Read16(r + 10)) * kPlacementScaleStep;
            const float angleY = static_cast<float>(Read16(r + 14)) * kPlacementAngleStep;
            RenderEntry e;
            qvMathMat44Identity(e.matrix);
            const bool uniform = kind == kRenderListUniform;
            // A uniform list uses the y scale on all three axes and ignores the stored x and z
            // scales.
            e.matrix[0].x = uniform ? sy : sx;
            e.matrix[1].y = sy;
            e.matrix[2].z = uniform ? sy : sz;
            // Rotations do not commute, so the order X, Z, Y is part of the format. The position
            // row is written after them and replaces what they left there.
            qvMathMat44RotateX(e.matrix, static_cast<float>(Read16(r + 12)) * kPlacementAngleStep);
            qvMathMat44RotateZ(e.matrix, static_cast<float>(Read16(r + 16)) * kPlacementAngleStep);
            qvMathMat44RotateY(e.matrix, angleY);
            e.matrix[3] = qvMathVec{x + sectorOrigin.x - worldOrigin.x, y + sectorOrigin.y - worldOrigin.y,
                                    z + sectorOrigin.z - worldOrigin.z, 1.0f};
            e.instance = objects.CreateInstance(*object, e.matrix);
            if (e.instance == nullptr) {
                // The skipped record uses no slot, so entryCount stays equal to the vector's size.
                continue;
            }
            e.object = object;
            e.cell = Read16(r + 18);
            e.colour[0] = e.colour[1] = e.colour[2] = r[20];
            e.colour[3] = 255;
            e.scale = uniform ? sy : std::max(sx, std::max(sy, sz));
            if (mode == kPlacementFarVisible) {
                e.farDistance = kPlacementFarDistance;
            } else if (mode == kPlacementExtraData) {
                // Points into the image without copying, so the image must stay loaded while the
                // extra data is read.
                e.extra = r + kPlacementInstanceSize;
            }
            if (uniform) {
                e.angleY = angleY;
                e.materialWord = 4;
                const BoundsRecord* b = bounds != nullptr ? bounds->FindBounds(key) : nullptr;
                if (b != nullptr) {
                    e.extent = b->extent;
                    std::memcpy(e.bounds, b->bounds, sizeof e.bounds);
                    e.value = b->value;
                } else {
                    std::memcpy(e.bounds, object->bounds, sizeof e.bounds);
                    // Fallback extent is the horizontal diagonal: bounds 3 and 4 give 5.
                    e.extent = std::sqrt(e.bounds[0] * e.bounds[0] + e.bounds[2] * e.bounds[2]);
                }
            }
            e.drawDistance = kPlacementDrawDistance;
            if (object->hasLevels && object->lastThreshold > 0.0f) {
                // Grows with the square of the scale: threshold 50 at scale 2 gives 200. Objects
                // without levels keep the huge default and so sort to the front of their cell.
                e.drawDistance = object->lastThreshold * e.scale * e.scale;
            }
            e.secondDistance = object->firstMeshDistance;
            e.centre = qvMathMat44TransformPoint(object->centre, e.matrix);
            // An entry with a cell number out of range, or whose cell is full, stays in the list
            // with its instance but cannot be reached through CellEntry.
            if (e.cell < kTileCells) {
                if (cellCount[e.cell] < cellRoom[e.cell]) {
                    cellIndex[cellStart[e.cell] + cellCount[e.cell]++] = static_cast<uint16_t>(entryCount);
                } else if (!cellOverflowLogged) {
                    cellOverflowLogged = true;
                    QV_LOG_ERR(g_gameLibrary, "RenderList::Fill: cell %u holds more entries than its count %u",
                               e.cell, cellRoom[e.cell]);
                }
            }
            entries.push_back(e);
            ++entryCount;
        }
        at = groupEnd;
    }
    return entryCount;
}

void RenderList::SortCells() { CellList::SortByKey(*this); }

void CellList::SortByKey(RenderList& list) {
    for (int32_t c = 0; c < kTileCells; ++c) {
        if (list.cellCount[c] < 2) {
            continue;
        }
        uint16_t* cell = list.cellIndex + list.cellStart[c];
        for (int32_t i = 1; i < list.cellCount[c]; ++i) {
            const uint16_t moving = cell[i];
            const float key = list.entries[moving].drawDistance;
            int32_t j = i - 1;
            // Only the indices move, never the entries. Keys 100, 300, 200 become 300, 100, 200
            // and then 300, 200, 100; the strict comparison stops at equal keys.
            while (j >= 0 && list.entries[cell[j]].drawDistance < key) {
                cell[j + 1] = cell[j];
                --j;
            }
            cell[j + 1] = moving;
        }
    }
}

// The entry's matrix, its centre and the instance's own matrix must shift together, or drawing and
// distance data would disagree. A shift of +100 in x lowers each x by 100; height is left alone.
void RenderList::Rebase(const qvMathVec& shift) {
    for (RenderEntry& e : entries) {
        e.matrix[3].x -= shift.x;
        e.matrix[3].z -= shift.z;
        e.centre.x -= shift.x;
        e.centre.z -= shift.z;
        if (e.instance != nullptr) {
            e.instance->matrix[3].x -= shift.x;
            e.instance->matrix[3].z -= shift.z;
        }
    }
}
