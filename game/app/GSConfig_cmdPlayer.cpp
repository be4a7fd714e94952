/*
 * Registers no player commands: the function leaves the table untouched.
 */
#include "app/GSConfigCommands.h"

void RegisterPlayerCommands(GSConfigCommandTable&) {}
