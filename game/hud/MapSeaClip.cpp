/*
 * Brackets the drawing of a scene's lists with a device clip plane. Set stores the plane and its
 * switch, Call puts them on the device when the scene being drawn qualifies, and Second takes the
 * clipping off again. The applied flag carries from Call to Second whether there is anything to
 * undo.
 */
#include "hud/MapSeaClip.h"

#include <algorithm>
#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"

MapSeaClip::~MapSeaClip() { Remove(); }

bool MapSeaClip::Install() {
    qvRenderHook* held = qvRenderGetListsHook();
    // A repeated Install by the current holder succeeds; a different holder is left in place.
    if (held != nullptr && held != this) {
        return false;
    }
    qvRenderSetListsHook(this);
    return true;
}

void MapSeaClip::Remove() {
    if (qvRenderGetListsHook() == this) {
        qvRenderSetListsHook(nullptr);
    }
}

void MapSeaClip::Set(const float clipPlane[4], bool shown) {
    std::copy(clipPlane, clipPlane + 4, plane);
    enabled = shown;
}

bool MapSeaClip::Call(int32_t) {
    GfxDevice* device = qvRenderGetRenderer().device;
    // The scenes drawn through the main scene's camera and projection, in the world (not in screen
    // units): the plane is in their clip space.
    const qvRenderScene* main = scene ? scene : GetRenderService().Scene(kPassNear);
    const qvRenderScene* drawn = qvRenderGetDrawState().scene;
    if (!enabled || device == nullptr || main == nullptr || drawn == nullptr || drawn->word != 0) {
        return true;
    }
    if (drawn != main && (drawn->camera != main->camera ||
                          memcmp(&drawn->view.matrix, &main->view.matrix, sizeof main->view.matrix) != 0)) {
        return true;
    }
    // The && leaves the enable state untouched when the device refuses the plane; applied is then
    // false and Second does nothing to the device.
    applied = device->SetClipPlane(0, plane) == kGfxOk && device->SetRenderState(kGfxStateClipPlaneEnable, 1) == kGfxOk;
    return true;
}

bool MapSeaClip::Second(int32_t) {
    GfxDevice* device = qvRenderGetRenderer().device;
    // Goes by applied rather than enabled, so a Set between the two calls cannot leave clipping
    // switched on.
    if (applied && device != nullptr) {
        device->SetRenderState(kGfxStateClipPlaneEnable, 0);
    }
    applied = false;
    return true;
}
