/*
 * Registers no commands for the steering group; the function body is empty.
 */
#include "app/GSConfigCommands.h"

void RegisterSteeringCommands(GSConfigCommandTable&) {}
