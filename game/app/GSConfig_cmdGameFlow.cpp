/*
 * Registers no game-flow commands: the function leaves the table untouched.
 */
#include "app/GSConfigCommands.h"

void RegisterGameFlowCommands(GSConfigCommandTable&) {}
