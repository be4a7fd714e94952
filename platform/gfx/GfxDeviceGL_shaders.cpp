// Shader programs of the OpenGL device. Each blob compiles into one GL shader behind a prelude that
// declares the register files and the helpers of GfxDevice.h; a bound vertex and pixel shader pair is
// linked into a program at its first use and made current at once, with its registers and the alpha
// test uploaded, so that every draw finds it in place. A pixel shader has two forms: behind a prelude
// whose gfxWrite only writes, for the draws without the alpha test, and behind one that applies the test
// (made at the first draw that tests alpha); each form of a pair is a program of its own. Shaders made
// off the device's thread are booked and compiled there at its next call (GfxDeviceGL_staging.cpp).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

constexpr int32_t kProgramLogSize = 1024;
constexpr float kAlphaScale = 255.0f;

// gfxClip: the game's projections give depth 0..w, OpenGL clips -w..w; y is mirrored so that the top of
// the picture (clip y = w) lands on GL's row 0, the top row of every texture and surface of the device.
// The user clip plane is measured in the game's projected space, before that change.
const char* const kVertexPrelude = R"(#version 330 core
uniform vec4 vc[256];
uniform vec4 gfxClipPlane;
vec4 gfxClip(vec4 p) {
    gl_ClipDistance[0] = dot(p, gfxClipPlane);
    return vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
}
#line 1
)";

// The alpha test compares the written alpha, in 0..255, with the reference by the classic function.
const char* const kPixelPrelude = R"(#version 330 core
uniform vec4 pc[256];
uniform vec2 gfxAlphaTest;
out vec4 gfxColour;
bool gfxAlphaPasses(float a, float r, int f) {
    if (f == 1) return false;
    if (f == 2) return a < r;
    if (f == 3) return a == r;
    if (f == 4) return a <= r;
    if (f == 5) return a > r;
    if (f == 6) return a != r;
    if (f == 7) return a >= r;
    return true;
}
void gfxWrite(vec4 c) {
    int f = int(gfxAlphaTest.x);
    if (f != 0 && !gfxAlphaPasses(floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5), gfxAlphaTest.y, f)) discard;
    gfxColour = c;
}
#line 1
)";
// The prelude of a draw without the alpha test: gfxWrite never discards, which lets the rasteriser test
// and write depth before it shades and drop what an opaque draw covers whole.
const char* const kPlainPixelPrelude = R"(#version 330 core
uniform vec4 pc[256];
out vec4 gfxColour;
void gfxWrite(vec4 c) {
    gfxColour = c;
}
#line 1
)";

// The fragment stage of a draw that writes no colour (behind the pixel prelude): depth comes from the
// rasteriser as it would.
const char kEmptyPixelShader[] = "void main() {}\n";

// Whether a pixel blob can only ever change the colour it writes: no discard, no depth and no sample
// coverage of its own (the prelude's alpha test discards, but only while the test is on).
bool WritesOnlyColour(const void* blob, uint32_t size) {
    const std::string_view text(static_cast<const char*>(blob), size);
    for (const char* word : {"discard", "gl_FragDepth", "gl_SampleMask"}) {
        if (text.find(word) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

GLint ArraySize(GLuint program, const char* name) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    char found[64];
    const size_t length = strlen(name);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof found, nullptr, &size, &type, found);
        if (strncmp(found, name, length) == 0 && (found[length] == '\0' || found[length] == '[')) {
            return size;
        }
    }
    return 0;
}

void UploadRegisters(GLint location, GLint count, const float (*registers)[4]) {
    if (location >= 0 && count > 0) {
        glUniform4fv(location, count < kGfxConstantRegisters ? count : kGfxConstantRegisters, &registers[0][0]);
    }
}

}  // namespace

GLuint GfxCompileBlob(bool vertex, const void* blob, uint32_t size, bool alphaTest) {
    const char* prelude = vertex ? kVertexPrelude : (alphaTest ? kPixelPrelude : kPlainPixelPrelude);
    const GLchar* sources[2] = {prelude, static_cast<const GLchar*>(blob)};
    const GLint lengths[2] = {-1, static_cast<GLint>(size)};
    const GLuint shader = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    glShaderSource(shader, 2, sources, lengths);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[kProgramLogSize] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        GfxSetLastError("the %s shader does not compile: %s", vertex ? "vertex" : "pixel", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GfxResult GfxDeviceGL::CreateShader(bool vertex, const void* blob, uint32_t size, GfxShader* out) {
    if (!blob || size == 0 || !out) {
        return kGfxInvalidCall;
    }
    if (!OnDeviceThread()) {
        return StageShader(vertex, blob, size, out);
    }
    ApplyStaged();
    const uint32_t id = BookShader(vertex);
    const GfxResult made = MakeShaderObject(id, vertex, blob, size);
    if (made != kGfxOk) {
        ForgetShader(id);
        return made;
    }
    out->id = id;
    return kGfxOk;
}

// The GL shader of a booked handle.
GfxResult GfxDeviceGL::MakeShaderObject(uint32_t id, bool vertex, const void* blob, uint32_t size) {
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    const GLuint shader = GfxCompileBlob(vertex, blob, size, false);
    if (shader == 0) {
        return kGfxInvalidCall;
    }
    ShaderRecord record;
    record.name = shader;
    record.vertex = vertex;
    record.colourOnly = !vertex && WritesOnlyColour(blob, size);
    if (!vertex) {
        record.text.assign(static_cast<const char*>(blob), size);
    }
    RecordSlot(shaders, id) = std::move(record);
    return kGfxOk;
}

GLuint GfxDeviceGL::AlphaTestedShader(ShaderRecord& shader) {
    if (shader.alphaTested == 0) {
        shader.alphaTested =
            GfxCompileBlob(false, shader.text.data(), static_cast<uint32_t>(shader.text.size()), true);
    }
    return shader.alphaTested;
}

GfxResult GfxDeviceGL::CreateVertexShader(const void* blob, uint32_t size, GfxShader* out) {
    return CreateShader(true, blob, size, out);
}

GfxResult GfxDeviceGL::CreatePixelShader(const void* blob, uint32_t size, GfxShader* out) {
    return CreateShader(false, blob, size, out);
}

void GfxDeviceGL::ReleaseShader(GfxShader shader) {
    if (!OnDeviceThread()) {
        StageRelease(kStageReleaseShader, shader.id);
        return;
    }
    ApplyStaged();
    if (ForgetShader(shader.id)) {
        DropShader(shader.id);
    }
}

void GfxDeviceGL::DropShader(uint32_t id) {
    const GfxShader shader{id};
    if (shader.id == 0 || shader.id > shaders.size() || shaders[shader.id - 1].name == 0 || !MakeCurrent()) {
        return;
    }
    for (size_t i = 0; i < programs.size(); ++i) {
        ProgramRecord& program = programs[i];
        if (program.name != 0 && (program.vertex == shader.id || program.pixel == shader.id)) {
            if (currentProgram == static_cast<int32_t>(i)) {
                glUseProgram(0);
                currentProgram = -1;
            }
            glDeleteProgram(program.name);
            glDeleteProgram(program.depthOnly);
            program = ProgramRecord{};
        }
    }
    if (boundVertexShader == shader.id) {
        boundVertexShader = 0;
    }
    if (boundPixelShader == shader.id) {
        boundPixelShader = 0;
    }
    glDeleteShader(shaders[shader.id - 1].name);
    glDeleteShader(shaders[shader.id - 1].alphaTested);
    shaders[shader.id - 1] = ShaderRecord{};
}

GfxResult GfxDeviceGL::SetClipPlane(int32_t index, const float* plane) {
    if (index < 0 || index >= kGfxClipPlanes || !plane) {
        return kGfxInvalidCall;
    }
    std::copy(plane, plane + 4, clipPlane);
    return kGfxOk;
}

// The plane goes to whichever program a draw uses (ours, its depth-only twin or the fallback) while it is
// on: only a few draws a frame clip. Those programs are remembered, to be given a plane that clips nothing.
void GfxDeviceGL::ApplyClipPlane() {
    if ((renderStates[kGfxStateClipPlaneEnable] & 1) == 0) {
        return;
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLint location = program != 0 ? glGetUniformLocation(static_cast<GLuint>(program), "gfxClipPlane") : -1;
    if (location < 0) {
        return;
    }
    glUniform4fv(location, 1, clipPlane);
    const GLuint name = static_cast<GLuint>(program);
    if (std::find(clippedPrograms.begin(), clippedPrograms.end(), name) == clippedPrograms.end()) {
        clippedPrograms.push_back(name);
    }
}

// Switched off, the clip distance is not enough on every driver (llvmpipe goes on clipping by what the
// shader writes): the programs that had the plane get one that keeps everything (a distance of 0).
void GfxDeviceGL::ForgetClipPlane() {
    if (clippedPrograms.empty()) {
        return;
    }
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    for (const GLuint program : clippedPrograms) {
        if (glIsProgram(program) != GL_TRUE) {
            continue;
        }
        glUseProgram(program);
        const GLint location = glGetUniformLocation(program, "gfxClipPlane");
        if (location >= 0) {
            glUniform4f(location, 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    glUseProgram(static_cast<GLuint>(current));
    clippedPrograms.clear();
}

bool GfxDeviceGL::AlphaTestWanted() const {
    return renderStates[kGfxStateAlphaTestEnable] != 0 && renderStates[kGfxStateAlphaFunc] != kGfxCmpAlways;
}

void GfxDeviceGL::ApplyAlphaTest() {
    if (currentProgram < 0) {
        return;
    }
    const ProgramRecord& program = programs[static_cast<size_t>(currentProgram)];
    const bool on = AlphaTestWanted();
    if (program.alphaTested != on) {
        UseShaders();  // the pair's other form, which gets the test's values in turn
        return;
    }
    if (program.alphaTest < 0) {
        return;
    }
    const float function = on ? static_cast<float>(renderStates[kGfxStateAlphaFunc]) : 0.0f;
    const float reference = static_cast<float>(renderStates[kGfxStateAlphaRef] & 0xFF);
    glUniform2f(program.alphaTest, function, reference < kAlphaScale ? reference : kAlphaScale);
}

// Links the bound pair when it has no program yet and makes it current; with either stage unbound no
// program of ours is current (the draw then uses its own).
GfxResult GfxDeviceGL::UseShaders() {
    if (boundVertexShader == 0 || boundPixelShader == 0) {
        if (currentProgram >= 0) {
            glUseProgram(0);
            currentProgram = -1;
        }
        return kGfxOk;
    }
    const bool alphaTested = AlphaTestWanted();
    int32_t index = -1;
    for (size_t i = 0; i < programs.size(); ++i) {
        const ProgramRecord& p = programs[i];
        if (p.name != 0 && p.vertex == boundVertexShader && p.pixel == boundPixelShader &&
            p.alphaTested == alphaTested) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0) {
        ShaderRecord& pixel = shaders[boundPixelShader - 1];
        const GLuint fragment = alphaTested ? AlphaTestedShader(pixel) : pixel.name;
        if (fragment == 0) {
            return kGfxDriverError;
        }
        ProgramRecord program;
        program.vertex = boundVertexShader;
        program.pixel = boundPixelShader;
        program.alphaTested = alphaTested;
        program.name = glCreateProgram();
        glAttachShader(program.name, shaders[boundVertexShader - 1].name);
        glAttachShader(program.name, fragment);
        glLinkProgram(program.name);
        GLint linked = GL_FALSE;
        glGetProgramiv(program.name, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[kProgramLogSize] = {};
            glGetProgramInfoLog(program.name, sizeof log, nullptr, log);
            GfxSetLastError("shaders %u and %u do not link: %s", boundVertexShader, boundPixelShader, log);
            glDeleteProgram(program.name);
            return kGfxDriverError;
        }
        program.vertexRegisters = glGetUniformLocation(program.name, "vc");
        program.pixelRegisters = glGetUniformLocation(program.name, "pc");
        program.alphaTest = glGetUniformLocation(program.name, "gfxAlphaTest");
        program.vertexCount = ArraySize(program.name, "vc");
        program.pixelCount = ArraySize(program.name, "pc");
        glUseProgram(program.name);
        for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
            char name[8];
            snprintf(name, sizeof name, "s%d", stage);
            const GLint location = glGetUniformLocation(program.name, name);
            if (location >= 0) {
                glUniform1i(location, stage);
            }
        }
        programs.push_back(program);
        index = static_cast<int32_t>(programs.size() - 1);
    }
    const ProgramRecord& program = programs[static_cast<size_t>(index)];
    glUseProgram(program.name);
    currentProgram = index;
    UploadRegisters(program.vertexRegisters, program.vertexCount, vertexConstants);
    UploadRegisters(program.pixelRegisters, program.pixelCount, pixelConstants);
    ApplyAlphaTest();
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

bool GfxDeviceGL::UseDepthOnlyProgram() {
    if (currentProgram < 0 || renderStates[kGfxStateAlphaTestEnable] != 0 || (colourWriteMask & 0xF) != 0) {
        return false;
    }
    for (int32_t target = 1; target < kGfxRenderTargets; ++target) {
        if (boundTargets[target] != 0 && (renderStates[kGfxStateColorWriteEnable1 + target - 1] & 0xF) != 0) {
            return false;
        }
    }
    ProgramRecord& program = programs[static_cast<size_t>(currentProgram)];
    if (!shaders[program.pixel - 1].colourOnly) {
        return false;
    }
    if (program.depthOnly == 0) {
        if (emptyPixelShader == 0) {
            emptyPixelShader = GfxCompileBlob(false, kEmptyPixelShader, sizeof kEmptyPixelShader - 1);
            if (emptyPixelShader == 0) {
                return false;
            }
        }
        const GLuint linked = glCreateProgram();
        glAttachShader(linked, shaders[program.vertex - 1].name);
        glAttachShader(linked, emptyPixelShader);
        glLinkProgram(linked);
        GLint status = GL_FALSE;
        glGetProgramiv(linked, GL_LINK_STATUS, &status);
        if (status != GL_TRUE) {
            glDeleteProgram(linked);
            return false;
        }
        program.depthOnly = linked;
        program.depthOnlyRegisters = glGetUniformLocation(linked, "vc");
        program.depthOnlyCount = ArraySize(linked, "vc");
    }
    glUseProgram(program.depthOnly);
    UploadRegisters(program.depthOnlyRegisters, program.depthOnlyCount, vertexConstants);
    return true;
}

GfxResult GfxDeviceGL::SetVertexShader(GfxShader shader) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    if (shader.id != 0 && (shader.id > shaders.size() || shaders[shader.id - 1].name == 0 ||
                           !shaders[shader.id - 1].vertex)) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    boundVertexShader = shader.id;
    return UseShaders();
}

GfxResult GfxDeviceGL::SetPixelShader(GfxShader shader) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    if (shader.id != 0 && (shader.id > shaders.size() || shaders[shader.id - 1].name == 0 ||
                           shaders[shader.id - 1].vertex)) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    boundPixelShader = shader.id;
    return UseShaders();
}

// The registers are kept for every program; the current one of ours gets them at once.
GfxResult GfxDeviceGL::SetVertexShaderConstants(int32_t start, const float* values, int32_t count) {
    const GfxResult stored = GfxStoreConstants(vertexConstants, start, values, count);
    if (stored == kGfxOk && currentProgram >= 0 && MakeCurrent()) {
        const ProgramRecord& program = programs[static_cast<size_t>(currentProgram)];
        UploadRegisters(program.vertexRegisters, program.vertexCount, vertexConstants);
    }
    return stored;
}

GfxResult GfxDeviceGL::SetPixelShaderConstants(int32_t start, const float* values, int32_t count) {
    const GfxResult stored = GfxStoreConstants(pixelConstants, start, values, count);
    if (stored == kGfxOk && currentProgram >= 0 && MakeCurrent()) {
        const ProgramRecord& program = programs[static_cast<size_t>(currentProgram)];
        UploadRegisters(program.pixelRegisters, program.pixelCount, pixelConstants);
    }
    return stored;
}
