/*
 * Registers no device commands: the function leaves the table untouched.
 */
#include "app/GSConfigCommands.h"

void RegisterDeviceCommands(GSConfigCommandTable&) {}
