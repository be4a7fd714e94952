/*
 * Derives the matrices a draw needs from world, view and projection, and writes the requested ones
 * to vertex-shader registers. A setter replaces one source and clears the valid flags of the
 * results built on it; Get recomputes a result whose flag is clear, calling itself for the
 * products it builds on, so shared steps are computed once between changes. The eye position and
 * view direction are read from the cached inverse of world times view. Results are cached
 * untransposed, and the transposing happens on a copy at upload.
 */
#include "qvRender/qvRenderTransforms.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"

qvRenderTransforms::qvRenderTransforms() {
    qvMathMat44Identity(world);
    qvMathMat44Identity(view);
    qvMathMat44Identity(projection);
}

void qvRenderTransforms::SetWorld(const qvMathMatrix& m) {
    world = m;
    Invalidate();
}

void qvRenderTransforms::SetView(const qvMathMatrix& m) {
    view = m;
    Invalidate();
}

void qvRenderTransforms::SetProjection(const qvMathMatrix& m) {
    projection = m;
    // The other cached results do not contain the projection, so they stay valid. A new derived
    // matrix that uses it must be cleared here too.
    valid[kWorldViewProj] = false;
    valid[kInvWorldViewProj] = false;
}

void qvRenderTransforms::Invalidate() {
    for (bool& v : valid) {
        v = false;
    }
}

const qvMathMatrix& qvRenderTransforms::Get(Derived which) {
    if (valid[which]) {
        // The reference points into the cache: the next recomputation of the same result
        // overwrites what it refers to.
        return derived[which];
    }
    qvMathMatrix& out = derived[which];
    switch (which) {
    case kWorldView:
        qvMathMatrixMultiply(out, world, view);
        break;
    case kWorldViewProj:
        // The nested Get fills a different slot, so it cannot disturb the one being written.
        qvMathMatrixMultiply(out, Get(kWorldView), projection);
        break;
    case kInvWorldViewProj:
        // The inverse takes its source first and its result second, the opposite of the multiply
        // above.
        qvMathMatrixInverse(Get(kWorldViewProj), out);
        break;
    case kInvWorld:
        qvMathMatrixInverse(world, out);
        break;
    case kInvWorldView:
        qvMathMatrixInverse(Get(kWorldView), out);
        break;
    case kDerivedCount:
        break;
    }
    valid[which] = true;
    // Nested results count too: the first request for kInvWorldViewProj after a world change adds
    // three.
    ++computations;
    return out;
}

// The camera sits at the origin of view space looking along +z; row vectors map through the inverse.
qvMathVec qvRenderTransforms::EyePosition() {
    // The origin (0, 0, 0, 1) times the inverse leaves just its last row.
    const qvMathVec& row = Get(kInvWorldView).row[3];
    return qvMathVec(row.x, row.y, row.z, 1.0f);
}

qvMathVec qvRenderTransforms::ViewDirection() {
    const qvMathVec& row = Get(kInvWorldView).row[2];
    const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
    // A scaled world matrix makes the row longer or shorter than 1, hence the division: length 2
    // gives a scale of 0.5. A zero row stays zero instead of dividing by zero.
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    return qvMathVec(row.x * scale, row.y * scale, row.z * scale, 0.0f);
}

// Shaders read a matrix as four column registers: the transposed rows.
void qvRenderTransforms::UploadMatrix(GfxDevice& device, int32_t reg, const qvMathMatrix& m) {
    // The transpose works in place, and m may be a cached result that later products still read.
    qvMathMatrix t = m;
    qvMathMatrixTranspose(t);
    device.SetVertexShaderConstants(reg, &t.row[0].x, 4);
}

void qvRenderTransforms::Upload(GfxDevice& device, uint32_t first, uint32_t second, const qvMathVec* serviceValue,
                                const qvMathVec& deviceValue, void (*uploadLight)(GfxDevice&)) {
    // Get is called inside the branches, so a matrix that is not asked for costs no product or
    // inverse.
    if (first & kRenderUploadWorldViewProj) {
        UploadMatrix(device, kRenderRegWorldViewProj, Get(kWorldViewProj));
    }
    if (first & kRenderUploadWorld) {
        UploadMatrix(device, kRenderRegWorld, world);
    }
    if (first & kRenderUploadWorldView) {
        UploadMatrix(device, kRenderRegWorldView, Get(kWorldView));
    }
    if (first & kRenderUploadInvWorldViewProj) {
        UploadMatrix(device, kRenderRegInvWorldViewProj, Get(kInvWorldViewProj));
    }
    if (first & kRenderUploadInvWorld) {
        UploadMatrix(device, kRenderRegInvWorld, Get(kInvWorld));
    }
    if (first & kRenderUploadInvWorldView) {
        UploadMatrix(device, kRenderRegInvWorldView, Get(kInvWorldView));
    }
    if ((first & kRenderUploadServiceValue) && serviceValue) {
        device.SetVertexShaderConstants(kRenderRegServiceValue, &serviceValue->x, 1);
    }
    if (second & kRenderUploadEyePosition) {
        const qvMathVec eye = EyePosition();
        device.SetVertexShaderConstants(kRenderRegEyePosition, &eye.x, 1);
    }
    if (second & kRenderUploadViewDirection) {
        const qvMathVec direction = ViewDirection();
        device.SetVertexShaderConstants(kRenderRegViewDirection, &direction.x, 1);
    }
    if (second & kRenderUploadDeviceValue) {
        device.SetVertexShaderConstants(kRenderRegDeviceValue, &deviceValue.x, 1);
    }
    if ((second & kRenderUploadLight) && uploadLight) {
        uploadLight(device);
    }
}
