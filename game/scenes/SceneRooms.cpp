/*
 * Reads a room's interior bank, hands its contents to the room's scene, and sets the living room's
 * fixed camera view.
 */
#include "scenes/SceneRooms.h"

#include <cstdio>

#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

bool SceneRoom::LoadBank(const char* bankName) {
    // A bank that is already open is kept and bankName is ignored, so changing rooms takes an
    // Unload first.
    if (!bankFile.IsOpen()) {
        if (bankName && bankName[0] != 0) {
            snprintf(bankPath, sizeof bankPath, "%s", bankName);
        } else {
            // defaultBank is itself the format string, and its %s receives the data root.
            snprintf(bankPath, sizeof bankPath, defaultBank, GetFileService().GetDataRoot());
        }
        if (!bankFile.Load(bankPath) || !bankFile.IsOpen()) {
            QV_LOG_ERR(g_gameLibrary, "%s: the room's bank \"%s\" could not be read", source, bankPath);
            return false;
        }
    }
    scene.Load(bankFile.data, bankFile.size, false, false);
    return true;
}

void SceneRoom::Unload() {
    // The scene goes first because it was loaded from the bank's data.
    scene.Unload();
    bankFile.Unload();
}

void SceneLiving::Show() {
    SceneBase::Show();
    CCameraBase* camera = GetCameraService().FindCamera(nullptr, kSceneLivingCameraId);
    if (!camera) {
        return;
    }
    camera->SetEye(qvMathVec(0.0f, 0.0f, 0.0f, 1.0f));
    camera->SetTarget(qvMathVec(9.0f, 2.0f, -8.0f, 1.0f));
    camera->Up = qvMathVec(0.0f, 1.0f, 0.0f, 0.0f);
    // Eye, target and up must be set before this call, which turns the camera by them.
    camera->LookAtTarget();
    camera->NearPlane = kSceneLivingNear;
    camera->FarPlane = kSceneLivingFar;
}
