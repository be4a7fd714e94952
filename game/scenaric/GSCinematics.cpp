/*
 * Brackets the sound side of cut-scenes between Init and Term, and passes updates and playing
 * queries on to the cinematics manager while there is one.
 */
#include "scenaric/GSCinematics.h"

#include "audio/GSAudio.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/MusicEmitter.h"
#include "scenaric/SCSoundEmitter.h"
#include "scenaric/SC_VoiceEmiter.h"

MusicEmitterClient* g_cinematicMusicClient = nullptr;

GSCinematics& GetCinematicsService() {
    static GSCinematics service;
    return service;
}

bool GSCinematics::Init(GApplication* app) {
    musicEnabled = true;
    SC_VoiceEmiter::Init();
    SCStreamedSoundEmitter::ClearLoads();
    MusicEmitter::CreateClient();
    return true;
}

void GSCinematics::Update(float dt, float t) {
    if (g_mngCinematics) {
        g_mngCinematics->UpdateCinematics(dt, t);
    }
}

void GSCinematics::Term() {
    MusicEmitter::DestroyClient();
    SC_VoiceEmiter::Term();
}

// The lock is held from the test of the manager pointer until its answer is back.
bool GSCinematics::IsCinematicPlaying(int32_t mode, bool pendingRequired, bool alternateActivity) {
    qvSysMutexLock held(lock);
    return g_mngCinematics && g_mngCinematics->IsCinematicPlaying(mode, pendingRequired, alternateActivity);
}
