// Vertex and index buffers and vertex declarations of the OpenGL device. Buffers are GL buffer objects
// counted against the video memory with the surfaces; a declaration is kept as its elements and laid
// onto the vertex array when a draw binds the streams (GfxDeviceGL_draw.cpp).

#include "gfx/GfxDeviceGLLocal.h"

const BufferRecord* GfxDeviceGL::FindBuffer(uint32_t id, bool index) const {
    if (id == 0 || id > buffers.size() || buffers[id - 1].name == 0 || buffers[id - 1].index != index) {
        return nullptr;
    }
    return &buffers[id - 1];
}

GfxResult GfxDeviceGL::MakeBuffer(uint32_t bytes, bool index, GfxIndexFormat format, uint32_t flags, GfxBuffer* out) {
    if (!out || bytes == 0 || (index && format != kGfxIndex16 && format != kGfxIndex32)) {
        return kGfxInvalidCall;
    }
    if (surfaceBytes + bufferBytes + bytes > info.videoMemory) {
        return kGfxOutOfVideoMemory;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The copy target leaves the vertex array's bindings alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, (flags & kGfxBufferDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return kGfxOutOfVideoMemory;
    }
    buffers.push_back(BufferRecord{name, bytes, index, format});
    bufferBytes += bytes;
    out->id = static_cast<uint32_t>(buffers.size());
    return kGfxOk;
}

GfxResult GfxDeviceGL::CreateVertexBuffer(uint32_t bytes, uint32_t flags, GfxBuffer* out) {
    return MakeBuffer(bytes, false, kGfxIndex16, flags, out);
}

GfxResult GfxDeviceGL::CreateIndexBuffer(uint32_t bytes, GfxIndexFormat format, uint32_t flags, GfxBuffer* out) {
    return MakeBuffer(bytes, true, format, flags, out);
}

GfxResult GfxDeviceGL::UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) {
    const BufferRecord* record = FindBuffer(buffer.id, false);
    record = record ? record : FindBuffer(buffer.id, true);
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

// A buffer still bound when it goes is unbound first.
void GfxDeviceGL::ReleaseBuffer(GfxBuffer buffer) {
    if (buffer.id == 0 || buffer.id > buffers.size() || buffers[buffer.id - 1].name == 0 || !MakeCurrent()) {
        return;
    }
    BufferRecord& record = buffers[buffer.id - 1];
    for (StreamBinding& stream : streams) {
        if (stream.buffer == buffer.id) {
            stream = StreamBinding{};
        }
    }
    if (boundIndices == buffer.id) {
        boundIndices = 0;
    }
    glDeleteBuffers(1, &record.name);
    bufferBytes -= record.bytes;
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
    declarations.push_back(record);
    out->id = static_cast<uint32_t>(declarations.size());
    return kGfxOk;
}

void GfxDeviceGL::ReleaseVertexDeclaration(GfxVertexDecl declaration) {
    if (declaration.id == 0 || declaration.id > declarations.size()) {
        return;
    }
    declarations[declaration.id - 1].count = 0;
    if (boundDeclaration == declaration.id) {
        boundDeclaration = 0;
    }
}

GfxResult GfxDeviceGL::SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) {
    if (stream < 0 || stream >= kGfxStreams || (buffer.id != 0 && !FindBuffer(buffer.id, false))) {
        return kGfxInvalidCall;
    }
    streams[stream] = buffer.id != 0 ? StreamBinding{buffer.id, offset, stride} : StreamBinding{};
    return kGfxOk;
}

GfxResult GfxDeviceGL::SetIndices(GfxBuffer buffer) {
    if (buffer.id != 0 && !FindBuffer(buffer.id, true)) {
        return kGfxInvalidCall;
    }
    boundIndices = buffer.id;
    return kGfxOk;
}

GfxResult GfxDeviceGL::SetVertexDeclaration(GfxVertexDecl declaration) {
    if (declaration.id != 0 &&
        (declaration.id > declarations.size() || declarations[declaration.id - 1].count == 0)) {
        return kGfxInvalidCall;
    }
    boundDeclaration = declaration.id;
    return kGfxOk;
}
