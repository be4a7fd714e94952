// Render states of the OpenGL device: each classic state is kept as set and turned into the GL state it
// stands for. The alpha test has no GL state of its own: the bound program applies it (gfxWrite).

#include <cstring>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

// Values of kGfxStateCullMode. A value that is neither of these two culls the counter-clockwise
// winding.
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullClockwise = 2;
// Values of kGfxStateFillMode; a value that is neither of these fills the polygons.
constexpr uint32_t kFillPoint = 1;
constexpr uint32_t kFillWireframe = 2;
// The classic depth bias is a fraction of the depth range; GL's offset units are steps of a 24-bit buffer.
constexpr float kDepthBiasUnits = 16777216.0f;

// An unlisted value becomes GL_ONE. That includes the two "both" factors, which BlendFactors
// handles itself when they are the source and which get here only as a destination.
GLenum BlendFactor(uint32_t value) {
    switch (value) {
    case kGfxBlendZero: return GL_ZERO;
    case kGfxBlendSrcColour: return GL_SRC_COLOR;
    case kGfxBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case kGfxBlendSrcAlpha: return GL_SRC_ALPHA;
    case kGfxBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kGfxBlendDestAlpha: return GL_DST_ALPHA;
    case kGfxBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kGfxBlendDestColour: return GL_DST_COLOR;
    case kGfxBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
    case kGfxBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// The two "both" factors set the destination factor from the source one.
void BlendFactors(uint32_t source, uint32_t destination, GLenum* s, GLenum* d) {
    // The destination passed in is ignored here. With kGfxBlendBothSrcAlpha as source and
    // kGfxBlendZero as destination the result is still source alpha and one minus source alpha.
    if (source == kGfxBlendBothSrcAlpha || source == kGfxBlendBothInvSrcAlpha) {
        const bool inverse = source == kGfxBlendBothInvSrcAlpha;
        *s = inverse ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
        *d = inverse ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
        return;
    }
    *s = BlendFactor(source);
    *d = BlendFactor(destination);
}

// The value 1 is the plain addition and shares the default with values out of range.
GLenum BlendEquation(uint32_t value) {
    switch (value) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Classic compare functions run never .. always in GL's own order.
GLenum CompareFunction(uint32_t value) {
    // The third classic function, kGfxCmpNever + 2, gives GL_NEVER + 2, which is GL_EQUAL. A value
    // out of range, 0 included, lets everything pass.
    return value >= kGfxCmpNever && value <= kGfxCmpAlways ? GL_NEVER + (value - kGfxCmpNever) : GL_ALWAYS;
}

// The Sat operations stop at the ends of the range and the plain ones wrap: in an 8-bit stencil,
// 255 incremented stays 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
GLenum StencilOperation(uint32_t value) {
    switch (value) {
    case kGfxStencilZero: return GL_ZERO;
    case kGfxStencilReplace: return GL_REPLACE;
    case kGfxStencilIncrSat: return GL_INCR;
    case kGfxStencilDecrSat: return GL_DECR;
    case kGfxStencilInvert: return GL_INVERT;
    case kGfxStencilIncr: return GL_INCR_WRAP;
    case kGfxStencilDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

void Enable(GLenum capability, bool on) {
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Float states arrive as their bit pattern in an integer: 0x3F800000 is 1.0, where a numeric cast
// would give 1065353216. Copying the bytes avoids reading an integer through a float pointer.
float FloatOf(uint32_t bits) {
    float value = 0.0f;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Bits 0 to 3 are red, green, blue and alpha, so 7 writes the colour and leaves the target's alpha
// alone. Each target has a mask of its own.
void ColourMask(GLuint target, uint32_t value) {
    glColorMaski(target, (value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
}

}  // namespace

// A state is refused, and not kept, when the context cannot be made current, so the kept values do
// not run ahead of GL.
GfxResult GfxDeviceGL::SetRenderState(GfxRenderState state, uint32_t value) {
    if (state < 0 || state >= kGfxRenderStateCount) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    // Stored before it is applied: the blend, stencil, alpha test and depth bias branches read
    // renderStates, not the value passed on.
    renderStates[state] = value;
    ApplyRenderState(state, value);
    return kGfxOk;
}

// GL takes the factors of a blend function in one call, so a change of one blend state sends the
// whole group again from the kept values.
void GfxDeviceGL::ApplyBlend() {
    const uint32_t* r = renderStates;
    GLenum source = GL_ONE;
    GLenum destination = GL_ZERO;
    BlendFactors(r[kGfxStateSrcBlend], r[kGfxStateDestBlend], &source, &destination);
    // Alpha follows the colour factors and equation unless separate alpha blending is on. The
    // alpha states set while it is off are kept and take effect once it is switched on.
    GLenum sourceAlpha = source;
    GLenum destinationAlpha = destination;
    GLenum alphaEquation = BlendEquation(r[kGfxStateBlendOp]);
    if (r[kGfxStateSeparateAlphaBlend]) {
        BlendFactors(r[kGfxStateSrcBlendAlpha], r[kGfxStateDestBlendAlpha], &sourceAlpha, &destinationAlpha);
        alphaEquation = BlendEquation(r[kGfxStateBlendOpAlpha]);
    }
    glBlendFuncSeparate(source, destination, sourceAlpha, destinationAlpha);
    glBlendEquationSeparate(BlendEquation(r[kGfxStateBlendOp]), alphaEquation);
}

// Sends the whole stencil group for both faces, since a GL call here combines several of the
// classic states.
void GfxDeviceGL::ApplyStencil() {
    const uint32_t* r = renderStates;
    Enable(GL_STENCIL_TEST, r[kGfxStateStencilEnable] != 0);
    const GLint reference = static_cast<GLint>(r[kGfxStateStencilRef] & 0xFF);
    const GLuint mask = r[kGfxStateStencilMask];
    const bool twoSided = r[kGfxStateTwoSidedStencil] != 0;
    glStencilFuncSeparate(GL_FRONT, CompareFunction(r[kGfxStateStencilFunc]), reference, mask);
    glStencilOpSeparate(GL_FRONT, StencilOperation(r[kGfxStateStencilFail]), StencilOperation(r[kGfxStateStencilZFail]),
                        StencilOperation(r[kGfxStateStencilPass]));
    // One-sided stencil gives back faces the front's states, because GL keeps a set for each face.
    // Two-sided, they get the Ccw states: with culling off the front face is GL_CCW, clockwise on
    // the picture, so the back is counter-clockwise there. Reference and masks are shared by both
    // faces.
    const int32_t f = twoSided ? kGfxStateCcwStencilFail : kGfxStateStencilFail;
    const int32_t z = twoSided ? kGfxStateCcwStencilZFail : kGfxStateStencilZFail;
    const int32_t p = twoSided ? kGfxStateCcwStencilPass : kGfxStateStencilPass;
    const int32_t c = twoSided ? kGfxStateCcwStencilFunc : kGfxStateStencilFunc;
    glStencilFuncSeparate(GL_BACK, CompareFunction(r[c]), reference, mask);
    glStencilOpSeparate(GL_BACK, StencilOperation(r[f]), StencilOperation(r[z]), StencilOperation(r[p]));
    glStencilMask(r[kGfxStateStencilWriteMask]);
}

// Turns one state into GL calls. The context must be current and renderStates must already hold
// the value, as SetRenderState sees to.
void GfxDeviceGL::ApplyRenderState(int32_t state, uint32_t value) {
    switch (state) {
    case kGfxStateZEnable: Enable(GL_DEPTH_TEST, value != 0); break;
    case kGfxStateFillMode:
        glPolygonMode(GL_FRONT_AND_BACK, value == kFillPoint ? GL_POINT : (value == kFillWireframe ? GL_LINE : GL_FILL));
        break;
    // GL writes no depth while GL_DEPTH_TEST is off, whatever this mask says.
    case kGfxStateZWriteEnable: glDepthMask(value != 0); break;
    case kGfxStateZFunc: glDepthFunc(CompareFunction(value)); break;
    case kGfxStateCullMode:
        // The classic modes name the winding that is culled as seen on the picture, rows top first. GL
        // counts winding in its window coordinates, whose y runs down the picture here (gfxClip): a
        // triangle clockwise on the picture is counter-clockwise to GL.
        Enable(GL_CULL_FACE, value != kCullNone);
        // Back faces are the ones culled, so the front is set to the winding that stays. For
        // kCullClockwise that is GL_CW, counter-clockwise on the picture; the clockwise triangles
        // are then GL's back faces and go.
        glFrontFace(value == kCullClockwise ? GL_CW : GL_CCW);
        glCullFace(GL_BACK);
        break;
    case kGfxStateAlphaTestEnable:
    case kGfxStateAlphaRef:
    // This may switch programs: when the test goes on or off, ApplyAlphaTest has UseShaders bring
    // in the pair's other form.
    case kGfxStateAlphaFunc: ApplyAlphaTest(); break;
    case kGfxStateAlphaBlendEnable: Enable(GL_BLEND, value != 0); break;
    case kGfxStateSrcBlend:
    case kGfxStateDestBlend:
    case kGfxStateBlendOp:
    case kGfxStateSeparateAlphaBlend:
    case kGfxStateSrcBlendAlpha:
    case kGfxStateDestBlendAlpha:
    case kGfxStateBlendOpAlpha: ApplyBlend(); break;
    case kGfxStateStencilEnable:
    case kGfxStateStencilFail:
    case kGfxStateStencilZFail:
    case kGfxStateStencilPass:
    case kGfxStateStencilFunc:
    case kGfxStateStencilRef:
    case kGfxStateStencilMask:
    case kGfxStateStencilWriteMask:
    case kGfxStateTwoSidedStencil:
    case kGfxStateCcwStencilFail:
    case kGfxStateCcwStencilZFail:
    case kGfxStateCcwStencilPass:
    case kGfxStateCcwStencilFunc: ApplyStencil(); break;
    case kGfxStateMultisampleAntialias: Enable(GL_MULTISAMPLE, value != 0); break;
    case kGfxStateColorWriteEnable:
        // Kept apart as well, because UseDepthOnlyProgram reads it to tell whether a draw writes
        // colour to target 0.
        colourWriteMask = value & 0xF;
        ColourMask(0, value);
        break;
    case kGfxStateColorWriteEnable1:
    case kGfxStateColorWriteEnable2:
    case kGfxStateColorWriteEnable3:
        // Target 0 has its own state above, so these count from 1: kGfxStateColorWriteEnable2
        // gives 2 - 1 + 1, target 2. This needs the three states to be consecutive.
        ColourMask(static_cast<GLuint>(state - kGfxStateColorWriteEnable1 + 1), value);
        break;
    case kGfxStateScissorTestEnable: Enable(GL_SCISSOR_TEST, value != 0); break;
    case kGfxStateClipPlaneEnable:
        // Only bit 0, the first plane, has an effect. Switching it on uploads nothing here:
        // ApplyClipPlane gives the plane to the program in use.
        Enable(GL_CLIP_DISTANCE0, (value & 1) != 0);
        if ((value & 1) == 0) {
            ForgetClipPlane();
        }
        break;
    case kGfxStateSlopeScaleDepthBias:
    case kGfxStateDepthBias: {
        // glPolygonOffset takes both values at once, so a change of either reads the pair. A bias
        // of 1/65536 of the depth range becomes 256 units, and the offset is off only when both
        // are zero.
        const float slope = FloatOf(renderStates[kGfxStateSlopeScaleDepthBias]);
        const float bias = FloatOf(renderStates[kGfxStateDepthBias]);
        Enable(GL_POLYGON_OFFSET_FILL, slope != 0.0f || bias != 0.0f);
        glPolygonOffset(slope, bias * kDepthBiasUnits);
        break;
    }
    default: break;  // kept, nothing to do on this backend
    }
}

// Only keeps the divider and makes no GL call, so it needs no current context.
GfxResult GfxDeviceGL::SetStreamSourceFreq(int32_t stream, uint32_t divider) {
    if (stream < 0 || stream >= kGfxStreams) {
        return kGfxInvalidCall;
    }
    streamFrequencies[stream] = divider;
    return kGfxOk;
}
