#include "effects/ScreenFadeQuad.h"

#include <algorithm>

#include "effects/OwnMaterial.h"
#include "gfx/GfxDevice.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"

namespace {

constexpr size_t kFadeAlignment = 16;
constexpr int32_t kFadeVertices = 4;
constexpr int32_t kFadeColourKind = 2;
constexpr uint32_t kFadeFamilyLow = 0x5ACE0B02u;
constexpr uint32_t kFadeFamilyHigh = 0x3A9D0C17u;
constexpr qvRenderVertexFormat kFadeFormat{{0, 1, 0, 0, 0, 0}, 1};  // positions and a colour
// Drawn in posting order within its pass, without depth, blended by the colour's alpha.
constexpr uint16_t kFadeList = static_cast<uint16_t>(kRenderListShipped - 4);
constexpr OwnMaterialStates kFadeStates{kFadeList, 3 /* depth: no test */, 2 /* no depth write */, 3 /* no cull */,
                                        1 /* no alpha test */, 5 /* source alpha */, 6 /* inverse source alpha */,
                                        0 /* add */};

// Drawn by the render library's textured vertex shader: the quad has no coordinate set, so its uv0 is
// the attribute's constant, which this pixel shader does not read.
const char* const kFadePixel = R"(in vec4 vertexColour;
void main() {
    gfxWrite(vertexColour);
}
)";

}  // namespace

bool ScreenFadeQuad::Build(const char* name) {
    Release();
    if (!qvRenderHelper::CreateBatch(batch, 1, kFadeVertices, 0, &kFadeFormat, false, true, name)) {
        return false;
    }
    const uint32_t size = qvRenderMaterialGetSize(1, 0);
    image = static_cast<uint8_t*>(qvMemAllocAligned(size, kFadeAlignment));
    if (image == nullptr) {
        Release();
        return false;
    }
    const qvRenderModel model = qvRenderMaterialBuild(image, size, kFadeFamilyLow, kFadeFamilyHigh, 1, 0, 0, 0);
    const qvRenderModel installed = model.Valid() ? InstallOwnMaterial(material, model, kFadeStates) : qvRenderModel{};
    if (!installed.Valid()) {
        Release();
        return false;
    }
    RegisterOwnShaderPair(installed, qvRenderTexturedVertexShader(), kFadePixel);
    body = installed.body;
    built = true;
    return true;
}

void ScreenFadeQuad::Release() {
    ReleaseOwnMaterial(material, image);
    body = nullptr;
    qvRenderHelper::ReleaseBatch(batch);
    built = false;
}

void ScreenFadeQuad::Fill(const uint8_t rgb[3], float alpha, float low, float high) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    colour = a << 24 | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 |
             static_cast<uint32_t>(rgb[2]);
    if (!built) {
        return;
    }
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    batch.Clear();
    batch.SetTransform(identity);
    batch.SetMaterial(body);
    batch.SetAttribute(kFadeColourKind, 0, &colour);
    if (!batch.Begin(kGfxTriangleStrip, kFadeVertices)) {
        return;
    }
    const float corners[kFadeVertices][2] = {{low, low}, {low, high}, {high, low}, {high, high}};
    for (const auto& c : corners) {
        batch.AddVertex(c[0], c[1], 0.0f);
    }
    batch.End();
}

bool ScreenFadeQuad::Post(int32_t pass) {
    qvRenderScene* scene = built ? GetRenderService().Scene(pass) : nullptr;
    if (scene == nullptr) {
        return false;
    }
    qvSysMutexLock lock(qvRenderGetLibrary().renderListMutex);
    return scene->AddBatch(&batch, true);
}
