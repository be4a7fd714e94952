/*
 * Fills two hook tables with functions that forward world and car events to the effects. Apart
 * from the water hook, each looks its target up when called, so installation may come before the
 * effects exist, and a call without a target does nothing.
 */
#include "effects/WorldEffectLinks.h"

#include "cars/CarHooks.h"
#include "effects/BackGround.h"
#include "effects/MngOcean.h"
#include "effects/Shadow.h"
#include "frame/ShadowCasterSink.h"
#include "effects/Reflection.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "world/WorldEffectHooks.h"

void InstallWorldEffectHooks() {
    WorldEffectHooks hooks;
    hooks.addShadowCaster = [](qvRenderInstance* instance, float weight) {
        if (g_shadowCasterSink) {
            g_shadowCasterSink->AddCaster(instance, weight);
        }
    };
    hooks.addReflected = [](qvRenderInstance* instance) {
        if (g_reflection && g_reflection->reflectedScene) {
            // Held until AddInstance has returned, so the scene is changed under the library's
            // render-list mutex.
            qvSysMutexLock lock(qvRenderGetLibrary().renderListMutex);
            g_reflection->reflectedScene->AddInstance(instance, true);
        }
    };
    hooks.setSkyObjectColour = [](const float rgb[3]) {
        BackGround* background = BackGround::Current();
        // No background and no current set both end as null here, and the colour is dropped.
        if (CSkyObjectSet* set = background != nullptr ? background->GetCurrentSet() : nullptr) {
            BackGround::SetSetColour(*set, rgb);
        }
    };
    hooks.bindWaterMaterials = [](qvRenderObjectBank& model, const qvRenderMaterialBank& materials) {
        MngOcean::BindSectorModel(model, materials);
    };
    SetWorldEffectHooks(hooks);
    // Every car in the world is offered to the shadow manager while one exists.
    CarHooks cars = GetCarHooks();
    // Only two entries of the copy just read are replaced; the other car hooks go back as they
    // were.
    cars.notifyShadow = [](CarState& car) {
        if (Shadow* shadow = Shadow::Current()) {
            shadow->RegisterCar(car);
        }
    };
    // The interior of the player's car shadows itself.
    cars.notifyCockpitShadow = [](CarState& car) {
        if (Shadow* shadow = Shadow::Current()) {
            shadow->RegisterCockpit(car);
        }
    };
    SetCarHooks(cars);
}
