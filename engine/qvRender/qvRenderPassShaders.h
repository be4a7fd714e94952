#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// The shaders of the effect passes: GLSL of the device's dialect (gfx/GfxDevice.h), each registered in
// the shader registry under the key its pass class asks for. Every pass shader reads its constants at
// fixed registers of one layout (qvRenderPassRegister); a shader that does not read a semantic has no
// register for it, and a pass writing that semantic writes nothing.
// The full-screen vertex shaders give the pixel shaders `uv` (0, 0 at the target's top-left texel
// corner) and, for the passes that step through their source, `passStep` (constant 139); the tone map's
// gives its pixel shader the adapted luminance, `passAdapted`.

#include <cstdint>

// Pass shader keys: vertex keys 0xECF48BB0_XX0643C7 and pixel keys 0x6C6CDC43_XX2BC9DA by their byte XX.
constexpr uint64_t qvRenderPassVertexKey(uint32_t byte) {
    return 0xECF48BB000000000ull | (uint64_t{byte & 0xFF} << 24) | 0x0643C7u;
}
constexpr uint64_t qvRenderPassPixelKey(uint32_t byte) {
    return 0x6C6CDC4300000000ull | (uint64_t{byte & 0xFF} << 24) | 0x2BC9DAu;
}

struct qvRenderPassShader {
    uint64_t key;
    bool vertex;
    uint32_t semantics;  // bit (s - kPassSemanticBase) for every constant semantic s the shader reads
    const char* source;
};

constexpr int32_t kPassSemanticBase = 136;
constexpr int32_t kPassSemanticSpan = 14;  // 136 to 149

// The table of pass shaders and a lookup by key (null when the key is not a pass shader's).
int32_t qvRenderPassShaderCount();
const qvRenderPassShader& qvRenderPassShaderAt(int32_t index);
const qvRenderPassShader* qvRenderPassShaderFind(uint64_t key);

// The register of a semantic in the shader's constant file, or -1 when the shader does not read it.
int32_t qvRenderPassRegister(const qvRenderPassShader* shader, int32_t semantic);
