#include "app/GSConfigCommands.h"

void RegisterReplayCommands(GSConfigCommandTable&) {}
