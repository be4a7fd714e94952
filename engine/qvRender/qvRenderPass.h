#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Effect passes (pass binders): the device half of an effect node. A pass owns the node's vertex and
// pixel shader records, binds the node's input images to texture stages, writes its parameters into
// shader constants and draws the full-screen quad into the node's output target (or a fixed series of
// such draws). Each node type has one pass class (qvRenderPassTypes.h), named after the node class.
// Passes live in the pool of qvRenderPassRegistry and register there so that a lost device makes them
// all drop their shaders; they look their shaders up again, by key, at the next evaluation.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderEffect.h"

class qvRenderShaderRecord;
class qvRenderTarget;

constexpr uint32_t kPassChannelMaskAll = 0xF;

class qvRenderPass {
public:
    explicit qvRenderPass(qvRenderEffect* owner);
    // Unregisters the pass and releases its shader records.
    virtual ~qvRenderPass();

    // Copies the owner's output targets (false when a declared output has none), then looks up the
    // shaders of the non-zero keys (false when one is not registered).
    virtual bool Create();
    // Drops the shader records; the next Render creates again.
    virtual void Release();
    // Draws the pass: true when drawn.
    virtual bool Render() = 0;
    virtual uint64_t GetVertexShaderKey() const { return 0; }
    virtual uint64_t GetPixelShaderKey() const { return 0; }

    qvRenderEffect* owner = nullptr;
    qvRenderShaderRecord* vertexShader = nullptr;  // null: the quad's default vertex shader
    qvRenderShaderRecord* pixelShader = nullptr;
    qvRenderTarget* outputs[kRenderEffectMaxOutputs] = {};
    uint8_t prepared = 0;

protected:
    // Create when not prepared yet; false when it fails (the next evaluation tries again).
    bool Prepare();
    // The target the source of an input publishes for the connected output; null without a source.
    qvRenderTarget* InputImage(int32_t input) const;

    // The parts of a draw: the destination bound with a viewport over all of it and the shaders in the
    // full-screen quad; images on stages (linearly filtered when asked and the format allows it);
    // constants by semantic through a shader's layout (nothing when the shader does not read it); the
    // quad drawn with the owner's channel mask; then the stages put back to point filtering, the
    // quad's default shaders and, with the owner's resolve flag, the destination resolved.
    void BeginDraw(qvRenderTarget* destination, qvRenderShaderRecord* vertex, qvRenderShaderRecord* pixel);
    void BindImage(int32_t stage, qvRenderTarget* image, bool linear = false);
    void BindBitmap(int32_t stage, uint8_t* bitmap, bool linear = false);
    void WriteConstant(uint64_t shaderKey, int32_t semantic, const qvMathVec* vectors, int32_t count) const;
    void WritePixelConstant(int32_t semantic, const qvMathVec& vector) const;
    bool DrawQuad() const;
    void EndDraw(qvRenderTarget* destination);

    // The draw every single-draw pass makes: prepared, output 0 bound, the class's constants and
    // stages, the quad. False when Create fails or the device refuses the draw.
    bool RenderSingle();
    virtual void WriteConstants() {}
    // Default: input 0 on stage 0, point sampled.
    virtual void BindStages();

    float DestinationWidth() const { return destinationWidth; }
    float DestinationHeight() const { return destinationHeight; }

private:
    float destinationWidth = 0.0f;
    float destinationHeight = 0.0f;
    uint16_t linearStages = 0;  // stages this draw set to linear filtering
};

// The blurs (P0 iterations, P1 sigma, P2 the two temporary targets). One draw per iteration (effect
// types 1 to 4): by default point sampling, a one-texel step and the owner's Gaussian kernel; the
// classes change what differs.
class qvRenderPassBlur : public qvRenderPass {
public:
    using qvRenderPass::qvRenderPass;
    bool Render() override { return RenderBlur(false); }
    // How the source is sampled (kGfxFilterPoint or kGfxFilterLinear).
    virtual uint32_t GetSourceFilter() const;
    // Constant 139 (through the vertex shader's layout) for a source of width x height.
    virtual void SetStepConstant(float width, float height, int32_t indexOrDirection);
    // Constants 143 and 144 (through the pixel shader's layout).
    virtual void SetWeightConstants(float width, float height, int32_t index);

protected:
    bool RenderBlur(bool separable);
    int32_t BlurKind() const;
};

// Two draws per iteration, horizontal then vertical (effect types 5 and 7): the step is the direction's
// texel.
class qvRenderPassBlurSep : public qvRenderPassBlur {
public:
    using qvRenderPassBlur::qvRenderPassBlur;
    bool Render() override { return RenderBlur(true); }
    void SetStepConstant(float width, float height, int32_t direction) override;
};
