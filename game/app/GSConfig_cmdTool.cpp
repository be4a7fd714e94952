#include "app/GSConfigCommands.h"

void RegisterToolCommands(GSConfigCommandTable&) {}
