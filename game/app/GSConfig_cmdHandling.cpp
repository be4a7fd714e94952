/*
 * Registers no handling commands: this one-argument form leaves the table untouched.
 */
#include "app/GSConfigCommands.h"

void RegisterHandlingCommands(GSConfigCommandTable&) {}
