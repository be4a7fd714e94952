#pragma once
// "MngCarAlpha": cars and figures that fade as a whole rather than mesh by mesh. An owner drawn with an
// opacity below 1 takes one of 31 slots: it then renders into the alpha scene of its usual scene, and its
// materials stamp the slot's number (1 to 31) into five bits of the stencil. Each frame the manager lays
// one screen quad per used slot into the composite scene of that group: the quad samples the alpha
// scene's colour, keeps the pixels whose stencil bits hold the slot's number and blends them over the
// picture with the slot's opacity, so that the parts of one car never show through each other. One of
// the shared managers of every mode; published as the car-alpha pass while it lives.

#include <cstdint>
#include <initializer_list>

#include "frame/CarAlphaPass.h"
#include "frame/MngBase.h"
#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"

constexpr int32_t kCarAlphaStencilBits = 5;
constexpr uint32_t kCarAlphaStencilValues = 31;  // the values the five bits hold past 0
constexpr int32_t kCarAlphaDefaultScene = 45;    // "NEAR_CA"
constexpr uint32_t kCarAlphaMaterialLow = 0;
constexpr uint32_t kCarAlphaMaterialHigh = 0xCA9A1FA0u;
constexpr char kCarAlphaBatchName[] = "CarAlphaComp";
constexpr uint32_t kCarAlphaRectParameter = 62;   // rect x, y, w, h and the texel size, to the vertex shader
constexpr uint32_t kCarAlphaAlphaParameter = 62;  // the opacity, to the pixel shader
constexpr uint32_t kCarAlphaNearFlag = 0x20;      // "NEAR"'s flag bit, cleared while the near group composites

struct CarAlphaSlot {
    CEventSink* owner = nullptr;
    float alpha = 1.0f;
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    qvRenderMaterialBank resource;
    uint8_t* materialImage = nullptr;
    uint8_t* material = nullptr;        // the installed composite material's body
    uint8_t* rectConstants = nullptr;   // 8 floats: rect, then the texel size
    uint8_t* alphaConstants = nullptr;  // 4 floats: the opacity first
    uint32_t stencilReference = 0;
    qvRenderHelperBatch batch;
    bool batchMade = false;
    int32_t sceneCode = kCarAlphaDefaultScene;
};

class GSRender;
class qvRenderScene;

class MngCarAlpha : public MngBase, public CarAlphaPass {
public:
    MngCarAlpha();
    ~MngCarAlpha() override;
    const char* GetName() override { return "MngCarAlpha"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Enter() override {}
    void Draw() override;
    void Leave() override;
    void Exit() override;

    int32_t AllocSlot(CEventSink* owner) override;
    void FreeSlot(int32_t index) override;
    void SetSlotOwner(int32_t index, CEventSink* owner);
    int32_t GetUsedCount() const override { return usedCount; }
    bool IsSlotUsed(int32_t index) const override;
    void SetSlotRect(int32_t index, float x, float y, float w, float h) override;
    void SetSlotAlpha(int32_t index, float alpha) override;
    void ApplyStencil(qvRenderInstance& instance, int32_t index, bool write) override;
    int32_t GetAlphaScene(int32_t scene, int32_t index) override;
    // The group's base scene (its colour is sampled) and composite scene, by scene index.
    static int32_t GetBaseScene(int32_t code);
    static int32_t GetCompositeScene(int32_t base);
    // "NEAR"'s flag bit set and the eleven alpha and composite scenes off: a frame drawn as if the pass
    // were absent unless Draw switches a group on again.
    void ResetScenes() const;
    // A slot's rectangle clipped to the screen; false when nothing of it is on the screen.
    static bool ClipRect(const float rect[4], float out[4]);
    // Every slot's composite material reads the colour of the scene `base`.
    void BindSceneTexture(CarAlphaSlot& slot, int32_t base);

    static MngCarAlpha* Current();

    GSRender* render;  // whose scenes and stencil bits the pass uses: the game's render service
    uint8_t enabled = 0;
    CarAlphaSlot slots[kCarAlphaSlotCount];
    int32_t usedCount = 0;
    int32_t stencilShift = -1;
    float pixelArea = 0.0f;  // one pixel of the screen, in unit screen coordinates; worked out once

private:
    qvRenderScene* SceneAt(int32_t index) const;
    void SwitchOn(std::initializer_list<int32_t> scenes) const;
    // The alpha scenes (not the composites) write the marking stencil bits, and each group's base scene
    // hands its picture to the texture its composite samples; or no longer.
    void MarkInAlphaScenes(bool on) const;
    bool BuildSlot(int32_t index);
    void ReleaseSlot(CarAlphaSlot& slot);
    void PostSlot(CarAlphaSlot& slot, float texelW, float texelH);
};
