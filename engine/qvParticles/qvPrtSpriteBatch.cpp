/*
 * Turns a submission of sprites into one sub-batch of a geometry batch. Submit turns away what it
 * cannot draw, finds the material by its handle, sets material and transform, and reserves the
 * room. WriteQuads then fills the four vertex streams and the indices and marks them changed.
 */
#include "qvParticles/qvPrtSpriteBatch.h"

#include <cstring>
#include <initializer_list>

#include "qvMath/qvMathTypes.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvParticles/qvPrtSystem.h"
#include "qvRender/qvRenderBatch.h"

namespace {

void WriteFloats(uint8_t*& at, std::initializer_list<float> values) {
    for (float value : values) {
        memcpy(at, &value, 4);
        at += 4;
    }
}

void WriteIndex(uint8_t*& at, int32_t index) {
    const uint16_t value = static_cast<uint16_t>(index);
    memcpy(at, &value, 2);
    at += 2;
}

}  // namespace

// The stored order is R, G, B, A, so {255, 0, 0, 128} packs to 0x80FF0000.
uint32_t qvPrtPackColour(const uint8_t colour[4]) {
    return static_cast<uint32_t>(colour[3]) << 24 | static_cast<uint32_t>(colour[0]) << 16 |
           static_cast<uint32_t>(colour[1]) << 8 | colour[2];
}

bool qvPrtSpriteBatch::Submit(const qvPrtSubmission& submission) {
    // Cleared before the tests, so that after a refusal LastSubBatch does not answer the index of
    // an earlier submission.
    lastSubBatch = -1;
    const qvPrtRenderer* renderer = submission.renderer;
    if (!submission.draw || submission.count <= 0 || !submission.sprites || !renderer || !renderer->bound ||
        !materials) {
        return false;
    }
    uint8_t* material = materials->Material(renderer->material);
    if (!material) {
        return false;
    }
    qvMathMatrix placement;
    qvPrtToMatrix(renderer->placement, placement);
    batch.SetMaterial(material);
    batch.SetTransform(placement);
    const int32_t subBatch = batch.Add(kGfxTriangleStrip, submission.count * kPrtQuadVertices,
                                       submission.count * kPrtQuadIndices);
    if (subBatch < 0) {
        return false;
    }
    WriteQuads(submission, subBatch);
    lastSubBatch = subBatch;
    return true;
}

void qvPrtSpriteBatch::WriteQuads(const qvPrtSubmission& submission, int32_t subBatch) {
    uint8_t* positions = batch.StreamData(subBatch, kPrtStreamPosition);
    uint8_t* offsets = batch.StreamData(subBatch, kPrtStreamOffset);
    uint8_t* colours = batch.StreamData(subBatch, kPrtStreamColour);
    uint8_t* texCoords = batch.StreamData(subBatch, kPrtStreamTexCoord);
    uint8_t* indices = batch.IndexData(subBatch);
    if (!positions || !offsets || !colours || !texCoords || !indices) {
        return;
    }
    const int32_t count = submission.count;
    for (int32_t i = 0; i < count; ++i) {
        const qvPrtSprite& sprite = submission.sprites[i];
        const qvPrtVector& p = sprite.position->p;
        const float halfWidth = sprite.width * 0.5f;
        const float halfHeight = sprite.height * 0.5f;
        // The corners zigzag from side to side, as a strip needs: corners 0, 1, 2 make one
        // triangle and 1, 2, 3 the other.
        const float corners[kPrtQuadVertices][2] = {
            {-halfWidth, -halfHeight}, {halfWidth, -halfHeight}, {-halfWidth, halfHeight}, {halfWidth, halfHeight}};
        for (int32_t corner = 0; corner < kPrtQuadVertices; ++corner) {
            WriteFloats(positions, {p.x, p.y, p.z});
            WriteFloats(offsets, {corners[corner][0], corners[corner][1], 0.0f});
            const uint32_t colour = qvPrtPackColour(sprite.colours[submission.cornerColours ? corner : 0]);
            memcpy(colours, &colour, 4);
            colours += 4;
            WriteFloats(texCoords, {sprite.texCoords[2 * corner], sprite.texCoords[2 * corner + 1]});
        }
        const int32_t a = kPrtQuadVertices * i;
        // Two sprites give 0 1 2 3 3 4 and 4 5 6 7 7 7. The repeated indices make triangles
        // without area, which draw nothing between the quads, and the last join stays at 7 because
        // no vertex 8 exists.
        const int32_t join = i + 1 < count ? a + 4 : a + 3;
        for (int32_t index : {a, a + 1, a + 2, a + 3, a + 3, join}) {
            WriteIndex(indices, index);
        }
    }
    // Marked after the loop, when the streams hold their final contents.
    for (int32_t kind : {kPrtKindPosition, kPrtKindOffset, kPrtKindColour, kPrtKindTexCoord}) {
        batch.MarkStreamDirty(subBatch, kind, 0);
    }
    batch.MarkIndicesDirty(subBatch);
}
