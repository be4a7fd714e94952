#include "app/GServiceHooks.h"

#include <cstdio>

#include "app/GSConfig.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "player/GServicePlayerData.h"

namespace {

void InstallDatabaseHooks() {
    GDatabaseHooks hooks;
    hooks.getLanguage = [] { return static_cast<const char*>(GetPlayerDataService().language); };
    hooks.setLanguage = [](const char* code) {
        GServicePlayerData& player = GetPlayerDataService();
        snprintf(player.language, sizeof player.language, "%s", code ? code : "");
    };
    hooks.hasLanguage = [] { return GetPlayerDataService().language[0] != '\0'; };
    GServiceDatabase::SetHooks(hooks);
}

void InstallFileHooks() {
    GSFileHooks hooks;
    hooks.dataRoot = [] { return GetConfig().GetDataRoot(); };
    hooks.showWaitingMessage = [](uint32_t textId, float seconds) {
        return GetFlashService().ShowWaitingMessage(textId, seconds);
    };
    hooks.clearDatabaseValues = [] { GetDatabaseService().ClearShopCountCache(); };
    GSFile::SetHooks(hooks);
}

}  // namespace

void InstallServiceHooks() {
    InstallDatabaseHooks();
    InstallFileHooks();
}
