/*
 * Gives an effect its own material: shaders under the keys the material hashes to, and a loaded
 * copy carrying fixed draw states. InstallOwnMaterial loads the in-memory image into a bank, adds
 * the bank to the global resources and then writes the states. RegisterOwnShaderPair needs a valid
 * material and an initialised render library. ReleaseOwnMaterial undoes the install and frees the
 * image, so models taken from the bank must not be used after it.
 */
#include "effects/OwnMaterial.h"

#include <cstring>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"

namespace {

constexpr uint32_t kTransformFlag = 0x1;  // the vertex shader takes the world x view x projection product

}  // namespace

// Each dot product yields one clip coordinate, and w = 1 makes the fourth number of a constant its
// translation. With vc[0] = (2, 0, 0, 5), x = 3 gives 2 * 3 + 5 = 11.
const char* const kOwnPositionVertex = R"(layout(location = 0) in vec3 position;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
}
)";

bool RegisterOwnShaderPair(const qvRenderModel& material, const char* vertex, const char* pixel) {
    if (!material.Valid() || !qvRenderGetLibrary().initialised) {
        return false;
    }
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    qvRenderShaderDesc desc;
    registry.DescFromModel(material, desc);
    // One description serves both keys: only the stage byte differs, 1 for the vertex key and 0
    // for the pixel key.
    desc.bytes[kDescStage] = 1;
    const hashcode vertexKey = desc.Hash();
    desc.bytes[kDescStage] = 0;
    const hashcode pixelKey = desc.Hash();
    qvRenderShaderStateBlock* block = registry.StateBlock(0);
    bool registered = true;
    if (registry.FindShader(vertexKey) == nullptr) {
        registered = registry.RegisterShader(vertex, static_cast<uint32_t>(strlen(vertex)), KeyLow(vertexKey),
                                             KeyHigh(vertexKey), block, true, kTransformFlag, 0, 0, 0) != nullptr;
    }
    if (registry.FindShader(pixelKey) == nullptr) {
        // The call stands before "&& registered", so the pixel shader is still tried after the
        // vertex shader failed.
        registered = registry.RegisterShader(pixel, static_cast<uint32_t>(strlen(pixel)), KeyLow(pixelKey),
                                             KeyHigh(pixelKey), block, false, 0, 0, 0, 0) != nullptr &&
                     registered;
    }
    registry.ResolveShaders(material, 0);
    return registered;
}

qvRenderModel InstallOwnMaterial(qvRenderMaterialBank& resource, const qvRenderModel& model,
                                 const OwnMaterialStates& states) {
    if (!qvRenderResource::Load2DM(resource, model.space.image.base, model.space.image.size)) {
        return qvRenderModel{};
    }
    qvRenderGlobalResources().AddModel(&resource);
    const qvRenderModel loaded = qvRenderModel::FromBank(resource, model.body);
    // When the bank gives no valid model at that body, the states go into the caller's own model
    // instead.
    const qvRenderModel installed = loaded.Valid() ? loaded : model;
    ApplyOwnMaterialStates(installed.body, states);
    return installed;
}

void ApplyOwnMaterialStates(uint8_t* body, const OwnMaterialStates& states) {
    qvSysWriteLE16(body, states.list);
    body[kMaterialDepthMode] = states.depthMode;
    body[kMaterialDepthWrite] = states.depthWrite;
    body[kMaterialCull] = states.cull;
    body[kMaterialAlphaTest] = states.alphaTest;
    body[kMaterialSrcBlend] = states.sourceBlend;
    body[kMaterialDestBlend] = states.destinationBlend;
    body[kMaterialBlendOp] = states.blendOp;
}

// The bank was loaded from this image, so it is unloaded before the memory goes.
void ReleaseOwnMaterial(qvRenderMaterialBank& resource, uint8_t*& image) {
    if (resource.Root() != nullptr) {
        qvRenderGlobalResources().RemoveModel(&resource);
        resource.Unload();
    }
    qvMemFree(image);
    image = nullptr;
}
