// The built-in shader set: GLSL blobs and the permutations they are registered under.
//
// Default family: position by the world x view x projection product (vertex registers 0..3, rows),
// colour from the vertex, texture stage 0 by the first coordinate set. It stands for the default pair,
// the fall-back pairs the lookup ends with, and the one-texture permutation of the built-in materials.
// Then the effect passes' shaders (qvRenderPassShaders), under the keys the passes ask for.

#include <cstring>

#include "qvRender/qvRenderPassShaders.h"
#include "qvRender/qvRenderShaderRegistry.h"

namespace {

constexpr uint32_t kTransformFlag = 0x1;  // flag word 1: the world x view x projection product

const char* const kTexturedVertex = R"(layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
out vec4 vertexColour;
out vec2 uv0;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = colour;
    uv0 = texCoord0;
}
)";

const char* const kTexturedPixel = R"(uniform sampler2D s0;
in vec4 vertexColour;
in vec2 uv0;
void main() { gfxWrite(texture(s0, uv0) * vertexColour); }
)";

struct Permutation {
    uint8_t textures;
    uint8_t coordinates;
    uint8_t userType1;
    uint8_t userType2;
};

// Default-family permutations: the default pair, the default material's fall-back, every other
// material's fall-back, and the built-in materials' one texture.
constexpr Permutation kDefaultFamily[] = {
    {0, 0, 1, 1},
    {0, 0, 1, 0},
    {0, 0, 0, 0},
    {1, 1, 0, 0},
};

uint32_t Length(const char* blob) { return static_cast<uint32_t>(strlen(blob)); }

bool RegisterPair(qvRenderShaderRegistry& registry, const Permutation& p) {
    qvRenderShaderDesc desc;
    desc.SetFamily(kRenderFamilyDefault);
    desc.bytes[kDescTextures] = p.textures;
    desc.bytes[kDescUV] = p.coordinates;
    desc.bytes[kDescUserType1] = p.userType1;
    desc.bytes[kDescUserType1 + 1] = p.userType2;
    desc.bytes[kDescStage] = 1;
    const hashcode vertexKey = desc.Hash();
    desc.bytes[kDescStage] = 0;
    const hashcode pixelKey = desc.Hash();
    qvRenderShaderStateBlock* block = registry.StateBlock(0);
    const bool vertex = registry.RegisterShader(kTexturedVertex, Length(kTexturedVertex), KeyLow(vertexKey),
                                                KeyHigh(vertexKey), block, true, kTransformFlag, 0, 0, 0) != nullptr;
    const bool pixel = registry.RegisterShader(kTexturedPixel, Length(kTexturedPixel), KeyLow(pixelKey),
                                               KeyHigh(pixelKey), block, false, 0, 0, 0, 0) != nullptr;
    return vertex && pixel;
}

}  // namespace

bool qvRenderRegisterBuiltInShaders(qvRenderShaderRegistry& registry) {
    bool registered = true;
    for (const Permutation& permutation : kDefaultFamily) {
        registered = RegisterPair(registry, permutation) && registered;
    }
    qvRenderShaderStateBlock* block = registry.StateBlock(1);
    for (int32_t i = 0; i < qvRenderPassShaderCount(); ++i) {
        const qvRenderPassShader& shader = qvRenderPassShaderAt(i);
        const uint32_t pixelFlags = shader.key == kRenderSpecialKeyFlagged ? kRenderSpecialFlaggedWord : 0;
        registered = registry.RegisterShader(shader.source, Length(shader.source), KeyLow(shader.key),
                                             KeyHigh(shader.key), block, shader.vertex, 0, 0, pixelFlags, 0) != nullptr &&
                     registered;
    }
    return registered;
}
