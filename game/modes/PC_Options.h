#pragma once
// "PC_Options": the options movie on every screen (root menu, profiles, settings); writes the common
// save data alone when the options change. Placeholder: only the service lifecycle runs today.

#include "frame/GService.h"

class PC_Options : public GService {
public:
    const char* GetName() override { return "PC_Options"; }
};

inline PC_Options& GetOptionsService() {
    static PC_Options service;
    return service;
}
