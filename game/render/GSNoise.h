#pragma once
// "GSNoise": two animated noise textures for the world's shaders, a fast and a slow layer. Both are
// drawn from one static 32 x 32 x 32 volume of smoothed random values: a compose pass blends three
// slices of the volume into a 32 x 32 target, an assembly pass stretches that into a 256 x 256 target.
// A layer is drawn in its first frame and then in every frame after one in which something sampled its
// 256 x 256 texture: with no reader (the front end, a world without the shaders that use it) it costs
// nothing, and a reader sees the noise at most one frame old. The render service provides the passes
// and targets; this service provides the volume, the two materials and two quads per layer, and the
// slice animation. A failure at Init leaves it inactive (Init still answers true): the noise is then
// simply off.

#include <cstdint>

#include "frame/GService.h"
#include "qvRender/qvRender.h"
#include "render/qvRenderHelper.h"

constexpr int32_t kNoiseSize = 32;                                         // volume edge, in texels and slices
constexpr int32_t kNoiseValues = kNoiseSize * kNoiseSize * kNoiseSize;
constexpr int32_t kNoiseLayers = 2;                                        // 0 fast, 1 slow
constexpr float kNoiseLayerSpeed[kNoiseLayers] = {1.0f, 0.3f};            // slices a second
constexpr int32_t kNoiseVolumeFormat = 40;                                 // L16
constexpr uint32_t kNoiseVolumeFlags = 0xC00;
constexpr uint32_t kNoiseParameterId = 62;
constexpr int32_t kNoiseSliceFloats = 8;   // s0/32, s1/32, s2/32, -, w0, w1, w2, -
constexpr int32_t kNoiseComposeFloats = 4;
constexpr int32_t kNoiseQuadVertices = 4;

// The switch the whole noise follows (on at start).
extern bool g_noiseEnabled;

struct GSNoiseLayer {
    qvRenderHelperBatch compose;
    qvRenderHelperBatch assembly;
    qvRenderMaterialBank sliceMaterial;
    qvRenderMaterialBank composeMaterial;
    uint8_t* sliceImage = nullptr;
    uint8_t* composeImage = nullptr;
    uint8_t* sliceModel = nullptr;    // the materials' bodies, given to the batches
    uint8_t* composeModel = nullptr;
    uint8_t* sliceBlock = nullptr;    // the slice parameter (8 floats)
    uint8_t* composeBlock = nullptr;  // the compose parameter (4 floats)
    float position = 0.0f;            // in slices, 0 <= p < 32
    float speed = 0.0f;
    const uint8_t* output = nullptr;  // the 256 x 256 texture the materials read, watched for its readers
};

class GSNoise : public GService {
public:
    const char* GetName() override { return "GSNoise"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    bool IsActive() const { return active; }
    const GSNoiseLayer& Layer(int32_t i) const { return layers[i]; }
    GSNoiseLayer& Layer(int32_t i) { return layers[i]; }
    const qvRenderHelperTexture& Volume() const { return volume; }

    // The volume's values before smoothing: trunc(r / 32767 x 65535) of qvCRand, x fastest.
    static void FillRandom(uint16_t* values);
    // The 3 x 3 smoothing inside each slice (centre 8, neighbours 1, sum 16, wrapping at 32) into rows and
    // slices `rowPitch` and `slicePitch` bytes apart, 16-bit little-endian.
    static void Smooth(const uint16_t* values, uint8_t* out, uint32_t rowPitch, uint32_t slicePitch);
    // The slice block of a position: s0, s1, s2 over 32 and the three weights.
    static void SliceBlock(float position, float out[kNoiseSliceFloats]);

private:
    bool BuildVolume();
    bool BuildMaterials();
    bool BuildBatches();
    void WatchOutputs();
    void Release();

    bool active = false;
    qvRenderHelperTexture volume;  // "NoiseSlice"
    GSNoiseLayer layers[kNoiseLayers];
};

GSNoise& GetNoiseService();
