#pragma once
// Geometry batches: geometry that game code writes every frame (debug lines and spheres, sprites,
// interface quads, text, trails). A batch lives in a block its owner gives, with fixed capacities of
// sub-batches, vertices and indices and one vertex format, and has its own vertex and index buffer on
// the device. Each frame the owner clears it and writes primitives between Begin and End; each Begin
// opens a sub-batch that takes the current material, transform and per-draw value, so that one batch
// carries many draws. The data is written into the block and copied to the device over the range
// written since the last copy when the batch is drawn.
//
// Memory (GetMemorySize), each part rounded up to 16: the sub-batch records (264 s), their transforms
// (64 s), materials (8 s) and per-draw values (4 s), the vertex block (v x vertex size + 112) and the
// index block (index capacity x index size + 112), where v and i are rounded up to even and the index
// capacity is v + 2 i (i counts strip joins) or i itself with explicit indices; the total is rounded
// up to a multiple of 4096.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderPrimitive.h"

constexpr int32_t kRenderBatchNameSize = 16;      // 15 characters and the terminating zero
constexpr uint32_t kRenderBatchBlockHeader = 112; // a data block's record before its data
constexpr uint32_t kRenderBatchMemoryGranule = 4096;
constexpr int32_t kRenderBatchMaxVertices16 = 65536;  // what 16-bit indices can name
constexpr float kRenderTwoPi = 6.2831855f;
constexpr uint32_t kRenderBatchOpenedByBegin = 0x2;

// Counts of extra streams of kinds A..F and the index width (non-zero: 16-bit).
struct qvRenderVertexFormat {
    uint8_t counts[kRenderPrimKinds] = {};
    uint8_t index16 = 1;
};
// The format of a batch made without one: a normal, a colour and a texture set (36 bytes a vertex).
constexpr qvRenderVertexFormat kRenderBatchDefaultFormat{{1, 1, 0, 1, 0, 0}, 1};

// One of the two data blocks: its device buffer, its data and the range written since the last copy.
struct qvRenderDataList {
    uint32_t tag = 0;  // "DLST"
    GfxBuffer buffer;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t dirtyLow = 0;
    uint32_t dirtyHigh = 0;
    bool dirty = false;
    bool dynamic = false;

    void Widen(uint32_t from, uint32_t to);
    void Commit(GfxDevice& device);  // copies the written range to the device buffer
};
static_assert(sizeof(qvRenderDataList) <= kRenderBatchBlockHeader);

class qvRenderBatch {
public:
    qvRenderBatch();
    virtual ~qvRenderBatch();
    qvRenderBatch(const qvRenderBatch&) = delete;
    qvRenderBatch& operator=(const qvRenderBatch&) = delete;

    static uint32_t VertexSize(const qvRenderVertexFormat& format);
    static uint32_t GetMemorySize(int32_t subBatches, int32_t vertices, int32_t indices,
                                  const qvRenderVertexFormat* format, bool explicitIndices);
    // False (logged, nothing kept) when the block is short, the capacities are out of range or the
    // device refuses a buffer.
    bool Create(void* memory, uint32_t size, int32_t subBatches, int32_t vertices, int32_t indices, bool dynamic,
                const qvRenderVertexFormat* format, const char* name, bool explicitIndices);
    // A batch with the owner's capacities, format and buffers, and sub-batch tables of its own.
    bool CreateFrom(void* memory, uint32_t size, qvRenderBatch& owner, const char* name);
    void Destroy();
    void Clear();
    void ResetState();

    // Opens a sub-batch of v vertices and i indices; false, with nothing changed, when the batch is full
    // or not its own owner or a sub-batch is open.
    bool BeginEx(GfxPrimitiveType type, int32_t vertices, int32_t indices);
    // i = v + 2 x strip joins, or the free indices when fewer.
    bool Begin(GfxPrimitiveType type, int32_t vertices);
    int32_t End();  // the sub-batch's index, -1 when none is open
    // A sub-batch whose data the caller writes itself (StreamData, IndexData); its index or -1.
    int32_t Add(GfxPrimitiveType type, int32_t vertices, int32_t indices);
    // Refused (logged) past the vertices or indices the open sub-batch reserved.
    bool AddVertex(float x, float y, float z);
    bool AddIndexPair();
    int32_t Duplicate(int32_t source);
    // Widens the copied range over one stream (kind 0 the positions, 1..6 the kinds A..F) or the
    // indices of a sub-batch.
    void MarkStreamDirty(int32_t subBatch, int32_t kind, int32_t index);
    void MarkIndicesDirty(int32_t subBatch);
    // Three unit circles (XY, XZ, YZ) of `segments` steps, each closed; its sub-batch index or -1.
    int32_t AddUnitSphere(GfxPrimitiveType type, int32_t segments);
    // Posts its sub-batches to the render lists, after copying the written ranges to the device. The
    // lists' entries serve the whole frame: the batch takes at most as many as it leaves free and leaves
    // the rest of its sub-batches out (logged when that starts, counted in SubBatchesLeftOut).
    void Draw();
    // Around a device reset.
    void ReleaseBuffers();
    bool RestoreBuffers();

    void SetTransform(const qvMathMatrix& m) { transform = m; }
    void SetMaterial(uint8_t* material) { this->material = material; }
    void SetDrawValue(uint32_t value) { drawValue = value; }
    // The value AddVertex copies into stream `index` of kind 1..6 (its element's bytes).
    bool SetAttribute(int32_t kind, int32_t index, const void* value);

    uint8_t* StreamData(int32_t subBatch, int32_t stream) const;  // null out of range
    uint8_t* IndexData(int32_t subBatch) const;
    uint8_t* Record(int32_t subBatch) const;  // the sub-batch's "PRIM" body
    // The transform a sub-batch was opened with; null out of range.
    const qvMathMatrix* Transform(int32_t subBatch) const {
        return subBatch >= 0 && subBatch < subUsed ? &transforms[subBatch] : nullptr;
    }
    const char* Name() const { return name; }
    bool Created() const { return created; }
    int32_t SubBatchesUsed() const { return subUsed; }
    int32_t VerticesUsed() const { return verticesUsed; }
    int32_t SubBatchesLeftOut() const { return leftOut; }  // by the last Draw
    int32_t IndicesUsed() const { return indicesUsed; }
    int32_t VertexCapacity() const { return vertexCapacity; }
    int32_t IndexCapacity() const { return indexCapacity; }
    int32_t JoinCount() const { return joins; }
    int32_t FreeVertices() const;
    int32_t FreeIndices() const { return indexCapacity - indicesUsed; }

private:
    bool Carve(uint8_t* memory, uint32_t size, int32_t subBatches, bool withData);
    int32_t StreamOf(int32_t kind, int32_t index) const;  // the stream number, -1 when absent
    void SetName(const char* text);
    void InitRecords();

    qvRenderVertexFormat format;
    qvRenderBatch* owner = nullptr;
    bool dynamic = false;
    uint8_t* memoryStart = nullptr;
    uint8_t* memoryCursor = nullptr;
    uint32_t memoryUsed = 0;
    qvMathMatrix transform;
    uint8_t* material = nullptr;
    uint32_t drawValue = 0;
    uint8_t attributes[kRenderPrimMaxStreams][12] = {};
    int32_t subCapacity = 0;
    int32_t vertexCapacity = 0;
    int32_t indexCapacity = 0;
    int32_t joins = 0;
    uint32_t vertexSize = 0;
    uint32_t indexSize = 2;
    int32_t streamCount = 1;
    qvRenderDataList* vertexBlock = nullptr;
    qvRenderDataList* indexBlock = nullptr;
    uint8_t* records = nullptr;
    qvMathMatrix* transforms = nullptr;
    uint8_t** materials = nullptr;
    uint32_t* values = nullptr;
    int32_t subUsed = 0;
    int32_t leftOut = 0;
    int32_t verticesUsed = 0;
    int32_t indicesUsed = 0;
    uint32_t writePosition = 0;
    uint8_t* writers[kRenderPrimMaxStreams] = {};
    uint8_t* indexWriter = nullptr;
    int32_t openSub = -1;
    int32_t reservedVertices = 0;
    int32_t reservedIndices = 0;
    uint32_t openFlags = 0;
    char name[kRenderBatchNameSize] = {};
    bool created = false;
};
