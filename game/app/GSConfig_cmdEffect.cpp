#include "app/GSConfigCommands.h"

void RegisterEffectCommands(GSConfigCommandTable&) {}
