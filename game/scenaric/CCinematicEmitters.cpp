#include "scenaric/CCinematicEmitters.h"

#include "audio/GSAudio.h"
#include "qvAudio/qvAudioStereoPipeline.h"

qvAudioStereoPipeline* g_cinematicVoicePipeline = nullptr;
CCinematicLoadRecord CCinematicVoiceEmitters::loads[kCinematicVoiceLoads];
CCinematicLoadRecord CCinematicSoundEmitters::loads[kCinematicSoundLoads];

void CCinematicVoiceEmitters::Start() {
    if (!g_cinematicVoicePipeline) {
        g_cinematicVoicePipeline = GetAudioService().GetStereoPipeline("ClientCinematicVoice");
    }
    for (CCinematicLoadRecord& record : loads) {
        record = CCinematicLoadRecord{};
    }
}

void CCinematicVoiceEmitters::Stop() {
    if (g_cinematicVoicePipeline) {
        GetAudioService().ReleasePipeline(g_cinematicVoicePipeline);
        g_cinematicVoicePipeline = nullptr;
    }
}

void CCinematicSoundEmitters::ClearLoads() {
    for (CCinematicLoadRecord& record : loads) {
        record = CCinematicLoadRecord{};
    }
}
