#pragma once
// Private to the OpenGL backend: its format table, the driver's figures and the system and device
// classes, shared by the backend's files by topic: GfxDeviceGL.cpp (system, device, frame),
// GfxDeviceGL_targets.cpp (render-target and depth surfaces), GfxDeviceGL_buffers.cpp (vertex and
// index buffers, vertex declarations), GfxDeviceGL_draw.cpp (draws), GfxDeviceGL_textures.cpp (textures
// and samplers), GfxDeviceGL_states.cpp (render states), GfxDeviceGL_shaders.cpp (shader programs) and
// GfxDeviceGL_staging.cpp (resources made, written and released off the device's thread).

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/GfxAlphaFixes.h"
#include "gfx/GfxClearedStorage.h"
#include "gfx/GfxDeviceLocal.h"
#include "gfx/GfxPendingCopies.h"

// For the length of one draw that leaves the depth and stencil alone (`GfxDeviceGL::DrawUsesDepth`), its
// depth test is off: the driver then neither tests nor loads the depth storage for its fragments. The
// pixels are those the test that passes everything gives.
class IdleDepthTestOff {
public:
    explicit IdleDepthTestOff(bool depthUsed) : off(!depthUsed && glIsEnabled(GL_DEPTH_TEST) == GL_TRUE) {
        if (off) {
            glDisable(GL_DEPTH_TEST);
        }
    }
    ~IdleDepthTestOff() {
        if (off) {
            glEnable(GL_DEPTH_TEST);
        }
    }
    IdleDepthTestOff(const IdleDepthTestOff&) = delete;
    IdleDepthTestOff& operator=(const IdleDepthTestOff&) = delete;

private:
    bool off;
};

// The state a put-off depth and stencil clear is made in: both write masks open and the clear values set;
// the masks and the scissor come back as they were when it goes.
class DepthClearScope {
public:
    explicit DepthClearScope(const GfxClearValues& values) {
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
        glGetIntegerv(GL_SCISSOR_BOX, box);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearDepth(values.depth);
        glClearStencil(static_cast<GLint>(values.stencil & 0xFF));
    }
    ~DepthClearScope() {
        glDepthMask(depthMask);
        glStencilMask(static_cast<GLuint>(stencilMask));
        glScissor(box[0], box[1], box[2], box[3]);
        if (scissor) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    DepthClearScope(const DepthClearScope&) = delete;
    DepthClearScope& operator=(const DepthClearScope&) = delete;

    // The GL bits of the depth and stencil aspects among `pending`.
    static GLbitfield Bits(uint32_t pending) {
        return ((pending & kGfxClearDepth) ? GL_DEPTH_BUFFER_BIT : 0) |
               ((pending & kGfxClearStencil) ? GL_STENCIL_BUFFER_BIT : 0);
    }

private:
    GLboolean depthMask = GL_TRUE;
    GLint stencilMask = 0xFF;
    GLint box[4] = {};
    GLboolean scissor = GL_FALSE;
};

enum FormatRole : uint8_t {
    kRoleTexture = 0x1,
    kRoleTarget = 0x2,      // colour render target, blendable
    kRoleVertexTex = 0x4,
    kRoleDepth = 0x8,
    kRoleS3tc = 0x10,       // needs the S3TC extension
};

struct GLFormat {
    GLenum internal;
    uint8_t roles;
};

// Indexed by GfxFormat.
inline constexpr GLFormat kFormats[kGfxFormatCount] = {
    {0, 0},                                                        // unknown
    {GL_RGB8, kRoleTexture},                                       // R8G8B8
    {GL_RGBA8, kRoleTexture | kRoleTarget | kRoleVertexTex},       // A8R8G8B8
    {GL_RGBA8, kRoleTexture | kRoleTarget | kRoleVertexTex},       // X8R8G8B8
    {GL_RGB565, kRoleTexture | kRoleTarget},                       // R5G6B5
    {GL_RGB5_A1, kRoleTexture | kRoleTarget},                      // X1R5G5B5
    {GL_RGB5_A1, kRoleTexture | kRoleTarget},                      // A1R5G5B5
    {GL_R8, kRoleTexture},                                         // A8
    {0, 0},                                                        // A8R3G3B2
    {GL_RGB10_A2, kRoleTexture | kRoleTarget},                     // A2R10G10B10
    {GL_RGB10_A2, kRoleTexture | kRoleTarget},                     // A2B10G10R10
    {GL_RG16, kRoleTexture | kRoleTarget},                         // G16R16
    {GL_RGBA16, kRoleTexture | kRoleTarget},                       // A16B16G16R16
    {GL_R8, kRoleTexture},                                         // L8
    {GL_R16, kRoleTexture},                                        // L16
    {GL_RG8_SNORM, kRoleTexture},                                  // V8U8
    {GL_RGBA8_SNORM, kRoleTexture},                                // Q8W8V8U8
    {GL_RG16_SNORM, kRoleTexture},                                 // V16U16
    {GL_RGBA16_SNORM, kRoleTexture},                               // Q16W16V16U16
    {GL_R16F, kRoleTexture | kRoleTarget | kRoleVertexTex},        // R16F
    {GL_RG16F, kRoleTexture | kRoleTarget | kRoleVertexTex},       // G16R16F
    {GL_RGBA16F, kRoleTexture | kRoleTarget | kRoleVertexTex},     // A16B16G16R16F
    {GL_R32F, kRoleTexture | kRoleTarget | kRoleVertexTex},        // R32F
    {GL_RG32F, kRoleTexture | kRoleTarget | kRoleVertexTex},       // G32R32F
    {GL_RGBA32F, kRoleTexture | kRoleTarget | kRoleVertexTex},     // A32B32G32R32F
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kRoleTexture | kRoleS3tc},  // DXT1
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kRoleTexture | kRoleS3tc},  // DXT2
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kRoleTexture | kRoleS3tc},  // DXT3
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kRoleTexture | kRoleS3tc},  // DXT4
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kRoleTexture | kRoleS3tc},  // DXT5
    {GL_COMPRESSED_RG_RGTC2, kRoleTexture},                        // ATI2
    {GL_DEPTH_COMPONENT32, kRoleDepth},                            // D32
    {0, 0},                                                        // D15S1
    {GL_DEPTH24_STENCIL8, kRoleDepth},                             // D24S8
    {GL_DEPTH_COMPONENT24, kRoleDepth},                            // D24X8
    {0, 0},                                                        // D24X4S4
    {GL_DEPTH_COMPONENT16, kRoleDepth},                            // D16
    {0, 0},                                                        // D24FS8
};

inline bool ValidFormat(GfxFormat format) { return format > kGfxFormatUnknown && format < kGfxFormatCount; }

inline bool HasStencil(GfxFormat format) { return format == kGfxFormatD24S8; }

// The clear colour of an A8R8G8B8 value.
inline void SetClearColour(uint32_t argb) {
    glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
}

// A renderbuffer of the format's storage, multisampled when asked; bound as the current renderbuffer.
GLuint MakeRenderbuffer(GLenum internal, int32_t samples, int32_t width, int32_t height);

// Reads a framebuffer's colour attachment 0 as A8R8G8B8 rows top first, `pitch` bytes apart.
void ReadFramebufferRows(GLuint framebuffer, int32_t width, int32_t height, uint8_t* pixels, int32_t pitch);

// The driver's libraries stay loaded for the life of the process from the first context made (the
// adapter's probe, the system's, the device's): a driver unloaded when its last window goes leaves its
// own allocations unreachable, and every later context would load and start it again from scratch.
void GfxKeepDriverLoaded();

// Compiles one stage's blob behind its prelude; 0 (GfxLastError tells why) when it does not compile. A
// pixel blob's prelude applies the alpha test in gfxWrite, or, without alphaTest, only writes the colour.
GLuint GfxCompileBlob(bool vertex, const void* blob, uint32_t size, bool alphaTest = true);

// What the probe context said about the driver.
struct DriverInfo {
    char vendor[128] = {};
    char renderer[256] = {};
    char version[128] = {};
    int32_t maxTextureSize = 0;
    int32_t maxSamples = 0;
    bool s3tc = false;
    uint64_t videoMemory = 0;           // the budget of surfaces and buffers
    bool videoMemoryReported = false;  // the driver told it; else a default
};

// A colour or depth surface: a renderbuffer the device made, or a level of a render-target texture.
struct SurfaceRecord {
    uint64_t bytes = 0;  // video memory it counts for (a texture's level counts with its texture)
    int32_t width = 0;
    int32_t height = 0;
    GfxFormat format = kGfxFormatUnknown;
    int32_t samples = 0;
    GLuint renderbuffer = 0;
    bool depth = false;
    GLuint texture = 0;  // with its level, instead of a renderbuffer
    int32_t level = 0;
    int32_t references = 1;  // a texture's level is handed out once and counted
    bool Live() const { return renderbuffer != 0 || texture != 0; }
    GfxStorageKey Storage() const { return GfxStorageKey{renderbuffer, texture, texture != 0 ? level : 0}; }
};

// What one attachment point of the draw framebuffer holds: no storage at GL_NONE for nothing.
struct DrawAttachment {
    GfxStorageKey storage;
    GLenum point = GL_NONE;
    bool operator==(const DrawAttachment&) const = default;
};
constexpr GLenum kUnknownAttachment = ~GLenum{0};  // never equal to what is wanted

// A window of one colour all over, at its size.
struct WindowPicture {
    uint32_t colour = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPicture&) const = default;
};

struct BufferRecord {
    GLuint name = 0;     // 0 once released
    uint32_t bytes = 0;
    bool index = false;
    GfxIndexFormat format = kGfxIndex16;
};

struct DeclarationRecord {
    GfxVertexElement elements[kGfxMaxVertexElements];
    int32_t count = 0;   // 0 once released
};

struct StreamBinding {
    uint32_t buffer = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

// A texture the device made, with the memory of its level while one is locked.
struct TextureRecord {
    GLuint name = 0;  // 0 once released
    GLenum target = 0;
    GfxTextureDesc desc;
    std::vector<uint8_t> lockMemory;
    int32_t lockedLevel = -1;
    int32_t lockedFace = 0;
    uint32_t lockFlags = 0;
    bool storageMade = false;  // its levels exist (MakeTextureStorage)
};

struct ShaderRecord {
    GLuint name = 0;  // 0 once released; a pixel shader's form without the alpha test
    bool vertex = false;
    bool colourOnly = false;  // a pixel shader that neither discards nor writes depth
    // A pixel shader's text, and its form behind the alpha test, compiled at the first draw that tests
    // alpha (0 until then).
    std::string text;
    GLuint alphaTested = 0;
};

// A vertex and a pixel shader linked together, made at their first use as a pair.
struct ProgramRecord {
    uint32_t vertex = 0;
    uint32_t pixel = 0;
    GLuint name = 0;
    GLint vertexRegisters = -1;
    GLint pixelRegisters = -1;
    GLint vertexCount = 0;  // registers the program reads
    GLint pixelCount = 0;
    GLint alphaTest = -1;
    bool alphaTested = false;  // linked with the pixel shader's alpha-tested form
    // The vertex shader alone with a fragment stage that does nothing, for draws that write no colour
    // (made at the first such draw; -1 registers while not made).
    GLuint depthOnly = 0;
    GLint depthOnlyRegisters = -1;
    GLint depthOnlyCount = 0;
};

// The record of a handle, the table grown to it when needed: handles are handed out on every thread, so
// a table may be shorter than a handle whose object its thread has not made yet.
template <typename Record>
Record& RecordSlot(std::vector<Record>& records, uint32_t id) {
    if (records.size() < id) {
        records.resize(id);
    }
    return records[id - 1];
}

// What a thread other than the device's asked of buffers, textures, declarations and shaders, kept until
// the device thread makes, writes or deletes the GL objects at its next call.
enum StagedKind : uint8_t {
    kStageMakeBuffer,
    kStageWriteBuffer,
    kStageReleaseBuffer,
    kStageMakeDeclaration,
    kStageReleaseDeclaration,
    kStageMakeTexture,
    kStageWriteTexture,
    kStageMipTexture,
    kStageReleaseTexture,
    kStageMakeShader,
    kStageReleaseShader,
};

struct StagedOp {
    StagedKind kind = kStageMakeBuffer;
    uint32_t id = 0;
    uint32_t bytes = 0;   // a buffer's size
    uint32_t offset = 0;  // a buffer's byte offset, a texture's level
    int32_t face = 0;
    uint32_t flags = 0;   // a buffer's flags
    bool index = false;   // an index buffer; a vertex shader
    GfxIndexFormat format = kGfxIndex16;
    GfxTextureDesc desc;
    DeclarationRecord declaration;
    std::vector<uint8_t> data;  // bytes of a buffer, pixels of a level, a shader's blob
};

// What every thread knows of the handles of buffers, textures, declarations and shaders: handed out and
// released on any thread, they are booked here under `mutex`, with the operations staged off the device
// thread. The device's own records (GfxDeviceGL) are read and written on its thread only.
struct ResourceBook {
    struct Buffer {
        uint32_t bytes = 0;
        bool index = false;
        bool live = false;
    };
    // A level locked off the device thread is written here and staged whole at its unlock.
    struct Texture {
        GfxTextureDesc desc;
        bool live = false;
        int32_t lockedLevel = -1;
        int32_t lockedFace = 0;
        uint32_t lockFlags = 0;
        std::vector<uint8_t> lockMemory;
    };
    enum ShaderKind : uint8_t { kShaderGone = 0, kShaderVertex = 1, kShaderPixel = 2 };

    std::mutex mutex;
    std::vector<Buffer> buffers;          // buffer id - 1
    std::vector<Texture> textures;        // texture id - 1
    std::vector<uint8_t> declarations;    // declaration id - 1: 1 while live
    std::vector<ShaderKind> shaders;      // shader id - 1
    uint64_t bufferBytes = 0;             // of the live buffers, counted against the video memory
    std::vector<StagedOp> staged;
    std::atomic<bool> waiting{false};     // staged holds operations
};

class GfxSystemGL;

class GfxDeviceGL : public GfxDevice {
public:
    GfxDeviceGL(GfxSystemGL& owner, SDL_Window* window, SDL_GLContext context, const DriverInfo& info)
        : owner(owner), window(window), context(context), info(info), deviceThread(std::this_thread::get_id()) {}

    GfxResult Apply(const GfxPresentParams& params);

    GfxResult TestCooperativeLevel() override;
    GfxResult Reset(const GfxPresentParams& params) override;
    void Release() override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult Present() override;
    GfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override;
    GfxResult SetViewport(const GfxViewport& viewport) override;
    GfxViewport GetViewport() override { return viewport; }
    GfxResult SetRenderState(GfxRenderState state, uint32_t value) override;
    GfxResult SetClipPlane(int32_t index, const float* plane) override;
    void SetGammaRamp(const GfxGammaRamp& ramp) override;
    GfxResult SetTexture(int32_t stage, GfxTexture texture) override;
    GfxResult SetVertexShader(GfxShader shader) override;
    GfxResult SetPixelShader(GfxShader shader) override;
    GfxResult SetVertexShaderConstants(int32_t start, const float* values, int32_t count) override;
    GfxResult SetPixelShaderConstants(int32_t start, const float* values, int32_t count) override;
    void GetFrontBufferSize(int32_t* width, int32_t* height) override;
    GfxResult GetFrontBufferData(uint8_t* pixels, int32_t pitch) override;
    uint64_t GetAvailableTextureMemory() override;

    // Render-target and depth surfaces (GfxDeviceGL_targets.cpp).
    GfxResult CreateRenderTarget(int32_t width, int32_t height, GfxFormat format, int32_t samples,
                                 GfxSurface* out) override;
    GfxResult CreateDepthStencilSurface(int32_t width, int32_t height, GfxFormat format, int32_t samples,
                                        GfxSurface* out) override;
    void ReleaseSurface(GfxSurface surface) override;
    GfxResult SetRenderTarget(int32_t index, GfxSurface surface) override;
    GfxResult SetDepthStencilSurface(GfxSurface surface) override;
    GfxResult GetBackBuffer(GfxSurface* out) override;
    GfxResult GetTextureSurface(GfxTexture texture, int32_t level, GfxSurface* out) override;
    GfxResult GetDepthStencilSurface(GfxSurface* out) override;
    GfxResult ColorFill(GfxSurface surface, const GfxRect* rect, uint32_t colour) override;
    GfxResult StretchRect(GfxSurface source, GfxSurface destination) override;
    GfxResult GetRenderTargetData(GfxSurface surface, uint8_t* pixels, int32_t pitch) override;

    // Buffers and declarations (GfxDeviceGL_buffers.cpp).
    GfxResult CreateVertexBuffer(uint32_t bytes, uint32_t flags, GfxBuffer* out) override;
    GfxResult CreateIndexBuffer(uint32_t bytes, GfxIndexFormat format, uint32_t flags, GfxBuffer* out) override;
    GfxResult UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) override;
    void ReleaseBuffer(GfxBuffer buffer) override;
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, int32_t count, GfxVertexDecl* out) override;
    void ReleaseVertexDeclaration(GfxVertexDecl declaration) override;
    GfxResult SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) override;
    GfxResult SetIndices(GfxBuffer buffer) override;
    GfxResult SetVertexDeclaration(GfxVertexDecl declaration) override;

    // Textures and samplers (GfxDeviceGL_textures.cpp).
    GfxResult CreateTexture(const GfxTextureDesc& desc, GfxTexture* out) override;
    void ReleaseTexture(GfxTexture texture) override;
    GfxResult LockTexture(GfxTexture texture, int32_t level, int32_t face, uint32_t flags, GfxLockedBox* out) override;
    GfxResult UnlockTexture(GfxTexture texture, int32_t level, int32_t face) override;
    GfxResult GenerateMipSubLevels(GfxTexture texture) override;
    GfxResult StretchTexture(GfxTexture source, const GfxRect* sourceRect, GfxTexture destination,
                             const GfxRect* destinationRect, GfxTextureFilter filter) override;
    GfxResult SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value) override;

    // Render states (GfxDeviceGL_states.cpp).
    GfxResult SetStreamSourceFreq(int32_t stream, uint32_t divider) override;

    // Shaders and their constants (GfxDeviceGL_shaders.cpp).
    GfxResult CreateVertexShader(const void* blob, uint32_t size, GfxShader* out) override;
    GfxResult CreatePixelShader(const void* blob, uint32_t size, GfxShader* out) override;
    void ReleaseShader(GfxShader shader) override;

    // Draws (GfxDeviceGL_draw.cpp).
    GfxResult DrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    GfxResult DrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                   uint32_t startIndex, uint32_t primitiveCount) override;

private:
    // The thread that made the device holds its context; every other thread's resource calls are staged.
    bool OnDeviceThread() const { return std::this_thread::get_id() == deviceThread; }
    bool MakeCurrent();  // false off the device's thread
    bool BuildFramebuffers();
    // The front's storage is made when first needed: at the first present (which takes the drawn back
    // buffer as its front and makes the next back after the swap) or a read of the front before it.
    void MakeFront();
    bool MakeBackAfterFirstPresent();
    void DeleteFramebuffers();
    void ApplyWindowMode();
    void ApplyPresentInterval();

    // Targets: the bound colour surfaces and depth surface make the draw framebuffer.
    bool DescribeSurface(uint32_t id, SurfaceRecord* out) const;  // false for no live surface
    // A surface's storage at an attachment of the framebuffer bound at `target`, nothing for none; a
    // texture level's storage is made first when it waits (MakeTextureStorage).
    void Attach(GLenum target, GLenum attachment, const SurfaceRecord* surface);
    // Attaches one colour surface alone to a framebuffer bound at `target`.
    void AttachColourOnly(GLenum target, GLuint framebuffer, const SurfaceRecord& surface);
    GfxResult MakeSurface(int32_t width, int32_t height, GfxFormat format, int32_t samples, bool depth,
                          GfxSurface* out);
    void ResetTargets();    // the back buffer and its depth surface, after the framebuffers are built
    void BindDrawTarget();  // makes the draw framebuffer current with the bound surfaces
    void ForgetDrawAttachments();  // after storage is deleted
    // Clears the bound surfaces' aspects of `flags` that do not already hold these values.
    void ClearWhatDiffers(uint32_t flags, const GfxClearValues& values);
    void ClearAspects(uint32_t aspects, const GfxClearValues& values);
    bool ViewportCovers(const SurfaceRecord& surface) const;
    void MakePendingClear(const SurfaceRecord& depth);
    // A pending clear made over a part alone is made over the rest before a put-off clear of other
    // aspects than `replacing` joins it (the part made is one for all pending aspects).
    void MakePartlyMadeClear(const SurfaceRecord& depth, uint32_t replacing);
    // Clears the aspects of `bits` of a depth surface outside the rectangle from the origin of the
    // given size, on a scratch framebuffer holding it alone, which is left bound: BindDrawTarget after.
    void ClearBeyond(const SurfaceRecord& depth, int32_t width, int32_t height, GLbitfield bits);
    // Clears the aspects of `bits` of the bound draw framebuffer inside the rectangle from the origin
    // of `width` x `height` and outside the one of `innerWidth` x `innerHeight`; the scissor is left off.
    void ClearOutside(int32_t innerWidth, int32_t innerHeight, int32_t width, int32_t height, GLbitfield bits);
    // The size the bound draw framebuffer spans: that of its smallest attachment.
    void DrawArea(int32_t* width, int32_t* height) const;
    bool DescribeDrawDepth(SurfaceRecord* out) const;  // the bound depth surface when it covers the targets
    // Gives the storage the alpha 1 it is owed, if it is, over all of it, leaving the GL state as it was.
    void MakeAlphaFix(const GfxStorageKey& key);
    void MakeTextureAlphaFixes(GLuint texture);
    // Makes copies put off (see GfxPendingCopies.h), leaving the GL state as it was.
    void MakeCopies(const std::vector<GfxPendingCopy>& copies);
    void MakeCopiesIntoTexture(GLuint texture) { MakeCopies(pendingCopies.TakeIntoTexture(texture)); }
    bool PutOffCopy(const SurfaceRecord& from, const SurfaceRecord& to);
    // A whole copy out of a storage known to hold one clear colour, between storages of one format, is
    // a fill of that colour (its alpha 1 where the copy `givesOpaque`): none at all where the destination
    // holds it already. False when the copy has to be made.
    bool CopyAsFill(const SurfaceRecord& from, const SurfaceRecord& to, bool givesOpaque);
    // The known colour of a front that holds one clear colour all over (none owed alpha), into `colour`.
    bool FrontIsOneColour(uint32_t* colour) const;
    void FillBoundAlpha(int32_t index);
    bool WindowKeepsAlpha();
    bool WindowKeepsPixels();
    // Before a draw: the depth surface's pending clear is made, and what the draw writes is no longer
    // known to hold a clear's values. A draw that leaves the depth and stencil alone (`depthUsed`
    // false) neither makes their pending clear nor changes what they are known to hold; one that only
    // tests them keeps what they are known to hold.
    void TargetsDrawnInto(bool depthUsed);
    // Whether the draw about to be made reads or writes the depth and stencil storage: without a stencil
    // test, a depth test that lets every fragment through and writes nothing leaves it alone.
    static bool DrawUsesDepth();
    // The aspects (kGfxClearDepth, kGfxClearStencil) the draw about to be made may write: the depth
    // under a depth test with depth writes on, the stencil under a stencil test with a write mask.
    static uint32_t DepthAspectsWritten();
    int32_t TargetWidth() const;
    int32_t TargetHeight() const;
    GfxFormat TargetDepthFormat() const;  // unknown without a depth surface
    // Buffers and draws.
    const BufferRecord* FindBuffer(uint32_t id, bool index) const;  // null unless live and of that kind
    GfxResult MakeBuffer(uint32_t bytes, bool index, GfxIndexFormat format, uint32_t flags, GfxBuffer* out);
    GfxResult MakeBufferObject(uint32_t id, uint32_t bytes, bool index, GfxIndexFormat format, uint32_t flags);
    void DropBuffer(uint32_t id);  // the GL buffer, unbound first
    void DropDeclaration(uint32_t id);
    // Also the instances the stream frequencies ask for (1 when none) and how many the instance streams
    // hold.
    bool BindVertexInput(int32_t* verticesAvailable, int32_t* instances, int32_t* instancesAvailable);
    void EnableAttribute(GLuint location, GLuint divisor);
    bool UseFallbackProgramIfNone();  // with no program of a bound pair current
    // For a draw that can change nothing but depth and stencil: the current program's depth-only twin,
    // which spares the rasteriser the pixel shader. True when it was made current; the caller puts the
    // program back with UseShaders after the draw.
    bool UseDepthOnlyProgram();
    void ReleaseDrawObjects();  // every buffer, declaration, surface and program, before the context goes
    // Textures, samplers, render states and shader programs.
    TextureRecord* FindTexture(uint32_t id);
    GfxResult MakeTextureObject(uint32_t id, const GfxTextureDesc& desc);
    // A render-target texture's levels are made at its first use (drawn into, sampled, copied, read,
    // locked or written), not when it is made: the driver fills every new level, and a target that the
    // frames never use would hold those pages for nothing. Leaves the texture bindings as they were.
    void MakeTextureStorage(TextureRecord& record);
    void MakeTextureStorage(GLuint name);  // of the texture of that GL name, if it is one
    void SendLevels(TextureRecord& record);  // bound at its target on the active unit
    GfxResult SendTextureLevel(TextureRecord& record, int32_t level, int32_t face, const uint8_t* pixels);
    void DropTexture(uint32_t id);
    void ApplySampler(int32_t stage);
    void ApplyRenderState(int32_t state, uint32_t value);
    void ApplyBlend();
    void ApplyStencil();
    void ApplyAlphaTest();  // into the bound program, or the bound pair's other form when it changes
    bool AlphaTestWanted() const;  // the render states test alpha in a way that can discard
    GLuint AlphaTestedShader(ShaderRecord& shader);  // the pixel shader's alpha-tested form, made at need
    void ApplyClipPlane();  // into the program a draw uses, while the plane is on
    void ForgetClipPlane();
    GfxResult CreateShader(bool vertex, const void* blob, uint32_t size, GfxShader* out);
    GfxResult MakeShaderObject(uint32_t id, bool vertex, const void* blob, uint32_t size);
    void DropShader(uint32_t id);  // with the programs linked from it
    GfxResult UseShaders();  // the program of the bound pair, current with its constants
    void ReleaseShadingObjects();  // every texture, sampler, shader and program, before the context goes
    // Resources of every thread (GfxDeviceGL_staging.cpp): handles booked, operations staged off the
    // device thread and applied on it, in the order they were asked.
    // First thing of each call that reads the device's records; false off the device's thread.
    bool ApplyStaged();
    void Stage(StagedOp&& op);  // with the book's mutex held
    uint32_t BookBuffer(uint32_t bytes, bool index);  // 0 past the video memory
    uint32_t BookTexture(const GfxTextureDesc& desc);
    uint32_t BookDeclaration();
    uint32_t BookShader(bool vertex);
    bool ForgetBuffer(uint32_t id);       // false unless it was live
    bool ForgetTexture(uint32_t id);
    bool ForgetDeclaration(uint32_t id);
    bool ForgetShader(uint32_t id);
    uint64_t BookedBufferBytes();
    GfxResult StageBuffer(uint32_t bytes, bool index, GfxIndexFormat format, uint32_t flags, GfxBuffer* out);
    GfxResult StageBufferWrite(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes);
    GfxResult StageDeclaration(const DeclarationRecord& record, GfxVertexDecl* out);
    GfxResult StageTexture(const GfxTextureDesc& desc, GfxTexture* out);
    GfxResult StageTextureLock(GfxTexture texture, int32_t level, int32_t face, uint32_t flags, GfxLockedBox* out);
    GfxResult StageTextureUnlock(GfxTexture texture, int32_t level, int32_t face);
    GfxResult StageTextureMips(GfxTexture texture);
    GfxResult StageShader(bool vertex, const void* blob, uint32_t size, GfxShader* out);
    void StageRelease(StagedKind kind, uint32_t id);
    void ApplyOne(StagedOp& op);

    GfxSystemGL& owner;
    SDL_Window* window;
    SDL_GLContext context;
    DriverInfo info;
    GfxPresentParams params;
    GLuint backFramebuffer = 0;
    GLuint backColour = 0;
    GLuint backDepth = 0;
    GLuint frontFramebuffer = 0;
    GLuint frontColour = 0;
    GfxViewport viewport;
    uint32_t colourWriteMask = 0xF;
    bool sceneBegun = false;
    bool lost = false;
    std::vector<SurfaceRecord> surfaces;  // surface id - 1
    // Keeps a new surface's record in the first released slot, else at the end; answers its id. A
    // texture level taken and given back every frame thus keeps one slot.
    uint32_t StoreSurface(const SurfaceRecord& record);
    std::atomic<uint64_t> surfaceBytes{0};  // read by other threads' buffer budgets
    int32_t liveSurfaces = 0;
    float vertexConstants[kGfxConstantRegisters][4] = {};
    float pixelConstants[kGfxConstantRegisters][4] = {};

    // Targets.
    uint32_t boundTargets[kGfxRenderTargets] = {};
    uint32_t boundDepth = 0;
    GLuint drawFramebuffer = 0;   // the bound surfaces
    DrawAttachment drawAttachments[kGfxRenderTargets + 1];  // what it holds: the colours, then the depth
    GLuint scratchFramebuffers[2] = {};  // fills and copies
    GfxClearedStorage cleared;  // storage known to hold the values of its last clear
    GfxAlphaFixes alphaFixes;   // storage whose alpha 1 is put off
    GfxPendingCopies pendingCopies;  // whole copies into texture levels not made yet
    bool windowKeepsAlpha = true;  // the window's framebuffer has alpha bits
    bool windowKeepsPixels = false;  // a swap leaves the window's pixels as they were
    std::optional<WindowPicture> windowShows;  // the window's one colour all over, when known
    // Buffers, declarations and draws.
    std::vector<BufferRecord> buffers;            // buffer id - 1
    std::vector<DeclarationRecord> declarations;  // declaration id - 1
    StreamBinding streams[kGfxStreams];
    uint32_t boundIndices = 0;
    uint32_t boundDeclaration = 0;
    GLuint vertexArray = 0;
    uint32_t enabledAttributes = 0;  // the arrays it has enabled, a bit a location
    GLuint attributeDivisors[kGfxMaxVertexElements] = {};
    GLuint fallbackProgram = 0;
    GLint fallbackMatrix = -1;

    // Textures and samplers.
    std::vector<TextureRecord> textures;  // texture id - 1
    GLuint samplers[kGfxTextureStages] = {};
    uint32_t samplerStates[kGfxTextureStages][kGfxSamplerStateCount] = {};
    GLenum stageTargets[kGfxTextureStages] = {};  // what each stage has bound, 0 for nothing
    GLuint stageTextures[kGfxTextureStages] = {};  // the texture each stage has bound, 0 for none
    GLuint copyFramebuffers[2] = {};
    // Render states, classic values as set.
    uint32_t renderStates[kGfxRenderStateCount] = {};
    uint32_t streamFrequencies[kGfxStreams] = {};
    float clipPlane[4] = {};
    std::vector<GLuint> clippedPrograms;  // programs given the plane since it was last switched on
    // Shaders.
    std::vector<ShaderRecord> shaders;    // shader id - 1
    std::vector<ProgramRecord> programs;
    uint32_t boundVertexShader = 0;
    uint32_t boundPixelShader = 0;
    int32_t currentProgram = -1;          // index of the program in use, -1 for none of ours
    GLuint emptyPixelShader = 0;          // the depth-only programs' fragment stage

    // Every thread's handles and staged operations.
    std::thread::id deviceThread;
    ResourceBook book;
    bool applying = false;  // staged operations being applied: the calls they make apply none
};

class GfxSystemGL : public GfxSystem {
public:
    bool Open();
    void Release() override;
    int32_t GetAdapterCount() override { return 1; }
    GfxResult GetAdapterIdentifier(int32_t adapter, GfxAdapterIdentifier* out) override;
    GfxResult GetAdapterDisplayMode(int32_t adapter, GfxDisplayMode* mode, GfxFormat* format) override;
    int32_t GetAdapterModeCount(int32_t adapter, GfxFormat format) override;
    GfxResult EnumAdapterModes(int32_t adapter, GfxFormat format, int32_t index, GfxDisplayMode* mode) override;
    GfxResult CheckDeviceType(int32_t adapter, GfxDeviceType type, GfxFormat display, GfxFormat backBuffer,
                              bool windowed) override;
    GfxResult CheckDeviceFormat(int32_t adapter, GfxDeviceType type, GfxFormat display, uint32_t usage,
                                GfxResourceKind kind, GfxFormat format) override;
    GfxResult CheckDeviceMultiSampleType(int32_t adapter, GfxDeviceType type, GfxFormat format, bool windowed,
                                         int32_t samples) override;
    GfxResult CheckDepthStencilMatch(int32_t adapter, GfxDeviceType type, GfxFormat display, GfxFormat target,
                                     GfxFormat depth) override;
    GfxResult GetDeviceCaps(int32_t adapter, GfxDeviceType type, GfxCaps* caps) override;
    GfxResult CreateDevice(int32_t adapter, GfxDeviceType type, uint32_t behaviour, const GfxPresentParams& params,
                           GfxDevice** out) override;

    bool Serves(GfxFormat format, uint8_t roles) const;
    void DeviceGone();

private:
    bool open = false;
    bool released = false;  // released while its device lived: goes with the device
    DriverInfo info;
    GfxDevice* device = nullptr;
};
