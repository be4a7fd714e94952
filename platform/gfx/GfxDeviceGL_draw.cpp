// Draws of the OpenGL device. A draw lays the bound declaration onto one vertex array from the bound
// streams, checks that every vertex and index it reads lies inside its buffers, and draws.
//
// Stop-gap until the shader registry makes its programs current: a draw with no program current uses
// the fixed program below, which places the position with the world-view-projection product held
// transposed in vertex registers 0 to 3 and colours each vertex with its first colour (white without
// one). It is the only shader of this file and goes once every draw has a registered shader.

#include <cstdio>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

constexpr int32_t kFixedMatrixRegisters = 4;  // registers 0..3: the world-view-projection product

const char* const kFixedVertexSource = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
uniform vec4 worldViewProj[4];
out vec4 vertexColour;
void main() {
    vec4 p = vec4(position, 1.0);
    vec4 clip = vec4(dot(p, worldViewProj[0]), dot(p, worldViewProj[1]), dot(p, worldViewProj[2]),
                     dot(p, worldViewProj[3]));
    // The game's projections give depth 0..w; OpenGL clips -w..w.
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    vertexColour = colour;
}
)";

const char* const kFixedPixelSource = R"(#version 330 core
in vec4 vertexColour;
out vec4 pixelColour;
void main() { pixelColour = vertexColour; }
)";

GLuint CompileStage(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        GfxSetLastError("the fixed program does not compile: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint LinkFixedProgram() {
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, kFixedVertexSource);
    const GLuint pixel = vertex ? CompileStage(GL_FRAGMENT_SHADER, kFixedPixelSource) : 0;
    if (!pixel) {
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        GfxSetLastError("the fixed program does not link");
        glDeleteProgram(program);
        program = 0;
    }
    return program;
}

struct AttributeFormat {
    GLint components;
    GLenum type;
    GLboolean normalised;
};

// Indexed by GfxDeclType. A colour is stored B, G, R, A in memory (an ARGB word) and read as RGBA.
constexpr AttributeFormat kAttributeFormats[kGfxDeclTypeCount] = {
    {1, GL_FLOAT, GL_FALSE},         {2, GL_FLOAT, GL_FALSE}, {3, GL_FLOAT, GL_FALSE},
    {4, GL_FLOAT, GL_FALSE},         {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE},
    {4, GL_UNSIGNED_BYTE, GL_FALSE}, {2, GL_SHORT, GL_FALSE}, {4, GL_SHORT, GL_FALSE},
    {4, GL_UNSIGNED_BYTE, GL_TRUE},
};

GLenum PrimitiveMode(GfxPrimitiveType type) {
    switch (type) {
    case kGfxPointList: return GL_POINTS;
    case kGfxLineList: return GL_LINES;
    case kGfxLineStrip: return GL_LINE_STRIP;
    case kGfxTriangleList: return GL_TRIANGLES;
    case kGfxTriangleStrip: return GL_TRIANGLE_STRIP;
    case kGfxTriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_NONE;
}

}  // namespace

// Lays the declaration onto the vertex array; `verticesAvailable` is the number of vertices every
// element can read from its stream. False when a stream an element reads is not bound.
bool GfxDeviceGL::BindVertexInput(int32_t* verticesAvailable) {
    if (boundDeclaration == 0) {
        return false;
    }
    if (vertexArray == 0) {
        glGenVertexArrays(1, &vertexArray);
    }
    glBindVertexArray(vertexArray);
    for (GLuint location = 0; location < static_cast<GLuint>(kGfxMaxVertexElements); ++location) {
        glDisableVertexAttribArray(location);
    }
    // An attribute that no stream feeds reads its constant value: white for the colours.
    glVertexAttrib4f(static_cast<GLuint>(GfxAttributeLocation(kGfxUsageColour, 0)), 1.0f, 1.0f, 1.0f, 1.0f);
    int64_t available = INT32_MAX;
    const DeclarationRecord& declaration = declarations[boundDeclaration - 1];
    for (int32_t i = 0; i < declaration.count; ++i) {
        const GfxVertexElement& element = declaration.elements[i];
        const StreamBinding& stream = streams[element.stream];
        const BufferRecord* buffer = FindBuffer(stream.buffer, false);
        const AttributeFormat& format = kAttributeFormats[element.type];
        if (!buffer) {
            return false;
        }
        const uint64_t first = static_cast<uint64_t>(stream.offset) + element.offset;
        const int64_t fits = GfxVerticesInStream(buffer->bytes, first, GfxDeclTypeBytes(element.type), stream.stride);
        available = fits < available ? fits : available;
        const GLuint location = static_cast<GLuint>(GfxAttributeLocation(element.usage, element.usageIndex));
        glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
        glVertexAttribPointer(location, format.components, format.type, format.normalised,
                              static_cast<GLsizei>(stream.stride), reinterpret_cast<const void*>(first));
        glEnableVertexAttribArray(location);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    *verticesAvailable = static_cast<int32_t>(available);
    return true;
}

bool GfxDeviceGL::UseFixedProgramIfNone() {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (current != 0 && static_cast<GLuint>(current) != fixedProgram) {
        return true;
    }
    if (fixedProgram == 0) {
        fixedProgram = LinkFixedProgram();
        if (fixedProgram == 0) {
            return false;
        }
        fixedMatrix = glGetUniformLocation(fixedProgram, "worldViewProj");
    }
    glUseProgram(fixedProgram);
    glUniform4fv(fixedMatrix, kFixedMatrixRegisters, &vertexConstants[0][0]);
    return true;
}

GfxResult GfxDeviceGL::DrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    const uint64_t vertices = GfxPrimitiveVertices(type, primitiveCount);
    if (!sceneBegun || PrimitiveMode(type) == GL_NONE || vertices == 0) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    int32_t available = 0;
    if (!BindVertexInput(&available) || startVertex + vertices > static_cast<uint64_t>(available)) {
        return kGfxInvalidCall;
    }
    if (!UseFixedProgramIfNone()) {
        return kGfxDriverError;
    }
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

// The vertices the indices may name lie from baseVertex + minIndex, vertexCount of them; the draw is
// refused when those do not lie inside the streams or the indices inside their buffer.
GfxResult GfxDeviceGL::DrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                            uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    const uint64_t indices = GfxPrimitiveVertices(type, primitiveCount);
    const BufferRecord* indexBuffer = FindBuffer(boundIndices, true);
    if (!sceneBegun || PrimitiveMode(type) == GL_NONE || indices == 0 || !indexBuffer || baseVertex < 0) {
        return kGfxInvalidCall;
    }
    const uint32_t indexBytes = indexBuffer->format == kGfxIndex16 ? 2 : 4;
    if ((static_cast<uint64_t>(startIndex) + indices) * indexBytes > indexBuffer->bytes) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    int32_t available = 0;
    if (!BindVertexInput(&available) ||
        static_cast<uint64_t>(baseVertex) + minIndex + vertexCount > static_cast<uint64_t>(available)) {
        return kGfxInvalidCall;
    }
    if (!UseFixedProgramIfNone()) {
        return kGfxDriverError;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->name);
    glDrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(indices),
                             indexBytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexBytes),
                             baseVertex);
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

void GfxDeviceGL::ReleaseDrawObjects() {
    glBindVertexArray(0);
    glUseProgram(0);
    for (BufferRecord& buffer : buffers) {
        glDeleteBuffers(1, &buffer.name);
    }
    for (SurfaceRecord& surface : surfaces) {
        glDeleteRenderbuffers(1, &surface.renderbuffer);
    }
    const GLuint framebuffers[] = {drawFramebuffer, scratchFramebuffers[0], scratchFramebuffers[1]};
    glDeleteFramebuffers(3, framebuffers);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(fixedProgram);
    buffers.clear();
    declarations.clear();
    surfaces.clear();
    bufferBytes = surfaceBytes = 0;
    liveSurfaces = 0;
    drawFramebuffer = scratchFramebuffers[0] = scratchFramebuffers[1] = vertexArray = fixedProgram = 0;
}
