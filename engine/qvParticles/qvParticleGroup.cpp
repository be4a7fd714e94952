/*
 * Turns a particle group into camera-independent quad data in a render batch. EmitQuads checks the
 * group, sets the material and matrix and reserves room for the whole group, then WriteQuads fills
 * four vertex streams and the indices in one pass. Colour packing and a keyed lookup in a particle
 * resource stand beside this path.
 */
#include "qvParticles/qvParticleGroup.h"

#include <cstring>

#include "qvRender/qvRenderBatch.h"

namespace {

// The pointer is taken by reference and moves on 4 bytes per value, so successive calls append.
// Copying with memcpy puts no alignment demand on the stream.
void WriteFloats(uint8_t*& at, std::initializer_list<float> values) {
    for (float value : values) {
        memcpy(at, &value, 4);
        at += 4;
    }
}

void WriteIndex(uint8_t*& at, int32_t index) {
    // Indices are 16 bits wide: with four vertices a quad, 16384 particles reach the highest one,
    // 65535, and a larger group would wrap.
    const uint16_t value = static_cast<uint16_t>(index);
    memcpy(at, &value, 2);
    at += 2;
}

}  // namespace

uint32_t qvParticlePackColour(const qvParticleColour& colour) {
    // Alpha sits in the top byte: a 0xFF, r 0x12, g 0x34, b 0x56 gives 0xFF123456.
    return static_cast<uint32_t>(colour.a) << 24 | static_cast<uint32_t>(colour.r) << 16 |
           static_cast<uint32_t>(colour.g) << 8 | colour.b;
}

int32_t qvParticleGroup::EmitQuads(qvRenderBatch& batch) const {
    // These checks come before the batch is touched, so a group that cannot be drawn leaves its
    // material and transform as they were.
    if (count <= 0 || !particles || !system || hidden || !enabled) {
        return -1;
    }
    batch.SetMaterial(system->material);
    batch.SetTransform(system->matrix);
    const int32_t subBatch =
        batch.Add(kGfxTriangleList, count * kParticleQuadVertices, count * kParticleQuadIndices);
    if (subBatch < 0) {
        return -1;
    }
    // Without geometry the sub-batch is still reserved and returned, but its streams are not
    // filled here.
    if (geometry) {
        WriteQuads(batch, subBatch);
    }
    return subBatch;
}

// Consecutive quads form one strip joined by a repeated index; the last quad's join stays on its own
// last vertex so that no index names a vertex past the group.
void qvParticleGroup::WriteQuads(qvRenderBatch& batch, int32_t subBatch) const {
    uint8_t* positions = batch.StreamData(subBatch, kParticleStreamPosition);
    uint8_t* offsets = batch.StreamData(subBatch, kParticleStreamOffset);
    uint8_t* colours = batch.StreamData(subBatch, kParticleStreamColour);
    uint8_t* texCoords = batch.StreamData(subBatch, kParticleStreamTexCoord);
    uint8_t* indices = batch.IndexData(subBatch);
    // All five pointers are tested before the first write, so a missing stream leaves none of them
    // partly filled. EmitQuads still returns the sub-batch.
    if (!positions || !offsets || !colours || !texCoords || !indices) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const qvParticle& particle = particles[i];
        const float* p = particle.position;
        const float halfWidth = particle.width * 0.5f;
        const float halfHeight = particle.height * 0.5f;
        const float corners[kParticleQuadVertices][2] = {
            {-halfWidth, -halfHeight}, {halfWidth, -halfHeight}, {-halfWidth, halfHeight}, {halfWidth, halfHeight}};
        for (int32_t corner = 0; corner < kParticleQuadVertices; ++corner) {
            // All four vertices carry the particle's centre; the corner goes into the offset
            // stream. A particle 2 wide and 1 high gets offsets of ±1 and ±0.5.
            WriteFloats(positions, {p[0], p[1], p[2]});
            WriteFloats(offsets, {corners[corner][0], corners[corner][1], 0.0f});
            // Without fourColours the first colour serves all corners.
            const uint32_t colour = qvParticlePackColour(particle.colours[fourColours ? corner : 0]);
            memcpy(colours, &colour, 4);
            colours += 4;
            WriteFloats(texCoords, {particle.texCoords[2 * corner], particle.texCoords[2 * corner + 1]});
        }
        const int32_t a = kParticleQuadVertices * i;
        // Two particles give 0 1 2 3 3 4, then 4 5 6 7 7 7.
        const int32_t join = i + 1 < count ? a + 4 : a + 3;
        for (int32_t index : {a, a + 1, a + 2, a + 3, a + 3, join}) {
            WriteIndex(indices, index);
        }
    }
    for (int32_t kind : {kParticleKindPosition, kParticleKindOffset, kParticleKindColour, kParticleKindTexCoord}) {
        batch.MarkStreamDirty(subBatch, kind, 0);
    }
    batch.MarkIndicesDirty(subBatch);
}

bool qvParticleFindEntry(const qvParticleResource* resource, uint64_t key, const void** data, uint32_t* flag) {
    if (!resource || !resource->entries) {
        return false;
    }
    // A linear search in which the first match wins if a key repeats. On false the outputs keep
    // their old values; on true both are written, so neither pointer may be null.
    for (uint32_t i = 0; i < resource->count; ++i) {
        if (resource->entries[i].key == key) {
            *data = resource->entries[i].data;
            *flag = 0;
            return true;
        }
    }
    return false;
}
