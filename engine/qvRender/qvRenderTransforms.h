#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// The transform constants of a draw: world, view and projection, and the products and inverses that
// shaders ask for, each computed on first use after a change and kept transposed for upload. The
// upload takes two flag words and writes each asked value to its register.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvMath/qvMathTypes.h"

// First flag word.
constexpr uint32_t kRenderUploadWorldViewProj = 0x1;
constexpr uint32_t kRenderUploadWorld = 0x2;
constexpr uint32_t kRenderUploadWorldView = 0x10;
constexpr uint32_t kRenderUploadInvWorldViewProj = 0x40;
constexpr uint32_t kRenderUploadInvWorld = 0x80;
constexpr uint32_t kRenderUploadInvWorldView = 0x400;
constexpr uint32_t kRenderUploadServiceValue = 0x40000000;
// Second flag word.
constexpr uint32_t kRenderUploadEyePosition = 0x2;
constexpr uint32_t kRenderUploadViewDirection = 0x400;
constexpr uint32_t kRenderUploadDeviceValue = 0x1000;
constexpr uint32_t kRenderUploadLight = 0x2000;

// Vertex-shader registers our shaders read the values from (a matrix takes four).
constexpr int32_t kRenderRegWorldViewProj = 0;
constexpr int32_t kRenderRegWorld = 4;
constexpr int32_t kRenderRegWorldView = 8;
constexpr int32_t kRenderRegInvWorldViewProj = 12;
constexpr int32_t kRenderRegInvWorld = 16;
constexpr int32_t kRenderRegInvWorldView = 20;
constexpr int32_t kRenderRegServiceValue = 203;
constexpr int32_t kRenderRegEyePosition = 204;
constexpr int32_t kRenderRegViewDirection = 218;
constexpr int32_t kRenderRegDeviceValue = 222;

class qvRenderTransforms {
public:
    enum Derived : int32_t {
        kWorldViewProj,
        kWorldView,
        kInvWorldViewProj,
        kInvWorld,
        kInvWorldView,
        kDerivedCount,
    };

    qvRenderTransforms();
    void SetWorld(const qvMathMatrix& m);
    void SetView(const qvMathMatrix& m);
    void SetProjection(const qvMathMatrix& m);
    // Forgets every product and inverse (the start of a draw's transforms).
    void Invalidate();

    const qvMathMatrix& World() const { return world; }
    const qvMathMatrix& Get(Derived which);
    // The eye position (w = 1) and the unit view direction (w = 0) in object space.
    qvMathVec EyePosition();
    qvMathVec ViewDirection();

    // Uploads what the flag words ask. The service value is skipped when null; the light's values are
    // uploaded by `uploadLight` when given.
    void Upload(GfxDevice& device, uint32_t first, uint32_t second, const qvMathVec* serviceValue,
                const qvMathVec& deviceValue, void (*uploadLight)(GfxDevice&) = nullptr);

    uint32_t computations = 0;  // products and inverses computed so far

private:
    void UploadMatrix(GfxDevice& device, int32_t reg, const qvMathMatrix& m);

    qvMathMatrix world;
    qvMathMatrix view;
    qvMathMatrix projection;
    qvMathMatrix derived[kDerivedCount];
    bool valid[kDerivedCount] = {};
};
