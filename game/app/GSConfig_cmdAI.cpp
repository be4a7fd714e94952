/*
 * Registers no AI commands: the function leaves the table untouched.
 */
#include "app/GSConfigCommands.h"

void RegisterAICommands(GSConfigCommandTable&) {}
