#include "app/GSConfig.h"

GSConfig& GetConfig() {
    static GSConfig config;
    return config;
}

bool GSConfig::Init(GApplication* app) { return GService::Init(app); }

void GSConfig::RunGameScripts() {}
void GSConfig::RunEffectScripts() {}
void GSConfig::RunRadioScript() {}
void GSConfig::RunLeaderboardScript() {}
