// Draws of the OpenGL device. A draw lays the bound declaration onto one vertex array from the bound
// streams, checks that every vertex and index it reads lies inside its buffers, and draws with the
// program of the bound shader pair.
//
// A draw without a complete pair bound uses the fallback program below (see GfxDevice.h). The render
// lists draw instances and geometry batches (debug lines among them) that way while materials bind no
// shaders of their own. It is compiled behind the same prelude as every blob, so it places vertices as
// they do.

#include <algorithm>
#include <iterator>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

constexpr int32_t kFallbackMatrixRegisters = 4;  // registers 0..3: the world-view-projection product, transposed

const char kFallbackVertexSource[] = R"(
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
out vec4 vertexColour;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = colour;
}
)";

const char kFallbackPixelSource[] = R"(
in vec4 vertexColour;
void main() { gfxColour = vertexColour; }
)";

GLuint LinkFallbackProgram() {
    const GLuint vertex = GfxCompileBlob(true, kFallbackVertexSource, sizeof kFallbackVertexSource - 1);
    const GLuint pixel = vertex ? GfxCompileBlob(false, kFallbackPixelSource, sizeof kFallbackPixelSource - 1) : 0;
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
        GfxSetLastError("the fallback program does not link");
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
    {4, GL_UNSIGNED_BYTE, GL_TRUE},  {4, GL_INT_2_10_10_10_REV, GL_TRUE}, {2, GL_HALF_FLOAT, GL_FALSE},
    {4, GL_HALF_FLOAT, GL_FALSE},    {4, GL_SHORT, GL_TRUE},   {4, GL_UNSIGNED_SHORT, GL_TRUE},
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
bool GfxDeviceGL::BindVertexInput(int32_t* verticesAvailable, int32_t* instances, int32_t* instancesAvailable) {
    if (boundDeclaration == 0) {
        return false;
    }
    if (vertexArray == 0) {
        glGenVertexArrays(1, &vertexArray);
        enabledAttributes = 0;
        std::fill(std::begin(attributeDivisors), std::end(attributeDivisors), 0u);
    }
    glBindVertexArray(vertexArray);
    // An attribute that no stream feeds reads its constant value: white for the colours, the whole weight
    // on the first bone for the blend weights.
    glVertexAttrib4f(static_cast<GLuint>(GfxAttributeLocation(kGfxUsageColour, 0)), 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(static_cast<GLuint>(GfxAttributeLocation(kGfxUsageBlendWeight, 0)), 1.0f, 0.0f, 0.0f, 0.0f);
    int64_t available = INT32_MAX;
    int64_t perInstance = INT32_MAX;
    *instances = 1;
    const DeclarationRecord& declaration = declarations[boundDeclaration - 1];
    uint32_t used = 0;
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
        const uint32_t frequency = streamFrequencies[element.stream];
        const bool instanceData = (frequency & kGfxStreamInstanceData) != 0;
        if (instanceData) {
            perInstance = fits < perInstance ? fits : perInstance;
        } else {
            available = fits < available ? fits : available;
        }
        if ((frequency & kGfxStreamIndexedData) && (frequency & kGfxStreamCountMask) > 1) {
            *instances = static_cast<int32_t>(frequency & kGfxStreamCountMask);
        }
        const GLuint location = static_cast<GLuint>(GfxAttributeLocation(element.usage, element.usageIndex));
        glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
        glVertexAttribPointer(location, format.components, format.type, format.normalised,
                              static_cast<GLsizei>(stream.stride), reinterpret_cast<const void*>(first));
        EnableAttribute(location, instanceData ? 1 : 0);
        used |= 1u << location;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The arrays the previous declaration enabled and this one does not read go back to their constants.
    const uint32_t unread = enabledAttributes & ~used;
    for (GLuint location = 0; unread != 0 && location < static_cast<GLuint>(kGfxMaxVertexElements); ++location) {
        if (unread & (1u << location)) {
            glDisableVertexAttribArray(location);
        }
    }
    enabledAttributes = used;
    *verticesAvailable = static_cast<int32_t>(available);
    *instancesAvailable = static_cast<int32_t>(perInstance);
    return true;
}

// Enables the array at `location` with `divisor`, touching only what differs from what it has.
void GfxDeviceGL::EnableAttribute(GLuint location, GLuint divisor) {
    const uint32_t bit = 1u << location;
    if (!(enabledAttributes & bit)) {
        glEnableVertexAttribArray(location);
        enabledAttributes |= bit;
    }
    if (attributeDivisors[location] != divisor) {
        glVertexAttribDivisor(location, divisor);
        attributeDivisors[location] = divisor;
    }
}

bool GfxDeviceGL::UseFallbackProgramIfNone() {
    if (currentProgram >= 0) {
        return true;
    }
    if (fallbackProgram == 0) {
        fallbackProgram = LinkFallbackProgram();
        if (fallbackProgram == 0) {
            return false;
        }
        fallbackMatrix = glGetUniformLocation(fallbackProgram, "vc");
    }
    glUseProgram(fallbackProgram);
    glUniform4fv(fallbackMatrix, kFallbackMatrixRegisters, &vertexConstants[0][0]);
    return true;
}

GfxResult GfxDeviceGL::DrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    const uint64_t vertices = GfxPrimitiveVertices(type, primitiveCount);
    if (!sceneBegun || PrimitiveMode(type) == GL_NONE || vertices == 0) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    int32_t available = 0;
    int32_t instances = 1;
    int32_t instancesAvailable = 0;
    if (!BindVertexInput(&available, &instances, &instancesAvailable) ||
        startVertex + vertices > static_cast<uint64_t>(available)) {
        return kGfxInvalidCall;
    }
    if (!UseFallbackProgramIfNone()) {
        return kGfxDriverError;
    }
    const bool depthOnly = UseDepthOnlyProgram();
    ApplyClipPlane();
    const bool depthUsed = DrawUsesDepth();
    TargetsDrawnInto(depthUsed);
    const IdleDepthTestOff idleTest(depthUsed);
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    if (depthOnly && UseShaders() != kGfxOk) {
        return kGfxDriverError;
    }
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

// The vertices the indices may name lie from baseVertex + minIndex, vertexCount of them; the draw is
// refused when those do not lie inside the streams or the indices inside their buffer.
GfxResult GfxDeviceGL::DrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                            uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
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
    int32_t instances = 1;
    int32_t instancesAvailable = 0;
    if (!BindVertexInput(&available, &instances, &instancesAvailable) ||
        static_cast<uint64_t>(baseVertex) + minIndex + vertexCount > static_cast<uint64_t>(available) ||
        instances > instancesAvailable) {
        return kGfxInvalidCall;
    }
    if (!UseFallbackProgramIfNone()) {
        return kGfxDriverError;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->name);
    const bool depthOnly = UseDepthOnlyProgram();
    ApplyClipPlane();
    const bool depthUsed = DrawUsesDepth();
    TargetsDrawnInto(depthUsed);
    const IdleDepthTestOff idleTest(depthUsed);
    // Stream frequencies repeat the indexed geometry once per instance.
    glDrawElementsInstancedBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(indices),
                                      indexBytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                      reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexBytes),
                                      static_cast<GLsizei>(instances), baseVertex);
    if (depthOnly && UseShaders() != kGfxOk) {
        return kGfxDriverError;
    }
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
    glDeleteProgram(fallbackProgram);
    buffers.clear();
    declarations.clear();
    surfaces.clear();
    cleared.Forget();
    alphaFixes.Forget();
    pendingCopies.Forget();
    surfaceBytes = 0;
    liveSurfaces = 0;
    drawFramebuffer = scratchFramebuffers[0] = scratchFramebuffers[1] = vertexArray = fallbackProgram = 0;
}
