// Clip properties: position, scale, rotation, alpha, visibility and frame numbers, shared by the
// actions and the game's API.

#include <cmath>

#include "qvFlash/qvFlashLocal.h"

namespace {

constexpr float kPixelsPerTwip = 0.05f;
constexpr float kTwipsPerPixel = 20.0f;
constexpr float kPercent = 100.0f;
// Colour multipliers are fixed point with 256 as one, so an alpha multiplier of 128 reads as 128 *
// 100 / 256 = 50 percent.
constexpr float kColourOne = 256.0f;
constexpr int kReferenceColour = 255;  // properties 54..56 show white through the clip's transform

float Length(float a, float b) { return std::sqrt(a * a + b * b); }

// Saturates instead of casting directly, because converting an out-of-range float to an integer is
// undefined. The negated test catches NaN as well as values at or below -32768; NaN then becomes
// 0.
int16_t ToInt16(float v) {
    if (!(v > -32768.0f)) {
        return v != v ? 0 : INT16_MIN;
    }
    return v < 32767.0f ? static_cast<int16_t>(v) : INT16_MAX;
}

// The origin of the clip mapped through its local matrix and those of its ancestors below the root.
void StagePoint(const qvFlashClip& clip, float& x, float& y) {
    // Starting from the origin, the first step yields the clip's own translation, and each further
    // step applies a parent's matrix to it. The loop stops before the root, which has no parent,
    // so the root itself answers 0, 0.
    x = 0.0f;
    y = 0.0f;
    for (const qvFlashClip* c = &clip; c && c->parent; c = c->parent) {
        const float* m = c->local.m;
        // Both results are computed before x is overwritten, since ny needs the old x.
        const float nx = m[kMatScaleX] * x + m[kMatSkew1] * y + m[kMatTransX];
        const float ny = m[kMatSkew0] * x + m[kMatScaleY] * y + m[kMatTransY];
        x = nx;
        y = ny;
    }
}

void MeasureBounds(qvFlashClip& clip, bool stage, float (&b)[4]) { qvFlashClipBounds(clip, stage, b); }

// What the colour transform makes of a white channel: mult 128 and add 10 give (255 * 128 >> 8) +
// 10 = 137, held within 0 to 255.
int Channel(const qvFlashClip& clip, int index) {
    const int v = ((kReferenceColour * clip.local.mult[index]) >> 8) + clip.local.add[index];
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

}  // namespace

float qvFlashClipGetPropertyOf(qvFlashClip& clip, int index) {
    const float* m = clip.local.m;
    float b[4];
    switch (index) {
    case kFlashPropX: return m[kMatTransX] * kPixelsPerTwip;
    case kFlashPropY: return m[kMatTransY] * kPixelsPerTwip;
    // The length of the transformed x axis, so a mirrored clip with a scale of -1 still reads 100.
    case kFlashPropXScale: return Length(m[kMatScaleX], m[kMatSkew0]) * kPercent;
    case kFlashPropYScale: return Length(m[kMatScaleY], m[kMatSkew1]) * kPercent;
    case kFlashPropAlpha: return clip.local.mult[3] * kPercent / kColourOne;
    case kFlashPropWidth:
        // b holds minimum x, maximum x, minimum y and maximum y in twips, so width and height are
        // plain differences.
        MeasureBounds(clip, true, b);
        return (b[1] - b[0]) * kPixelsPerTwip;
    case kFlashPropHeight:
        MeasureBounds(clip, true, b);
        return (b[3] - b[2]) * kPixelsPerTwip;
    case kFlashPropRotation: return qvFlashGetRotation(m);
    case kFlashPropScreenX: {
        float x, y;
        StagePoint(clip, x, y);
        return x * clip.player->scaleX + clip.player->viewport[0];
    }
    case kFlashPropScreenY: {
        float x, y;
        StagePoint(clip, x, y);
        return y * clip.player->scaleY + clip.player->viewport[1];
    }
    case kFlashPropRed: return Channel(clip, 0) * kPercent / kColourOne;
    case kFlashPropGreen: return Channel(clip, 1) * kPercent / kColourOne;
    case kFlashPropBlue: return Channel(clip, 2) * kPercent / kColourOne;
    default: return 0.0f;
    }
}

int qvFlashClipGetFramePropertyOf(qvFlashClip& clip, int index) {
    switch (index) {
    // While the clip plays, currentFrame is one ahead of the number reported: 6 reads as 5.
    // Otherwise it is reported unchanged.
    case kFlashPropCurrentFrame: return clip.currentFrame - (clip.playState == kPlaying ? 1 : 0);
    case kFlashPropTotalFrames:
    case kFlashPropFramesLoaded: return qvFlashFrameCount(*clip.player, clip.definition);
    default: return 0;
    }
}

void qvFlashClipGetTextOf(qvFlashClip& clip, int index, char (&text)[kFlashTextSize]) {
    switch (index) {
    case kFlashPropVisible: qvFlashCopyName(text, (clip.flags & kClipVisible) ? "1" : "0"); break;
    case kFlashPropHighQuality: qvFlashCopyName(text, (clip.flags & kClipHighQuality) ? "1" : "0"); break;
    case kFlashPropFocusRect: qvFlashCopyName(text, (clip.flags & kClipFocusRect) ? "1" : "0"); break;
    case kFlashPropName: qvFlashCopyName(text, clip.parent && clip.entry ? clip.entry->name : ""); break;
    default: text[0] = '\0'; break;
    }
}

void qvFlashClipGetRectOf(qvFlashClip& clip, int index, qvFlashRect& rect) {
    float b[4];
    // Screen rectangles apply the player's scale and viewport to stage twips, while local ones are
    // only converted to pixels. For any other index rect is left as it was.
    if (index == kFlashPropScreenRect) {
        const qvFlashPlayer& p = *clip.player;
        MeasureBounds(clip, true, b);
        rect = {p.viewport[0] + p.scaleX * b[0], p.viewport[1] + p.scaleY * b[2], p.scaleX * (b[1] - b[0]),
                p.scaleY * (b[3] - b[2])};
    } else if (index == kFlashPropLocalRect) {
        MeasureBounds(clip, false, b);
        rect = {b[0] * kPixelsPerTwip, b[2] * kPixelsPerTwip, (b[1] - b[0]) * kPixelsPerTwip,
                (b[3] - b[2]) * kPixelsPerTwip};
    }
}

void qvFlashClipSetFlagOf(qvFlashClip& clip, int index, bool flag) {
    uint32_t bit = 0;
    switch (index) {
    case kFlashPropVisible: bit = kClipVisible; break;
    case kFlashPropHighQuality: bit = kClipHighQuality; break;
    case kFlashPropFocusRect: bit = kClipFocusRect; break;
    default: return;
    }
    clip.flags = flag ? (clip.flags | bit) : (clip.flags & ~bit);
}

// The root keeps its place: only its flags can be set.
void qvFlashClipSetPropertyOf(qvFlashClip& clip, int index, float v) {
    if (!clip.parent) {
        return;
    }
    float* m = clip.local.m;
    uint32_t script = 0;
    switch (index) {
    // Each matrix case leaves in script the flag that records which property was assigned. Alpha
    // sets its own flags, because it changes the colour state and not the matrix.
    case kFlashPropX: m[kMatTransX] = v * kTwipsPerPixel; script = kClipScriptX; break;
    case kFlashPropY: m[kMatTransY] = v * kTwipsPerPixel; script = kClipScriptY; break;
    case kFlashPropXScale: qvFlashSetScaleX(m, v / kPercent); script = kClipScriptXScale; break;
    case kFlashPropYScale: qvFlashSetScaleY(m, v / kPercent); script = kClipScriptYScale; break;
    case kFlashPropRotation: qvFlashSetRotation(m, v); script = kClipScriptRotation; break;
    case kFlashPropAlpha:
        // A v of 50 gives 50 * 256 / 100 = 128. Fractions are cut toward zero before the
        // saturating conversion.
        clip.local.mult[3] = ToInt16(std::trunc(v * kColourOne / kPercent));
        clip.local.flags |= kStateColour;
        clip.flags |= kClipScriptAlpha;
        break;
    default: return;
    }
    if (script) {
        clip.local.flags |= kStateMatrix;
        clip.flags |= script;
    }
    // The list entry holds its own copy of the world state, so it is written only after the clip's
    // has been updated from the new local state.
    qvFlashUpdateWorld(clip);
    if (clip.entry) {
        clip.entry->world = clip.world;
    }
}
