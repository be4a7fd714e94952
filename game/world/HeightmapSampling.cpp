/*
 * Answers colour, light and surface questions about a world point by turning its x and z into a
 * texel of one of the terrain's square layers. SampleColour, GetSurfaceType and FindSurfacePoint
 * share the sampler's corner and side, and the first two check HasTexels before any texel is read.
 * Nothing here writes to the sampler, so results depend on the layers, the arguments and, for
 * FindSurfacePoint, the random sequence.
 */
#include "world/HeightmapSampling.h"

#include "qvMath/qvCRand.h"
#include "qvRender/qvRenderTextureConvert.h"

namespace {

bool HasTexels(const HeightmapLayer& layer) {
    return layer.texels != nullptr && layer.width > 0 && layer.height > 0 &&
           (!layer.dxt1 || (layer.width % 4 == 0 && layer.height % 4 == 0));
}

// A texel's r g b.
struct Texel {
    uint8_t r, g, b;
};

// Texel (x, y) of a layer, whatever its layout; the caller keeps x and y inside it.
Texel Read(const HeightmapLayer& layer, int32_t x, int32_t y) {
    if (layer.dxt1) {
        // The decoded texel is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
        // 7.
        const uint32_t argb = qvRenderDXT1Texel(layer.texels, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                static_cast<uint32_t>(layer.width));
        return Texel{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)};
    }
    const uint8_t* t = layer.texels + (static_cast<int64_t>(y) * layer.width + x) * 4;
    return layer.bgra ? Texel{t[2], t[1], t[0]} : Texel{t[0], t[1], t[2]};
}

// The texel at a fraction of the square; a point on the far edge reads the last texel.
Texel TexelAt(const HeightmapLayer& layer, float u, float v) {
    int32_t x = static_cast<int32_t>(u * static_cast<float>(layer.width));
    int32_t y = static_cast<int32_t>(v * static_cast<float>(layer.height));
    // At u = 1 a 256-wide layer gives x = 256, which is clamped to 255.
    x = x < 0 ? 0 : (x >= layer.width ? layer.width - 1 : x);
    y = y < 0 ? 0 : (y >= layer.height ? layer.height - 1 : y);
    return Read(layer, x, y);
}

}  // namespace

qvMathVec HeightmapSampler::SampleColour(uint32_t flags, const qvMathVec& p) const {
    qvMathVec colour{1.0f, 1.0f, 1.0f, 1.0f};
    // Outside the square the answer is white, which leaves a colour multiplied by it unchanged.
    // The side test also keeps the divisions below from dividing by zero.
    if (p.x < originX || p.x > originX + side || p.z < originZ || p.z > originZ + side || materialKind != 1 ||
        side <= 0.0f) {
        return colour;
    }
    const float u = (p.x - originX) / side;
    const float v = (p.z - originZ) / side;
    // The mask request returns here, so the colour and light bits are ignored with it. Green 128
    // passes (0.502) and 127 does not (0.498).
    if (flags & 0x40) {
        if (HasTexels(infoMap)) {
            const Texel t = TexelAt(infoMap, u, v);
            if (static_cast<float>(t.g) / 255.0f > 0.5f) {
                const float r = static_cast<float>(t.r) / 255.0f;
                return qvMathVec{r, r, r, 1.0f};
            }
        }
        return qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    }
    if ((flags & 1) && HasTexels(colourMap)) {
        const Texel t = TexelAt(colourMap, u, v);
        colour = qvMathVec{t.r / 255.0f, t.g / 255.0f, t.b / 255.0f, 1.0f};
    }
    if ((flags & 2) && HasTexels(lightMap)) {
        const Texel t = TexelAt(lightMap, u, v);
        const float r = t.r / 255.0f;
        const qvMathVec light = (flags & 0x80) ? qvMathVec{r, t.g / 255.0f, t.b / 255.0f, 1.0f}
                                               : qvMathVec{r, r, r, 1.0f};
        colour = qvMathVec{colour.x * light.x, colour.y * light.y, colour.z * light.z, 1.0f};
    }
    return colour;
}

int32_t HeightmapSampler::GetSurfaceType(float x, float z) const {
    if (!HasTexels(infoMap) || side <= 0.0f || x < originX || x > originX + side || z < originZ ||
        z > originZ + side) {
        return -1;
    }
    // Scaling by width - 1 keeps the far edge inside without a clamp: on a 256-wide map with side
    // 768, offset 768 gives column 255 and offset 384 gives 127, where TexelAt would give 128.
    const int32_t col = static_cast<int32_t>((x - originX) * static_cast<float>(infoMap.width - 1) / side);
    const int32_t row = static_cast<int32_t>((z - originZ) * static_cast<float>(infoMap.height - 1) / side);
    const Texel t = Read(infoMap, col, row);
    // Green decides whether there is a type and blue is the type, so 0 is a valid answer.
    return t.g >= 150 ? t.b : -1;
}

int32_t HeightmapSampler::FindSurfacePoint(const qvMathVec& a, const qvMathVec& b, qvMathVec* point) const {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const float fx = static_cast<float>(qvCRand()) / 32767.0f;
        const float fz = static_cast<float>(qvCRand()) / 32767.0f;
        const float x = a.x + (b.x - a.x) * fx;
        const float z = a.z + (b.z - a.z) * fz;
        const int32_t type = GetSurfaceType(x, z);
        // The height is set to 0 and the caller's w is kept, so w must be set beforehand. After
        // five misses the point is left untouched, and -1 does not prove the region has no
        // surface.
        if (type != -1) {
            *point = qvMathVec{x, 0.0f, z, point->w};
            return type;
        }
    }
    return -1;
}

// Squared ground distance, height ignored: with the corner at 0, 0 and side 768, a position at
// that corner gives 384² + 384² = 294912.
float HeightmapSampler::GetCentreDistance2(const qvMathVec& position) const {
    const float dx = originX + side * 0.5f - position.x;
    const float dz = originZ + side * 0.5f - position.z;
    return dx * dx + dz * dz;
}
