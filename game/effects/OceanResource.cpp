/*
 * Loads the pictures of the ocean and river banks and builds the sea's reflection target, its two
 * blur targets and the effects that work on them. Load and LoadImages differ in where the bank
 * bytes come from, then take the same steps: ocean pictures, effects, targets, river. The effects
 * come before the targets because MakeTargets plugs the targets into them. A change of rendering
 * mode rebuilds the targets alone and then runs the dependants. Unload undoes everything and also
 * opens both load paths.
 */
#include "effects/OceanResource.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {
constexpr size_t kRiverCloneAlignment = 16;
}  // namespace

COceanResource::~COceanResource() { Unload(); }

// A bank that does not open costs its pictures, not the load: the result is true either way, so
// MngResources::Init goes on to the next member.
bool COceanResource::Load() {
    // Starting from nothing keeps a repeated load from hooking this object twice or adding to the
    // old river counts.
    Unload();
    GSRender::AddHook(GetRenderService().videoModeHooks, this);
    hooked = true;
    const ResourceBankState ocean =
        LoadResourceBank(oceanBank, kOceanBankPath, "ocean bank", "the sea has no pictures");
    if (ocean == ResourceBankState::kOpen) {
        FillOcean();
    } else if (ocean == ResourceBankState::kFailed) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the ocean bank \"%s\" cannot be read: the sea has no pictures",
                   kOceanBankPath);
    }
    MakeEffects();
    MakeTargets();
    const ResourceBankState river =
        LoadResourceBank(riverBank, kRiverBankPath, "river bank", "the rivers keep their look");
    if (river == ResourceBankState::kOpen) {
        FillRiver();
    } else if (river == ResourceBankState::kFailed) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the river bank \"%s\" cannot be read: the rivers keep their look",
                   kRiverBankPath);
    }
    return true;
}

// A null or refused image leaves that bank's part empty without a message; the effects and targets
// are made regardless.
bool COceanResource::LoadImages(uint8_t* ocean, uint32_t oceanSize, uint8_t* river, uint32_t riverSize) {
    Unload();
    GSRender::AddHook(GetRenderService().videoModeHooks, this);
    hooked = true;
    if (ocean && AdoptResourceBank(oceanBank, ocean, oceanSize)) {
        FillOcean();
    }
    MakeEffects();
    MakeTargets();
    if (river && AdoptResourceBank(riverBank, river, riverSize)) {
        FillRiver();
    }
    return true;
}

void COceanResource::FillOcean() {
    if (!textures.Load(oceanBank, kOceanBankKind, kOceanTextureType, resources)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: a picture of the ocean bank does not load (%d kept)",
                   textures.Count());
    }
    const hashcode detailKey = qvRenderHashName(kOceanDetailName);
    const hashcode lakeKey = qvRenderHashName(kOceanLakeName);
    // The pointers found here lead into textures, so they hold only until it is unloaded. Of two
    // pictures with the same key the later one wins; without a match the pointer stays null.
    for (int32_t i = 0; i < textures.Count(); ++i) {
        const qvRenderTexture& texture = textures.At(i);
        const hashcode key = texture.bitmap ? qvRenderBitmap::Key(texture.bitmap) : 0;
        if (key == detailKey) {
            detail = &texture;
        }
        if (key == lakeKey) {
            lake = &texture;
        }
    }
}

void COceanResource::MakeEffects() {
    reflectionEffect = new qvRenderEffectSource;
    blurEffect = new qvRenderEffectBlurSep5;
    if (!reflectionEffect || !blurEffect || !blurEffect->Connect(reflectionEffect, 0, 0)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the ocean's reflection effects cannot be made");
        return;
    }
    // Set once for each effect object: a rebuild of the targets keeps the effects, and these
    // values with them.
    blurEffect->SetParamInt(0, kOceanBlurPasses);
    blurEffect->SetParam(1, kOceanBlurSigma);
}

void COceanResource::MakeTargets() {
    // Asked for at each call, so a rebuild takes the HDR mode then in force.
    const int32_t format = ResourceTargetFormat(GetRenderService().GetHdrMode());
    if (!reflection.Create(kOceanReflectionSize, kOceanReflectionSize, format, format, kOceanReflectionName)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the ocean's reflection \"%s\" cannot be made", kOceanReflectionName);
    }
    // The blurs take the format the reflection's target reports, as a texture reads it.
    const int32_t reported = reflection.target ? qvRenderTarget::GetFormat(reflection.target) : format;
    // Without a reflection target the format asked for stands in, so the blurs can still be tried.
    const int32_t blurFormat = ResourceTextureFormatOf(reported);
    for (int32_t i = 0; i < 2; ++i) {
        if (!blurs[i].Create(kOceanReflectionSize, kOceanReflectionSize, blurFormat, reported, kOceanBlurNames[i])) {
            QV_LOG_ERR(g_gameLibrary, "MngResources: the ocean's blur target \"%s\" cannot be made",
                       kOceanBlurNames[i]);
        }
        blurPair[i] = blurs[i].target;
    }
    if (reflectionEffect) {
        // Both effects output to the reflection target, so the blurred picture ends up in the
        // texture the sea reads; the blur pair goes to the blur as a parameter.
        reflectionEffect->SetOutputTarget(0, reflection.target);
        reflectionEffect->SetParamHandle(0, reflection.target);
    }
    if (blurEffect) {
        blurEffect->SetOutputTarget(0, reflection.target);
        blurEffect->SetParamHandle(2, blurPair);
    }
}

void COceanResource::DestroyTargets() {
    // The effects let go of the target before it is destroyed, because they outlive it when the
    // rendering mode changes.
    if (reflectionEffect) {
        reflectionEffect->SetOutputTarget(0, nullptr);
        reflectionEffect->SetParamHandle(0, nullptr);
    }
    if (blurEffect) {
        blurEffect->SetOutputTarget(0, nullptr);
    }
    reflection.Destroy();
    for (int32_t i = 0; i < 2; ++i) {
        blurs[i].Destroy();
        // The blur effect was handed this array, so no entry may keep a destroyed target.
        blurPair[i] = nullptr;
    }
}

void COceanResource::FillRiver() {
    uint32_t size = 0;
    // The count moves on only after a good load, and a failed slot is cleared and used again: if
    // the second of three pictures fails, the third lands in slot 1 and the count ends at 2.
    // Pictures past the maximum are left out.
    for (const uint8_t* d = riverBank.FindFirst(kRiverBankKind, kRiverTextureType, &size);
         d && riverTextureCount < kRiverTexturesMax; d = riverBank.FindNext(kRiverBankKind, kRiverTextureType, &size)) {
        qvRenderTexture& texture = riverTextures[riverTextureCount];
        if (qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(d), size)) {
            ++riverTextureCount;
        } else {
            texture = qvRenderTexture{};
        }
    }
    for (const uint8_t* d = riverBank.FindFirst(kRiverBankKind, kRiverAnimationType, &size);
         d && riverAnimationCount < kRiverAnimationsMax;
         d = riverBank.FindNext(kRiverBankKind, kRiverAnimationType, &size)) {
        qvRenderTexAnim& animation = riverAnimations[riverAnimationCount];
        if (animation.Load(const_cast<uint8_t*>(d), size)) {
            ++riverAnimationCount;
        } else {
            animation = qvRenderTexAnim{};
        }
    }
    const uint8_t* image = riverBank.FindFirst(kRiverBankKind, kRiverModelType, &size);
    // The flag also tells UnloadRiver whether there is a model to take out of riverResources and
    // unload.
    riverModelLoaded = image != nullptr && qvRenderResource::Load2DM(riverModel, const_cast<uint8_t*>(image), size);
    if (!riverModelLoaded) {
        riverModel = qvRenderMaterialBank{};
        QV_LOG_ERR(g_gameLibrary, "MngResources: the river bank holds no material model");
        return;
    }
    riverResources.AddModel(&riverModel);
    for (int32_t i = 0; i < riverTextureCount; ++i) {
        riverResources.AddTexture(&riverTextures[i]);
    }
    for (int32_t i = 0; i < riverAnimationCount; ++i) {
        riverResources.AddAnimation(&riverAnimations[i]);
    }
    uint8_t* first = riverModel.GetEntryCount() > 0 ? riverModel.GetEntryData(0) : nullptr;
    const qvRenderModel material = first ? qvRenderModel::FromBank(riverModel, first) : qvRenderModel{};
    // Zero covers an empty bank, an invalid material and one that gives no clone size, so a single
    // test handles them.
    const uint32_t cloneSize = material.Valid() ? qvRenderModel::GetCloneSize(material, kRiverCloneMode) : 0;
    if (cloneSize == 0) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the river's first material cannot be cloned");
        return;
    }
    // The clone is built inside this block, which UnloadRiver frees. If the allocation fails,
    // riverClone stays empty.
    riverCloneMemory = static_cast<uint8_t*>(qvMemAllocAligned(cloneSize, kRiverCloneAlignment));
    if (riverCloneMemory) {
        riverClone = qvRenderModel::Clone(riverCloneMemory, cloneSize, material, kRiverCloneMode);
    }
}

void COceanResource::UnloadRiver() {
    // The handle is cleared before the memory it was built in is freed, and the clone goes before
    // the model it was made from.
    riverClone = qvRenderModel{};
    qvMemFree(riverCloneMemory);
    riverCloneMemory = nullptr;
    if (riverModelLoaded) {
        riverResources.RemoveModel(&riverModel);
        riverModel.Unload();
        riverModelLoaded = false;
    }
    riverModel = qvRenderMaterialBank{};
    for (int32_t i = riverAnimationCount - 1; i >= 0; --i) {
        riverResources.RemoveAnimation(&riverAnimations[i]);
        // Needs the animation as it was loaded, so it comes before the slot is reset.
        qvRenderMaterialForgetAnimation(riverAnimations[i]);
        riverAnimations[i] = qvRenderTexAnim{};
    }
    riverAnimationCount = 0;
    for (int32_t i = riverTextureCount - 1; i >= 0; --i) {
        riverResources.RemoveTexture(&riverTextures[i]);
        riverTextures[i].Unload();
        riverTextures[i] = qvRenderTexture{};
    }
    riverTextureCount = 0;
    // Last, because the model, animations and pictures were loaded from this bank's bytes.
    riverBank.Unload();
}

void COceanResource::Unload() {
    // Unhooked first, so that a mode change cannot rebuild targets during the teardown. The flag
    // also keeps the destructor from asking for the render service once Unload has already run.
    if (hooked) {
        GSRender::RemoveHook(GetRenderService().videoModeHooks, this);
        hooked = false;
    }
    UnloadRiver();
    // Must precede the deletes, since it unplugs the targets through both effects.
    DestroyTargets();
    // The blur is connected to the source effect, so it goes first.
    delete blurEffect;
    blurEffect = nullptr;
    delete reflectionEffect;
    reflectionEffect = nullptr;
    // This pointer and the next lead into textures and would dangle after its unload.
    detail = nullptr;
    lake = nullptr;
    textures.Unload(resources);
    oceanBank.Unload();
}

bool COceanResource::OnRenderSettingsChanged(int32_t /*context*/) {
    const GSRender& render = GetRenderService();
    if (render.renderingMode == render.previousRenderingMode) {
        return true;
    }
    DestroyTargets();
    MakeTargets();
    // Run only once the new targets exist: any earlier, a dependant that binds the reflection
    // would pick up a target already destroyed.
    dependants.Run();
    return true;
}
