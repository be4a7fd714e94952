#pragma once
// The sprite submission: a renderer's sprites into a geometry batch under the renderer's material and
// placement. Each sprite is four vertices at the particle's position, spread by its corner offsets in the
// vertex shader so that it faces the camera, and six 16-bit indices; consecutive quads form one strip
// joined by a repeated index, the last quad's join kept on its own last vertex.

#include <cstdint>

#include "qvParticles/qvPrtSprite.h"

class qvRenderBatch;

constexpr int32_t kPrtQuadVertices = 4;
constexpr int32_t kPrtQuadIndices = 6;

// Streams of the batch's default format (a corner offset in the normal, a colour and a texture set a
// vertex) and the stream kinds they are.
constexpr int32_t kPrtKindPosition = 0;
constexpr int32_t kPrtKindOffset = 1;
constexpr int32_t kPrtKindColour = 2;
constexpr int32_t kPrtKindTexCoord = 4;
constexpr int32_t kPrtStreamPosition = 0;
constexpr int32_t kPrtStreamOffset = 1;
constexpr int32_t kPrtStreamColour = 2;
constexpr int32_t kPrtStreamTexCoord = 3;

// A colour as drawing makes it (R, G, B, A) packed as the vertex wants it: A << 24 | R << 16 | G << 8 | B.
uint32_t qvPrtPackColour(const uint8_t colour[4]);

class qvPrtSpriteBatch : public qvPrtRenderContext {
public:
    explicit qvPrtSpriteBatch(qvRenderBatch& batch) : batch(batch) {}
    // Nothing for an empty or undrawn submission, a renderer whose material is not bound in the set, or
    // when the batch refuses the room (false).
    bool Submit(const qvPrtSubmission& submission) override;
    int32_t LastSubBatch() const { return lastSubBatch; }

private:
    void WriteQuads(const qvPrtSubmission& submission, int32_t subBatch);

    qvRenderBatch& batch;
    int32_t lastSubBatch = -1;
};
