// The built-in shader set: GLSL blobs and the permutations they are registered under.
//
// Default family: position by the world x view x projection product (vertex registers 0..3, rows),
// colour from the vertex, texture stage 0 by the first coordinate set. It stands for the default pair,
// the fall-back pairs the lookup ends with, and the one-texture permutation of the built-in materials.
// The noise families: positions and one coordinate set; the slice pixel shader blends three slices of
// the volume by the weights of its parameter (pixel registers 4 and 5: the slices over 32, then the
// weights), the compose one copies the composite's first channel.
// The tinted family, in the shape of a material of kRenderTintedSlots slots: the default family's vertex
// shader; the pixel colour (texture stage 0 by the first coordinate set when a texture is in use, times
// the vertex colour) multiplied by the first colour (parameter 122, pixel register 15) blended in by its
// alpha: a copy never given a colour, all zero, draws as its source would, and one given an opaque
// colour takes it whole; the brightest of its lamp intensities (parameter 78, pixel register 14) lights
// it up to kLampGain times as bright.
// The vehicles' paint families (in the shape of a material of kRenderVehicleSlots slots): as the tinted
// family without lamps, by the body colour (parameter 213, pixel register 19) for paint and by the first
// colour (parameter 122, pixel register 15) for satin; the dirty glass as satin, then covered in dust by
// the global glass-dirt constant (pixel register 30). The GPS screen, in the same shape, shows its
// texture unshaded. The vehicles' plain family, in the same shape, draws the default family's look lit
// by its lamp intensities as the tinted family is: the light materials glow while their lights are on.
// The vehicles' light flares, in the same shape, draw the default family's look on a quad that grows
// with its distance from the eye and is pulled towards it (kFlareVertex).
// The skinned family: the default family's look on a mesh posed by its bone palette (SkinnedVertexText).
// The particles family: camera-facing sprites (kParticleVertex) drawn by the default family's pixel
// shaders, textured or not.
// Then the effect passes' shaders (qvRenderPassShaders), under the keys the passes ask for.

#include <cstring>
#include <string>

#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderPassShaders.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTransforms.h"

namespace {

constexpr uint32_t kTransformFlag = 0x1;  // flag word 1: the world x view x projection product
constexpr uint32_t kSkinnedParameterBytes = 16;  // the skinned family's descriptor reads no parameter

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

// The light flares' quads: the flare scale set (parameter 122, pixel register 15: scale start, scale
// length, ratio, z-bias ratio) makes the quad, about its object's origin, 1 times its size up to the
// start's distance from the eye and `ratio` times from start + length on, linearly between; its depth is
// pulled towards the eye by the z-bias ratio of its w. The origin's distance is its clip w (vc[3].w).
// The constants are the pixel stage's, declared here as well, which makes them one uniform.
const char* const kFlareVertex = R"(uniform vec4 pc[256];
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
out vec4 vertexColour;
out vec2 uv0;
void main() {
    vec4 flare = pc[15];
    float grow = clamp((vc[3].w - flare.x) / max(flare.y, 0.0001), 0.0, 1.0);
    vec4 p = vec4(position * mix(1.0, flare.z, grow), 1.0);
    vec4 clip = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    clip.z -= flare.w * clip.w;
    gl_Position = gfxClip(clip);
    vertexColour = colour;
    uv0 = texCoord0;
}
)";

// The particles' sprites: a vertex of a sprite sits at its particle's position; its corner offset (the
// normal stream) runs along the view's x and y axes, which the inverse world x view matrix (registers 20
// to 23, its rows as columns) gives in object space, so that the sprite faces the camera.
const char* const kParticleVertex = R"(layout(location = 0) in vec3 position;
layout(location = 1) in vec3 corner;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
out vec4 vertexColour;
out vec2 uv0;
void main() {
    vec3 across = vec3(vc[20].x, vc[21].x, vc[22].x);
    vec3 up = vec3(vc[20].y, vc[21].y, vc[22].y);
    vec4 p = vec4(position + across * corner.x + up * corner.y, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = colour;
    uv0 = texCoord0;
}
)";

// The skinned family: the textured family's look on a mesh posed by its bone palette. A vertex takes up
// to four palette slots by its blend indices, weighted by its blend weights for the first three and the
// rest for the fourth (a vertex without weights is all its first slot's); each slot holds a matrix's
// three columns in the registers from the palette's on, which map the modelled position into the
// instance's space before the world x view x projection product.
std::string SkinnedVertexText() {
    return "const int kBones = " + std::to_string(kConstBonePaletteRegister) + ";\n"
           "const int kSlots = " + std::to_string(kRenderPrimMaxBones) + ";\n" +
           R"(layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
layout(location = 14) in vec4 blendWeight;
layout(location = 15) in vec4 blendIndices;
out vec4 vertexColour;
out vec2 uv0;
vec3 gfxBone(vec4 p, float slot) {
    int r = kBones + 3 * clamp(int(slot + 0.5), 0, kSlots - 1);
    return vec3(dot(p, vc[r]), dot(p, vc[r + 1]), dot(p, vc[r + 2]));
}
void main() {
    vec4 p = vec4(position, 1.0);
    vec4 w = vec4(blendWeight.xyz, 1.0 - blendWeight.x - blendWeight.y - blendWeight.z);
    vec3 posed = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (w[i] != 0.0) {
            posed += w[i] * gfxBone(p, blendIndices[i]);
        }
    }
    p = vec4(posed, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = colour;
    uv0 = texCoord0;
}
)";
}

const char* const kTexturedPixel = R"(uniform sampler2D s0;
in vec4 vertexColour;
in vec2 uv0;
void main() { gfxWrite(texture(s0, uv0) * vertexColour); }
)";

const char* const kUntexturedPixel = R"(in vec4 vertexColour;
void main() { gfxWrite(vertexColour); }
)";

const char* const kUvVertex = R"(layout(location = 0) in vec3 position;
layout(location = 4) in vec2 texCoord0;
out vec2 uv0;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    uv0 = texCoord0;
}
)";

// Each slice sampled at its centre, half a slice past its start.
const char* const kNoiseSlicePixel = R"(uniform sampler3D s0;
in vec2 uv0;
void main() {
    const float centre = 1.0 / 64.0;
    float a = texture(s0, vec3(uv0, pc[4].x + centre)).r;
    float b = texture(s0, vec3(uv0, pc[4].y + centre)).r;
    float c = texture(s0, vec3(uv0, pc[4].z + centre)).r;
    float n = a * pc[5].x + b * pc[5].y + c * pc[5].z;
    gfxWrite(vec4(n, n, n, 1.0));
}
)";

const char* const kNoiseComposePixel = R"(uniform sampler2D s0;
in vec2 uv0;
void main() {
    float n = texture(s0, uv0).r;
    gfxWrite(vec4(n, n, n, 1.0));
}
)";

// The tinting pixel shaders: the base colour (texture stage 0 by the first coordinate set when a
// texture is in use, times the vertex colour) multiplied by the colour of one pixel register blended in
// by its alpha, then the family's further terms. The registry keeps the texts it is given, so each is
// built once, for the program's life.
// A negative register: no tint.
std::string TintPixelText(int32_t colourRegister, bool textured, const char* extra, const char* terms) {
    const std::string c = "pc[" + std::to_string(colourRegister) + "]";
    std::string text = textured ? "uniform sampler2D s0;\nin vec4 vertexColour;\nin vec2 uv0;\n"
                                : "in vec4 vertexColour;\n";
    text += extra;
    text += "void main() {\n";
    text += textured ? "    vec4 base = texture(s0, uv0) * vertexColour;\n" : "    vec4 base = vertexColour;\n";
    text += colourRegister < 0 ? "    vec4 colour = base;\n"
                               : "    vec4 colour = vec4(base.rgb * mix(vec3(1.0), " + c + ".rgb, " + c + ".a), base.a);\n";
    text += terms;
    text += "    gfxWrite(colour);\n}\n";
    return text;
}

// The lamp glow: the light parameter (78, pixel register 14, zero for a material without it) holds one
// intensity per light function; the brightest lights the part towards its own colour at full strength.
std::string LampGlowTerms() {
    const std::string l = "pc[" + std::to_string(kConstLampIntensitiesRegister) + "]";
    return "    float glow = clamp(max(max(" + l + ".x, " + l + ".y), max(" + l + ".z, " + l + ".w)), 0.0, 1.0);\n"
           "    colour.rgb = mix(colour.rgb, min(colour.rgb * kLampGain, vec3(1.0)), glow);\n";
}
const char* const kLampGlowExtra = "const float kLampGain = 2.5;\n";

// The dirty glass: the windscreens' dirt constant (pixel register 30: dirt, second dirt value, alpha
// coefficient) covers the glass in dust, as opaque as dirt x alpha coefficient says.
std::string DirtTerms() {
    const std::string d = "pc[" + std::to_string(kConstGlassDirtRegister) + "]";
    return "    float dirt = clamp((" + d + ".x + " + d + ".y) * " + d + ".z, 0.0, 1.0);\n"
           "    colour = mix(colour, vec4(kDust, 1.0), dirt);\n";
}
const char* const kDirtExtra = "const vec3 kDust = vec3(0.47, 0.42, 0.34);\n";

// The pixel registers of the parameters the tints read: body colour (213) and first colour (122).
constexpr int32_t kBodyColourRegister = 19;
constexpr int32_t kFirstColourRegister = 15;

struct TintTexts {
    std::string textured;
    std::string untextured;
};

// The GPS screen lights itself: its texture at full brightness whatever the cockpit's vertex shading.
const char* const kScreenPixel = R"(uniform sampler2D s0;
in vec4 vertexColour;
in vec2 uv0;
void main() { gfxWrite(vec4(texture(s0, uv0).rgb, 1.0)); }
)";
const char* const kScreenUntexturedPixel = R"(in vec4 vertexColour;
void main() { gfxWrite(vec4(vertexColour.rgb, 1.0)); }
)";

constexpr int32_t kNoTint = -1;

enum TintKind : int32_t {
    kTintBodyColour,
    kTintFirstColour,
    kTintLamps,
    kTintDirtyGlass,
    kTintScreen,
    kLampsOnly,
    kUntinted,
    kTintKinds
};

const TintTexts& TintPixels(TintKind kind) {
    static const TintTexts texts[kTintKinds] = {
        {TintPixelText(kBodyColourRegister, true, "", ""), TintPixelText(kBodyColourRegister, false, "", "")},
        {TintPixelText(kFirstColourRegister, true, "", ""), TintPixelText(kFirstColourRegister, false, "", "")},
        {TintPixelText(kFirstColourRegister, true, kLampGlowExtra, LampGlowTerms().c_str()),
         TintPixelText(kFirstColourRegister, false, kLampGlowExtra, LampGlowTerms().c_str())},
        {TintPixelText(kFirstColourRegister, true, kDirtExtra, DirtTerms().c_str()),
         TintPixelText(kFirstColourRegister, false, kDirtExtra, DirtTerms().c_str())},
        {kScreenPixel, kScreenUntexturedPixel},
        {TintPixelText(kNoTint, true, kLampGlowExtra, LampGlowTerms().c_str()),
         TintPixelText(kNoTint, false, kLampGlowExtra, LampGlowTerms().c_str())},
        {TintPixelText(kNoTint, true, "", ""), TintPixelText(kNoTint, false, "", "")},
    };
    return texts[kind];
}

// A family drawn by the textured vertex shader and a pixel shader with and without its texture. The
// vehicle families take their coordinate-set count from their materials' keys (the banks' materials
// name none or one), so they have a pair for each count too, and a pair for each state of a reflecting
// material's keys (kReflectionStates): they draw the same look.
struct TintFamily {
    hashcode family;
    int32_t slots;
    bool byCoordinateSets;
    TintKind kind;
    const char* vertex = kTexturedVertex;
};

const TintFamily kTintFamilies[] = {
    {kRenderFamilyTinted, kRenderTintedSlots, false, kTintLamps},
    {kRenderFamilyPaint, kRenderVehicleSlots, true, kTintBodyColour},
    {kRenderFamilyPaintN, kRenderVehicleSlots, true, kTintBodyColour},
    {kRenderFamilyPaintPrivate, kRenderVehicleSlots, true, kTintBodyColour},
    {kRenderFamilySatin, kRenderVehicleSlots, true, kTintFirstColour},
    {kRenderFamilySatinN1, kRenderVehicleSlots, true, kTintFirstColour},
    {kRenderFamilySatinN2, kRenderVehicleSlots, true, kTintFirstColour},
    {kRenderFamilyDirtyGlass, kRenderVehicleSlots, true, kTintDirtyGlass},
    {kRenderFamilyGpsScreen, kRenderVehicleSlots, true, kTintScreen},
    {kRenderFamilyPlain, kRenderVehicleSlots, true, kLampsOnly},
    {kRenderFamilyFlare, kRenderVehicleSlots, true, kUntinted, kFlareVertex},
};

// The reflection and dynamic-map keys a vehicle material takes: none, static maps, dynamic maps.
constexpr uint8_t kReflectionStates[kRenderVehicleReflectionStates][2] = {{0, 0}, {1, 0}, {1, 1}};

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

// A tinting family's pairs under the descriptors of a material built in its shape (its slots) with the
// given reflection keys, read back by the registry's own rule: one pair for each count of slots in use.
bool RegisterTintPairs(qvRenderShaderRegistry& registry, const TintFamily& f, const uint8_t (&reflection)[2]) {
    alignas(16) uint8_t memory[1024];
    const qvRenderModel model = qvRenderMaterialBuild(memory, sizeof memory, KeyLow(f.family), KeyHigh(f.family),
                                                      static_cast<uint32_t>(f.slots), 1, 16, 0);
    if (!model.Valid()) {
        return false;
    }
    model.GetObject(0).body[kBlockReflectionKey] = reflection[0];
    model.GetObject(0).body[kBlockDynamicMapKey] = reflection[1];
    qvRenderShaderDesc desc;
    registry.DescFromModel(model, desc);
    bool registered = true;
    const uint8_t builtSets = desc.bytes[kDescUV];
    const int32_t variants = (f.slots + 1) * (f.byCoordinateSets ? f.slots + 1 : 1);
    for (int32_t v = 0; v < variants; ++v) {
        const int32_t textures = v % (f.slots + 1);
        desc.bytes[kDescTextures] = static_cast<uint8_t>(textures);
        desc.bytes[kDescUV] = f.byCoordinateSets ? static_cast<uint8_t>(v / (f.slots + 1)) : builtSets;
        desc.bytes[kDescStage] = 1;
        const hashcode vertexKey = desc.Hash();
        desc.bytes[kDescStage] = 0;
        const hashcode pixelKey = desc.Hash();
        const TintTexts& texts = TintPixels(f.kind);
        const std::string& pixelText = textures > 0 ? texts.textured : texts.untextured;
        const char* pixelSource = pixelText.c_str();
        qvRenderShaderStateBlock* block = registry.StateBlock(0);
        const bool vertex = registry.RegisterShader(f.vertex, Length(f.vertex), KeyLow(vertexKey), KeyHigh(vertexKey),
                                                    block, true, kTransformFlag, 0, 0, 0) != nullptr;
        const bool pixel = registry.RegisterShader(pixelSource, Length(pixelSource), KeyLow(pixelKey),
                                                   KeyHigh(pixelKey), block, false, 0, 0, 0, 0) != nullptr;
        registered = vertex && pixel && registered;
    }
    return registered;
}

// Every state of the reflection keys for the vehicle families, the plain state for the tinted one.
bool RegisterTintFamily(qvRenderShaderRegistry& registry, const TintFamily& f) {
    if (!f.byCoordinateSets) {
        return RegisterTintPairs(registry, f, kReflectionStates[0]);
    }
    bool registered = true;
    for (const auto& state : kReflectionStates) {
        registered = RegisterTintPairs(registry, f, state) && registered;
    }
    return registered;
}

// The pair of a family under the descriptor its material gives: a material of one slot and one
// parameter (built as the noise service builds its own), read back by the registry's own rule.
bool RegisterFamilyPair(qvRenderShaderRegistry& registry, hashcode family, uint32_t parameterBytes,
                        const char* vertexSource, const char* pixelSource) {
    alignas(16) uint8_t memory[1024];
    const qvRenderModel model = qvRenderMaterialBuild(memory, sizeof memory, KeyLow(family), KeyHigh(family), 1, 1,
                                                      parameterBytes, 0);
    if (!model.Valid()) {
        return false;
    }
    qvRenderShaderDesc desc;
    registry.DescFromModel(model, desc);
    desc.bytes[kDescStage] = 1;
    const hashcode vertexKey = desc.Hash();
    desc.bytes[kDescStage] = 0;
    const hashcode pixelKey = desc.Hash();
    qvRenderShaderStateBlock* block = registry.StateBlock(0);
    const bool vertex = registry.RegisterShader(vertexSource, Length(vertexSource), KeyLow(vertexKey),
                                                KeyHigh(vertexKey), block, true, kTransformFlag, 0, 0, 0) != nullptr;
    const bool pixel = registry.RegisterShader(pixelSource, Length(pixelSource), KeyLow(pixelKey), KeyHigh(pixelKey),
                                               block, false, 0, 0, 0, 0) != nullptr;
    return vertex && pixel;
}

// The particles family's pairs, textured and not, under the descriptors the registry makes of any
// material of it.
bool RegisterParticlePairs(qvRenderShaderRegistry& registry) {
    bool registered = true;
    for (uint8_t textures = 0; textures <= 1; ++textures) {
        qvRenderShaderDesc desc;
        desc.SetFamily(kRenderFamilyParticles);
        desc.bytes[kDescTextures] = textures;
        desc.bytes[kDescStage] = 1;
        const hashcode vertexKey = desc.Hash();
        desc.bytes[kDescStage] = 0;
        const hashcode pixelKey = desc.Hash();
        const char* pixelSource = textures ? kTexturedPixel : kUntexturedPixel;
        qvRenderShaderStateBlock* block = registry.StateBlock(0);
        const bool vertex =
            registry.RegisterShader(kParticleVertex, Length(kParticleVertex), KeyLow(vertexKey), KeyHigh(vertexKey),
                                    block, true, kTransformFlag | kRenderUploadInvWorldView, 0, 0, 0) != nullptr;
        const bool pixel = registry.RegisterShader(pixelSource, Length(pixelSource), KeyLow(pixelKey),
                                                   KeyHigh(pixelKey), block, false, 0, 0, 0, 0) != nullptr;
        registered = vertex && pixel && registered;
    }
    return registered;
}

}  // namespace

bool qvRenderRegisterBuiltInShaders(qvRenderShaderRegistry& registry) {
    bool registered = true;
    for (const Permutation& permutation : kDefaultFamily) {
        registered = RegisterPair(registry, permutation) && registered;
    }
    registered = RegisterFamilyPair(registry, kRenderFamilyNoiseSlice, kRenderNoiseSliceBytes, kUvVertex,
                                    kNoiseSlicePixel) &&
                 RegisterFamilyPair(registry, kRenderFamilyNoiseCompose, kRenderNoiseComposeBytes, kUvVertex,
                                    kNoiseComposePixel) &&
                 registered;
    registered = RegisterFamilyPair(registry, kRenderFamilySkinned, kSkinnedParameterBytes,
                                    qvRenderSkinnedVertexShader(), kTexturedPixel) &&
                 registered;
    registered = RegisterParticlePairs(registry) && registered;
    for (const TintFamily& family : kTintFamilies) {
        registered = RegisterTintFamily(registry, family) && registered;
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

const char* qvRenderTexturedVertexShader() { return kTexturedVertex; }

const char* qvRenderUvVertexShader() { return kUvVertex; }

// The registry keeps the text it is given: built once, for the program's life.
const char* qvRenderSkinnedVertexShader() {
    static const std::string text = SkinnedVertexText();
    return text.c_str();
}
