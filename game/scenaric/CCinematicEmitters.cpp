#include "scenaric/CCinematicEmitters.h"

#include "audio/CSoundClient.h"
#include "audio/GSAudio.h"

CSoundClient* g_cinematicVoiceClient = nullptr;
CCinematicLoadRecord CCinematicVoiceEmitters::loads[kCinematicVoiceLoads];
CCinematicLoadRecord CCinematicSoundEmitters::loads[kCinematicSoundLoads];

void CCinematicVoiceEmitters::Start() {
    g_cinematicVoiceClient = GetAudioService().GetStereoClient("ClientCinematicVoice");
    if (g_cinematicVoiceClient) {
        g_cinematicVoiceClient->owner = g_cinematicVoiceClient;
    }
    for (CCinematicLoadRecord& record : loads) {
        record = CCinematicLoadRecord{};
    }
}

void CCinematicVoiceEmitters::Stop() {
    GetAudioService().ReleaseClient(g_cinematicVoiceClient);
    g_cinematicVoiceClient = nullptr;
}

void CCinematicSoundEmitters::ClearLoads() {
    for (CCinematicLoadRecord& record : loads) {
        record = CCinematicLoadRecord{};
    }
}
