// Vertex and index buffers and vertex declarations of the OpenGL device. Buffers are GL buffer objects
// counted against the video memory with the surfaces; a declaration is kept as its elements and laid
// onto the vertex array when a draw binds the streams (GfxDeviceGL_draw.cpp). Asked off the device's
// thread, each is booked and staged (GfxDeviceGL_staging.cpp).

#include "gfx/GfxDeviceGLLocal.h"

// Keeps GL buffers and vertex declarations in tables addressed by handle ids, where an id is the
// slot's index plus one and 0 means none. Creation books an id first and then fills its slot,
// while release forgets the booking before it drops the record. On the device's thread these calls
// run ApplyStaged before they touch the tables. The Set calls only record ids, offsets and
// strides, which the next draw reads to bind the GL objects.
const BufferRecord* GfxDeviceGL::FindBuffer(uint32_t id, bool index) const {
    // With three slots, id 3 reads buffers[2] and id 4 is refused. An empty slot has GL name 0,
    // and a buffer of the other kind counts as not found.
    if (id == 0 || id > buffers.size() || buffers[id - 1].name == 0 || buffers[id - 1].index != index) {
        return nullptr;
    }
    return &buffers[id - 1];
}

GfxResult GfxDeviceGL::MakeBuffer(uint32_t bytes, bool index, GfxIndexFormat format, uint32_t flags, GfxBuffer* out) {
    if (!out || bytes == 0 || (index && format != kGfxIndex16 && format != kGfxIndex32)) {
        return kGfxInvalidCall;
    }
    if (!OnDeviceThread()) {
        return StageBuffer(bytes, index, format, flags, out);
    }
    ApplyStaged();
    const uint32_t id = BookBuffer(bytes, index);
    if (id == 0) {
        return kGfxOutOfVideoMemory;
    }
    const GfxResult made = MakeBufferObject(id, bytes, index, format, flags);
    // A failed creation gives its booking back and leaves the caller's handle unwritten.
    if (made != kGfxOk) {
        ForgetBuffer(id);
        return made;
    }
    out->id = id;
    return kGfxOk;
}

// The GL buffer of a booked handle.
GfxResult GfxDeviceGL::MakeBufferObject(uint32_t id, uint32_t bytes, bool index, GfxIndexFormat format,
                                        uint32_t flags) {
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The copy target leaves the vertex array's bindings alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    // No data is passed, so the contents are undefined until UpdateBuffer writes them.
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, (flags & kGfxBufferDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        GfxSetLastError("the driver refused a buffer of %u bytes", bytes);
        return kGfxOutOfVideoMemory;
    }
    // Filled in only after GL has accepted the storage, so a failure leaves no deleted name in the
    // slot. The draw reads the format to choose 2 or 4 bytes per index.
    RecordSlot(buffers, id) = BufferRecord{name, bytes, index, format};
    return kGfxOk;
}

GfxResult GfxDeviceGL::CreateVertexBuffer(uint32_t bytes, uint32_t flags, GfxBuffer* out) {
    return MakeBuffer(bytes, false, kGfxIndex16, flags, out);
}

GfxResult GfxDeviceGL::CreateIndexBuffer(uint32_t bytes, GfxIndexFormat format, uint32_t flags, GfxBuffer* out) {
    return MakeBuffer(bytes, true, format, flags, out);
}

GfxResult GfxDeviceGL::UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) {
    if (!OnDeviceThread()) {
        return StageBufferWrite(buffer, offset, data, bytes);
    }
    ApplyStaged();
    const BufferRecord* record = FindBuffer(buffer.id, false);
    // The handle does not say which kind it names, so both are tried.
    record = record ? record : FindBuffer(buffer.id, true);
    // The offset is checked first so that the subtraction cannot wrap, as offset + bytes could in
    // 32 bits. In a 100-byte buffer, offset 60 leaves 40, so 41 bytes are refused.
    if (!record || !data || offset > record->bytes || bytes > record->bytes - offset) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, record->name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return kGfxOk;
}

void GfxDeviceGL::ReleaseBuffer(GfxBuffer buffer) {
    if (!OnDeviceThread()) {
        StageRelease(kStageReleaseBuffer, buffer.id);
        return;
    }
    ApplyStaged();
    if (ForgetBuffer(buffer.id)) {
        DropBuffer(buffer.id);
    }
}

// A buffer still bound when it goes is unbound first.
void GfxDeviceGL::DropBuffer(uint32_t id) {
    // MakeCurrent comes last, so the context is not asked for when there is nothing to delete.
    if (id == 0 || id > buffers.size() || buffers[id - 1].name == 0 || !MakeCurrent()) {
        return;
    }
    BufferRecord& record = buffers[id - 1];
    for (StreamBinding& stream : streams) {
        if (stream.buffer == id) {
            stream = StreamBinding{};
        }
    }
    if (boundIndices == id) {
        boundIndices = 0;
    }
    glDeleteBuffers(1, &record.name);
    // The zero name marks the slot empty, so FindBuffer refuses the old id and a second drop
    // returns early.
    record = BufferRecord{};
}

GfxResult GfxDeviceGL::CreateVertexDeclaration(const GfxVertexElement* elements, int32_t count, GfxVertexDecl* out) {
    if (!out || !GfxValidDeclaration(elements, count)) {
        return kGfxInvalidCall;
    }
    DeclarationRecord record;
    for (int32_t i = 0; i < count; ++i) {
        record.elements[i] = elements[i];
    }
    record.count = count;
    if (!OnDeviceThread()) {
        return StageDeclaration(record, out);
    }
    ApplyStaged();
    out->id = BookDeclaration();
    // A declaration is plain data with no GL object behind it, so this path needs no current
    // context.
    RecordSlot(declarations, out->id) = record;
    return kGfxOk;
}

void GfxDeviceGL::ReleaseVertexDeclaration(GfxVertexDecl declaration) {
    if (!OnDeviceThread()) {
        StageRelease(kStageReleaseDeclaration, declaration.id);
        return;
    }
    ApplyStaged();
    if (ForgetDeclaration(declaration.id)) {
        DropDeclaration(declaration.id);
    }
}

void GfxDeviceGL::DropDeclaration(uint32_t id) {
    if (id == 0 || id > declarations.size()) {
        return;
    }
    // A zero count marks the slot as dropped, which SetVertexDeclaration tests; the old elements
    // may stay.
    declarations[id - 1].count = 0;
    if (boundDeclaration == id) {
        boundDeclaration = 0;
    }
}

GfxResult GfxDeviceGL::SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    // Offset and stride are not checked here; BindVertexInput works out from them how many
    // vertices fit.
    if (stream < 0 || stream >= kGfxStreams || (buffer.id != 0 && !FindBuffer(buffer.id, false))) {
        return kGfxInvalidCall;
    }
    streams[stream] = buffer.id != 0 ? StreamBinding{buffer.id, offset, stride} : StreamBinding{};
    return kGfxOk;
}

GfxResult GfxDeviceGL::SetIndices(GfxBuffer buffer) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    if (buffer.id != 0 && !FindBuffer(buffer.id, true)) {
        return kGfxInvalidCall;
    }
    // The GL element binding belongs to the vertex array, so the indexed draw makes it after
    // binding that array.
    boundIndices = buffer.id;
    return kGfxOk;
}

GfxResult GfxDeviceGL::SetVertexDeclaration(GfxVertexDecl declaration) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    // Id 0 is accepted and unbinds the declaration, after which BindVertexInput returns false and
    // draws are refused.
    if (declaration.id != 0 &&
        (declaration.id > declarations.size() || declarations[declaration.id - 1].count == 0)) {
        return kGfxInvalidCall;
    }
    boundDeclaration = declaration.id;
    return kGfxOk;
}
