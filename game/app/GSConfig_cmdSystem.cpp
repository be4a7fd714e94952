#include "app/GSConfigCommands.h"

void RegisterSystemCommands(GSConfigCommandTable&) {}
