// Hardware instancing: declarations, the instance buffer and the stream frequencies.

#include "qvRender/qvRenderInstancing.h"

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// The largest template fills all nine places: position, normal, colour, texture coordinate, the
// four instance elements and the end mark.
constexpr int32_t kMaxInstancingElements = 9;
constexpr uint32_t kInstanceTintFlags = 0x78;
// The colour follows the three 16-byte matrix columns, so it starts at 3 * 16 = 48.
constexpr uint32_t kInstanceColourOffset = 48;

using Element = qvRenderDeclElement;
constexpr Element Geometry(uint16_t stream, uint8_t type, uint8_t usage, uint8_t index) {
    return Element{stream, 0, type, 0, usage, index};
}
constexpr Element Instance(uint16_t stream, uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
    return Element{stream, offset, type, 0, usage, index};
}
constexpr Element kEnd{kRenderDeclEndStream, 0, kDeclUnused, 0, 0, 0};

// The instance stream: three matrix columns in texture coordinates from `first`, the colour.
#define MRV_INSTANCE_STREAM(stream, first, colour)                                  \
    Instance(stream, 0, kDeclFloat4, kGfxUsageTexCoord, first),                      \
        Instance(stream, 16, kDeclFloat4, kGfxUsageTexCoord, (first) + 1),           \
        Instance(stream, 32, kDeclFloat4, kGfxUsageTexCoord, (first) + 2),           \
        Instance(stream, kInstanceColourOffset, kDeclColour, kGfxUsageColour, colour)

constexpr Element kPosition = Geometry(0, kDeclFloat3, kGfxUsagePosition, 0);
constexpr Element kNormal = Geometry(1, kDeclDec3N, kGfxUsageNormal, 0);

// Rows follow the order of qvRenderInstancingDeclaration, which indexes them. Indices of the
// instance elements start after those the geometry uses: with one geometry texture coordinate the
// matrix columns take 1 to 3 instead of 0 to 2, and with one geometry colour the instance colour
// takes index 1.
const Element kTemplates[kRenderInstancingDeclarations][kMaxInstancingElements] = {
    {kPosition, kNormal, MRV_INSTANCE_STREAM(2, 0, 0), kEnd},
    {kPosition, kNormal, Geometry(2, kDeclColour, kGfxUsageColour, 0), MRV_INSTANCE_STREAM(3, 0, 1), kEnd},
    {kPosition, kNormal, Geometry(2, kDeclFloat2, kGfxUsageTexCoord, 0), MRV_INSTANCE_STREAM(3, 1, 0), kEnd},
    {kPosition, kNormal, Geometry(2, kDeclColour, kGfxUsageColour, 0), Geometry(3, kDeclFloat2, kGfxUsageTexCoord, 0),
     MRV_INSTANCE_STREAM(4, 1, 1), kEnd},
};
// The stream that carries the instance records in each template, one past the geometry's last.
// These must agree with the stream numbers in kTemplates, since Add binds the buffer and sets the
// frequencies by them.
constexpr int32_t kInstanceStreams[kRenderInstancingDeclarations] = {2, 3, 3, 4};

#undef MRV_INSTANCE_STREAM

struct State {
    GfxVertexDecl declarations[kRenderInstancingDeclarations];
    GfxBuffer buffer;
    int32_t count = 0;
    // Null means no batch is open, and the next Add then starts again at the first record.
    uint8_t* write = nullptr;  // into the staging copy while "locked"
    int32_t instanceStream = 2;
    alignas(16) uint8_t staging[kRenderInstanceBufferBytes];
};
State g_state;

// Counts up to the end mark and not past it, so the array must hold one.
int32_t ElementCount(const Element* elements) {
    int32_t n = 0;
    while (elements[n].stream != kRenderDeclEndStream) {
        ++n;
    }
    return n;
}

// Lowest byte first whatever the host's byte order: 0xFF102030 is stored as 30 20 10 FF.
void WriteU32(uint8_t* p, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// All four templates are adapted before the first device object is made, so a type the device
// cannot read fails the call with nothing created.
bool qvRenderInstancing::Create(GfxDevice& device) {
    Element adapted[kRenderInstancingDeclarations][kMaxInstancingElements + 1];
    for (int32_t d = 0; d < kRenderInstancingDeclarations; ++d) {
        std::memcpy(adapted[d], kTemplates[d], sizeof kTemplates[d]);
        // The spare tenth element is an end mark behind the nine copied ones, so a scan for the
        // end stops inside the array.
        adapted[d][kMaxInstancingElements] = kEnd;
        if (qvRenderAdaptDeclaration(adapted[d]) == 0) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderInstancing::Create: declaration %d has no type the device reads", d);
            return false;
        }
    }
    if (g_state.declarations[0].id == 0) {
        for (int32_t d = 0; d < kRenderInstancingDeclarations; ++d) {
            GfxVertexElement elements[kMaxInstancingElements];
            const int32_t count = ElementCount(adapted[d]);
            if (!qvRenderToDeviceElements(adapted[d], count, elements) ||
                device.CreateVertexDeclaration(elements, count, &g_state.declarations[d]) != kGfxOk) {
                QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderInstancing::Create: declaration %d refused", d);
                return false;
            }
        }
    }
    // A refused buffer is only a warning and Create still succeeds. Add then finds no buffer and
    // answers true without writing, so no batch is ever reported as ready to draw.
    if (g_state.buffer.id == 0 &&
        device.CreateVertexBuffer(kRenderInstanceBufferBytes, kGfxBufferDynamic, &g_state.buffer) != kGfxOk) {
        QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderInstancing::Create: no instance buffer");
        g_state.buffer = GfxBuffer{};
    }
    g_state.count = 0;
    g_state.write = nullptr;
    return true;
}

void qvRenderInstancing::Release() {
    GfxDevice* device = qvRenderGetRenderer().device;
    for (GfxVertexDecl& declaration : g_state.declarations) {
        if (declaration.id != 0 && device) {
            // A declaration that the state cache still has as current is unbound before its handle
            // is released.
            if (qvRenderStateCache::VertexDeclaration().id == declaration.id) {
                qvRenderStateCache::UnbindStreams();
            }
            device->ReleaseVertexDeclaration(declaration);
        }
        // Handles are cleared even without a device, because Create makes new objects only where
        // it finds an id of 0.
        declaration = GfxVertexDecl{};
    }
    if (g_state.buffer.id != 0 && device) {
        device->ReleaseBuffer(g_state.buffer);
    }
    g_state.buffer = GfxBuffer{};
    g_state.count = 0;
    g_state.write = nullptr;
}

void qvRenderInstancing::SelectDeclaration(const qvRenderGeometry& geometry) {
    // Slots 2 and 3 are counted together as colours. Only a count of exactly one selects a
    // variant: two colours with one texture coordinate give the texture-coordinate declaration,
    // and two colours alone give the plain one.
    const int32_t colours = geometry.format.slots[2].count + geometry.format.slots[3].count;
    const int32_t texCoords = geometry.format.slots[4].count;
    int32_t which = kRenderInstancingPlain;
    if (colours == 1 && texCoords == 1) {
        which = kRenderInstancingBoth;
    } else if (colours == 1) {
        which = kRenderInstancingColour;
    } else if (texCoords == 1) {
        which = kRenderInstancingTexCoord;
    }
    // Add and ResetFrequencies work from this stream number, so the declaration has to be selected
    // before a batch is added and not changed until the frequencies are reset.
    g_state.instanceStream = kInstanceStreams[which];
    qvRenderStateCache::SetVertexDeclarationCached(g_state.declarations[which]);
}

// Each column is stored as four floats, so the translation in row 3 ends up in the fourth place:
// an unrotated matrix moved by 5, 6, 7 gives 1, 0, 0, 5 first. The matrix's fourth column is not
// stored. `record` needs room for 64 bytes; those after the colour are zero.
void qvRenderInstancing::WriteRecord(uint8_t* record, const qvMathMatrix& m, uint32_t colour) {
    std::memset(record, 0, kRenderInstanceRecordBytes);
    for (int32_t column = 0; column < 3; ++column) {
        const float values[4] = {m[0][column], m[1][column], m[2][column], m[3][column]};
        std::memcpy(record + 16 * column, values, sizeof values);
    }
    WriteU32(record + kInstanceColourOffset, colour);
}

uint32_t qvRenderInstancing::InstanceColour(const qvRenderInstance* instance) {
    if (!instance || !(instance->flags & kInstanceTintFlags)) {
        return kRenderInstanceUntinted;
    }
    const uint8_t* c = instance->colour;  // red, green, blue, alpha
    // Packs alpha, red, green, blue from the highest byte down: red 255, green 128, blue 0, alpha
    // 64 gives 0x40FF8000.
    return static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 |
           c[2];
}

// The record is written before the flush is considered, so `flush` belongs on the call for the
// last instance, not on an extra call after it. The hundredth record flushes by itself, as the
// staging copy is then full.
bool qvRenderInstancing::Add(const qvMathMatrix& transform, const qvRenderInstance* instance, bool flush) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!g_state.write) {
        // The lock: nothing to write into without the buffer.
        if (g_state.buffer.id == 0 || !device) {
            return true;
        }
        g_state.write = g_state.staging;
        g_state.count = 0;
    }
    WriteRecord(g_state.write, transform, InstanceColour(instance));
    g_state.write += kRenderInstanceRecordBytes;
    ++g_state.count;
    if (g_state.count < kRenderInstanceRecords && !flush) {
        return true;
    }
    const uint32_t count = static_cast<uint32_t>(g_state.count);
    // Only the filled part is uploaded: three records send 192 bytes.
    device->UpdateBuffer(g_state.buffer, 0, g_state.staging, count * kRenderInstanceRecordBytes);
    qvRenderStateCache::SetStreamSourceCached(g_state.instanceStream, g_state.buffer, 0, kRenderInstanceRecordBytes);
    // Every geometry stream is repeated once per record, while the instance stream below moves on
    // one record per instance. With a count of 3 the mesh is drawn three times, each with its own
    // matrix and colour.
    for (int32_t stream = 0; stream < g_state.instanceStream; ++stream) {
        qvRenderStateCache::SetStreamFrequencyCached(stream, kGfxStreamIndexedData | count);
    }
    qvRenderStateCache::SetStreamFrequencyCached(g_state.instanceStream, kGfxStreamInstanceData | 1u);
    g_state.count = 0;
    g_state.write = nullptr;
    return false;
}

// Puts the geometry streams and the instance stream back to a frequency of 1, so that later
// ordinary draws are not repeated. Records added since the last flush are dropped without being
// drawn.
void qvRenderInstancing::ResetFrequencies() {
    for (int32_t stream = 0; stream <= g_state.instanceStream; ++stream) {
        qvRenderStateCache::SetStreamFrequencyCached(stream, 1);
    }
    g_state.count = 0;
    g_state.write = nullptr;
}

bool qvRenderInstancing::OnReset() {
    GfxDevice* device = qvRenderGetRenderer().device;
    return device && Create(*device);
}

// The handles must be gone before OnReset, because Create keeps any it still finds.
bool qvRenderInstancing::OnLost() {
    Release();
    return true;
}

int32_t qvRenderInstancing::InstanceStream() { return g_state.instanceStream; }
// Falls back to 0 after each flush, so it counts the open batch and not all instances added.
int32_t qvRenderInstancing::PendingRecords() { return g_state.count; }
GfxVertexDecl qvRenderInstancing::Declaration(int32_t which) {
    return which >= 0 && which < kRenderInstancingDeclarations ? g_state.declarations[which] : GfxVertexDecl{};
}
GfxBuffer qvRenderInstancing::Buffer() { return g_state.buffer; }
