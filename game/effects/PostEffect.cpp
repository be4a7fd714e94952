/*
 * Small helpers for building, checking and tearing down the effect nodes of a post effect, and for
 * finding the target a frame pass draws into. PostFxCheckPass deletes nothing: a node without a
 * pass stays with the caller, who hands it to PostFxDeletePass.
 */
#include "effects/PostEffect.h"

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

qvRenderTarget* PostFxSceneTarget(int32_t renderPass) {
    if (renderPass < 0 || renderPass >= kRenderPassCount) {
        return nullptr;
    }
    qvRenderTarget** targets = GetRenderService().Pass(renderPass).targets;
    return targets ? targets[0] : nullptr;
}

bool PostFxCheckPass(qvRenderEffect* node, const char* owner) {
    if (!node || !node->pass) {
        QV_LOG_ERR(g_gameLibrary, "%s: a pass cannot be made (the render library's pass pool is full)", owner);
        return false;
    }
    return true;
}

void PostFxDeletePass(qvRenderEffect*& node) {
    if (node) {
        // Leaving the list comes first, or the list would keep a pointer to a deleted node.
        qvRenderGetSceneList().RemoveEntry(static_cast<qvRenderSceneEntry*>(node));
        delete node;
        node = nullptr;
    }
}

void PostFxSetResolve(qvRenderEffect* node, bool on) {
    if (node) {
        node->flags = on ? (node->flags | kRenderEffectFlagResolve) : (node->flags & ~kRenderEffectFlagResolve);
    }
}
