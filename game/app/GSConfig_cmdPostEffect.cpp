#include "app/GSConfigCommands.h"

void RegisterPostEffectCommands(GSConfigCommandTable&) {}
