#pragma once
// What the effects that draw with materials of their own share: our GLSL pair registered under a
// material's shader keys, and a material built in memory installed with its draw states.

#include <cstdint>

#include "qvRender/qvRenderMaterial.h"

class qvRenderMaterialBank;

// Registers the pair under the material's vertex and pixel shader keys, each unless a shader is there
// already, then resolves the material's shaders. The vertex shader takes the world x view x projection
// product. False without a material or a render library, or when a shader does not register.
bool RegisterOwnShaderPair(const qvRenderModel& material, const char* vertex, const char* pixel);

// The vertex shader most of these effects share: the position alone (the position with the first texture
// coordinate handed on as uv0 is the render library's qvRenderUvVertexShader).
extern const char* const kOwnPositionVertex;

// The draw states of an installed material: its list (the class the renderer sorts it by), depth mode and
// write, cull, alpha test and blend, as the material's bytes hold them.
struct OwnMaterialStates {
    uint16_t list = 0;
    uint8_t depthMode = 0;
    uint8_t depthWrite = 0;
    uint8_t cull = 0;
    uint8_t alphaTest = 0;
    uint8_t sourceBlend = 0;
    uint8_t destinationBlend = 0;
    uint8_t blendOp = 0;
};

// Loads a material built in memory into the resource, adds it to the global resources and writes the draw
// states into the installed copy (installing classifies a material, which would overwrite them). The
// installed material; not valid when the load fails.
qvRenderModel InstallOwnMaterial(qvRenderMaterialBank& resource, const qvRenderModel& model,
                                 const OwnMaterialStates& states);
// Writes the draw states into a material's body.
void ApplyOwnMaterialStates(uint8_t* body, const OwnMaterialStates& states);

// Takes an installed material out of the global resources and unloads it (nothing when none is
// installed), then frees the memory it was built in and clears the pointer.
void ReleaseOwnMaterial(qvRenderMaterialBank& resource, uint8_t*& image);
