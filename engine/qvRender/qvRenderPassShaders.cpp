#include "qvRender/qvRenderPassShaders.h"

#include <iterator>

#include "qvRender/qvRenderPassConstants.h"

namespace {

constexpr uint32_t Uses(int32_t semantic) { return 1u << (semantic - kPassSemanticBase); }

constexpr uint64_t VertexKey(uint32_t byte) { return qvRenderPassVertexKey(byte); }
constexpr uint64_t PixelKey(uint32_t byte) { return qvRenderPassPixelKey(byte); }

// Registers of the one layout: pixel constants from pc[0], the step in the vertex file at vc[0].
struct Slot {
    int32_t semantic;
    bool vertex;
    int32_t reg;
};
constexpr Slot kLayout[] = {
    {kPassConstParam, false, 0},  {kPassConstNearRamp, false, 1}, {kPassConstFarRamp, false, 2},
    {kPassConstWeights, false, 3}, {kPassConstWeight4, false, 4}, {kPassConstTriple, false, 5},
    {kPassConstVectors, false, 6},  // 4 registers
    {kPassConstOffsets, false, 10},  // 16 registers
    {kPassConstStep, true, 0},
};

// The full-screen quad's clip-space corners give the texture coordinates: rows run top first.
#define PASS_QUAD_VERTEX                                                          \
    "layout(location = 0) in vec2 position;\n"                                    \
    "out vec2 uv;\n"                                                              \
    "void quad() {\n"                                                             \
    "    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);\n"            \
    "    gl_Position = gfxClip(vec4(position, 0.0, 1.0));\n"                      \
    "}\n"

const char kStepVertex[] = PASS_QUAD_VERTEX R"(
flat out vec4 passStep;
void main() { quad(); passStep = vc[0]; }
)";

// Type 20: the second vector mirrors the picture across when its first value is set (a view looking back).
const char kVectorVertex[] = PASS_QUAD_VERTEX R"(
void main() {
    quad();
    if (vc[0].x > 0.5) uv.x = 1.0 - uv.x;
}
)";

// Tone map: the adapted luminance, the one texel of input 1, is the same for every pixel: it is read once
// a corner, at the texel's centre, and handed on flat.
const char kToneMapVertex[] = PASS_QUAD_VERTEX R"(
uniform sampler2D s1;
flat out float passAdapted;
void main() {
    quad();
    passAdapted = textureLod(s1, vec2(0.5), 0.0).r;
}
)";

#define PASS_PIXEL_IN "in vec2 uv;\nuniform sampler2D s0;\n"
#define PASS_STEP_IN "flat in vec4 passStep;\n"
#define PASS_LUMA "float luma(vec3 c) { return dot(c, vec3(0.2125, 0.7154, 0.0721)); }\n"

const char kCopy[] = PASS_PIXEL_IN "void main() { gfxWrite(texture(s0, uv)); }\n";

const char kCopyOpaque[] = PASS_PIXEL_IN "void main() { gfxWrite(vec4(texture(s0, uv).rgb, 1.0)); }\n";

// Type 16: the luminance filter: a pixel whose luminance lies above the threshold passes whole, any
// other is black (the pause glow blooms from the picture's bright areas at their own brightness).
const char kLumFilter[] = PASS_PIXEL_IN PASS_LUMA R"(
void main() {
    vec4 c = texture(s0, uv);
    gfxWrite(luma(c.rgb) > pc[0].x ? c : vec4(0.0));
}
)";

// Type 17: the picture scaled to the key by the average luminance, above the threshold.
const char kBrightPass[] = PASS_PIXEL_IN "uniform sampler2D s1;\n" R"(
void main() {
    float average = texture(s1, vec2(0.5)).r;
    vec3 c = texture(s0, uv).rgb * pc[6].y / (average + 0.001);
    gfxWrite(vec4(max(c - pc[6].x, vec3(0.0)), 1.0));
}
)";

// Type 18: a weighted sum of the two inputs.
const char kModulate[] = PASS_PIXEL_IN "uniform sampler2D s1;\n" R"(
void main() { gfxWrite(texture(s0, uv) * pc[6].x + texture(s1, uv) * pc[6].y); }
)";

const char kAdd2[] = PASS_PIXEL_IN "uniform sampler2D s1;\n" R"(
void main() { gfxWrite(texture(s0, uv) + texture(s1, uv)); }
)";

const char kAdd3[] = PASS_PIXEL_IN "uniform sampler2D s1;\nuniform sampler2D s2;\n" R"(
void main() { gfxWrite(texture(s0, uv) + texture(s1, uv) + texture(s2, uv)); }
)";

// Type 8: a radial blur towards a centre (fractions of the picture), of an intensity in texels, where
// the mask's alpha lets it. The first of the eight taps is the pixel itself, read once.
const char kRadialBlur[] = PASS_PIXEL_IN "uniform sampler2D s1;\n" R"(
void main() {
    vec2 towards = (pc[5].xy - uv) * pc[5].z;
    vec4 here = texture(s0, uv);
    vec4 sum = here;
    for (int i = 1; i < 8; ++i) sum += texture(s0, uv + towards * float(i));
    gfxWrite(mix(here, sum / 8.0, texture(s1, uv).a));
}
)";

const char kMultiply[] = PASS_PIXEL_IN "uniform sampler2D s1;\n" R"(
void main() { gfxWrite(texture(s0, uv) * texture(s1, uv)); }
)";

// Type 10: the second picture over the input where the third's alpha, scaled, says.
const char kMaskedMix[] = PASS_PIXEL_IN "uniform sampler2D s1;\nuniform sampler2D s2;\n" R"(
void main() { gfxWrite(mix(texture(s0, uv), texture(s1, uv), clamp(texture(s2, uv).a * pc[6].x, 0.0, 1.0))); }
)";

// Depth of field: sharp (s0) and blurred (s1) mixed by how far the depth (s2) lies from the focus.
#define PASS_DOF_AMOUNT                                                                 \
    PASS_PIXEL_IN "uniform sampler2D s1;\nuniform sampler2D s2;\n"                      \
    "float blurAmount() {\n"                                                            \
    "    float z = texture(s2, uv).r;\n"                                                \
    "    float amount = z < pc[1].z ? pc[1].x * z + pc[1].y : pc[2].x * z + pc[2].y;\n" \
    "    return clamp(amount, 0.0, 1.0);\n"                                             \
    "}\n"
const char kDepthOfField[] = PASS_DOF_AMOUNT R"(
void main() { gfxWrite(mix(texture(s0, uv), texture(s1, uv), blurAmount())); }
)";
const char kDepthOfFieldSmooth[] = PASS_DOF_AMOUNT R"(
void main() { gfxWrite(mix(texture(s0, uv), texture(s1, uv), smoothstep(0.0, 1.0, blurAmount()))); }
)";

// Type 20: saturation and a luminance gain.
const char kSaturation[] = PASS_PIXEL_IN PASS_LUMA R"(
void main() {
    vec4 c = texture(s0, uv);
    float l = luma(c.rgb);
    gfxWrite(vec4(mix(vec3(l), c.rgb, pc[0].x) + l * pc[0].y, c.a));
}
)";

// Colour balance: saturation, contrast around one half, then the scale and offset of the shifts.
#define PASS_BALANCE                                                 \
    "vec3 balance(vec3 c, vec4 sc, vec4 scale, vec4 offset) {\n"    \
    "    c = mix(vec3(luma(c)), c, sc.x);\n"                        \
    "    c = c * sc.z + sc.y;\n"                                    \
    "    return c * scale.rgb + offset.rgb;\n"                      \
    "}\n"
const char kColourBalance[] = PASS_PIXEL_IN PASS_LUMA PASS_BALANCE R"(
void main() {
    vec4 c = texture(s0, uv);
    gfxWrite(vec4(balance(c.rgb, pc[0], pc[6], pc[7]), c.a));
}
)";

// Averages of taps at the offsets (constant 149).
const char kAverage4[] = PASS_PIXEL_IN R"(
void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) sum += texture(s0, uv + pc[10 + i].xy);
    gfxWrite(sum * 0.25);
}
)";
const char kAverage16[] = PASS_PIXEL_IN R"(
void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i) sum += texture(s0, uv + pc[10 + i].xy);
    gfxWrite(sum / 16.0);
}
)";

// Luminance chain: log-average of the scene, its reduction, its exponent clamped, its adaptation.
const char kLuminanceFirst[] = PASS_PIXEL_IN PASS_LUMA R"(
void main() {
    float sum = 0.0;
    for (int i = 0; i < 9; ++i) sum += log(luma(texture(s0, uv + pc[10 + i].xy).rgb) + 0.0001);
    gfxWrite(vec4(sum / 9.0, 0.0, 0.0, 1.0));
}
)";
const char kLuminanceReduce[] = PASS_PIXEL_IN R"(
void main() {
    float sum = 0.0;
    for (int i = 0; i < 16; ++i) sum += texture(s0, uv + pc[10 + i].xy).r;
    gfxWrite(vec4(sum / 16.0, 0.0, 0.0, 1.0));
}
)";
const char kLuminanceLast[] = PASS_PIXEL_IN R"(
void main() {
    float sum = 0.0;
    for (int i = 0; i < 16; ++i) sum += texture(s0, uv + pc[10 + i].xy).r;
    gfxWrite(vec4(clamp(exp(sum / 16.0), pc[6].x, pc[6].y), 0.0, 0.0, 1.0));
}
)";
// The adapted luminance moves towards the measured one at the rate (per second, at 60 frames a second).
const char kLuminanceAdapt[] = PASS_PIXEL_IN "uniform sampler2D s1;\n" R"(
void main() {
    float previous = texture(s0, vec2(0.5)).r;
    float measured = texture(s1, vec2(0.5)).r;
    float adapted = previous + (measured - previous) * (1.0 - exp(-pc[6].x / 60.0));
    gfxWrite(vec4(clamp(adapted, pc[6].y, pc[6].z), 0.0, 0.0, 1.0));
}
)";

// Tone map: scene (s0) scaled to the key by the adapted luminance (its vertex shader's, from s1),
// compressed, with bloom (s2) and streaks (s3), then colour-balanced.
const char kToneMap[] = PASS_PIXEL_IN "flat in float passAdapted;\nuniform sampler2D s2;\nuniform sampler2D s3;\n"
    PASS_LUMA PASS_BALANCE R"(
void main() {
    float adapted = passAdapted;
    vec3 c = texture(s0, uv).rgb * pc[6].x / (adapted + 0.001);
    c = c / (1.0 + c);
    c += texture(s2, uv).rgb * pc[7].x + texture(s3, uv).rgb * pc[7].y;
    gfxWrite(vec4(balance(c, vec4(pc[6].y, pc[6].z, pc[6].w, 0.0), pc[8], pc[9]), 1.0));
}
)";

// Streaks: four samples along the step, each weighted by its tint (constant 148).
const char kStreak[] = PASS_PIXEL_IN PASS_STEP_IN R"(
void main() {
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) sum += texture(s0, uv + passStep.xy * float(j)) * pc[6 + j];
    gfxWrite(sum);
}
)";
const char kStreakCombine[] = PASS_PIXEL_IN "uniform sampler2D s1;\nuniform sampler2D s2;\nuniform sampler2D s3;\n" R"(
void main() { gfxWrite((texture(s0, uv) + texture(s1, uv) + texture(s2, uv) + texture(s3, uv)) * 0.25); }
)";

// Blurs, their taps at multiples of the step.
const char kBlurCross[] = PASS_PIXEL_IN PASS_STEP_IN R"(
void main() {
    vec4 axis = texture(s0, uv + vec2(passStep.x, 0.0)) + texture(s0, uv - vec2(passStep.x, 0.0)) +
                texture(s0, uv + vec2(0.0, passStep.y)) + texture(s0, uv - vec2(0.0, passStep.y));
    gfxWrite(texture(s0, uv) * pc[3].x + axis * pc[3].y);
}
)";
const char kBlurBox[] = PASS_PIXEL_IN PASS_STEP_IN R"(
void main() {
    gfxWrite((texture(s0, uv + vec2(-passStep.x, -passStep.y)) + texture(s0, uv + vec2(passStep.x, -passStep.y)) +
              texture(s0, uv + vec2(-passStep.x, passStep.y)) + texture(s0, uv + vec2(passStep.x, passStep.y))) * 0.25);
}
)";
const char kBlur3x3[] = PASS_PIXEL_IN PASS_STEP_IN R"(
void main() {
    vec4 axis = texture(s0, uv + vec2(passStep.x, 0.0)) + texture(s0, uv - vec2(passStep.x, 0.0)) +
                texture(s0, uv + vec2(0.0, passStep.y)) + texture(s0, uv - vec2(0.0, passStep.y));
    vec4 corners = texture(s0, uv + passStep.xy) + texture(s0, uv - passStep.xy) +
                   texture(s0, uv + vec2(passStep.x, -passStep.y)) + texture(s0, uv + vec2(-passStep.x, passStep.y));
    gfxWrite(texture(s0, uv) * pc[3].x + axis * pc[3].y + corners * pc[3].z);
}
)";
// Offsets of a given number of texels (constant 143), the centre and four neighbours alike.
const char kBlurOffset[] = PASS_PIXEL_IN R"(
void main() {
    vec2 o = pc[3].xy;
    gfxWrite((texture(s0, uv) + texture(s0, uv + vec2(o.x, 0.0)) + texture(s0, uv - vec2(o.x, 0.0)) +
              texture(s0, uv + vec2(0.0, o.y)) + texture(s0, uv - vec2(0.0, o.y))) * 0.2);
}
)";
#define PASS_BLUR_SEPARABLE(taps)                                                             \
    PASS_PIXEL_IN PASS_STEP_IN                                                               \
    "void main() {\n"                                                                        \
    "    float w[5] = float[5](pc[3].x, pc[3].y, pc[3].z, pc[3].w, pc[4].x);\n"              \
    "    vec4 sum = texture(s0, uv) * w[0];\n"                                               \
    "    for (int i = 1; i < " #taps "; ++i)\n"                                              \
    "        sum += (texture(s0, uv + passStep.xy * float(i)) + texture(s0, uv - passStep.xy * float(i))) * w[i];\n" \
    "    gfxWrite(sum);\n"                                                                   \
    "}\n"
const char kBlurSep5[] = PASS_BLUR_SEPARABLE(3);
const char kBlurSep7[] = PASS_BLUR_SEPARABLE(4);
const char kBlurSep9[] = PASS_BLUR_SEPARABLE(5);

constexpr uint32_t kOffsets = Uses(kPassConstOffsets);
constexpr uint32_t kVectors = Uses(kPassConstVectors);
constexpr uint32_t kWeights = Uses(kPassConstWeights);
constexpr uint32_t kRamps = Uses(kPassConstNearRamp) | Uses(kPassConstFarRamp);

const qvRenderPassShader kShaders[] = {
    // Vertex shaders of the passes that step through their source.
    {VertexKey(0xEC), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xDC), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xCC), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xFC), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xBC), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xAC), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0x9C), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xED), true, Uses(kPassConstStep), kStepVertex},
    {VertexKey(0xF0), true, Uses(kPassConstStep), kVectorVertex},
    {VertexKey(0xCB), true, 0, kToneMapVertex},
    // Pixel shaders by pass type.
    {PixelKey(0xD4), false, 0, kCopy},                                        // 14
    {PixelKey(0xDB), false, 0, kCopyOpaque},                                  // 15
    {PixelKey(0xDA), false, Uses(kPassConstParam), kLumFilter},                // 16
    {PixelKey(0xC9), false, kVectors, kBrightPass},                           // 17
    {PixelKey(0xD9), false, kVectors, kModulate},                             // 18
    {PixelKey(0xDE), false, 0, kAdd2},                                        // 22
    {PixelKey(0xC0), false, 0, kAdd3},                                        // 25
    {PixelKey(0xD0), false, Uses(kPassConstTriple), kRadialBlur},             // 8
    {PixelKey(0xD7), false, 0, kMultiply},                                    // 9
    {PixelKey(0xD8), false, kVectors, kMaskedMix},                            // 10
    {PixelKey(0xD6), false, kRamps, kDepthOfField},                           // 11
    {PixelKey(0xA3), false, kRamps, kDepthOfFieldSmooth},                     // 12
    {PixelKey(0xD5), false, 0, kCopy},                                        // 13 (draws nothing)
    {PixelKey(0xDF), false, Uses(kPassConstParam), kSaturation},              // 20
    {PixelKey(0x53), false, Uses(kPassConstParam) | kVectors, kColourBalance},  // 21
    {PixelKey(0xC8), false, kOffsets, kAverage4},                             // 26
    {PixelKey(0xCF), false, kOffsets, kAverage4},                             // 30
    {PixelKey(0xCE), false, kOffsets, kAverage4},                             // 31
    {PixelKey(0xC7), false, kOffsets, kAverage16},                            // 27
    {PixelKey(0xC2), false, kVectors, kStreak},                               // 23
    {PixelKey(0xC1), false, 0, kStreakCombine},                               // 23, combining draw
    {PixelKey(0xC6), false, kOffsets, kLuminanceFirst},                       // 28
    {PixelKey(0xC5), false, kOffsets, kLuminanceReduce},                      // 28
    {PixelKey(0xC4), false, kOffsets | kVectors, kLuminanceLast},             // 28
    {PixelKey(0xCA), false, kVectors, kLuminanceAdapt},                       // 28
    {PixelKey(0xCB), false, kVectors, kToneMap},                              // 29
    {PixelKey(0xC3), false, kWeights, kBlurCross},                            // 1
    {PixelKey(0xF3), false, 0, kBlurBox},                                     // 2
    {PixelKey(0xE3), false, kWeights, kBlur3x3},                              // 3
    {PixelKey(0xF2), false, kWeights, kBlurOffset},                           // 4
    {PixelKey(0x93), false, kWeights, kBlurSep5},                             // 5
    {PixelKey(0x83), false, kWeights, kBlurSep7},                             // 7, 7 taps
    {PixelKey(0xB3), false, kWeights | Uses(kPassConstWeight4), kBlurSep9},   // 7, 9 taps
};

}  // namespace

int32_t qvRenderPassShaderCount() { return static_cast<int32_t>(std::size(kShaders)); }

const qvRenderPassShader& qvRenderPassShaderAt(int32_t index) { return kShaders[index]; }

const qvRenderPassShader* qvRenderPassShaderFind(uint64_t key) {
    for (const qvRenderPassShader& shader : kShaders) {
        if (shader.key == key) {
            return &shader;
        }
    }
    return nullptr;
}

int32_t qvRenderPassRegister(const qvRenderPassShader* shader, int32_t semantic) {
    if (!shader || semantic < kPassSemanticBase || semantic >= kPassSemanticBase + kPassSemanticSpan ||
        !(shader->semantics & Uses(semantic))) {
        return -1;
    }
    for (const Slot& slot : kLayout) {
        if (slot.semantic == semantic && slot.vertex == shader->vertex) {
            return slot.reg;
        }
    }
    return -1;
}
