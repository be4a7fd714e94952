/*
 * Turns a height map from an object bank into ground that can be queried, triangulated and drawn
 * tile by tile. Setup checks the counts and extents in the chunks before it keeps pointers into
 * the image, and the later methods lean on those checks. ChooseTileLevels writes a level or the
 * hole mark into the tile bytes, which the sample, triangle and ground-run code reads back. The
 * image, the tile bytes and the instance are not copied, so they must outlive the grid's use.
 */
#include "qvRender/qvRenderHeightGrid.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kTagHeightMap = qvRenderTag("HMAP");
constexpr uint32_t kTagPrim = qvRenderTag("PRIM");
constexpr int64_t kMaxCells = 1 << 24;  // cells along one side: far beyond any map, small enough for int32 indices
constexpr float kSampleTenth = 0.1f;

// Truncation toward zero, kept inside the int32 range.
int32_t Truncate(float value) {
    // The test is negated so that NaN, which fails the comparison, also lands here instead of
    // reaching the cast, where it would be undefined.
    if (!(value > -2.0e9f)) {
        return INT32_MIN;
    }
    return value < 2.0e9f ? static_cast<int32_t>(value) : INT32_MAX;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

bool qvRenderHeightGrid::FitsPatchGrid() const {
    return floatSamples && cellsPerTile == 16 && tilesX == 16 && tilesZ == 16;
}

// The checks all run before the first member is written, so a refused height map leaves both the
// grid and the instance as they were.
bool qvRenderHeightGrid::Setup(qvRenderInstance& owner, int32_t level, uint8_t* bytes, uint32_t bytesSize) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, level >= 0 && level < owner.levelCount && owner.image && owner.levels[level].object, false,
                 "qvRenderHeightGrid::Setup: level %d has no object", level);
    const uint8_t* chunk = owner.levels[level].object;
    const uint32_t chunkSize = qvSysReadLE32(chunk + kRenderChunkSize);
    QV_GUARD_RET(library, qvSysReadLE32(chunk) == kTagHeightMap && chunkSize >= 16 + kRenderHeightMapHeader, false,
                 "qvRenderHeightGrid::Setup: level %d is not a height map", level);
    const uint8_t* record = chunk + kRenderChunkHeaderSize;
    const int64_t c = qvSysReadLE32(record + kHeightMapCellsPerTile);
    const int64_t tx = qvSysReadLE32(record + kHeightMapTilesX);
    const int64_t tz = qvSysReadLE32(record + kHeightMapTilesZ);
    // Each count is bounded before the products, so they cannot overflow whatever the fields hold.
    QV_GUARD_RET(library,
                 c > 0 && tx > 0 && tz > 0 && c <= kMaxCells && tx <= kMaxCells && tz <= kMaxCells &&
                     c * tx <= kMaxCells && c * tz <= kMaxCells,
                 false,
                 "qvRenderHeightGrid::Setup: %lld x %lld tiles of %lld cells are out of range",
                 static_cast<long long>(tx), static_cast<long long>(tz), static_cast<long long>(c));
    QV_GUARD_RET(library, 16 + kRenderHeightMapHeader + tx * tz * kRenderTileRecordSize <= chunkSize, false,
                 "qvRenderHeightGrid::Setup: the tile records run past the \"HMAP\" chunk of %u bytes", chunkSize);
    // The border adds one tile on each side, so 16 x 16 tiles take 18 x 18 = 324 bytes. Fitting a
    // 32-bit size here also means that stride * rows below cannot wrap.
    QV_GUARD_RET(library, bytes && static_cast<int64_t>(bytesSize) >= (tx + 2) * (tz + 2), false,
                 "qvRenderHeightGrid::Setup: %u tile bytes for %lld x %lld tiles and their border", bytesSize,
                 static_cast<long long>(tx), static_cast<long long>(tz));
    const uint8_t* ground = owner.image->ResolveChunk(qvSysReadLE32(record + kObjectFirst));
    QV_GUARD_RET(library, ground && qvSysReadLE32(ground) == kTagPrim &&
                              qvSysReadLE32(ground + kRenderChunkSize) >= kRenderPrimChunkSize,
                 false, "qvRenderHeightGrid::Setup: the ground chunk lies outside the image");
    const uint8_t* groundBody = ground + kRenderChunkHeaderSize;
    const bool floats = groundBody[kPrimSampleFormat] == kRenderSampleFormatFloat;
    const int64_t sampleBytes = (c * tx + 1) * (c * tz + 1) * (floats ? 4 : 2);
    const uint32_t samplesAt = qvSysReadLE32(groundBody, kPrimSamples);
    const uint32_t groundSize = qvSysReadLE32(ground + kRenderChunkSize);
    // The offset is held against the chunk size first, because the unsigned subtraction would wrap
    // for an offset past the end.
    QV_GUARD_RET(library, samplesAt >= kRenderPrimChunkSize && samplesAt <= groundSize &&
                              sampleBytes <= static_cast<int64_t>(groundSize - samplesAt),
                 false, "qvRenderHeightGrid::Setup: %lld bytes of samples at %u run past the ground chunk of %u bytes",
                 static_cast<long long>(sampleBytes), samplesAt, groundSize);
    cellsPerTile = static_cast<int32_t>(c);
    tilesX = static_cast<int32_t>(tx);
    tilesZ = static_cast<int32_t>(tz);
    width = static_cast<int32_t>(c * tx);
    height = static_cast<int32_t>(c * tz);
    stride = static_cast<uint32_t>(tx + 2);
    rows = static_cast<uint32_t>(tz + 2);
    instance = &owner;
    body = record;
    tiles = record + kHeightMapTiles;
    tileBytes = bytes;
    samples = ground + samplesAt;
    floatSamples = floats;
    // Zero means level 0. Since HoleAt reads these bytes and not the tile records, a hole counts
    // as ground until ChooseTileLevels has marked it.
    for (uint32_t i = 0; i < stride * rows; ++i) {
        tileBytes[i] = 0;
    }
    owner.levels[level].grid = this;
    owner.flags &= ~(kRenderInstanceTestSphere | kRenderInstanceChooseLevel);
    return true;
}

float qvRenderHeightGrid::Cell() const { return body ? qvSysReadLEFloat(body, kHeightMapCellSize) : 1.0f; }

// Read from the instance on each call, so the grid follows an instance that moves. Rotation and
// scale in the matrix play no part in the queries built on this.
qvMathVec qvRenderHeightGrid::Origin() const { return instance ? instance->matrix[3] : qvMathVec{}; }

uint8_t qvRenderHeightGrid::TileByte(int32_t tileX, int32_t tileZ) const {
    if (!tileBytes || tileX < -1 || tileZ < -1 || tileX > tilesX || tileZ > tilesZ) {
        return 0;
    }
    // The + 1 steps over the border: with a stride of 18, tile (-1, -1) is byte 0 and tile (0, 0)
    // is byte 19.
    return tileBytes[static_cast<uint32_t>(tileZ + 1) * stride + static_cast<uint32_t>(tileX + 1)];
}

namespace {

// Joins runs that follow one another in the index list into one.
struct GroundRuns {
    void (*run)(void*, uint32_t, uint32_t);
    void* context;
    uint32_t first = 0;
    uint32_t count = 0;
    void Add(uint32_t at, uint32_t n) {
        if (count != 0 && first + count == at) {
            count += n;
            return;
        }
        Flush();
        first = at;
        count = n;
    }
    // Needed once more after the last Add, or the pending run is never sent. A zero count means
    // that nothing is pending.
    void Flush() {
        if (count != 0) {
            run(context, first, count);
        }
        count = 0;
    }
};

}  // namespace

bool qvRenderHeightGrid::ForEachDrawnGroundRun(const uint8_t* primBody,
                                               void (*run)(void* context, uint32_t first, uint32_t count),
                                               void* context) const {
    if (!primBody || !run || !tileBytes || cellsPerTile <= 0 || width <= 0 || height <= 0 ||
        qvSysReadLE32(primBody + kPrimType) != kGfxTriangleList) {
        return false;
    }
    const uint64_t vertices = qvSysReadLE32(primBody + kPrimVertexCount);
    const uint64_t indices = qvSysReadLE32(primBody + kPrimIndexCount);
    int32_t step = 0;
    for (int32_t s = 1; s <= cellsPerTile && step == 0; ++s) {
        if (cellsPerTile % s != 0) {
            continue;
        }
        const uint64_t cols = static_cast<uint64_t>(width / s);
        const uint64_t rows = static_cast<uint64_t>(height / s);
        // For 256 x 256 cells and s = 2 this asks for 129 x 129 = 16641 vertices and 128 x 128 x 6
        // = 98304 indices. Only the counts are compared, so the order of the indices is a
        // precondition.
        if ((cols + 1) * (rows + 1) == vertices && cols * rows * 6 == indices) {
            step = s;
        }
    }
    if (step == 0) {
        return false;
    }
    const uint32_t groundCols = static_cast<uint32_t>(width / step);
    const uint32_t groundRows = static_cast<uint32_t>(height / step);
    const uint32_t tileCells = static_cast<uint32_t>(cellsPerTile / step);  // ground cells a tile side
    GroundRuns runs{run, context};
    for (uint32_t row = 0; row < groundRows; ++row) {
        const int32_t tileZ = static_cast<int32_t>(row / tileCells);
        for (int32_t tileX = 0; tileX < tilesX; ++tileX) {
            const uint8_t byte = TileByte(tileX, tileZ);
            if (byte == kRenderPatchHidden || byte == kRenderTileHole) {
                continue;
            }
            // With 128 ground columns and 8 cells a tile side, tile 2 in row 1 starts at (128 +
            // 16) * 6 = 864 and spans 48 indices. The last tile of a row ends where the next row
            // begins, so a fully drawn ground goes out as a single run.
            runs.Add((row * groundCols + static_cast<uint32_t>(tileX) * tileCells) * 6, tileCells * 6);
        }
    }
    runs.Flush();
    return true;
}

bool qvRenderHeightGrid::HoleAt(int32_t cellCol, int32_t cellRow) const {
    // Negative cells are turned away before the division, since -1 / 16 truncates to 0 and would
    // ask about tile 0.
    if (cellsPerTile <= 0 || cellCol < 0 || cellRow < 0) {
        return false;
    }
    return TileByte(cellCol / cellsPerTile, cellRow / cellsPerTile) == kRenderTileHole;
}

float qvRenderHeightGrid::RawSample(int32_t col, int32_t row) const {
    if (!samples || col < 0 || row < 0 || col > width || row > height) {
        return kRenderHeightOutside;
    }
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(width + 1) + static_cast<size_t>(col);
    if (floatSamples) {
        return qvSysReadLEFloat(samples, static_cast<uint32_t>(index * 4));
    }
    return static_cast<float>(qvSysReadLE16(samples, static_cast<uint32_t>(index * 2))) * kSampleTenth;
}

float qvRenderHeightGrid::GetSample(int32_t col, int32_t row) const { return GetSampleOfCell(col, row, col, row); }

// The cell decides whether there is ground, the sample position only the height. A corner shared
// by a hole and solid ground therefore has two answers, depending on which cell asks.
float qvRenderHeightGrid::GetSampleOfCell(int32_t col, int32_t row, int32_t cellCol, int32_t cellRow) const {
    return HoleAt(cellCol, cellRow) ? kRenderHeightHole : RawSample(col, row);
}

int64_t qvRenderHeightGrid::WorldToCell(const qvMathVec& p, int32_t* col, int32_t* row) const {
    const qvMathVec o = Origin();
    const float s = Cell();
    const int32_t c = Truncate((p.x - o.x) / s);
    const int32_t r = Truncate((p.z - o.z) / s);
    if (col) {
        *col = c;
    }
    if (row) {
        *row = r;
    }
    return static_cast<int64_t>(r) * (width + 1) + c;
}

// Blends the four corner heights along x, then along z. It does not follow the diagonal split of
// BuildTriangles, so the two can differ inside a cell. The instance's own height is not added, and
// off the grid the normal is left unwritten.
float qvRenderHeightGrid::GetHeightAndNormal(const qvMathVec& p, qvMathVec* normal) const {
    const qvMathVec o = Origin();
    const float s = Cell();
    const float fx = (p.x - o.x) / s;
    const float fz = (p.z - o.z) / s;
    const int32_t col = Truncate(fx);
    const int32_t row = Truncate(fz);
    if (!samples || col < 0 || row < 0 || col > width - 1 || row > height - 1) {
        return kRenderHeightOutside;
    }
    // All four corners ask on behalf of the same cell, so the blend never mixes real heights with
    // the hole value.
    const float h00 = GetSampleOfCell(col, row, col, row);
    const float h10 = GetSampleOfCell(col + 1, row, col, row);
    const float h01 = GetSampleOfCell(col, row + 1, col, row);
    const float h11 = GetSampleOfCell(col + 1, row + 1, col, row);
    const float u = fx - static_cast<float>(col);
    const float v = fz - static_cast<float>(row);
    const float a = h00 + (h10 - h00) * u;
    const float b = h01 + (h11 - h01) * u;
    // This is the cross product of the cell's two edges at its low corner, not unit length. With s
    // = 2, a rise of 1 along x and none along z, it is (-2, 4, 0).
    if (normal) {
        *normal = qvMathVec{-s * (h10 - h00), s * s, -s * (h01 - h00), 0.0f};
    }
    return a + (b - a) * v;
}

float qvRenderHeightGrid::GetHeight(const qvMathVec& p) const { return GetHeightAndNormal(p, nullptr); }

bool qvRenderHeightGrid::GetCellRange(const qvMathVec& minimum, const qvMathVec& maximum, int32_t* lastCol,
                                      int32_t* lastRow, int32_t* firstCol, int32_t* firstRow) const {
    int32_t c0 = 0;
    int32_t r0 = 0;
    int32_t c1 = 0;
    int32_t r1 = 0;
    WorldToCell(minimum, &c0, &r0);
    WorldToCell(maximum, &c1, &r1);
    // A region that starts in column width passes this test but comes out as first = width, last =
    // width - 1, an empty range, so callers must loop while first <= last. The outputs are written
    // only on success, and none may be null.
    if ((c0 < 0 && c1 < 0) || (c0 > width && c1 > width) || (r0 < 0 && r1 < 0) || (r0 > height && r1 > height)) {
        return false;
    }
    *firstCol = c0 < 0 ? 0 : c0;
    *firstRow = r0 < 0 ? 0 : r0;
    *lastCol = c1 >= width ? width - 1 : c1;
    *lastRow = r1 >= height ? height - 1 : r1;
    return true;
}

bool qvRenderHeightGrid::UsesFirstDiagonal(int32_t col, int32_t row) {
    const int32_t a = row % kRenderDiagonalBlock;
    const int32_t b = col % kRenderDiagonalBlock;
    const bool inner = a >= 1 && a <= kRenderDiagonalBlock - 2 && b >= 1 && b <= kRenderDiagonalBlock - 2;
    // Inner cells of a block share one diagonal and those on its rim alternate: column 0, row 0
    // has an even sum and takes the first, column 1, row 0 an odd sum and takes the second.
    return inner || (a + b) % 2 == 0;
}

// A cell that does not fit whole ends the walk uncounted; nothing is written at or past the capacity.
int32_t qvRenderHeightGrid::BuildTriangles(qvMathVec* out, int32_t capacity, const qvMathVec& minimum,
                                           const qvMathVec& maximum, bool skipHoles) const {
    int32_t c0 = 0;
    int32_t r0 = 0;
    int32_t c1 = 0;
    int32_t r1 = 0;
    if (!out || capacity <= 0 || !samples || !GetCellRange(minimum, maximum, &c1, &r1, &c0, &r0)) {
        return 0;
    }
    const qvMathVec o = Origin();
    const float s = Cell();
    int32_t count = 0;
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t col = c0; col <= c1; ++col) {
            if (skipHoles && HoleAt(col, row)) {
                continue;
            }
            const float x = static_cast<float>(col) * s + o.x;
            const float z = static_cast<float>(row) * s + o.z;
            const qvMathVec v00{x, GetSample(col, row), z, 1.0f};
            const qvMathVec v10{x + s, GetSample(col + 1, row), z, 1.0f};
            const qvMathVec v01{x, GetSample(col, row + 1), z + s, 1.0f};
            const qvMathVec v11{x + s, GetSample(col + 1, row + 1), z + s, 1.0f};
            // The first order cuts the cell from v01 to v10, the second from v00 to v11. Both wind
            // the same way, with the cross product of their edges towards +y.
            const qvMathVec first[6] = {v00, v01, v10, v10, v01, v11};
            const qvMathVec second[6] = {v01, v11, v00, v00, v11, v10};
            const qvMathVec* cell = UsesFirstDiagonal(col, row) ? first : second;
            for (int32_t k = 0; k < 6; ++k) {
                out[count + k] = cell[k];
                // With room for 10, the second cell fills slots 6 to 9 and the call returns 6, so
                // slots past the returned count may hold part of a cell.
                if (k < 5 && count + k + 1 >= capacity) {
                    return count;
                }
            }
            count += 6;
            if (count >= capacity) {
                return count;
            }
        }
    }
    return count;
}

int32_t qvRenderHeightGrid::BuildDrawnTriangles(qvMathVec* out, int32_t capacity, const qvMathVec& minimum,
                                                const qvMathVec& maximum, bool* cells) const {
    const bool patches = heights && tileBytes && FitsPatchGrid() && instance;
    if (cells) {
        *cells = !patches;
    }
    if (!patches) {
        return BuildTriangles(out, capacity, minimum, maximum, true);
    }
    int32_t c0 = 0;
    int32_t r0 = 0;
    int32_t c1 = 0;
    int32_t r1 = 0;
    if (!out || capacity <= 0 || !GetCellRange(minimum, maximum, &c1, &r1, &c0, &r0)) {
        return 0;
    }
    const qvRenderPatchLevelMap map{stride, tileBytes, stride * rows};
    const int32_t count = qvRenderPatchGridTriangles(FloatSamples(), map, Cell(), c0, r0, c1, r1, out, capacity);
    // The patch grid's points are in the grid's own space and take the instance's whole matrix
    // here, whereas BuildTriangles adds only the origin.
    for (int32_t i = 0; i < count; ++i) {
        out[i] = qvMathMat44TransformPoint(out[i], instance->matrix);
    }
    return count;
}

void qvRenderHeightGrid::ChooseTileLevels(const qvRenderCamera& camera) {
    if (!tiles || !tileBytes) {
        return;
    }
    const qvMathVec o = Origin();
    const float tile = static_cast<float>(cellsPerTile) * Cell();
    const qvMathVec& eye = camera.frame[3];
    uint8_t* byte = tileBytes;
    // The walk covers the border in the same row order that TileByte indexes, so the byte pointer
    // simply advances. Border tiles are clamped to the nearest real tile and get its result.
    for (int32_t j = -1; j <= tilesZ; ++j) {
        for (int32_t i = -1; i <= tilesX; ++i, ++byte) {
            const int32_t ti = Clamp(i, 0, tilesX - 1);
            const int32_t tj = Clamp(j, 0, tilesZ - 1);
            const uint8_t* record = tiles + (static_cast<size_t>(tj) * tilesX + ti) * kRenderTileRecordSize;
            const float cx = static_cast<float>(ti) * tile + tile * 0.5f + o.x;
            const float cy = qvSysReadLEFloat(record, 4 * kRenderTileErrors);
            const float cz = static_cast<float>(tj) * tile + tile * 0.5f + o.z;
            const float d2 = (cx - eye.x) * (cx - eye.x) + (cy - eye.y) * (cy - eye.y) + (cz - eye.z) * (cz - eye.z);
            if (qvSysReadLEFloat(record, 0) < 0.0f) {
                *byte = kRenderTileHole;
                continue;
            }
            uint8_t levelOfTile = 0;
            // Counts the leading errors too small to matter at this distance. With a threshold of
            // 0.00005 and a squared distance of 10000, errors 0.1, 0.4, 0.9 and 2 stop at the
            // third, giving level 2. At distance 0 the quotient is infinite or NaN, neither below
            // the threshold, so the level is 0.
            while (levelOfTile < kRenderTileErrors &&
                   qvSysReadLEFloat(record, 4 * levelOfTile) / d2 < threshold) {
                ++levelOfTile;
            }
            *byte = levelOfTile;
        }
    }
}
