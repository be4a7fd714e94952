#pragma once
// Particle groups: the live particles of one particle system, drawn as camera-facing quads through a
// geometry batch. Each particle is four vertices at its position, spread by corner offsets of its size
// in the vertex shader, and six 16-bit indices.

#include <cstdint>
#include <initializer_list>

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;

constexpr int32_t kParticleQuadVertices = 4;
constexpr int32_t kParticleQuadIndices = 6;
constexpr int32_t kParticleCornerColours = 4;

// Streams of the particles' batch format, the batches' default one (a corner offset in the normal, a
// colour and a texture set a vertex), and the stream kinds they are.
constexpr int32_t kParticleKindPosition = 0;
constexpr int32_t kParticleKindOffset = 1;
constexpr int32_t kParticleKindColour = 2;
constexpr int32_t kParticleKindTexCoord = 4;
constexpr int32_t kParticleStreamPosition = 0;
constexpr int32_t kParticleStreamOffset = 1;
constexpr int32_t kParticleStreamColour = 2;
constexpr int32_t kParticleStreamTexCoord = 3;

struct qvParticleSystem {
    uint8_t* material = nullptr;
    qvMathMatrix matrix;
};

// A colour as stored: r, g, b, a.
struct qvParticleColour {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct qvParticle {
    qvParticleColour colours[kParticleCornerColours];  // the first only, unless the group has four
    float width = 0.0f;
    float height = 0.0f;
    const float* position = nullptr;  // x, y, z
    const float* texCoords = nullptr; // u, v of the four corners in order
};

// The packed vertex colour of a stored colour: a << 24 | r << 16 | g << 8 | b.
uint32_t qvParticlePackColour(const qvParticleColour& colour);

class qvParticleGroup {
public:
    // Reserves the group's quads in the batch under the system's material and matrix and writes them
    // when the group has geometry. Nothing for a group without live particles, hidden or disabled, or
    // when the batch refuses the room; the sub-batch's index, else -1.
    int32_t EmitQuads(qvRenderBatch& batch) const;

    qvParticleSystem* system = nullptr;
    int32_t count = 0;
    qvParticle* particles = nullptr;
    uint8_t hidden = 0;
    uint8_t enabled = 1;
    uint8_t geometry = 1;
    uint8_t fourColours = 0;

private:
    void WriteQuads(qvRenderBatch& batch, int32_t subBatch) const;
};

// One entry of a particle resource's index table.
struct qvParticleIndexEntry {
    uint64_t key = 0;
    const void* data = nullptr;
};
static_assert(sizeof(qvParticleIndexEntry) == 16);

struct qvParticleResource {
    const qvParticleIndexEntry* entries = nullptr;
    uint32_t count = 0;
};

// The entry of a key: its data and 0 in the flag, true; false when absent or without a resource.
bool qvParticleFindEntry(const qvParticleResource* resource, uint64_t key, const void** data, uint32_t* flag);
