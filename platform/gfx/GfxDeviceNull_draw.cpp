// The null device's buffers, declarations and draws: it keeps their sizes and bindings, refuses what a
// real device would refuse (reads past a buffer, draws without streams), and notes every draw with the
// transform in vertex registers 0..3. Records: buffers (a: bytes or offset, b: index bits, c: id),
// declarations (a: element count, c: id), draws (a: primitive type, b: primitive count).

#include <cstring>

#include "gfx/GfxDeviceLocal.h"
#include "gfx/GfxDeviceNullLocal.h"

// An id is the entry's position plus one, so id 0 can mean "none" and id 1 is buffers[0]. A
// released entry has 0 bytes and is not found. Asking for the wrong kind also answers null, which
// keeps an index buffer out of a vertex stream and the other way round.
const GfxNullGeometry::Buffer* GfxNullGeometry::Find(uint32_t id, bool index) const {
    if (id == 0 || id > buffers.size() || buffers[id - 1].bytes == 0 || buffers[id - 1].index != index) {
        return nullptr;
    }
    return &buffers[id - 1];
}

// The call is noted before the checks, so refused creations show up in the record too. The
// arguments are checked before the scripted failure, so a bad call does not use one up.
GfxResult GfxNullGeometry::CreateBuffer(uint32_t bytes, bool index, GfxIndexFormat format, GfxBuffer* out) {
    GfxNullState& state = GfxNullGetState();
    GfxNullRecord(index ? kGfxNullCreateIndexBuffer : kGfxNullCreateVertexBuffer, static_cast<int32_t>(bytes),
                  index ? format : 0);
    if (!out || bytes == 0 || (index && format != kGfxIndex16 && format != kGfxIndex32)) {
        return kGfxInvalidCall;
    }
    if (state.bufferFailures > 0 || state.surfaceBytes + state.bufferBytes + bytes > state.videoMemory) {
        // The same branch serves a scripted failure and a full video memory; only the first may
        // lower the counter, which must not drop below zero.
        state.bufferFailures -= state.bufferFailures > 0 ? 1 : 0;
        return kGfxOutOfVideoMemory;
    }
    buffers.push_back(Buffer{bytes, index, format});
    state.bufferBytes += bytes;
    ++state.liveBuffers;
    out->id = static_cast<uint32_t>(buffers.size());
    // The id was not known when the call was recorded, so it is filled in here. This relies on no
    // other call being recorded in between.
    state.calls.back().c = out->id;
    return kGfxOk;
}

// Only the range is checked; the bytes are not kept. Find wants the kind of buffer, which the
// caller does not give, so the id is tried as a vertex buffer and then as an index buffer.
GfxResult GfxNullGeometry::UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) {
    GfxNullRecord(kGfxNullUpdateBuffer, static_cast<int32_t>(offset), static_cast<int32_t>(bytes), buffer.id);
    const Buffer* record = Find(buffer.id, false);
    record = record ? record : Find(buffer.id, true);
    // The offset is tested first so that the subtraction cannot wrap, and offset + bytes is never
    // formed, as it could overflow. With a 100-byte buffer and offset 90, 10 bytes pass and 11 are
    // refused.
    if (!record || !data || offset > record->bytes || bytes > record->bytes - offset) {
        return kGfxInvalidCall;
    }
    return kGfxOk;
}

void GfxNullGeometry::ReleaseBuffer(GfxBuffer buffer) {
    GfxNullRecord(kGfxNullReleaseBuffer, 0, 0, buffer.id);
    if (buffer.id == 0 || buffer.id > buffers.size() || buffers[buffer.id - 1].bytes == 0) {
        return;
    }
    GfxNullState& state = GfxNullGetState();
    // The size must be read before the entry is emptied below. The entry itself stays in the list,
    // because erasing it would shift the ids of the buffers after it.
    state.bufferBytes -= buffers[buffer.id - 1].bytes;
    --state.liveBuffers;
    buffers[buffer.id - 1] = Buffer{};
    Changed();
}

GfxResult GfxNullGeometry::CreateDeclaration(const GfxVertexElement* elements, int32_t count, GfxVertexDecl* out) {
    GfxNullRecord(kGfxNullCreateVertexDeclaration, count);
    if (!out || !GfxValidDeclaration(elements, count)) {
        return kGfxInvalidCall;
    }
    // The elements are copied, so the caller's array need not outlive the call. The copy trusts
    // `count`, which is why the validation has to come first.
    declarations.push_back(Declaration{std::vector<GfxVertexElement>(elements, elements + count)});
    ++GfxNullGetState().liveDeclarations;
    out->id = static_cast<uint32_t>(declarations.size());
    GfxNullGetState().calls.back().c = out->id;
    return kGfxOk;
}

void GfxNullGeometry::ReleaseDeclaration(GfxVertexDecl released) {
    GfxNullRecord(kGfxNullReleaseVertexDeclaration, 0, 0, released.id);
    if (released.id == 0 || released.id > declarations.size() || declarations[released.id - 1].elements.empty()) {
        return;
    }
    declarations[released.id - 1].elements.clear();
    --GfxNullGetState().liveDeclarations;
    // A released declaration must not stay bound: its element list is now empty, so the measuring
    // loop would find no limit and answer INT32_MAX vertices.
    declaration = declaration == released.id ? 0 : declaration;
    Changed();
}

// Id 0 unbinds the stream and resets its offset and stride as well. Offset and stride are not
// judged here; they count when the available vertices are measured.
GfxResult GfxNullGeometry::SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) {
    if (stream < 0 || stream >= kGfxStreams || (buffer.id != 0 && !Find(buffer.id, false))) {
        return kGfxInvalidCall;
    }
    streams[stream] = buffer.id != 0 ? Stream{buffer.id, offset, stride} : Stream{};
    Changed();
    return kGfxOk;
}

// There is no Changed() here because the vertex count depends on the streams and the declaration,
// not on the index buffer.
GfxResult GfxNullGeometry::SetIndices(GfxBuffer buffer) {
    if (buffer.id != 0 && !Find(buffer.id, true)) {
        return kGfxInvalidCall;
    }
    indices = buffer.id;
    return kGfxOk;
}

GfxResult GfxNullGeometry::SetDeclaration(GfxVertexDecl wanted) {
    if (wanted.id != 0 && (wanted.id > declarations.size() || declarations[wanted.id - 1].elements.empty())) {
        return kGfxInvalidCall;
    }
    declaration = wanted.id;
    Changed();
    return kGfxOk;
}

// Keeps the measured count so that a run of draws with the same bindings measures once. Whatever
// alters the streams, the declaration or a bound buffer's size has to call Changed().
int64_t GfxNullGeometry::VerticesAvailable() const {
    if (!availableKnown) {
        available = MeasureVerticesAvailable();
        availableKnown = true;
    }
    return available;
}

// Answers how many vertices each element of the declaration can be read for, taking the smallest:
// if one element fits 100 times and another 40 times, the answer is 40. -1 means that nothing can
// be drawn, for want of a declaration or of a live buffer in a stream it uses.
int64_t GfxNullGeometry::MeasureVerticesAvailable() const {
    if (declaration == 0) {
        return -1;
    }
    int64_t fewest = INT32_MAX;
    for (const GfxVertexElement& element : declarations[declaration - 1].elements) {
        const Stream& stream = streams[element.stream];
        // Streams hold ids, not pointers, so a buffer released while bound simply is not found
        // here.
        const Buffer* buffer = Find(stream.buffer, false);
        if (!buffer) {
            return -1;
        }
        // The stream offset is widened to 64 bits before the element's offset is added, so that a
        // large offset cannot wrap round to a small one.
        const int64_t fits = GfxVerticesInStream(buffer->bytes, static_cast<uint64_t>(stream.offset) + element.offset,
                                                 GfxDeclTypeBytes(element.type), stream.stride);
        fewest = fits < fewest ? fits : fewest;
    }
    return fewest;
}

// Copies the state a draw would use, so later state changes leave the note as it was. `first` is a
// start vertex for plain draws and a start index for indexed ones. Of the streams, only stream 0
// is noted.
void GfxNullGeometry::Note(GfxPrimitiveType type, uint32_t primitives, bool indexed, int32_t baseVertex,
                           uint32_t first) {
    GfxNullState& state = GfxNullGetState();
    GfxNullDraw draw;
    draw.type = type;
    draw.primitives = primitives;
    draw.indexed = indexed;
    draw.baseVertex = baseVertex;
    draw.first = first;
    draw.vertexBuffer = streams[0].buffer;
    draw.streamOffset = streams[0].offset;
    draw.indexBuffer = indexed ? indices : 0;
    draw.declaration = declaration;
    draw.renderTarget = state.renderTarget;
    memcpy(draw.worldViewProj, state.vertexConstants, sizeof draw.worldViewProj);
    draw.stencilEnable = state.renderStates[kGfxStateStencilEnable];
    draw.stencilRef = state.renderStates[kGfxStateStencilRef];
    draw.stencilWriteMask = state.renderStates[kGfxStateStencilWriteMask];
    draw.clipPlaneEnable = state.renderStates[kGfxStateClipPlaneEnable];
    memcpy(draw.clipPlane, state.clipPlanes[0], sizeof draw.clipPlane);
    state.draws.push_back(draw);
}

GfxResult GfxNullGeometry::Draw(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitives) {
    GfxNullRecord(kGfxNullDrawPrimitive, type, static_cast<int32_t>(primitives));
    const uint64_t vertices = GfxPrimitiveVertices(type, primitives);
    const int64_t available = VerticesAvailable();
    // `available` has to be tested for a negative value before the cast, which would turn -1 into
    // a huge count. The sum is made in 64 bits: start 4 with 6 vertices needs 10 available.
    if (!GfxNullGetState().sceneBegun || vertices == 0 || available < 0 ||
        startVertex + vertices > static_cast<uint64_t>(available)) {
        return kGfxInvalidCall;
    }
    Note(type, primitives, false, 0, startVertex);
    return kGfxOk;
}

GfxResult GfxNullGeometry::DrawIndexed(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                       uint32_t vertexCount, uint32_t startIndex, uint32_t primitives) {
    GfxNullRecord(kGfxNullDrawIndexedPrimitive, type, static_cast<int32_t>(primitives));
    const uint64_t count = GfxPrimitiveVertices(type, primitives);
    const Buffer* indexBuffer = Find(indices, true);
    const int64_t available = VerticesAvailable();
    if (!GfxNullGetState().sceneBegun || count == 0 || !indexBuffer || baseVertex < 0 || available < 0) {
        return kGfxInvalidCall;
    }
    const uint32_t indexBytes = indexBuffer->format == kGfxIndex16 ? 2 : 4;
    // Two ranges are checked: the index bytes read, and the vertices the caller says the indices
    // reach. With 16-bit indices, start 6 and count 6 need 24 bytes; base 10, minimum 2 and 4
    // vertices need 16 available. The index values themselves are not looked at, since no contents
    // are kept.
    if ((static_cast<uint64_t>(startIndex) + count) * indexBytes > indexBuffer->bytes ||
        static_cast<uint64_t>(baseVertex) + minIndex + vertexCount > static_cast<uint64_t>(available)) {
        return kGfxInvalidCall;
    }
    Note(type, primitives, true, baseVertex, startIndex);
    return kGfxOk;
}

// Goes through the release methods so that each release is recorded and the live counts and byte
// total come down. The lists keep their length, so the loops may release while they walk.
void GfxNullGeometry::ReleaseAll() {
    for (uint32_t id = 1; id <= buffers.size(); ++id) {
        if (buffers[id - 1].bytes != 0) {
            ReleaseBuffer(GfxBuffer{id});
        }
    }
    for (uint32_t id = 1; id <= declarations.size(); ++id) {
        if (!declarations[id - 1].elements.empty()) {
            ReleaseDeclaration(GfxVertexDecl{id});
        }
    }
}
