#pragma once
// "Service : Dirty Disk" as the lower areas see it: the service of the application's table that tells
// the player, once, that the game cannot go on (a required read or connection failed) and ends the
// program when the player answers. The service itself lives with the game modes.

#include "frame/GService.h"

class DiscErrorService : public GService {
public:
    const char* GetName() override { return "Service : Dirty Disk"; }
    virtual void ShowError() {}
};

// The application's service of that name; null while the table holds none.
DiscErrorService* FindDiscErrorService();
