/*
 * Walks the application's service table for the first entry with the matching name, on which alone
 * the cast rests; null without an application.
 */
#include "frame/DiscErrorService.h"

#include <cstring>

#include "frame/GApplication.h"

DiscErrorService* FindDiscErrorService() {
    GApplication* app = GetApplication();
    if (!app) {
        return nullptr;
    }
    for (int32_t i = 0; i < app->serviceCount; ++i) {
        GService* service = app->services[i];
        if (service && strcmp(service->GetName(), "Service : Dirty Disk") == 0) {
            return static_cast<DiscErrorService*>(service);  // the one service of that name
        }
    }
    return nullptr;
}
