#pragma once
// Hardware instancing: many copies of one small mesh in one draw. The geometry's own streams repeat for
// every instance and one more stream gives each instance a 64-byte record (the first three columns of
// its world matrix and its colour), written into a dynamic buffer of 100 records. The drawing code
// selects the declaration, binds the geometry's streams, adds the instances and, whenever Add answers
// false (a flush), draws the geometry's indexed primitives once; after the last batch it resets the
// stream frequencies.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvMath/qvMathTypes.h"

class qvRenderGeometry;
class qvRenderInstance;

constexpr int32_t kRenderInstanceRecords = 100;  // records of the instance buffer, and of one draw
constexpr uint32_t kRenderInstanceRecordBytes = 64;
constexpr uint32_t kRenderInstanceBufferBytes = kRenderInstanceRecords * kRenderInstanceRecordBytes;
constexpr uint32_t kRenderInstanceUntinted = 0xFFFFFFFFu;

enum qvRenderInstancingDeclaration : int32_t {
    kRenderInstancingPlain = 0,
    kRenderInstancingColour = 1,
    kRenderInstancingTexCoord = 2,
    kRenderInstancingBoth = 3,
    kRenderInstancingDeclarations = 4,
};

class qvRenderInstancing {
public:
    // Adapts and creates the four declarations (false at the first failure) and the instance buffer.
    static bool Create(GfxDevice& device);
    static void Release();
    // The declaration for the geometry's colour and texture-coordinate elements, bound through the cache.
    static void SelectDeclaration(const qvRenderGeometry& geometry);
    // Writes one record; false when it flushed (the caller draws the geometry now), true otherwise.
    static bool Add(const qvMathMatrix& transform, const qvRenderInstance* instance, bool flush);
    static void ResetFrequencies();

    // Device hooks: made at a reset, released at a loss.
    static bool OnReset();
    static bool OnLost();

    static int32_t InstanceStream();
    static int32_t PendingRecords();
    static GfxVertexDecl Declaration(int32_t which);
    static GfxBuffer Buffer();
    // The record as the instance stream holds it.
    static void WriteRecord(uint8_t* record, const qvMathMatrix& transform, uint32_t colour);
    static uint32_t InstanceColour(const qvRenderInstance* instance);
};
