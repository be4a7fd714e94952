// Drawing a particle system: each group's renderers cull the group by its sphere, keep to their fill-rate
// budget, order the particles by age and hand camera-facing sprites to the render context.

#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtRandom.h"
#include "qvParticles/qvPrtSystem.h"

namespace {

// u' = a u + c v + e, v' = b u + d v + f.
struct TexMatrix {
    // The defaults are the identity, so a particle with none of the texture flags set keeps its
    // corner coordinates as they are.
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The product `step` after `m`.
TexMatrix Then(const TexMatrix& m, const TexMatrix& s) {
    return {s.a * m.a + s.c * m.b, s.b * m.a + s.d * m.b, s.a * m.c + s.c * m.d,
            s.b * m.c + s.d * m.d, s.a * m.e + s.c * m.f + s.e, s.b * m.e + s.d * m.f + s.f};
}
// The cosine and sine must come from a unit vector, as nothing here normalises them. A quarter
// turn (0, 1) gives u' = 1 - v and v' = u.
TexMatrix Turn(float cosine, float sine) {
    // About (0.5, 0.5).
    return {cosine, sine, -sine, cosine, 0.5f - 0.5f * cosine + 0.5f * sine, 0.5f - 0.5f * sine - 0.5f * cosine};
}
TexMatrix Turn(float angle) { return Turn(std::cos(angle), std::sin(angle)); }

// Four (u, v) pairs in the order of the sprite's corners: pair k goes with colours[k] and the
// renderer's corners[k].
constexpr float kBaseCorners[8] = {0, 1, 1, 1, 0, 0, 1, 0};

// Sprites of one renderer, kept out of the stack: drawing runs on the main thread only.
qvPrtSprite g_sprites[kPrtWorkingSlots];
int32_t g_order[kPrtWorkingSlots];

// The weights add up to 255 but the sum is divided by 256, so blending 255 with 255 gives 254.
uint8_t Blend(uint8_t x, uint8_t y, int32_t t) { return static_cast<uint8_t>((x * (255 - t) + y * t) / 256); }

qvMathMatrix DrawMatrix(const qvPrtMatrix& m) {
    qvMathMatrix out;
    qvPrtToMatrix(m, out);
    return out;
}

void Colour(const qvPrtParticle& p, const qvPrtRenderer& r, const uint8_t system[4], uint8_t out[4]) {
    const float weight = r.paletteWeight > 0.0f ? (r.paletteWeight > 1.0f ? 1.0f : r.paletteWeight) : 0.0f;  // NaN too
    const int32_t w = qvPrtTruncate(weight * 255.0f);
    const uint32_t bits = p.randomBits;
    for (int c = 0; c < 4; ++c) {
        uint32_t value = p.colour[c];
        // A zero weight skips the blend altogether, which would otherwise darken the colour
        // slightly.
        if (w != 0) {
            // The low three bits pick a palette entry and the next eight the way to its neighbour:
            // 0x403 gives entry 3 and t = 128. Entry i + 1 can be 8, so the palette needs nine
            // entries.
            const uint32_t i = bits & 7;
            const uint8_t mix = Blend(r.palette[i][c], r.palette[i + 1][c], static_cast<int32_t>((bits >> 3) & 0xFF));
            value = Blend(p.colour[c], mix, w);
        }
        value = value * p.tint[c] / 256;
        // One bit below the final result is kept to round it: a value of 3 with a system colour of
        // 128 gives q = 3, hence 2 and not 1.
        const uint32_t q = (value * system[c]) >> 7;
        out[c] = static_cast<uint8_t>((q >> 1) + (q & 1));
    }
}

// The frame count must be above zero, which TextureMatrix checks before calling.
int32_t FlipBookFrame(const qvPrtParticle& p, const qvPrtRenderer& r, float life) {
    const int32_t n = r.frames;
    // Sixteen random bits act as a fraction of n, so the result stays below n: 0x8000 with 8
    // frames starts at frame 4.
    const int32_t first = (r.texFlags & kPrtTexRandomFrame) ? static_cast<int32_t>((((p.randomBits >> 8) & 0xFFFF) * static_cast<uint32_t>(n)) >> 16) : 0;
    if (r.texFlags & kPrtTexLoop) {
        // Looping goes by age in time, not by share of life: 10 frames a second at age 1.25 with 8
        // frames gives 12 % 8 = 4.
        return std::abs((qvPrtTruncate(static_cast<float>(r.frameRate) * p.age) + first) % n);
    }
    const int32_t f = std::abs(first + qvPrtTruncate(static_cast<float>(n) * life));
    // Without looping the book plays once over the life and holds its last frame. A random start
    // gets there early: start 4 of 8 at half life gives 8, held at 7.
    return f >= n ? n - 1 : f;
}

TexMatrix TextureMatrix(const qvPrtParticle& p, const qvPrtMotion& motion, const qvPrtRenderer& r,
                        const qvMathMatrix& mv) {
    // The order matters: turn, scale and mirror work on the whole unit square, and the flip-book
    // comes last to shrink the result into one cell.
    TexMatrix m;
    const uint16_t flags = r.texFlags;
    const uint32_t bits = p.randomBits;
    const float life = p.age / p.lifetime;
    if (flags & kPrtTexRotate) {
        const float first = (flags & kPrtTexRandomAngle) ? static_cast<float>(bits & 0xFFFF) * r.angle / 65535.0f : r.angle;
        float spin = r.spin * life;
        if (!(flags & kPrtTexAlignVelocity)) {
            if ((flags & kPrtTexReverseSpin) && (bits & 0x20)) {
                spin = -spin;
            }
            m = Turn(first + spin);
        } else {
            const float vx = motion.velocity.x * p.timeFactor, vy = motion.velocity.y * p.timeFactor,
                        vz = motion.velocity.z * p.timeFactor;
            // Only the upper 3x3 part is used, since a velocity is a direction and must not pick
            // up the translation.
            float x = vx * mv[0][0] + vy * mv[1][0] + vz * mv[2][0];
            float y = vx * mv[0][1] + vy * mv[1][1] + vz * mv[2][1];
            float length = std::sqrt(x * x + y * y);
            // Keeps the divisions below from producing NaN.
            if (length == 0.0f) {
                length = 0.000001f;
            }
            x /= length;
            y /= length;
            if (first != 0.0f || spin != 0.0f) {
                m = Turn(first + (x > 0.0f ? -spin : spin));
            }
            // The unit screen direction serves directly as cosine and sine, so no angle is
            // computed; motion along +x leaves the texture unturned.
            m = Then(m, Turn(x, y));
        }
    }
    if (flags & (kPrtTexScaleU | kPrtTexScaleV)) {
        // Either flag applies both factors, so an axis meant to stay unscaled needs a factor of 1.
        // A factor of 2 makes the coordinate run from -0.5 to 1.5 about the centre.
        const float su = r.texScale[0], sv = r.texScale[1];
        m = Then(m, {su, 0, 0, sv, 0.5f - 0.5f * su, 0.5f - 0.5f * sv});
    }
    // The flag only permits mirroring; the particle's own random bit decides, so some particles
    // are mirrored and others not.
    if ((flags & kPrtTexMirrorU) && (bits & 0x40)) {
        m = Then(m, {-1, 0, 0, 1, 1, 0});
    }
    if ((flags & kPrtTexMirrorV) && (bits & 0x80)) {
        m = Then(m, {1, 0, 0, -1, 0, 1});
    }
    // A flip-book without frames, columns or rows is drawn as none.
    if ((flags & kPrtTexFlipBook) && r.frames > 0 && r.columns > 0 && r.rows > 0) {
        const int32_t frame = FlipBookFrame(p, r, life);
        const float columns = static_cast<float>(r.columns), rows = static_cast<float>(r.rows);
        // Frame 5 in 4 columns and 2 rows is column 1, row 1: u runs from 0.25 to 0.5 and v from
        // 0.5 to 1.
        m = Then(m, {1.0f / columns, 0, 0, 1.0f / rows, static_cast<float>(frame % r.columns) / columns,
                     static_cast<float>(frame / r.columns) / rows});
    }
    return m;
}

}  // namespace

void qvPrtSystem::Draw(const qvMathMatrix& view, const qvMathMatrix& projection, qvPrtVisibilityTest visible,
                       qvPrtRenderContext& context) {
    if (!header || header->state == 0) {
        return;
    }
    for (int32_t i = 0; i < header->groupCount; ++i) {
        qvPrtGroup& group = groups[i];
        if (!group.present) {
            continue;
        }
        for (int32_t k = 0; k < group.rendererCount; ++k) {
            qvPrtRenderer& r = GroupRenderer(group, k);
            if (r.present && r.enabled) {
                DrawGroup(group, r, view, projection, visible, context);
            }
        }
    }
}

void qvPrtSystem::DrawGroup(qvPrtGroup& group, qvPrtRenderer& r, const qvMathMatrix& view,
                            const qvMathMatrix& projection, qvPrtVisibilityTest visible, qvPrtRenderContext& context) {
    // Leaving here or at the visibility test keeps the particles' drawn marks from the previous
    // pass.
    if (group.radius < 0.0f) {
        return;
    }
    const qvMathMatrix placement = DrawMatrix(r.placement);
    if (visible) {
        const qvMathVec centre =
            qvMathMat44TransformPoint({group.centre[0], group.centre[1], group.centre[2], 1.0f}, placement);
        const float c[3] = {centre.x, centre.y, centre.z};
        // Width alone is multiplied by widthFactor, so the sphere grows with a factor above 1 but
        // never shrinks below the height's need.
        if (!visible(c, std::fmax(1.0f, r.widthFactor) * group.radius, context)) {
            return;
        }
    }
    qvMathMatrix mv;
    qvMathMatrix mvp;
    qvMathMatrixMultiply(mv, placement, view);
    qvMathMatrixMultiply(mvp, mv, projection);
    // The shared order and sprite arrays hold kPrtWorkingSlots entries, so the slots visited must
    // not exceed that.
    const int32_t slots = group.capacity < kPrtWorkingSlots ? group.capacity : kPrtWorkingSlots;
    const bool budgetOn = r.flags & kPrtBudgetOn;
    const float budget = r.budget;
    float covered = 0.0f;
    int32_t selected = 0;
    for (int32_t s = 0; s < slots; ++s) {
        qvPrtParticle& p = particles[s];
        p.drawn = 0;
        if (p.slot != kPrtSlotInUse) {
            continue;
        }
        if (budgetOn) {
            const qvPrtVector& x = positions[s].p;
            const float w = qvMathMat44TransformPoint({x.x, x.y, x.z, 1.0f}, mvp).w;
            // The budget is spent in slot order, before sorting, and the last particle accepted
            // may overshoot it. The negated tests also reject NaN; points with w at or below zero
            // are dropped only when the budget is on.
            if (!(budget > covered) || !(w > 0.0f)) {
                continue;
            }
            // The share of the screen's width: 510 is 255 for sizeFactor times 2 for the clip
            // range -1 to 1. Scale 1, w 10, sizeFactor 255 and size 2 give 0.1, which adds 0.01 to
            // the covered area.
            const float cover = std::fmin(1.0f, std::fabs(projection[0][0]) / w * p.sizeFactor * p.size / 510.0f);
            covered += cover * cover;
        }
        p.drawn = 1;
        g_order[selected++] = s;
    }
    // Other types leave only after the selection, so their particles still get drawn marks.
    if (r.type != 1 || selected == 0) {
        return;
    }
    if (r.flags & (kPrtSortYoungFirst | kPrtSortOldFirst)) {
        const bool youngFirst = r.flags & kPrtSortYoungFirst;
        // An insertion sort with strict comparisons, so equal ages stay in slot order. With both
        // flags set, youngest first wins.
        for (int32_t i = 1; i < selected; ++i) {
            const int32_t slot = g_order[i];
            const float age = particles[slot].age;
            int32_t j = i;
            while (j > 0 && (youngFirst ? particles[g_order[j - 1]].age > age : particles[g_order[j - 1]].age < age)) {
                g_order[j] = g_order[j - 1];
                --j;
            }
            g_order[j] = slot;
        }
    }
    // With all corners at 0xFF only colours[0] is filled in, and the submission's cornerColours
    // tells the context so.
    const bool cornerColours = !(r.corners[0] == 0xFF && r.corners[1] == 0xFF && r.corners[2] == 0xFF && r.corners[3] == 0xFF);
    const bool ownCoords = r.texFlags & kPrtTexOwnCoords;
    int32_t count = 0;
    for (int32_t i = 0; i < selected; ++i) {
        const int32_t s = g_order[i];
        const qvPrtParticle& p = particles[s];
        qvPrtSprite& sprite = g_sprites[count];
        Colour(p, r, header->colour, sprite.colours[0]);
        if (sprite.colours[0][3] < r.alphaThreshold) {
            // The count is not advanced, so the next particle reuses this sprite entry.
            continue;
        }
        if (cornerColours) {
            uint8_t base[4];
            // The copy is needed because corner 0 overwrites the colour the other corners are
            // computed from.
            memcpy(base, sprite.colours[0], 4);
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 4; ++c) {
                    sprite.colours[k][c] = static_cast<uint8_t>(base[c] * r.corners[k] / 256);
                }
            }
        }
        if (ownCoords) {
            const TexMatrix m = TextureMatrix(p, motions[s], r, mv);
            for (int k = 0; k < 4; ++k) {
                const float u = kBaseCorners[2 * k], v = kBaseCorners[2 * k + 1];
                sprite.ownCoords[2 * k] = m.a * u + m.c * v + m.e;
                sprite.ownCoords[2 * k + 1] = m.b * u + m.d * v + m.f;
            }
            sprite.texCoords = sprite.ownCoords;
        } else {
            sprite.texCoords = kBaseCorners;
        }
        const float size = static_cast<float>(p.sizeFactor) / 255.0f * p.size;
        sprite.width = r.widthFactor * size;
        sprite.height = size;
        // Points into the position pool rather than copying, so the sprite follows any later
        // change there.
        sprite.position = &positions[s];
        ++count;
    }
    qvPrtSubmission submission;
    submission.renderer = &r;
    submission.count = count;
    submission.sprites = g_sprites;
    submission.draw = count > 0 ? 1 : 0;
    submission.ownCoords = ownCoords ? 1 : 0;
    submission.cornerColours = cornerColours ? 1 : 0;
    if (count > 0) {
        // The sprite array is shared and refilled by the next renderer drawn, so its contents hold
        // only until then.
        context.Submit(submission);
    }
}
