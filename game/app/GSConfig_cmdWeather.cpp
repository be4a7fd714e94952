/*
 * Adds nothing to the command table, which stays as passed in.
 */
#include "app/GSConfigCommands.h"

void RegisterWeatherCommands(GSConfigCommandTable&) {}
