// The frame's main targets (two rendering modes), the quarter-size scene copy, the sun luminance chain,
// the noise and ocean targets, and the effect nodes that down-sample and back them up (each sun effect in
// the frames after one that sampled what it writes). Every texture is registered by name in the global
// resource set for the effects and materials that read it.

#include <cstdio>
#include <iterator>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderSampleWatch.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "render/GSRenderLocal.h"

namespace {

constexpr uint32_t kTargetTextureFlags = kRenderHelperRenderTargetBit;
constexpr uint32_t kOceanTextureFlags = 0xC200;  // render target, generated mips
constexpr uint32_t kMsaaSurfaceFlagsHdr = 6;
constexpr int32_t kFormatHdr = kRenderFormatA16B16G16R16F;
constexpr int32_t kFormatPlain = kRenderFormatX8R8G8B8;
constexpr int32_t kQuarter = 4;
constexpr uint32_t kSunFirstSize = 64;
constexpr uint32_t kSunChainStart = 16;
constexpr uint32_t kSunChainDivisor = 4;
constexpr int32_t kBlitBlendOff = 6;

const char* const kSunNames[kSunTargetCount] = {"SUN_DS_64x64",   "SUN_DS_16x16",       "SUN_DS_4x4",
                                                 "SUN_REAL_LUM",   "SUN_EYE_LUM",        "SUN_EYE_LUM_BK",
                                                 "SUN_DAZZLE_COEFF", "SUN_DAZZLE_COEFF_BK"};
struct NoiseRow {
    const char* name;
    uint32_t size;
    uint32_t flags;
    int32_t set;
};
// What the sun effects write for the sun's materials to read: the down chain's last target (its steps
// read the ones before, which therefore tell nothing), and each backup's. An effect runs in the first
// frame and in the frames after one that sampled its output.
constexpr int32_t kSunChainOutputs[] = {kSunRealLum};
constexpr int32_t kSunBackupOutputs[] = {kSunEyeLumBk, kSunDazzleCoeffBk};
constexpr int32_t kSunBackupNodes[] = {kNodeEyeBackup, kNodeDazzleBackup};

const NoiseRow kNoiseRows[kNoiseTargetCount] = {
    {"NOISE_COMPOSITE", 32, kTargetTextureFlags, kSetNoiseComposite},
    {"NOISE_ASSEMBLE_F", 256, kTargetTextureFlags, kSetNoiseAssembleF},
    {"NOISE_ASSEMBLE_S", 256, kTargetTextureFlags, kSetNoiseAssembleS},
    {"OceanNMap", 128, kOceanTextureFlags, kSetOceanNMap},
};

qvRenderTarget* AliasWith(qvRenderTarget* source, qvRenderTexture& texture, uint32_t flags = 0) {
    qvRenderTarget* alias = qvRenderTarget::CreateAliasOf(source, flags);
    if (alias) {
        qvRenderTarget::AttachTexture(alias, &texture);
    }
    return alias;
}

void DeleteTarget(qvRenderTarget*& target) {
    qvRenderTarget::Delete(target);
    target = nullptr;
}

void ReleaseNode(qvRenderEffect*& node) {
    if (node) {
        qvRenderGetSceneList().RemoveEntry(static_cast<qvRenderSceneEntry*>(node));
        delete node;
        node = nullptr;
    }
}

}  // namespace

// Sizes of the sun chain after the 64 x 64 one: 16, then divided by 4, never below 1.
uint32_t GSRenderSunTargetSize(int32_t index) {
    if (index == kSunDs64) {
        return kSunFirstSize;
    }
    uint32_t size = kSunChainStart;
    for (int32_t i = 1; i < index; ++i) {
        size = size / kSunChainDivisor > 0 ? size / kSunChainDivisor : 1;
    }
    return size;
}

bool GSRender::CreateMainTargets() {
    const qvRenderer& renderer = qvRenderGetRenderer();
    const uint32_t w = static_cast<uint32_t>(renderer.ScreenWidth() > 0 ? renderer.ScreenWidth() : screenWidth);
    const uint32_t h = static_cast<uint32_t>(renderer.ScreenHeight() > 0 ? renderer.ScreenHeight() : screenHeight);
    const bool hdr = renderingMode == 1;
    const int32_t format = hdr ? kFormatHdr : kFormatPlain;
    GSRenderTargets& t = targets;
    if (!qvRenderHelper::CreateTexture(t.mainRTwM, w, h, 1, 1, format, kTargetTextureFlags, "MainRTwM") ||
        !qvRenderHelper::CreateTexture(t.scnDown4, w / kQuarter, h / kQuarter, 1, 1, format, kTargetTextureFlags,
                                       "ScnDown4") ||
        !qvRenderHelper::CreateTexture(t.mainRT, w, h, 1, 1, qvRenderBitmap::Format(t.mainRTwM.bitmap),
                                       kTargetTextureFlags, "MainRT")) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::CreateMainTargets: the main textures cannot be made at %u x %u", w, h);
        return false;
    }
    // Without multisampling the main target draws straight into MainRTwM's first level, which the
    // effects then read as it is; with it, into a surface of its own attached to MainRTwM.
    const uint32_t surfaceFlags = hdr ? kMsaaSurfaceFlagsHdr : 0;
    t.msaa = multisampleSetting == 0 && qvRenderBitmap::Format(t.mainRTwM.bitmap) == format
                 ? qvRenderTarget::CreateFromTexture(&t.mainRTwM, surfaceFlags)
                 : qvRenderTarget::Create(w, h, format, multisampleSetting, surfaceFlags);
    if (!t.msaa) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::CreateMainTargets: RT_MAIN_MSAA cannot be made");
        return false;
    }
    qvRenderTarget::AttachTexture(t.msaa, &t.mainRTwM);
    // The CA targets take what is drawn apart from the main picture (a pass clearing one leaves the
    // picture alone), over the main depth.
    t.main = AliasWith(t.msaa, t.mainRT);
    t.caB = t.main ? AliasWith(t.msaa, t.mainRTwM, kRenderTargetOwnColour) : nullptr;
    t.caA = t.caB ? AliasWith(t.msaa, t.mainRT, kRenderTargetOwnColour) : nullptr;
    t.scnDown4Target = t.caA ? qvRenderTarget::CreateFromTexture(&t.scnDown4, kRenderTargetNoDepth) : nullptr;
    if (!t.scnDown4Target) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::CreateMainTargets: the derived targets cannot be made");
        return false;
    }
    t.backBuffer = qvRenderGetDefaultTarget();
    qvRenderTarget::AttachTexture(t.backBuffer, &t.mainRT);
    // Unlike the sun's targets, the scene copy is not made for its first frame unasked: its one known
    // reader, the luminance measure, says so itself, and a material that samples it finds it from the
    // frame after the one that first bound it.
    if (qvRenderSampleWatch::Watch(t.scnDown4.bitmap)) {
        qvRenderSampleWatch::TakeSampled(t.scnDown4.bitmap);
    }
    targetSets[kSetMsaa][0] = t.msaa;
    targetSets[kSetMain][0] = t.main;
    targetSets[kSetBackBuffer][0] = t.backBuffer;
    targetSets[kSetCaA][0] = t.caA;
    targetSets[kSetCaB][0] = t.caB;
    targetSets[kSetCaB2][0] = t.caB;
    if (t.nodes[kNodeSceneSource]) {
        WireEffects();
    }
    return true;
}

void GSRender::ReleaseMainTargets() {
    GSRenderTargets& t = targets;
    for (int32_t set : {kSetMsaa, kSetMain, kSetBackBuffer, kSetCaA, kSetCaB, kSetCaB2}) {
        targetSets[set][0] = nullptr;
    }
    if (t.backBuffer) {
        qvRenderTarget::AttachTexture(t.backBuffer, nullptr);
        t.backBuffer = nullptr;
    }
    if (t.scnDown4.bitmap) {
        qvRenderSampleWatch::Unwatch(t.scnDown4.bitmap);
    }
    DeleteTarget(t.scnDown4Target);
    DeleteTarget(t.caA);
    DeleteTarget(t.caB);
    DeleteTarget(t.main);
    DeleteTarget(t.msaa);
    qvRenderHelper::DestroyTexture(t.mainRTwM);
    qvRenderHelper::DestroyTexture(t.scnDown4);
    qvRenderHelper::DestroyTexture(t.mainRT);
}

bool GSRender::CreateSunTargets() {
    GSRenderTargets& t = targets;
    for (int32_t i = 0; i < kSunTargetCount; ++i) {
        const uint32_t size = GSRenderSunTargetSize(i);
        qvRenderHelper::CreateRenderTarget(t.sun[i], size, size, kFormatPlain, 0, kRenderTargetNoDepth, kSunNames[i], 1,
                                           0, false);
    }
    targetSets[kSetSunDs64][0] = t.sun[kSunDs64].target;
    targetSets[kSetSunEyeLum][0] = t.sun[kSunEyeLum].target;
    targetSets[kSetSunDazzleCoeff][0] = t.sun[kSunDazzleCoeff].target;
    bool all = true;
    for (int32_t i = 0; i < kNoiseTargetCount; ++i) {
        const NoiseRow& row = kNoiseRows[i];
        if (!qvRenderHelper::CreateRenderTarget(t.noise[i], row.size, row.size, kFormatPlain, 0, kRenderTargetNoDepth,
                                                row.name, 1, row.flags & ~kTargetTextureFlags, false)) {
            QV_LOG_ERR(g_gameLibrary, "GSRender::CreateSunTargets: %s cannot be made", row.name);
            all = false;
        }
        targetSets[row.set][0] = t.noise[i].target;
    }
    WatchSunOutputs(true);
    return all;
}

void GSRender::WatchSunOutputs(bool on) {
    auto watch = [this, on](int32_t index) {
        if (const uint8_t* bitmap = targets.sun[index].bitmap) {
            on ? static_cast<void>(qvRenderSampleWatch::Watch(bitmap)) : qvRenderSampleWatch::Unwatch(bitmap);
        }
    };
    for (int32_t index : kSunChainOutputs) {
        watch(index);
    }
    for (int32_t index : kSunBackupOutputs) {
        watch(index);
    }
}

// Nothing reads the luminance chain or the backups until a sun material samples them: their effects are
// left out of the frames after one in which none was bound. A target that is not watched counts as read.
void GSRender::RunSunEffectsForReaders() {
    qvRenderEffect** n = targets.nodes;
    auto sampled = [this](int32_t index) {
        const uint8_t* bitmap = targets.sun[index].bitmap;
        return !bitmap || qvRenderSampleWatch::TakeSampled(bitmap);
    };
    bool chainRead = false;
    for (int32_t index : kSunChainOutputs) {
        chainRead = sampled(index) || chainRead;  // every mark is taken
    }
    if (n[kNodeDown3]) {
        n[kNodeDown3]->enabled = chainRead ? 1 : 0;
    }
    for (size_t i = 0; i < std::size(kSunBackupNodes); ++i) {
        const bool read = sampled(kSunBackupOutputs[i]);
        if (n[kSunBackupNodes[i]]) {
            n[kSunBackupNodes[i]]->enabled = read ? 1 : 0;
        }
    }
}

// The quarter-size scene copy is read by the HDR luminance measure, in the frames it is on, and by any
// material that samples "ScnDown4": in a mode that makes it, it runs in the frames the measure is on and
// in the frames after one that bound it. Elsewhere (the login's and the menus' pictures in the HDR mode,
// the first frame among them) nothing reads it.
void GSRender::RunSceneCopyForReaders() {
    qvRenderEffect* node = targets.nodes[kNodeSceneDown];
    if (!node) {
        return;
    }
    const uint8_t* bitmap = targets.scnDown4.bitmap;
    const bool sampled = !bitmap || qvRenderSampleWatch::TakeSampled(bitmap);
    // Outside the HDR mode (a copy made after a change of video mode) it runs every frame, as it did.
    node->enabled = sceneCopyInMode && (renderingMode != 1 || sceneCopyRead || sampled) ? 1 : 0;
}

void GSRender::ReleaseSunTargets() {
    WatchSunOutputs(false);
    for (int32_t set : {kSetSunDs64, kSetSunEyeLum, kSetSunDazzleCoeff, kSetNoiseComposite, kSetNoiseAssembleF,
                        kSetNoiseAssembleS, kSetOceanNMap}) {
        targetSets[set][0] = nullptr;
    }
    for (qvRenderHelperRenderTarget& helper : targets.sun) {
        qvRenderHelper::DestroyRenderTarget(helper);
    }
    for (qvRenderHelperRenderTarget& helper : targets.noise) {
        qvRenderHelper::DestroyRenderTarget(helper);
    }
}

bool GSRender::CreateEffects() {
    qvRenderEffect** n = targets.nodes;
    n[kNodeSceneSource] = new qvRenderEffectSource;
    n[kNodeSceneDown] = new qvRenderEffectDown16;
    n[kNodeEyeSource] = new qvRenderEffectSource;
    n[kNodeEyeBackup] = new qvRenderEffectBlit;
    n[kNodeDazzleSource] = new qvRenderEffectSource;
    n[kNodeDazzleBackup] = new qvRenderEffectBlit;
    n[kNodeLumSource] = new qvRenderEffectSource;
    n[kNodeDown1] = new qvRenderEffectDown16;
    n[kNodeDown2] = new qvRenderEffectDown16;
    n[kNodeDown3] = new qvRenderEffectDown16;
    n[kNodeComposeSource] = new qvRenderEffectSource;
    n[kNodeCompose] = new qvRenderEffectBlit;
    for (int32_t i = 0; i < kEffectNodeCount; ++i) {
        if (!n[i]) {
            QV_LOG_ERR(g_gameLibrary, "GSRender::CreateEffects: effect node %d cannot be made", i);
            ReleaseEffects();
            return false;
        }
    }
    const bool connected = n[kNodeSceneDown]->Connect(n[kNodeSceneSource], 0, 0) &&
                           n[kNodeEyeBackup]->Connect(n[kNodeEyeSource], 0, 0) &&
                           n[kNodeDazzleBackup]->Connect(n[kNodeDazzleSource], 0, 0) &&
                           n[kNodeDown1]->Connect(n[kNodeLumSource], 0, 0) &&
                           n[kNodeDown2]->Connect(n[kNodeDown1], 0, 0) && n[kNodeDown3]->Connect(n[kNodeDown2], 0, 0) &&
                           n[kNodeCompose]->Connect(n[kNodeComposeSource], 0, 0);
    qvRenderSceneList& list = qvRenderGetSceneList();
    // After ENVMAP MINI: the luminance chain, then the two backups; after CARCOMPO the scene's
    // quarter-size copy; before the back-buffer passes the main picture.
    const void* anchor = static_cast<qvRenderSceneEntry*>(&scenes[kPassEnvMapMini]);
    for (int32_t root : {kNodeDown3, kNodeEyeBackup, kNodeDazzleBackup}) {
        qvRenderSceneEntry* entry = n[root];
        list.AddEntryAfter(entry, n[root], anchor);
        anchor = entry;
    }
    list.AddEntryAfter(static_cast<qvRenderSceneEntry*>(n[kNodeSceneDown]), n[kNodeSceneDown],
                       static_cast<qvRenderSceneEntry*>(&scenes[kPassCarCompo]));
    list.AddEntryAfter(static_cast<qvRenderSceneEntry*>(n[kNodeCompose]), n[kNodeCompose],
                       static_cast<qvRenderSceneEntry*>(&scenes[kPassCockpitCompo]));
    WireEffects();
    return connected;
}

void GSRender::WireEffects() {
    qvRenderEffect** n = targets.nodes;
    if (!n[kNodeSceneSource]) {
        return;
    }
    GSRenderTargets& t = targets;
    n[kNodeSceneSource]->SetParamHandle(0, t.main);
    n[kNodeSceneDown]->SetOutputTarget(0, t.scnDown4Target);
    sceneCopyInMode = IsHdrSupported();
    n[kNodeSceneDown]->enabled = sceneCopyInMode ? 1 : 0;
    n[kNodeEyeSource]->SetParamHandle(0, t.sun[kSunEyeLum].target);
    n[kNodeDazzleSource]->SetParamHandle(0, t.sun[kSunDazzleCoeff].target);
    n[kNodeLumSource]->SetParamHandle(0, t.sun[kSunDs64].target);
    n[kNodeEyeBackup]->SetOutputTarget(0, t.sun[kSunEyeLumBk].target);
    n[kNodeDazzleBackup]->SetOutputTarget(0, t.sun[kSunDazzleCoeffBk].target);
    n[kNodeEyeBackup]->SetParamInt(0, kBlitBlendOff);
    n[kNodeDazzleBackup]->SetParamInt(0, kBlitBlendOff);
    n[kNodeDown1]->SetOutputTarget(0, t.sun[kSunDs16].target);
    n[kNodeDown2]->SetOutputTarget(0, t.sun[kSunDs4].target);
    n[kNodeDown3]->SetOutputTarget(0, t.sun[kSunRealLum].target);
    n[kNodeComposeSource]->SetParamHandle(0, t.msaa);
    n[kNodeCompose]->SetOutputTarget(0, t.backBuffer);
    n[kNodeCompose]->SetParamInt(0, kBlitBlendOff);
}

void GSRender::ReleaseEffects() {
    for (qvRenderEffect*& node : targets.nodes) {
        ReleaseNode(node);
    }
}
