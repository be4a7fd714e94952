#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// The pass class of every effect type, named after its node class. Keys are the shader registry's
// (qvRenderPassShaders.h); 0 takes the full-screen quad's default shader.

#include "qvRender/qvRenderPass.h"
#include "qvRender/qvRenderPassShaders.h"

// A single-draw pass of a fixed pixel shader: input 0 on stage 0 unless the class binds more.
template <uint32_t PixelByte>
class qvRenderPassSimple : public qvRenderPass {
public:
    using qvRenderPass::qvRenderPass;
    bool Render() override { return RenderSingle(); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(PixelByte); }
};

// Type 0: publishes its target P0 as output 0; draws nothing.
class qvRenderPassSource : public qvRenderPass {
public:
    using qvRenderPass::qvRenderPass;
    bool Create() override;
    bool Render() override;
};

class qvRenderPassCopy : public qvRenderPassSimple<0xD4> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
};

class qvRenderPassCopyAlt : public qvRenderPassSimple<0xDB> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
};

class qvRenderPassScalar : public qvRenderPassSimple<0xDA> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
};

// Two inputs on stages 0 and 1, constant 148 = (P0, P1, 0, 0).
class qvRenderPassMix2 : public qvRenderPassSimple<0xC9> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
    void BindStages() override;
};

class qvRenderPassMix2Alt : public qvRenderPassSimple<0xD9> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
    void BindStages() override;
};

class qvRenderPassCombine2 : public qvRenderPassSimple<0xDE> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void BindStages() override;
};

class qvRenderPassCombine3 : public qvRenderPassSimple<0xC0> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void BindStages() override;
};

// Input (linear) and the optional texture P4 (linear); constant 147 = (P0, P1, P2 / output width, 0).
// With no intensity (P2 = 0) every tap reads the pixel itself: drawn into its own input without a
// resolve, the pass would write back the picture it reads, so it draws nothing.
class qvRenderPassDualTexture : public qvRenderPassSimple<0xD0> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    bool Render() override;
    void WriteConstants() override;
    void BindStages() override;
};

class qvRenderPassTextureMix : public qvRenderPassSimple<0xD7> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void BindStages() override;
};

class qvRenderPassTextureMix3 : public qvRenderPassSimple<0xD8> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
    void BindStages() override;
};

// Sharp, blurred and depth images; the near and far ramps.
class qvRenderPassDepthOfField : public qvRenderPassSimple<0xD6> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
    void BindStages() override;
};

class qvRenderPassDepthOfFieldAlt : public qvRenderPassDepthOfField {
public:
    using qvRenderPassDepthOfField::qvRenderPassDepthOfField;
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xA3); }
};

// Holds parameters for its owner: succeeds without drawing, so it needs neither a target nor its
// shader to be read.
class qvRenderPassParams : public qvRenderPassSimple<0xD5> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    bool Render() override { return true; }
};

// Type 20: pixel constant 136 = (P0, P1, 0, 0), vertex constant 139 = (P2, P3, 0, 0).
class qvRenderPassVectorPass : public qvRenderPassSimple<0xDF> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xF0); }
    void WriteConstants() override;
};

class qvRenderPassColourBalance : public qvRenderPassSimple<0x53> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
};

// Four taps at (+-0.5, +-0.5) source texels.
class qvRenderPassDown4Diagonal : public qvRenderPassSimple<0xC8> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
};

// Four taps at (+-t, 0) and (0, +-t) source texels.
class qvRenderPassCross4Quarter : public qvRenderPassSimple<0xCF> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
};

class qvRenderPassCross4Eighth : public qvRenderPassSimple<0xCE> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
};

// Sixteen taps on a 4 x 4 grid.
class qvRenderPassDown16 : public qvRenderPassSimple<0xC7> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    void WriteConstants() override;
};

// Scene, adapted luminance, bloom (linear) and streaks (linear); four vectors at 148. Its vertex shader
// reads the adapted luminance, one texel, once a corner rather than once a pixel.
class qvRenderPassToneMap : public qvRenderPassSimple<0xCB> {
public:
    using qvRenderPassSimple::qvRenderPassSimple;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xCB); }
    void WriteConstants() override;
    void BindStages() override;
};

// Type 19: its input drawn, with the blend state of P0 to P2, into the target that was bound when the
// graph evaluation began.
class qvRenderPassScreenBlit : public qvRenderPass {
public:
    using qvRenderPass::qvRenderPass;
    bool Render() override;

protected:
    bool DrawBlended(qvRenderTarget* destination);
};

// Type 24: the same into its own output.
class qvRenderPassBlit : public qvRenderPassScreenBlit {
public:
    using qvRenderPassScreenBlit::qvRenderPassScreenBlit;
    bool Render() override;

private:
    // Without blending into every channel of a target of the input's size, of its format or one the
    // copy converts into as the draw would, the picture arrives as it stands: the device copies it
    // instead of drawing it. False when it cannot.
    bool CopyWhole(qvRenderTarget* destination);
};

// Type 23: four diagonal streaks through the five temporary targets of P0, combined into the output.
class qvRenderPassStreaks : public qvRenderPass {
public:
    using qvRenderPass::qvRenderPass;
    bool Render() override;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xED); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xC2); }
    static constexpr uint64_t kCombineKey = qvRenderPassPixelKey(0xC1);
};

// Type 28: the scene's average luminance through the reduction targets P0 to P3, and its adaptation.
class qvRenderPassLuminance : public qvRenderPass {
public:
    static constexpr int32_t kShaders = 4;
    static constexpr uint64_t kKeys[kShaders] = {qvRenderPassPixelKey(0xC6), qvRenderPassPixelKey(0xC5),
                                                 qvRenderPassPixelKey(0xC4), qvRenderPassPixelKey(0xCA)};
    using qvRenderPass::qvRenderPass;
    ~qvRenderPassLuminance() override;
    bool Create() override;
    void Release() override;
    bool Render() override;

    qvRenderShaderRecord* stageShaders[kShaders] = {};

private:
    bool Reduce(qvRenderTarget* source, qvRenderTarget* destination, int32_t shader, bool sixteenTaps,
                const qvMathVec* vectors);
};

class qvRenderPassBlurCross : public qvRenderPassBlur {
public:
    using qvRenderPassBlur::qvRenderPassBlur;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xEC); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xC3); }
};

// Bilinear taps at half-texel offsets: linear sampling, no weights.
class qvRenderPassBlurBox : public qvRenderPassBlur {
public:
    using qvRenderPassBlur::qvRenderPassBlur;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xDC); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xF3); }
    uint32_t GetSourceFilter() const override;
    void SetStepConstant(float width, float height, int32_t index) override;
    void SetWeightConstants(float, float, int32_t) override {}
};

class qvRenderPassBlur3x3 : public qvRenderPassBlur {
public:
    using qvRenderPassBlur::qvRenderPassBlur;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xCC); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xE3); }
};

// Offsets of P3 texels: constant 143 = (P3 / w, P3 / h, 0, 0).
class qvRenderPassBlurOffset : public qvRenderPassBlur {
public:
    using qvRenderPassBlur::qvRenderPassBlur;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xFC); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xF2); }
    void SetWeightConstants(float width, float height, int32_t index) override;
};

class qvRenderPassBlurSep5 : public qvRenderPassBlurSep {
public:
    using qvRenderPassBlurSep::qvRenderPassBlurSep;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xBC); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0x93); }
};

class qvRenderPassBlurSep7 : public qvRenderPassBlurSep {
public:
    using qvRenderPassBlurSep::qvRenderPassBlurSep;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0xAC); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0x83); }
};

class qvRenderPassBlurSep9 : public qvRenderPassBlurSep {
public:
    using qvRenderPassBlurSep::qvRenderPassBlurSep;
    uint64_t GetVertexShaderKey() const override { return qvRenderPassVertexKey(0x9C); }
    uint64_t GetPixelShaderKey() const override { return qvRenderPassPixelKey(0xB3); }
};
