#pragma once
// The effect node classes, one per type, with their inputs, outputs and default parameters. Each takes
// a pass of its matching class (qvRenderPassTypes.h) from the pool when it is made; a node made while
// the pool is full keeps no pass and fails every evaluation.

#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderPassConstants.h"

// Blend operations of the blit nodes (P0): 0 and 1 add, 2 subtract, 3 reverse subtract, 4 minimum,
// 5 maximum, 6 blending off. The factors (P1, P2) are the device's blend factors.
constexpr int32_t kBlendOff = 6;

// P0 the render target it publishes (null).
class qvRenderEffectSource : public qvRenderEffect {
public:
    qvRenderEffectSource();
    int32_t GetType() const override { return QV_EFFECT_SOURCE; }
};

// 5-tap Gaussian cross.
class qvRenderEffectBlurCross : public qvRenderEffectBlur {
public:
    qvRenderEffectBlurCross();
    int32_t GetType() const override { return QV_EFFECT_BLUR_CROSS; }
    int32_t GetBlurKind() const override { return kBlurKindCross; }
};

// Bilinear box at half-texel offsets.
class qvRenderEffectBlurBox : public qvRenderEffectBlur {
public:
    qvRenderEffectBlurBox();
    int32_t GetType() const override { return QV_EFFECT_BLUR_BOX; }
    int32_t GetBlurKind() const override { return kBlurKindBox; }
};

// 3 x 3 Gaussian.
class qvRenderEffectBlur3x3 : public qvRenderEffectBlur {
public:
    qvRenderEffectBlur3x3();
    int32_t GetType() const override { return QV_EFFECT_BLUR_3X3; }
    int32_t GetBlurKind() const override { return kBlurKind3x3; }
};

// Offsets of P3 texels (1.0).
class qvRenderEffectBlurOffset : public qvRenderEffectBlur {
public:
    qvRenderEffectBlurOffset();
    int32_t GetType() const override { return QV_EFFECT_BLUR_OFFSET; }
    int32_t GetBlurKind() const override { return kBlurKindOffset; }
};

// Separable 5-tap Gaussian.
class qvRenderEffectBlurSep5 : public qvRenderEffectBlur {
public:
    qvRenderEffectBlurSep5();
    int32_t GetType() const override { return QV_EFFECT_BLUR_SEP5; }
    int32_t GetBlurKind() const override { return kBlurKindSep5; }
};

// Separable 7-tap Gaussian.
class qvRenderEffectBlurSep7 : public qvRenderEffectBlur {
public:
    qvRenderEffectBlurSep7();
    int32_t GetType() const override { return QV_EFFECT_BLUR_SEP; }
    int32_t GetBlurKind() const override { return kBlurKindSep7; }
};

// Separable 9-tap Gaussian.
class qvRenderEffectBlurSep9 : public qvRenderEffectBlur {
public:
    qvRenderEffectBlurSep9();
    int32_t GetType() const override { return QV_EFFECT_BLUR_SEP; }
    int32_t GetBlurKind() const override { return kBlurKindSep9; }
};

// P0 0.5, P1 0.5, P2 0.1, P3 0, P4 a texture handle (null).
class qvRenderEffectDualTexture : public qvRenderEffect {
public:
    qvRenderEffectDualTexture();
    int32_t GetType() const override { return QV_EFFECT_DUAL_TEXTURE; }
};

// P0 a texture bitmap (null).
class qvRenderEffectTextureMix : public qvRenderEffect {
public:
    qvRenderEffectTextureMix();
    int32_t GetType() const override { return QV_EFFECT_TEXTURE_MIX; }
};

// P0, P1 texture bitmaps, P2 a scalar (all 0).
class qvRenderEffectTextureMix3 : public qvRenderEffect {
public:
    qvRenderEffectTextureMix3();
    int32_t GetType() const override { return QV_EFFECT_TEXTURE_MIX3; }
};

// Sharp, blurred, depth; P0 focus distance (10), P1 near range (2), P2 far range (2), P3 near plane, P4 far plane.
class qvRenderEffectDepthOfField : public qvRenderEffect {
public:
    qvRenderEffectDepthOfField();
    int32_t GetType() const override { return QV_EFFECT_DEPTH_OF_FIELD; }
};

// As the depth of field, another pixel shader.
class qvRenderEffectDepthOfFieldAlt : public qvRenderEffect {
public:
    qvRenderEffectDepthOfFieldAlt();
    int32_t GetType() const override { return QV_EFFECT_DEPTH_OF_FIELD_ALT; }
};

// Parameters for its owner; draws nothing.
class qvRenderEffectParams : public qvRenderEffect {
public:
    qvRenderEffectParams();
    int32_t GetType() const override { return QV_EFFECT_PARAMS; }
};

// Its input through its pixel shader.
class qvRenderEffectCopy : public qvRenderEffect {
public:
    qvRenderEffectCopy();
    int32_t GetType() const override { return QV_EFFECT_COPY; }
};

// As the copy, another pixel shader.
class qvRenderEffectCopyAlt : public qvRenderEffect {
public:
    qvRenderEffectCopyAlt();
    int32_t GetType() const override { return QV_EFFECT_COPY_ALT; }
};

// P0 a scalar (0): the luminance filter's threshold.
class qvRenderEffectScalar : public qvRenderEffect {
public:
    qvRenderEffectScalar();
    int32_t GetType() const override { return QV_EFFECT_SCALAR; }
};

// Two inputs; P0 (0), P1 (0.32).
class qvRenderEffectMix2 : public qvRenderEffect {
public:
    qvRenderEffectMix2();
    int32_t GetType() const override { return QV_EFFECT_MIX2; }
};

// Two inputs; P0 (1.0), P1 to P3 (0).
class qvRenderEffectMix2Alt : public qvRenderEffect {
public:
    qvRenderEffectMix2Alt();
    int32_t GetType() const override { return QV_EFFECT_MIX2_ALT; }
};

// P0 blend operation (6, off), P1 source factor (2), P2 destination factor (1); no output.
class qvRenderEffectScreenBlit : public qvRenderEffect {
public:
    qvRenderEffectScreenBlit();
    int32_t GetType() const override { return QV_EFFECT_SCREEN_BLIT; }
};

// P0 (1.0), P1, P2, P3 (0).
class qvRenderEffectVectorPass : public qvRenderEffect {
public:
    qvRenderEffectVectorPass();
    int32_t GetType() const override { return QV_EFFECT_VECTOR_PASS; }
};

// P0 (1.0), P1 to P3 red, green, blue shifts (0), P4 contrast (1.0).
class qvRenderEffectColourBalance : public qvRenderEffect {
public:
    qvRenderEffectColourBalance();
    int32_t GetType() const override { return QV_EFFECT_COLOUR_BALANCE; }
};

// Two inputs.
class qvRenderEffectCombine2 : public qvRenderEffect {
public:
    qvRenderEffectCombine2();
    int32_t GetType() const override { return QV_EFFECT_COMBINE2; }
};

// P0 the five temporary targets (an array of handles), P1 passes a streak (3).
class qvRenderEffectStreaks : public qvRenderEffect {
public:
    qvRenderEffectStreaks();
    int32_t GetType() const override { return QV_EFFECT_STREAKS; }
};

// P0 blend operation (1), P1 source factor (2), P2 destination factor (1).
class qvRenderEffectBlit : public qvRenderEffect {
public:
    qvRenderEffectBlit();
    int32_t GetType() const override { return QV_EFFECT_BLIT; }
};

// Three inputs.
class qvRenderEffectCombine3 : public qvRenderEffect {
public:
    qvRenderEffectCombine3();
    int32_t GetType() const override { return QV_EFFECT_COMBINE3; }
};

// 4 taps at (+-0.5, +-0.5) texels.
class qvRenderEffectDown4Diagonal : public qvRenderEffect {
public:
    qvRenderEffectDown4Diagonal();
    int32_t GetType() const override { return QV_EFFECT_DOWN4_DIAGONAL; }
};

// 16 taps on a 4 x 4 grid.
class qvRenderEffectDown16 : public qvRenderEffect {
public:
    qvRenderEffectDown16();
    int32_t GetType() const override { return QV_EFFECT_DOWN16; }
};

// Scene and previous adapted luminance; P0 to P3 the reduction targets (null), P4 adaptation rate (2.5), P5 minimum (0), P6 maximum (100000), P7 adaptation on (1).
class qvRenderEffectLuminance : public qvRenderEffect {
public:
    qvRenderEffectLuminance();
    int32_t GetType() const override { return QV_EFFECT_LUMINANCE; }
};

// Scene, adapted luminance, bloom, streaks; P0 key (0.32), P1 contrast (1.0), P2 (1.0), P3 to P5 colour shifts, P6, P7 (0).
class qvRenderEffectToneMap : public qvRenderEffect {
public:
    qvRenderEffectToneMap();
    int32_t GetType() const override { return QV_EFFECT_TONE_MAP; }
};

// 4 taps at (+-0.25, 0), (0, +-0.25) texels.
class qvRenderEffectCross4Quarter : public qvRenderEffect {
public:
    qvRenderEffectCross4Quarter();
    int32_t GetType() const override { return QV_EFFECT_CROSS4_QUARTER; }
};

// 4 taps at (+-0.125, 0), (0, +-0.125) texels.
class qvRenderEffectCross4Eighth : public qvRenderEffect {
public:
    qvRenderEffectCross4Eighth();
    int32_t GetType() const override { return QV_EFFECT_CROSS4_EIGHTH; }
};
