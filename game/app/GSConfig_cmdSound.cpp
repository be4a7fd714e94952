#include "app/GSConfigCommands.h"

void RegisterSoundCommands(GSConfigCommandTable&) {}
