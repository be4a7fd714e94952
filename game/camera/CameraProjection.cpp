/*
 * Goes both ways between the world and the viewport using the camera service's current camera.
 * WorldToScreen multiplies a point by the camera's view and then by the projection the render hook
 * supplies, and divides by w. PickWorldPosition builds a ray from the eye through a point on the
 * plane of the target, asks physics for a hit, and falls back on the ground height when there is
 * none. Both look the camera up on each call and keep no state of their own.
 */
#include "camera/CameraProjection.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

// k counts lengths of d, so it is a distance only when d is a unit vector; w is set to 1 to make
// the result a point.
qvMathVec Along(const qvMathVec& p, const qvMathVec& d, float k) {
    return qvMathVec{p.x + d.x * k, p.y + d.y * k, p.z + d.z * k, 1.0f};
}

}  // namespace

bool WorldToScreen(const qvMathVec& world, qvMathVec* screen, float* depth) {
    GSCamera& service = GetCameraService();
    const CCameraBase* camera = service.GetCurrentCamera();
    qvMathMatrix projection;
    qvMathMat44Identity(projection);
    // Without a projection hook the matrix stays identity, so w keeps the value the view transform
    // gave it.
    if (service.render.projection) {
        service.render.projection(projection);
    }
    const qvMathVec p{world.x, world.y, world.z, 1.0f};
    const qvMathVec v = camera ? qvMathMat44TransformVec4(p, camera->view) : p;
    qvMathVec c = qvMathMat44TransformVec4(v, projection);
    if (depth) {
        *depth = c.w;
    }
    // Tested before the division below, which would divide by zero at w = 0 and mirror the point
    // for negative w.
    if (c.w <= 0.0f) {
        // At or behind the eye: no screen position to give.
        if (screen) {
            *screen = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
        }
        return false;
    }
    c = qvMathVec{c.x / c.w, c.y / c.w, c.z / c.w, 1.0f};
    // Maps -1..1 to 0..1 and flips y, because v grows downwards: (0.5, 0.5) becomes (0.75, 0.25).
    if (screen) {
        *screen = qvMathVec{(c.x + 1.0f) * 0.5f, (1.0f - c.y) * 0.5f, c.z, 1.0f};
    }
    return c.x >= -1.0f && c.x <= 1.0f && c.y >= -1.0f && c.y <= 1.0f;
}

qvMathVec PickWorldPosition(float u, float v, qvMathVec* out) {
    GSCamera& service = GetCameraService();
    const CCameraBase* camera = service.GetCurrentCamera();
    qvMathVec result{0.0f, 0.0f, 0.0f, 1.0f};
    if (!camera) {
        if (out) {
            *out = result;
        }
        return result;
    }
    const qvMathVec& eye = camera->Eye;
    const qvMathVec& target = camera->Target;
    const qvMathVec toTarget = qvMathVec3Sub(target, eye);
    const float d = std::sqrt(qvMathVec3DotScalar(toTarget, toTarget));
    // Height of the view at the target's distance: d = 10 and tanHalf = 0.5 give 10 units, so with
    // an aspect of 1.5, u = 1 lies 7.5 units along right.
    const float k = d * camera->tanHalf * 2.0f;
    const qvMathVec& right = camera->frame.row[0];
    const qvMathVec& up = camera->frame.row[1];
    qvMathVec p = Along(target, right, k * camera->aspect * (u - 0.5f));
    p = Along(p, up, k * (v - 0.5f));
    qvMathVec r = qvMathVec3Sub(p, eye);
    const float length = std::sqrt(qvMathVec3DotScalar(r, r));
    // A zero-length ray cannot be normalised, so it points straight down instead.
    r = length > 0.0f ? qvMathVec{r.x / length, r.y / length, r.z / length, 0.0f} : qvMathVec{0.0f, -1.0f, 0.0f, 0.0f};

    CameraQueries* queries = service.queries;
    float hit = kCameraNoHit;
    if (queries) {
        GServicePhysics& physics = GetPhysicsService();
        physics.Lock();
        hit = queries->CastRay(eye, r, 2.0f * d);
        physics.Unlock();
    }
    if (hit != kCameraNoHit) {
        result = Along(eye, r, hit);
    } else if (r.y == 0.0f) {
        // A level ray meets no ground: the answer is the far end of the ray.
        result = Along(eye, r, 2.0f * d);
    } else {
        // First estimate, at height 0: an eye at y = 10 with r.y = -0.5 gives a distance of 20.
        // The ground height is sampled there, and the distance is then worked out again for that
        // height; a height of 2 shortens it to 16.
        qvMathVec q = Along(eye, r, std::fabs(eye.y / r.y));
        int32_t tilesX = 0;
        int32_t tilesZ = 0;
        if (queries) {
            queries->WorldTiles(tilesX, tilesZ);
        }
        // Kept on the world's tiles; a world that gives no size is not clamped.
        if (tilesX > 0) {
            q.x = std::clamp(q.x, 0.0f, static_cast<float>(tilesX) * kPickTileWidth);
        }
        if (tilesZ > 0) {
            q.z = std::clamp(q.z, 0.0f, static_cast<float>(tilesZ) * kPickTileDepth);
        }
        float h = queries ? queries->WorldGroundHeight(q) : kWorldNoHeight;
        // Written as a negated test so that NaN also ends up as 0, along with negative heights.
        if (h == kWorldNoHeight || !(h > 0.0f)) {
            h = 0.0f;
        }
        result = Along(eye, r, std::fabs((eye.y - h) / r.y));
    }
    if (out) {
        *out = result;
    }
    return result;
}
